/*
 * Turns the geometry of a sketch into DXF text and saves it as a file. The export function finds
 * the feature, takes its solved entities where the solver succeeds, appends the profiles as
 * entities and hands the merged list to sketch_dxf_text. That function writes a fixed header and
 * layer table, then one record per entity into a single Writer. A number that cannot be written
 * travels up as false and becomes an error naming the entity, and the partial text is dropped. The
 * file is touched only once the whole text exists.
 */
#include "core/dxf/sketch_export.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/dxf/group_pair.hpp"
#include "core/part/part_file.hpp"
#include "core/part/sketch/curve_entity.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "core/part/sketch/extent.hpp"
#include "core/part/sketch/profile_build.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"
#include "core/part/sketch/text.hpp"
#include "core/part/values/parameters.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::dxf {

using part::Vec2;

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// Floor of both flattening tolerances. For the sketch it takes effect below an extent of 10, as
// 1e-5 * 10 = 1e-4.
constexpr double kMinFlattening = 1e-4;
constexpr double kExportFlattening = 1e-5;
constexpr double kTextFlattening = 0.001;
constexpr std::string_view kSketchLayer = "SKETCH";
constexpr std::string_view kConstructionLayer = "CONSTRUCTION";

// The entity text in progress; a number that cannot be written stops it.
class Writer {
 public:
  void group(int code, std::string_view value) { append_group_pair(out_, code, value); }
  // False when the value is not finite.
  bool real(int code, double value) {
    // The conversion comes before the group code is written, so a refused value leaves no code
    // without its value in the text.
    const auto text = dxf_real_text(value);
    if (!text) return false;
    group(code, *text);
    return true;
  }
  // Gives mutable access so that the finished text can be moved out instead of copied.
  std::string& text() { return out_; }

 private:
  std::string out_;
};

// Direction from the center to `p` in degrees, counter-clockwise from the x axis. atan2 gives
// negative angles below the axis, which are raised by a full turn: center (0, 0) and p (0, -1)
// give -90, then 270. A NaN passes through and is refused later by Writer::real.
double arc_angle(Vec2 center, Vec2 p) {
  double a = std::fmod(std::atan2(p.y - center.y, p.x - center.x) * kDegreesPerRadian, 360.0);
  if (a < 0.0) a += 360.0;
  return a;
}

// Writes a polyline; false when a coordinate is not finite.
bool write_polyline(Writer& w, std::string_view layer, const std::vector<Vec2>& points, bool closed) {
  // Fewer than two points make no polyline. This counts as success, so a collapsed curve is left
  // out and does not stop the export.
  if (points.size() < 2) return true;
  w.group(0, "POLYLINE");
  w.group(8, layer);
  w.group(66, "1");
  w.group(10, "0");
  w.group(20, "0");
  w.group(30, "0");
  // With "1" the reader draws the segment from the last vertex back to the first. Callers
  // therefore remove the repeated end point before they pass a closed outline.
  w.group(70, closed ? "1" : "0");
  for (const Vec2& p : points) {
    w.group(0, "VERTEX");
    w.group(8, layer);
    if (!w.real(10, p.x) || !w.real(20, p.y)) return false;
    w.group(30, "0");
  }
  w.group(0, "SEQEND");
  w.group(8, layer);
  return true;
}

// The flattened points; a point equal to the one before it is left out, so
// that a curve that collapses to one point gives one point.
std::vector<Vec2> flattened(const part::SketchCurve& curve, double tol) {
  std::vector<Vec2> points;
  for (const part::CurveSample& s : part::curve_flatten(curve, tol)) {
    // Only neighbours are compared, so a closed curve still ends with a repeat of its first point;
    // callers drop it.
    if (points.empty() || !(points.back() == s.p)) points.push_back(s.p);
  }
  return points;
}

// One entity; false when a number of it is not finite.
bool write_entity(Writer& w, const part::SketchEntity& entity, double tol) {
  const std::string_view layer = part::entity_is_construction(entity) ? kConstructionLayer : kSketchLayer;
  if (const auto* p = std::get_if<part::PointEntity>(&entity)) {
    w.group(0, "POINT");
    w.group(8, layer);
    if (!w.real(10, p->at.x) || !w.real(20, p->at.y)) return false;
    w.group(30, "0");
    return true;
  }
  if (const auto* l = std::get_if<part::LineEntity>(&entity)) {
    w.group(0, "LINE");
    w.group(8, layer);
    if (!w.real(10, l->start.x) || !w.real(20, l->start.y)) return false;
    w.group(30, "0");
    if (!w.real(11, l->end.x) || !w.real(21, l->end.y)) return false;
    w.group(31, "0");
    return true;
  }
  if (const auto* a = std::get_if<part::ArcEntity>(&entity)) {
    w.group(0, "ARC");
    w.group(8, layer);
    if (!w.real(10, a->center.x) || !w.real(20, a->center.y)) return false;
    w.group(30, "0");
    // A DXF arc runs counter-clockwise from the angle in 50 to the one in 51, so the entity's
    // start and end must be in that order. The radius is measured at the start point; the end
    // point gives only its angle.
    return w.real(40, part::dist(a->center, a->start)) && w.real(50, arc_angle(a->center, a->start)) &&
           w.real(51, arc_angle(a->center, a->end));
  }
  if (const auto* c = std::get_if<part::CircleEntity>(&entity)) {
    w.group(0, "CIRCLE");
    w.group(8, layer);
    if (!w.real(10, c->center.x) || !w.real(20, c->center.y)) return false;
    w.group(30, "0");
    return w.real(40, c->radius);
  }
  if (std::holds_alternative<part::SlotEntity>(entity) || std::holds_alternative<part::ArcSlotEntity>(entity)) {
    const auto outline = part::slot_outline(entity);
    // A slot without an outline is left out and does not count as a failure.
    if (!outline) return true;
    std::vector<Vec2> joined;
    for (std::size_t k = 0; k < outline->size(); ++k) {
      const std::vector<Vec2> pts = flattened((*outline)[k], tol);
      if (k == 0) {
        joined = pts;
      } else if (pts.size() >= 2) {
        // Each piece begins where the one before it ended, so its first point is skipped. Pieces
        // of 2, 9, 2 and 9 points join to 2 + 8 + 1 + 8 = 19.
        joined.insert(joined.end(), pts.begin() + 1, pts.end());
      }
    }
    // The outline returns to its start, so the last point repeats the first; the closed flag draws
    // that segment instead.
    if (!joined.empty()) joined.pop_back();
    return write_polyline(w, layer, joined, true);
  }
  if (const auto* t = std::get_if<part::TextEntity>(&entity)) {
    const auto outline = part::text_to_curves(*t);
    if (!outline) return true;
    // Text has its own tolerance, tied to its height and not to the sketch's extent: height 10
    // gives 0.01, and below height 0.1 the floor holds.
    const double text_tol = std::max(kMinFlattening, kTextFlattening * t->height);
    for (const part::SketchCurve& contour : outline->curves) {
      std::vector<Vec2> pts = flattened(contour, text_tol);
      if (!pts.empty()) pts.pop_back();
      if (!write_polyline(w, layer, pts, true)) return false;
    }
    return true;
  }
  // Splines, ellipses, elliptical arcs and conics.
  const auto curve = part::entity_curve(entity);
  // Either the call can fail or it can yield no curve; in both cases the entity is left out
  // without an error.
  if (!curve || !*curve) return true;
  std::vector<Vec2> pts = flattened(**curve, tol);
  const bool closed = part::is_closed_curve(**curve) && !pts.empty();
  if (closed) pts.pop_back();
  return write_polyline(w, layer, pts, closed);
}

}  // namespace

std::optional<std::string> dxf_real_text(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // For example, 2.0000004 scales to 2000000.4, rounds to 2000000 and is written as 2.
  double rounded = std::round(value * 1e6) / 1e6;
  // Past about 1e302 the scaled value overflows; such a value has no
  // decimals to round.
  if (!std::isfinite(rounded)) rounded = value;
  // The comparison also holds for negative zero, which -0.0000003 rounds to, so "-0" is not
  // written.
  if (rounded == 0.0) return std::string("0");
  return core::format_display(rounded);
}

std::vector<part::SketchEntity> sketch_profile_entities(const std::vector<part::ProfileLoop>& loops) {
  std::vector<part::SketchEntity> out;
  std::size_t n = 0;
  auto next_id = [&n] { return fmt::format("p{}", ++n); };
  for (const part::ProfileLoop& loop : loops) {
    if (const auto* c = std::get_if<part::CircleLoop>(&loop)) {
      out.push_back(part::CircleEntity{next_id(), c->center, c->radius, false, {}});
      continue;
    }
    const auto& path = std::get<part::PathLoop>(loop);
    // A step stores only where it ends, so the start of each step is carried along here.
    Vec2 current = path.start;
    for (const part::PathSegment& step : path.segments) {
      if (const auto* l = std::get_if<part::LineTo>(&step)) {
        out.push_back(part::LineEntity{next_id(), current, l->to, false, {}});
      } else if (const auto* a = std::get_if<part::ArcThrough>(&step)) {
        const Vec2 s = current, m = a->through, e = a->to;
        // Four times the signed area of the triangle s, m, e, and the divisor of the center
        // formula. Near zero the points lie in one line and no center exists, so a line from s to
        // e is used. For (1, 0), (0, 1), (-1, 0) it is 4 and the center comes out as (0, 0).
        const double d = 2.0 * (s.x * (m.y - e.y) + m.x * (e.y - s.y) + e.x * (s.y - m.y));
        if (std::fabs(d) < 1e-14) {
          out.push_back(part::LineEntity{next_id(), s, e, false, {}});
        } else {
          const double s2 = s.x * s.x + s.y * s.y, m2 = m.x * m.x + m.y * m.y, e2 = e.x * e.x + e.y * e.y;
          const Vec2 center{(s2 * (m.y - e.y) + m2 * (e.y - s.y) + e2 * (s.y - m.y)) / d,
                            (s2 * (e.x - m.x) + m2 * (s.x - e.x) + e2 * (m.x - s.x)) / d};
          // Sign of the turn from s-m to m-e. An arc entity runs counter-clockwise, so the ends of
          // a right-turning arc are swapped.
          const bool left_turn = (m.x - s.x) * (e.y - m.y) > (m.y - s.y) * (e.x - m.x);
          out.push_back(part::ArcEntity{next_id(), center, left_turn ? s : e, left_turn ? e : s, false, {}});
        }
      } else {
        const auto& c = std::get<part::CubicTo>(step);
        part::SplineEntity spline;
        spline.id = next_id();
        spline.kind = part::SplineKind::Control;
        spline.degree = 3;
        spline.points = {current, c.c1, c.c2, c.to};
        out.push_back(std::move(spline));
      }
      current = part::segment_end(step);
    }
  }
  return out;
}

std::expected<std::string, document::CommandError> sketch_dxf_text(const std::vector<part::SketchEntity>& entities) {
  // An extent of 500 gives 0.005; an extent of 3 gives 3e-5, which is raised to 1e-4.
  const double tol = std::max(kMinFlattening, kExportFlattening * std::max(1.0, part::sketch_extent(entities)));
  Writer w;
  // The "2" before the layer records is their number, and their names are those write_entity uses,
  // so a new layer needs a change in each place.
  for (auto [code, value] : std::initializer_list<std::pair<int, std::string_view>>{
           {0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"}, {9, "$INSUNITS"}, {70, "4"}, {0, "ENDSEC"},
           {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {70, "2"},
           {0, "LAYER"}, {2, kSketchLayer}, {70, "0"}, {62, "7"}, {6, "CONTINUOUS"},
           {0, "LAYER"}, {2, kConstructionLayer}, {70, "0"}, {62, "8"}, {6, "CONTINUOUS"},
           {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}}) {
    w.group(code, value);
  }
  for (const part::SketchEntity& e : entities) {
    if (!write_entity(w, e, tol)) {
      // Readers refuse "NaN" and "inf" in a DXF file: nothing is written.
      return std::unexpected(document::bad_request(fmt::format(
          "cannot export the sketch: entity '{}' has a number that is not finite (NaN or infinity)",
          part::entity_id(e))));
    }
  }
  w.group(0, "ENDSEC");
  w.group(0, "EOF");
  return std::move(w.text());
}

std::expected<document::ExportResult, document::CommandError> export_sketch_dxf(const part::PartDocument& doc,
                                                                                std::string_view sketch_id,
                                                                                const std::filesystem::path& path) {
  const std::filesystem::path target = part::with_default_extension(path, "dxf");
  const part::Feature* feature = nullptr;
  for (const part::Feature& f : doc.features) {
    if (f.id == sketch_id) {
      feature = &f;
      break;
    }
  }
  if (feature == nullptr) return std::unexpected(document::bad_request(fmt::format("no feature with id '{}'", sketch_id)));
  const auto* sketch = std::get_if<part::Sketch>(&feature->kind);
  if (sketch == nullptr) {
    return std::unexpected(document::bad_request(fmt::format("feature '{}' is not a sketch", sketch_id)));
  }

  const part::ParameterScope scope = part::evaluate_parameters(doc.parameters);
  // A copy, since the document is const: solved positions reach the file but not the part.
  std::vector<part::SketchEntity> entities = sketch->entities;
  if (!entities.empty()) {
    // A sketch that does not solve is written as stored.
    auto solved = part::solver::solve_sketch_in_solver(*sketch, scope);
    if (solved && solved->report.solved) entities = std::move(solved->entities);
  }
  if (!sketch->profiles.empty()) {
    auto loops = part::collect_sketch_profiles(sketch->profiles, scope);
    // Unlike a failed solve, a profile that cannot be built ends the export.
    if (!loops) return std::unexpected(document::bad_request(fmt::format("sketch '{}': {}", sketch_id, loops.error())));
    for (part::SketchEntity& e : sketch_profile_entities(*loops)) entities.push_back(std::move(e));
  }
  // Tested after the profiles are added, so that a sketch made of profiles alone can be exported.
  if (entities.empty()) return std::unexpected(document::bad_request("the sketch has no geometry to export"));

  auto text = sketch_dxf_text(entities);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto written = part::write_file_atomic(target, *text); !written) {
    return std::unexpected(document::command_error(document::ErrorKind::Io, std::move(written.error())));
  }
  return document::ExportResult{target.string(), text->size(), {}, {}};
}

}  // namespace lv::dxf
