/*
 * Turns the bytes of a DXF file into a summary and writes that summary as JSON. The bytes are read
 * into a drawing, the units give one factor to millimetres, and a single pass over the shapes then
 * gathers the counts by kind, the extents and the preview paths. Curves are flattened in file
 * units and their points scaled afterwards. A failed read or unit lookup ends the inspection with
 * an error, while lesser matters become warnings.
 */
#include "core/dxf/inspect.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "core/document/values/source_file.hpp"
#include "core/dxf/curve_measures.hpp"
#include "core/dxf/reader.hpp"
#include "core/dxf/units.hpp"
#include "core/part/sketch/curve_query.hpp"

namespace lv::dxf {
namespace {

constexpr std::string_view kUnitsWarning = "the file does not state its units ($INSUNITS); millimetres are assumed";
constexpr std::string_view kPreviewWarning = "the preview shows part of the drawing";
// Flattening tolerance of a curve, relative to its own length.
constexpr double kRelativeFlattening = 0.002;
// Keeps the tolerance above zero for a curve of no length; it takes over below a length of 0.0005.
constexpr double kFlatteningFloor = 0.000001;

// The sign of the sweep is dropped, so a full turn counts in either direction.
bool full_turn(double sweep) { return std::fabs(std::fabs(sweep) - 2.0 * std::numbers::pi) < 1e-9; }

}  // namespace

std::string_view dxf_shape_kind_name(const DxfShape& shape) {
  if (const auto* c = shape.curve()) {
    if (const auto* arc = std::get_if<part::ArcCurve>(c)) return full_turn(arc->sweep) ? "circle" : "arc";
    if (const auto* e = std::get_if<part::EllipseCurve>(c)) return full_turn(e->sweep) ? "ellipse" : "elliptical_arc";
    return std::holds_alternative<part::LineCurve>(*c) ? "line" : "spline";
  }
  return std::holds_alternative<DxfPoint>(shape.geometry) ? "point" : "text";
}

// Layers of the table come first, in table order and even with no shapes; names that only shapes
// use follow in byte order, without colour or flags.
std::vector<DxfLayerSummary> summarize_dxf_layers(const DxfDrawing& drawing) {
  std::map<std::string, std::uint64_t> counts;
  for (const DxfShape& s : drawing.shapes) ++counts[s.layer_name()];
  std::vector<DxfLayerSummary> out;
  for (const DxfLayer& layer : drawing.layers) {
    std::uint64_t n = 0;
    if (auto it = counts.find(layer.name); it != counts.end()) {
      n = it->second;
      // What is left in the map after this loop is exactly the layers missing from the table.
      counts.erase(it);
    }
    out.push_back({layer.name, n, layer.color, layer.frozen, layer.off});
  }
  for (const auto& [name, n] : counts) out.push_back({name, n, std::nullopt, false, false});
  return out;
}

std::expected<DxfInspection, document::CommandError> inspect_dxf_bytes(std::span<const std::uint8_t> bytes,
                                                                       std::optional<std::string_view> units,
                                                                       std::optional<double> scale) {
  auto drawing = read_dxf(bytes);
  if (!drawing) return std::unexpected(document::bad_request(std::move(drawing.error())));
  auto u = dxf_units(drawing->insunits, units);
  if (!u) return std::unexpected(document::bad_request(std::move(u.error())));
  // The caller's scale multiplies the unit factor: 25.4 with a scale of 2 gives 50.8.
  const double factor = scale ? u->scale_to_mm * *scale : u->scale_to_mm;

  DxfInspection out;
  out.version = drawing->version;
  out.binary = drawing->binary;
  out.units = u->file_units;
  out.layers = summarize_dxf_layers(*drawing);
  out.skipped = drawing->skipped;
  out.warnings = drawing->warnings;

  constexpr double inf = std::numeric_limits<double>::infinity();
  // The extents start inverted, so the first ordinary point sets all four bounds.
  double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  auto take = [&](part::Vec2 p) {
    // A NaN coordinate compares false and leaves the extents as they are.
    if (p.x < min_x) min_x = p.x;
    if (p.x > max_x) max_x = p.x;
    if (p.y < min_y) min_y = p.y;
    if (p.y > max_y) max_y = p.y;
  };
  std::size_t budget = kDxfPreviewBudget;
  bool preview_cut = false;
  // The keys view the string literals returned by dxf_shape_kind_name, so they stay valid and no
  // text is copied per shape.
  std::map<std::string_view, std::uint64_t> counts;
  for (const DxfShape& shape : drawing->shapes) {
    ++counts[dxf_shape_kind_name(shape)];
    if (const auto* curve = shape.curve()) {
      // A spline's length is taken at its pieces' quarter points: it only
      // sizes the tolerance, and the fine length of a long, winding spline
      // would cost seconds.
      const auto sampled = sampled_chain_length(*curve);
      const double length = sampled ? *sampled : part::curve_arc_length(*curve);
      // Length and tolerance are both in file units, as the factor is applied only to the
      // flattened points: a length of 100 gives 0.2.
      const double tol = std::fmax(kRelativeFlattening * length, kFlatteningFloor);
      std::vector<part::Vec2> points;
      for (const part::CurveSample& s : part::curve_flatten(*curve, tol)) {
        points.push_back(s.p * factor);
        take(points.back());
      }
      // A path is kept whole or left out whole, and a later, shorter one may still fit. With 1000
      // points left, a path of 1200 is dropped and a following one of 300 leaves 700. Dropped
      // paths have already counted towards the extents.
      if (points.size() <= budget) {
        budget -= points.size();
        out.preview.push_back({shape.layer_name(), std::move(points)});
      } else {
        preview_cut = true;
      }
    } else if (const auto* p = std::get_if<DxfPoint>(&shape.geometry)) {
      take(part::Vec2{p->x, p->y} * factor);
    } else {
      const auto& t = std::get<DxfText>(shape.geometry);
      take(part::Vec2{t.x, t.y} * factor);
      // Text counts by its anchor and the point one text height above it; its width and rotation
      // play no part.
      take(part::Vec2{t.x, t.y + t.height} * factor);
    }
  }
  for (const auto& [kind, n] : counts) out.counts.emplace(std::string(kind), n);
  // If no point was taken, min_x is still infinite and the extents stay absent.
  if (std::isfinite(min_x)) out.extents = std::array<part::Vec2, 2>{part::Vec2{min_x, min_y}, part::Vec2{max_x, max_y}};
  // Units given by the caller silence this warning, as nothing is assumed then.
  if (!units && !u->file_units) out.warnings.emplace_back(kUnitsWarning);
  if (preview_cut) out.warnings.emplace_back(kPreviewWarning);
  return out;
}

std::expected<DxfInspection, document::CommandError> inspect_dxf_core(const std::filesystem::path& path,
                                                                      std::optional<std::string_view> units,
                                                                      std::optional<double> scale) {
  auto bytes = document::read_source_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return inspect_dxf_bytes(**bytes, units, scale);
}

// Layers, counts and preview are written even when empty; version, units, skipped, extents and
// warnings appear only when there is something to tell.
void write_dxf_inspection(json::JsonWriter& w, const DxfInspection& in) {
  auto point = [&](part::Vec2 p) {
    w.begin_array();
    w.float_number(p.x);
    w.float_number(p.y);
    w.end_array();
  };
  w.begin_object();
  if (in.version) w.key("version").string(*in.version);
  w.member("binary", in.binary);
  if (in.units) w.key("units").string(*in.units);
  w.key("layers").begin_array();
  for (const DxfLayerSummary& l : in.layers) {
    w.begin_object();
    w.key("name").string(l.name);
    w.key("entities").unsigned_integer(l.entities);
    if (l.color) w.key("color").signed_integer(*l.color);
    // The flags are written only when true, so a reader must take a missing one as false.
    if (l.frozen) w.member("frozen", true);
    if (l.off) w.member("off", true);
    w.end_object();
  }
  w.end_array();
  w.key("counts").begin_object();
  for (const auto& [kind, n] : in.counts) w.key(kind).unsigned_integer(n);
  w.end_object();
  if (!in.skipped.empty()) {
    w.key("skipped").begin_object();
    for (const auto& [kind, n] : in.skipped) w.key(kind).unsigned_integer(n);
    w.end_object();
  }
  if (in.extents) {
    w.key("extents").begin_array();
    point((*in.extents)[0]);
    point((*in.extents)[1]);
    w.end_array();
  }
  if (!in.warnings.empty()) {
    w.key("warnings").begin_array();
    for (const std::string& s : in.warnings) w.string(s);
    w.end_array();
  }
  w.key("preview").begin_array();
  for (const DxfPreviewPath& p : in.preview) {
    w.begin_object();
    w.key("layer").string(p.layer);
    w.key("points").begin_array();
    for (const part::Vec2& q : p.points) point(q);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

std::string dxf_inspection_json(const DxfInspection& inspection) {
  std::string out;
  json::JsonWriter w(out);
  write_dxf_inspection(w, inspection);
  return out;
}

}  // namespace lv::dxf
