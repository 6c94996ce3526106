/*
 * Reads a DXF drawing from bytes and turns it into sketch entities in millimetres, with counts,
 * skips and warnings for a report. The import runs in stages that build on each other: pick scale
 * and layers, copy the wanted shapes scaled, shift them to the origin, derive the tolerance from
 * their extent, drop tiny and repeated curves, weld open ends, then create entities. From the
 * duplicate check on, the lists hold pointers into `shapes`, so that vector must not change any
 * more. Welded ends are matched to curves purely by order. A separate function writes the result
 * as JSON.
 */
#include "core/dxf/sketch_import.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/dxf/curve_measures.hpp"
#include "core/dxf/import_geometry.hpp"
#include "core/dxf/inspect.hpp"
#include "kernel/core/large_block.hpp"
#include "core/dxf/reader.hpp"
#include "core/dxf/shapes.hpp"
#include "core/dxf/text.hpp"
#include "core/dxf/units.hpp"
#include "core/part/sketch/curve_entity.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/spline.hpp"
#include "core/part/sketch/text.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::dxf {

using part::SketchCurve;
using part::Vec2;

namespace {

constexpr std::string_view kImportUnitsWarning = "the file does not state its units ($INSUNITS); millimetres are assumed";
constexpr std::string_view kNothing = "nothing to import (no supported entities on the selected layers)";
// The default tolerance: this fraction of the curves' extent, at least
// kMinTolerance millimetres.
constexpr double kRelativeTolerance = 1e-5;
constexpr double kMinTolerance = 0.001;
// Duplicate keys round coordinates to a grid of this many tolerances.
constexpr double kDuplicateGrid = 10.0;
constexpr std::size_t kMessageTextChars = 30;

using CurveKey = std::array<std::int64_t, 7>;

// Mixes each value into the running hash, so the order of the values matters too. Equality is
// decided by comparing the arrays, so a collision costs time but merges no curves.
struct CurveKeyHash {
  std::size_t operator()(const CurveKey& k) const noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::int64_t v : k) {
      h ^= static_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
  }
};

std::int64_t grid_coordinate(double v, double q) {
  // Half away from zero, saturating; NaN gives 0.
  return core::saturating_cast<std::int64_t>(std::round(v / q));
}

// Warnings in order, each text once.
struct Warnings {
  std::vector<std::string>& list;
  std::unordered_set<std::string> seen;
  // Starts with the texts already in the list, so a warning from the reader is not added again.
  // The list is held by reference and must outlive this object.
  explicit Warnings(std::vector<std::string>& l) : list(l), seen(l.begin(), l.end()) {}
  void add(std::string w) {
    // The set takes a copy, which leaves `w` intact for the move into the list.
    if (seen.insert(w).second) list.push_back(std::move(w));
  }
};

// Whether a Bezier chain is surely longer than `length` (its sampled
// length, with a margin for the rounding of the two sums, is); deciding so
// spares the full length of long, winding chains.
bool longer_than(const SketchCurve& curve, double length) {
  // A false result means only "not known to be longer"; the caller then measures the real length.
  const auto sampled = sampled_chain_length(curve);
  return sampled && *sampled * (1.0 - 1e-6) > length;
}

// is_closed_curve, without its length where the ends are surely too far
// apart: a chain of polynomial pieces is no longer than its control
// polygon, and closure asks the ends to lie within (length + 1) * 1e-9.
bool closed_curve(const SketchCurve& curve) {
  const auto* chain = std::get_if<part::BezierChain>(&curve);
  if (chain == nullptr || chain->segments.empty()) return part::is_closed_curve(curve);
  double polygon = 0.0;
  for (const part::BezierSegment& segment : chain->segments) {
    for (std::size_t k = 0; k < segment.size(); ++k) {
      // The control polygon is used as a bound only where the weights within a piece are equal. A
      // piece with differing weights goes to the full test.
      if (segment[k].w != segment.front().w) return part::is_closed_curve(curve);
      if (k > 0) polygon += part::dist(part::dehomog(segment[k - 1]), part::dehomog(segment[k]));
    }
  }
  const double gap = part::dist(part::curve_point_at(curve, 0.0), part::curve_point_at(curve, 1.0));
  // The factor 2 leaves a margin over the limit of the full test. A polygon of length 99 gives 2 *
  // 100 * 1e-9 = 2e-7, so a gap of 1 is open at once. The shortcut only ever answers "open"; ends
  // that are nearer are still tested in full.
  if (gap > 2.0 * (polygon + 1.0) * 1e-9) return false;
  return part::is_closed_curve(curve);
}

part::TextAlign align_of(std::uint8_t a) {
  return a == 1 ? part::TextAlign::Center : a == 2 ? part::TextAlign::Right : part::TextAlign::Left;
}

}  // namespace

std::expected<DxfSketchImport, std::string> import_dxf_sketch(std::span<const std::uint8_t> bytes,
                                                              const DxfImportOptions& options) {
  auto drawing = read_dxf(bytes);
  if (!drawing) return std::unexpected(std::move(drawing.error()));
  auto units = dxf_units(drawing->insunits, options.units ? std::optional<std::string_view>(*options.units)
                                                          : std::nullopt);
  if (!units) return std::unexpected(std::move(units.error()));
  const double option_scale = options.scale.value_or(1.0);
  // Unit factor and user scale combined, which is also what the report shows: 25.4 with a scale of
  // 2 gives 50.8.
  const double s = units->scale_to_mm * option_scale;
  if (!(std::isfinite(option_scale) && option_scale > 0.0)) {
    return std::unexpected(fmt::format("scale must be > 0 (got {})", core::format_display(option_scale)));
  }

  const std::vector<DxfLayerSummary> summary = summarize_dxf_layers(*drawing);
  std::set<std::string, std::less<>> visible;
  std::set<std::string, std::less<>> known;
  for (const DxfLayerSummary& l : summary) {
    known.insert(l.name);
    if (!l.frozen && !l.off) visible.insert(l.name);
  }
  std::optional<std::set<std::string, std::less<>>> wanted;
  if (options.layers) {
    wanted.emplace();
    for (const std::string& name : *options.layers) {
      // A selected name that is not in the summary ends the import. Construction layer names are
      // not checked; one that matches nothing has no effect.
      if (!known.contains(name)) return std::unexpected(fmt::format("the file has no layer '{}'", name));
      wanted->insert(name);
    }
  }
  std::set<std::string, std::less<>> declared;
  for (const DxfLayer& l : drawing->layers) declared.insert(l.name);
  std::set<std::string, std::less<>> construction_layers;
  if (options.construction_layers) construction_layers.insert(options.construction_layers->begin(),
                                                              options.construction_layers->end());

  DxfSketchImport result;
  result.units = units->name;
  result.scale_to_mm = s;
  result.skipped = drawing->skipped;
  result.warnings = drawing->warnings;
  // Must follow the assignment of the reader's warnings, as it refers to this vector and collects
  // the texts in it.
  Warnings warnings(result.warnings);

  const bool take_points = options.points.value_or(false);
  const bool take_texts = options.text.value_or(true);
  const DxfTransform scaling{s, 0.0, 0.0, s, 0.0, 0.0};
  std::vector<ImportShape> shapes;
  shapes.reserve(drawing->shapes.size());
  // Comes after the reserve, which fixes the block. Each drawing shape adds at most one element,
  // so the vector does not outgrow it and move.
  core::advise_huge_pages(shapes.data(), shapes.capacity() * sizeof(ImportShape));
  for (DxfShape& shape : drawing->shapes) {
    const std::string& layer = shape.layer_name();
    // An explicit selection wins even for layers that are off or frozen. Without one, visible
    // layers are taken, and also layers that the file uses but does not declare.
    const bool included = wanted ? wanted->contains(layer) : (visible.contains(layer) || !declared.contains(layer));
    if (!included) continue;
    const bool construction = construction_layers.contains(layer);
    if (const auto* curve = shape.curve()) {
      shapes.push_back({transform_shape(*curve, scaling), construction});
    } else if (auto* p = std::get_if<DxfPoint>(&shape.geometry)) {
      if (!take_points) {
        count_skipped(result.skipped, "POINT");
        continue;
      }
      shapes.push_back({DxfPoint{p->x * s, p->y * s}, construction});
    } else {
      auto& t = std::get<DxfText>(shape.geometry);
      if (!take_texts) {
        count_skipped(result.skipped, "TEXT (text import off)");
        continue;
      }
      // The copy shares the string of the original, and the layout cache further down is keyed by
      // the address of that string. Rotation needs no scaling because the scale is the same in x
      // and y.
      DxfText scaled = t;
      scaled.x *= s;
      scaled.y *= s;
      scaled.height *= s;
      shapes.push_back({std::move(scaled), construction});
    }
  }
  // Destroys the unscaled shapes, as `shapes` now holds what the later steps need.
  drawing->shapes.clear();

  // Units count as stated when the option gives them or when the file's code has a known name.
  if (!options.units && !(drawing->insunits && dxf_unit_name(*drawing->insunits))) warnings.add(std::string(kImportUnitsWarning));

  constexpr double inf = std::numeric_limits<double>::infinity();
  // Starts inverted, so the first bounds replace it. With no curves it stays infinite, and the
  // finite test below then leaves the shift at zero.
  part::Bounds2 box{inf, inf, -inf, -inf};
  bool any_curve = false;
  for (const ImportShape& shape : shapes) {
    const auto* curve = std::get_if<SketchCurve>(&shape.geometry);
    if (curve == nullptr) continue;
    any_curve = true;
    const part::Bounds2 b = part::curve_bounds(*curve);
    // Skipping NaN keeps one broken curve from spoiling the box of the others.
    box.min_x = core::fmin_skip_nan(box.min_x, b.min_x);
    box.min_y = core::fmin_skip_nan(box.min_y, b.min_y);
    box.max_x = core::fmax_skip_nan(box.max_x, b.max_x);
    box.max_y = core::fmax_skip_nan(box.max_y, b.max_y);
  }
  const std::string origin = options.origin.value_or("file");
  double dx = 0.0, dy = 0.0;
  // Only curves shape the box, but points and texts are shifted along with them. A box from 10 to
  // 30 in x gives dx = -10 for "min" and -20 for "center".
  if (origin == "min" || origin == "center") {
    if (std::isfinite(box.min_x) && std::isfinite(box.min_y)) {
      if (origin == "min") {
        dx = -box.min_x;
        dy = -box.min_y;
      } else {
        dx = -(box.min_x + box.max_x) / 2.0;
        dy = -(box.min_y + box.max_y) / 2.0;
      }
    }
  } else if (origin != "file") {
    return std::unexpected(fmt::format("origin must be file, center or min (got '{}')", origin));
  }
  if (dx != 0.0 || dy != 0.0) shapes = translate_dxf_shapes(std::move(shapes), dx, dy);

  double tol = kMinTolerance;
  // The diagonal of the box sets the tolerance: 300 by 400 gives 500 * 1e-5 = 0.005, while 30 by
  // 40 gives 0.0005, raised to 0.001. The shift does not matter here, as it leaves the size as it
  // was.
  if (any_curve) tol = std::fmax(kRelativeTolerance * std::hypot(box.max_x - box.min_x, box.max_y - box.min_y), kMinTolerance);
  if (options.tolerance) {
    if (*options.tolerance < 0.0) return std::unexpected("tolerance must be \u2265 0");
    tol = *options.tolerance;
  }

  // Duplicates and zero-length curves.
  std::vector<const ImportShape*> curves;
  std::vector<const ImportShape*> others;
  std::unordered_set<CurveKey, CurveKeyHash> seen;
  seen.reserve(shapes.size());
  curves.reserve(shapes.size());
  // A tolerance of 0 is allowed, so the floor of 1e-9 keeps the grid size from becoming zero. The
  // usual minimum of 0.001 gives cells of 0.01.
  const double q = kDuplicateGrid * std::fmax(tol, 1e-9);
  for (const ImportShape& shape : shapes) {
    const auto* curve = std::get_if<SketchCurve>(&shape.geometry);
    if (curve == nullptr) {
      others.push_back(&shape);
      continue;
    }
    // The cheap sampled test comes first; the exact length is computed only when that test cannot
    // settle it.
    if (!longer_than(*curve, tol) && part::curve_arc_length(*curve) <= tol) {
      count_skipped(result.skipped, "zero-length");
      continue;
    }
    Vec2 a = part::curve_point_at(*curve, 0.0);
    Vec2 b = part::curve_point_at(*curve, 1.0);
    const Vec2 m = part::curve_point_at(*curve, 0.5);
    // Orders the ends by x, then y, so that a line from (5, 0) to (0, 0) gets the same key as one
    // drawn the other way.
    if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
    // The curve type and the middle point keep a line apart from an arc, and two arcs apart that
    // bulge to opposite sides of the same ends. The construction flag is not part of the key, so
    // the first of two matching curves decides it.
    const CurveKey key{static_cast<std::int64_t>(curve->index()), grid_coordinate(a.x, q), grid_coordinate(a.y, q),
                       grid_coordinate(b.x, q), grid_coordinate(b.y, q), grid_coordinate(m.x, q),
                       grid_coordinate(m.y, q)};
    if (!seen.insert(key).second) {
      ++result.duplicates;
      continue;
    }
    curves.push_back(&shape);
  }

  // Welding the ends of the open curves.
  std::vector<WeldPoint> ends;
  std::vector<bool> closed(curves.size());
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const SketchCurve& c = std::get<SketchCurve>(curves[i]->geometry);
    closed[i] = closed_curve(c);
    if (closed[i]) continue;
    const bool pinned = std::holds_alternative<part::ArcCurve>(c) || std::holds_alternative<part::EllipseCurve>(c);
    const Vec2 a = part::curve_point_at(c, 0.0);
    const Vec2 b = part::curve_point_at(c, 1.0);
    // Two entries per open curve, start first and none for closed ones. The entity loop reads the
    // welded points back in this order.
    ends.push_back({a.x, a.y, pinned});
    ends.push_back({b.x, b.y, pinned});
  }
  const std::vector<Vec2> welded = weld_points(ends, tol);

  EntityIdCounters ids;
  result.entities.reserve(curves.size() + others.size());
  core::advise_huge_pages(result.entities.data(), result.entities.capacity() * sizeof(part::SketchEntity));
  auto count = [&](std::string_view type) { ++result.counts[std::string(type)]; };
  // Position in `welded`, advanced only by open curves. For an open, a closed and an open curve,
  // the first uses entries 0 and 1 and the last uses 2 and 3. Both loops must therefore use the
  // same saved `closed` flags.
  std::size_t next_end = 0;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const ImportShape& shape = *curves[i];
    const SketchCurve& c = std::get<SketchCurve>(shape.geometry);
    Vec2 start = part::curve_point_at(c, 0.0);
    Vec2 end = part::curve_point_at(c, 1.0);
    if (!closed[i]) {
      for (Vec2* p : {&start, &end}) {
        const Vec2 w = welded[next_end++];
        // Counts the ends that really moved, not the pairs that met. A NaN distance fails the test
        // and leaves the point as it was.
        if (part::dist(w, *p) > 0.0) {
          *p = w;
          ++result.merged_points;
        }
      }
    }
    if (const auto* line = std::get_if<part::LineCurve>(&c)) {
      (void)line;
      result.entities.push_back(part::LineEntity{next_entity_id(ids, "l"), start, end, shape.construction, {}});
      count("line");
    } else if (const auto* arc = std::get_if<part::ArcCurve>(&c)) {
      if (closed[i]) {
        result.entities.push_back(
            part::CircleEntity{next_entity_id(ids, "c"), arc->center, arc->radius, shape.construction, {}});
        count("circle");
      } else {
        // An arc entity runs counter-clockwise, so the ends of an arc without a positive sweep are
        // swapped, after welding has been applied.
        if (!(arc->sweep > 0.0)) std::swap(start, end);
        result.entities.push_back(part::ArcEntity{next_entity_id(ids, "a"), arc->center, start, end,
                                                  shape.construction, {}});
        count("arc");
      }
    } else if (std::holds_alternative<part::EllipseCurve>(c)) {
      const std::string_view kind = closed[i] ? "ellipse" : "elliptical_arc";
      // Built from the curve itself, not from `start` and `end`; the saved flag picks the kind and
      // the id prefix.
      result.entities.push_back(
          part::entity_from_curve(c, next_entity_id(ids, closed[i] ? "e" : "ea"), shape.construction, kind));
      count(kind);
    } else {
      const auto& chain = std::get<part::BezierChain>(c);
      part::SplineData data = part::bezier_pieces_to_spline(chain.segments);
      part::SplineEntity spline;
      spline.id = next_entity_id(ids, "s");
      spline.kind = part::SplineKind::Control;
      spline.degree = data.degree;
      spline.points = std::move(data.points);
      if (!spline.points.empty()) {
        // The spline begins and ends at its outer control points, so replacing these carries the
        // welding over while the inner points stay.
        spline.points.front() = start;
        spline.points.back() = end;
      }
      spline.weights = std::move(data.weights);
      // Knots are kept only when there are weights or when they differ from the default ones, so a
      // plain spline stays without them. The point count comes from `spline`, as the points have
      // been moved out of `data`.
      if (spline.weights ||
          (!spline.points.empty() && data.knots != part::default_spline_knots(spline.points.size(), data.degree, false))) {
        spline.knots = std::move(data.knots);
      }
      spline.construction = shape.construction;
      result.entities.push_back(std::move(spline));
      count("spline");
    }
  }

  // Texts are checked by laying them out; the outcome depends on the text
  // alone wherever the numbers are finite, so each shared text is laid out
  // once however many copies of it a drawing holds.
  std::unordered_map<const std::string*, std::expected<std::vector<char32_t>, std::string>> layouts;
  for (const ImportShape* shape : others) {
    if (const auto* p = std::get_if<DxfPoint>(&shape->geometry)) {
      result.entities.push_back(part::PointEntity{next_entity_id(ids, "p"), {p->x, p->y}, shape->construction, {}});
      count("point");
      continue;
    }
    const auto& t = std::get<DxfText>(shape->geometry);
    // The negated comparison also catches a NaN height. Such texts and blank ones are passed over
    // without a warning or a count.
    if (!(t.height > 0.0) || trim_dxf(*t.text).empty()) continue;
    part::TextEntity text;
    text.id = next_entity_id(ids, "t");
    text.at = {t.x, t.y};
    text.text = *t.text;
    text.height = t.height;
    text.align = align_of(t.align);
    // Rounding to nine decimals removes noise: 89.9999999999 becomes 90.
    text.angle = std::round(t.rotation * 1e9) / 1e9;
    text.construction = shape->construction;

    std::expected<std::vector<char32_t>, std::string> layout;
    // Only the missing characters or the error are kept; the outline serves as a check and is
    // dropped.
    auto lay_out = [](const part::TextEntity& e) -> std::expected<std::vector<char32_t>, std::string> {
      auto outline = part::text_to_curves(e);
      if (!outline) return std::unexpected(std::move(outline.error()));
      return std::move(outline->missing);
    };
    if (std::isfinite(text.at.x) && std::isfinite(text.at.y) && std::isfinite(text.angle) &&
        std::isfinite(text.height)) {
      // The key is the address of the string, which stays valid because `shapes` lives through the
      // loop. The probe has height 1 and no position, so its result serves every copy; a text with
      // non-finite numbers is laid out itself and not cached.
      auto it = layouts.find(t.text.get());
      if (it == layouts.end()) {
        part::TextEntity probe;
        probe.text = text.text;
        probe.height = 1.0;
        it = layouts.emplace(t.text.get(), lay_out(probe)).first;
      }
      layout = it->second;
    } else {
      layout = lay_out(text);
    }
    const std::string shown = truncate_chars(text.text, kMessageTextChars);
    // A failed layout skips the text, whereas missing glyphs only add a warning and the text is
    // still imported.
    if (!layout) {
      warnings.add(fmt::format("text \"{}\" skipped: {}", shown, layout.error()));
      continue;
    }
    if (!layout->empty()) {
      warnings.add(fmt::format("text \"{}\": characters without a glyph in the bundled font were left out", shown));
    }
    result.entities.push_back(std::move(text));
    count("text");
  }

  // Also reached when everything was filtered out, for instance a drawing of points alone with
  // point import off.
  if (result.entities.empty()) return std::unexpected(std::string(kNothing));
  return result;
}

// Writes the number of entities, not the entities themselves. "skipped" and "warnings" appear only
// when they hold something, so a reader of the report must accept their absence; "counts" is
// written even when empty.
void write_dxf_import_report(json::JsonWriter& w, const DxfSketchImport& r) {
  w.begin_object();
  w.key("entities").unsigned_integer(r.entities.size());
  w.key("units").string(r.units);
  w.key("scaleToMm").float_number(r.scale_to_mm);
  w.key("counts").begin_object();
  for (const auto& [k, n] : r.counts) w.key(k).unsigned_integer(n);
  w.end_object();
  if (!r.skipped.empty()) {
    w.key("skipped").begin_object();
    for (const auto& [k, n] : r.skipped) w.key(k).unsigned_integer(n);
    w.end_object();
  }
  w.key("mergedPoints").unsigned_integer(r.merged_points);
  w.key("duplicates").unsigned_integer(r.duplicates);
  if (!r.warnings.empty()) {
    w.key("warnings").begin_array();
    for (const std::string& s : r.warnings) w.string(s);
    w.end_array();
  }
  w.end_object();
}

}  // namespace lv::dxf
