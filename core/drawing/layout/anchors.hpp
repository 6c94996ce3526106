#pragma once
// Edge references ("b0:e7", "b0:e7.start") turned into points of a view and
// of the sheet, free spots for labels near their anchors, and the leader
// from a label box to its anchor.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/drawing/placement.hpp"
#include "core/drawing/project/projection.hpp"
#include "core/drawing/sheet/sheet_items.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::layout {

using core::Point2;
using core::Vector2;

// Which point of an edge a reference names.
enum class PointKind : std::uint8_t { Whole, Start, End, Mid, Centre };

struct PointRef {
  std::string_view edge_id{};  // a slice of the reference
  PointKind kind = PointKind::Whole;
};
// Trims the reference and splits a known suffix after its last ".".
PointRef parse_point_ref(std::string_view reference);

struct AnchorPoint {
  Point2 p{};
  friend bool operator==(const AnchorPoint&, const AnchorPoint&) = default;
};
struct AnchorSegment {
  Point2 a{};
  Point2 b{};
  friend bool operator==(const AnchorSegment&, const AnchorSegment&) = default;
};
struct AnchorCircle {
  Point2 center{};
  double radius = 0.0;
  bool full = false;  // a whole circle, not an arc
  friend bool operator==(const AnchorCircle&, const AnchorCircle&) = default;
};
using EdgeAnchor = std::variant<AnchorPoint, AnchorSegment, AnchorCircle>;

// The first projected edge of that id, or null.
const project::ProjectedEdge* find_projected_edge(std::span<const project::ProjectedEdge> edges,
                                                  std::string_view id);
// What a reference names in view coordinates, or "no projected edge '{}' in
// this view" / "'{}' is not a circle or arc in this view, so it has no centre".
std::expected<EdgeAnchor, std::string> resolve_edge_anchor(std::span<const project::ProjectedEdge> edges,
                                                           std::string_view reference);

// A view as the anchor functions see it: a view point p lies on the sheet
// at scale * (p - view_center) + sheet_center.
struct LaidOutView {
  std::span<const project::ProjectedEdge> edges{};
  Point2 sheet_center{};
  Point2 view_center{};
  double scale = 1.0;
};

struct SheetAnchor {
  Point2 point{};
  Vector2 direction{1, 0};  // unit
};
// A sheet point on the referenced edge at fraction t (a circle's point at
// 45 degrees) and the edge's direction there.
std::expected<SheetAnchor, std::string> anchor_on_sheet(const LaidOutView& view, std::string_view reference, double t);

// The centre of a free label box of the given half sizes near the anchor,
// away from the view box; its box is appended to `occupied`.
Point2 place_leader_label(const SheetRect& view_box, std::vector<SheetRect>& occupied, Point2 anchor,
                          Vector2 direction, double standoff, double half_width, double half_height);
// The side midpoint of the box nearest to a point (left/right, then bottom, then top).
Point2 box_attachment_point(const SheetRect& box, Point2 towards);
// A leader from the box's nearest side midpoint to the anchor, with an
// arrowhead at the anchor when it is longer than 1e-6.
void draw_box_leader(std::vector<sheet::LayoutItem>& out, Point2 anchor, const SheetRect& box);
// The point farther from the reference; the second on a tie.
Point2 farther_point(Point2 a, Point2 b, Point2 reference);

// Whether two boxes overlap with positive area (touching is free).
[[nodiscard]] inline bool boxes_overlap(const SheetRect& a, const SheetRect& b) {
  return a.x0 < b.x1 && a.x1 > b.x0 && a.y0 < b.y1 && a.y1 > b.y0;
}

}  // namespace lv::drawing::layout
