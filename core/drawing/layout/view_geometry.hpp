#pragma once
// Bringing model views onto the sheet: the orientation frame of a view
// (standard, detail and section views), the model point a section plane
// passes through, a view ready to be drawn (its projection and where it
// lies on the sheet), and the transfer of one projected curve onto the
// sheet, clipped to a detail view's circle, scaled and placed.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/drawing/document.hpp"
#include "core/drawing/project/projection.hpp"
#include "core/drawing/sheet/sheet_items.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::layout {

using core::Point2;
using core::Vector2;

// The orientation of a view: none for a standard view without an
// orientation, a detail view whose parent chain breaks, or a section view
// without plane or parent frame.
std::optional<project::ViewFrame> view_frame(const std::vector<View>& views, const View& view);
// The model point on the parent's picture plane that the section plane
// passes through; none without plane, parent or parent frame.
std::optional<core::Point3> section_plane_point(const std::vector<View>& views, const View& section);
// The frame of a viewing direction: right = (d.y, -d.x, 0) normalised
// ((1, 0, 0) when d is vertical), up = right x d.
project::ViewFrame frame_from_direction(core::Vector3 direction);

// A detail view's circle in the parent's view coordinates.
struct ClipCircle {
  Point2 center{};
  double radius = 0.0;
  friend bool operator==(const ClipCircle&, const ClipCircle&) = default;
};

// One view ready to be drawn: its record and projection (a detail view
// carries its parent's), and where it lies on the sheet: a view point p
// lands at placement + scale * (p - origin).
struct ViewPlacement {
  std::optional<ClipCircle> clip{};  // detail views
  View view{};
  std::shared_ptr<const project::ViewProjection> projection{};
  Point2 placement{};  // sheet mm
  Point2 origin{};     // view point placed at `placement`
  double scale = 1.0;
};

// The sheet point of a view point.
[[nodiscard]] inline Point2 to_sheet(const ViewPlacement& v, Point2 p) {
  return {v.placement.x + (p.x - v.origin.x) * v.scale, v.placement.y + (p.y - v.origin.y) * v.scale};
}

// The pieces of a polyline inside a circle, in the order they close.
std::vector<std::vector<Point2>> clip_polyline_to_circle(std::span<const Point2> points, Point2 center, double radius);
// A projected curve as the shape of the same kind, in view coordinates.
sheet::SheetShape curve_shape(const project::CurveGeometry& curve);
// A projected curve as shapes in view coordinates: unchanged without a clip
// circle or when it lies inside; else sampled and cut to the circle.
std::vector<sheet::SheetShape> clip_curve_to_circle(const project::CurveGeometry& curve,
                                                    const std::optional<ClipCircle>& clip);
// A shape in view coordinates moved onto the sheet (texts and fills as they are).
sheet::SheetShape view_to_sheet(sheet::SheetShape shape, const ViewPlacement& placement);
// Clips, places and pushes a view curve on `layer`, without a reference.
void push_view_curve(const ViewPlacement& placement, sheet::LayoutBuilder& builder,
                     const project::CurveGeometry& curve, sheet::SheetLayer layer);

}  // namespace lv::drawing::layout
