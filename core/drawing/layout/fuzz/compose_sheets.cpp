// Drawing files are outside input: whatever document the reader accepts
// must compose on every sheet (fixed projections stand in for the source
// model) without a crash or a hang, and compose the same way twice.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/document.hpp"
#include "core/drawing/layout/compose.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/placement.hpp"
#include "kernel/json/writer.hpp"

namespace {

using namespace lv::drawing;
using namespace lv::drawing::layout;
using lv::core::Point2;
using project::ProjectedEdge;

ProjectedEdge line(std::string id, Point2 a, Point2 b) {
  return {.id = std::move(id), .start = a, .end = b, .visible = 1, .drawn = 1, .shape = project::kEntryLine};
}
ProjectedEdge circle(std::string id, Point2 c, double r, std::uint8_t hole_kind) {
  return {.center = c, .radius = r, .id = std::move(id), .hole_diameter = 2 * r, .hole_depth = 10,
          .hole_kind = hole_kind, .start = {c.x + r, c.y}, .end = {c.x + r, c.y}, .visible = 1, .drawn = 1,
          .shape = project::kEntryCircle};
}

// A plate 40 x 20 with a hole, an arc, a polyline, hidden and tangent lines,
// centre marks and lines; section views also get a cut outline.
std::shared_ptr<const project::ViewProjection> plate(bool section) {
  project::ViewProjection p;
  // The mix is deliberate in its edge cases: two circles differ in hole_kind, two edges repeat
  // outer ones under prefixed ids, the arc leaves visible and drawn at their defaults, and the
  // last edge has no length.
  p.edges = {line("b0:e1", {0, 0}, {40, 0}),   line("b0:e2", {40, 0}, {40, 20}), line("b0:e3", {40, 20}, {0, 20}),
             line("b0:e4", {0, 20}, {0, 0}),   circle("b0:e5", {20, 10}, 3.3, 0), circle("h2", {32, 10}, 3.3, 1),
             line("s1/b0:e2", {40, 0}, {40, 20}), line("s2.k/b0:e1", {0, 0}, {40, 0}),
             {.center = Point2{8, 10}, .radius = 4.0, .id = "b0:e6", .start = {12, 10}, .end = {8, 14},
              .shape = project::kEntryArc},
             {.id = "b0:e7", .start = {5, 5}, .end = {5, 5}, .shape = project::kEntryDegenerate}};
  // Curves share ids with the edges where they show the same geometry, so keep the two lists in
  // step. The last three add a silhouette, a hidden line and a tangent one.
  p.curves = {
      {.geometry = project::LineCurve{0, 0, 40, 0}, .id = "b0:e1"},
      {.geometry = project::LineCurve{40, 0, 40, 20}, .id = "b0:e2"},
      {.geometry = project::LineCurve{40, 20, 0, 20}, .id = "b0:e3"},
      {.geometry = project::LineCurve{0, 20, 0, 0}, .id = "b0:e4"},
      {.geometry = project::CircleCurve{3.3, 20, 10}, .id = "b0:e5"},
      {.geometry = project::ArcCurve{4, 0, 90, 8, 10}, .id = "b0:e6"},
      {.geometry = project::PolylineCurve{{{2, 2}, {6, 3}, {9, 2}}}, .id = "b0:s1", .cls = project::CurveClass::Silhouette},
      {.geometry = project::LineCurve{0, 8, 40, 8}, .id = "b0:e8", .visible = 0},
      {.geometry = project::LineCurve{0, 12, 40, 12}, .id = "b0:s2", .cls = project::CurveClass::Tangent},
  };
  // The two marks sit on the centres of the circles above; the third entry is a line reaching 2 mm
  // past the plate at both ends.
  p.axes = {{.center = {20, 10}, .radius = 3.3, .is_mark = 1, .hole = 1, .full = 1},
            {.center = {32, 10}, .radius = 3.3, .is_mark = 1, .hole = 1, .full = 1},
            {.start = {20, -2}, .end = {20, 22}, .full = 1}};
  if (section) p.section_loops = std::vector<project::Polyline2>{{{0, 0}, {40, 0}, {40, 20}, {0, 20}}};
  p.bounds = {0, 0, 40, 20};
  return std::make_shared<const project::ViewProjection>(std::move(p));
}

SheetContext context() {
  SheetContext c;
  // In a view along y that maps this origin to (20, 10), the record fits circle b0:e5: half of 6.6
  // is 3.3, the circle's radius. Moving either one sends find_hole_for_circle down its null path.
  c.holes = {{.feature = "hole1", .origin = {20, 0, 10}, .axis = {0, 1, 0}, .diameter = 6.6,
              .counterbore = std::array{11.0, 6.8}, .callout = {"Ø6.6 THRU", "\u2334 Ø11 \u21A7 6.8"}, .wizard = true}};
  // One internal and one external thread, on different axes, so a single view direction does not
  // see both along their axis.
  c.threads = {{.internal = true, .major = 6, .minor = 5, .origin = {20, 0, 10}, .axis = {0, 1, 0}, .length = 10},
               {.internal = false, .major = 8, .minor = 6.6, .origin = {0, 0, 10}, .axis = {1, 0, 0}, .length = 30}};
  c.bom = BillOfMaterials{};
  c.bom->top = {{.item = 1, .number = "1", .name = "Frame", .quantity = 1, .components = {"s1"}, .volume = 2000.0},
                {.item = 2, .number = "2", .name = "Key", .quantity = 2, .components = {"s2"}, .mass = 3.0}};
  c.bom->indented = c.bom->top;
  // The indented list alone gets a nested row; the flat one stays a copy of the top level.
  c.bom->indented.push_back({.item = 2, .number = "2.1", .level = 1, .name = "Pin", .quantity = 1,
                             .components = {"s2/k"}});
  c.bom->flat = c.bom->top;
  return c;
}

// The views as the drawing layer prepares them: a projection for each view
// with a frame (a detail view its parent's), placed at its position or the
// centre of its paper.
std::vector<ViewPlacement> prepare(const DrawingDocument& doc) {
  std::vector<ViewPlacement> out;
  for (const View& v : doc.views) {
    const View* parent = v.parent ? find_view(doc.views, *v.parent) : nullptr;
    // A detail view depends on its parent being found, the others on having a frame. Views that
    // fail are left out, so the result can be shorter than doc.views and its indices need not
    // match.
    if (v.type == ViewKind::Detail ? parent == nullptr : !view_frame(doc.views, v)) continue;
    ViewPlacement p{.view = v, .projection = plate(v.type == ViewKind::Section)};
    const auto size = sheet_size(view_sheet(doc, v));
    p.placement = v.position.value_or(Point2{size.width / 2, size.height / 2});
    p.scale = effective_view_scale(doc, v);
    // The middle of the 40 x 20 plate, so the plate is centred on the placement point.
    p.origin = {20, 10};
    if (v.type == ViewKind::Detail) {
      // The lower bound turns a zero or negative radius from the input into a tiny positive one;
      // an absent radius becomes 10.
      p.clip = ClipCircle{v.center.value_or(Point2{20, 10}), v.radius ? std::max(*v.radius, 1e-6) : 10.0};
      // A detail is placed by the centre of its clip circle instead of the plate's middle.
      p.origin = p.clip->center;
    }
    out.push_back(std::move(p));
  }
  return out;
}

ViewLetters letters(const DrawingDocument& doc) {
  ViewLetters out;
  int code = 65;
  for (const View& v : doc.views) {
    if (v.type == ViewKind::Standard) continue;
    // Named views use up a code as well: a section named X followed by an unnamed detail gives X
    // and B.
    out[v.id] = v.name ? *v.name : std::string(1, static_cast<char>(code));
    // The code stops at 255, so it stays within one byte however many views the input holds; views
    // after that share the last letter.
    if (code < 255) ++code;
  }
  return out;
}

// Layouts are compared through this text, so a difference shows up only in what
// write_sheet_layouts puts out.
std::string json_of(const std::vector<lv::drawing::sheet::SheetLayout>& sheets) {
  std::string out;
  lv::json::JsonWriter w(out);
  lv::drawing::sheet::write_sheet_layouts(w, sheets);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and const, so each input meets the same context and a failure can be replayed from
  // its bytes alone.
  static const SheetContext ctx = context();
  const auto doc = parse_drawing_document(std::string_view(reinterpret_cast<const char*>(data), size));
  // Input the parser rejects is a normal outcome, not a finding.
  if (!doc) return 0;
  const auto views = prepare(*doc);
  const auto names = letters(*doc);
  const auto ids = sheet_ids(doc->sheets);
  const auto compose_all = [&] {
    std::vector<lv::drawing::sheet::SheetLayout> sheets;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      sheets.push_back(compose_sheet(*doc, views, names, i, ids[i], ids.size(), ctx));
      // A sheet may not show more dimensions than the document defines; the trap stops the process
      // so the fuzzer keeps the input.
      if (sheets.back().dimensions.size() > doc->dimensions.size()) __builtin_trap();
    }
    return sheets;
  };
  // Both runs start from the same views, names and context, so a difference comes from composing
  // itself, such as state left over from the first run or an unstable order.
  if (json_of(compose_all()) != json_of(compose_all())) __builtin_trap();
  return 0;
}
