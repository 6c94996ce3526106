#pragma once
// Item balloons of assembly drawings: the item number a balloon shows, the
// balloon with its leader, and the automatic placement of a view's
// balloons on a ring around the view, spread apart, off other content and
// with uncrossed leaders.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/annotation_records.hpp"
#include "core/drawing/layout/sheet_context.hpp"
#include "core/drawing/placement.hpp"
#include "core/drawing/sheet/sheet_items.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::layout {

// The text a balloon shows: its own non-blank text, else the item number of
// the component its first reference belongs to, or why there is none.
std::expected<std::string, std::string> balloon_text(const BillOfMaterials* bom, BomStructure structure,
                                                     const Annotation& balloon);
// The component path of an assembly edge reference: "s1/pin2.b0:e4" gives
// "s1/pin2"; none without "/".
std::optional<std::string> component_path_of_ref(std::string_view reference);
// The deepest (then the last) row listing the path, else its parent's; null
// when nothing matches.
const assembly::BomRow* bom_row_for_component(const BillOfMaterials& bom, BomStructure structure,
                                              std::string_view path);
// max(text width at 3.5 mm / 2 + 1.2, 4.5).
double balloon_radius(std::string_view text);
// The circle, the centred text and, when the anchor lies outside, the
// leader with its dot.
void draw_balloon(std::vector<sheet::LayoutItem>& out, core::Point2 centre, std::string_view text,
                  core::Point2 anchor);

struct BalloonRequest {
  core::Point2 anchor{};  // where the leader starts, sheet mm
  double radius = 0.0;
};
// One centre per request, in request order. Never fails: a balloon without
// a free spot keeps its last place.
std::vector<core::Point2> place_balloons(std::span<const BalloonRequest> requests, const SheetRect& view_box,
                                         std::span<const SheetRect> obstacles, const BalloonOptions& options);

}  // namespace lv::drawing::layout
