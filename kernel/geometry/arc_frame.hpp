#pragma once
// The circle of an arc given by three points: the start, a point it passes
// through and the end. Sections and paths of lofts and sweeps describe their
// arcs this way; this frame is what every later step measures them by.

#include <optional>

#include "kernel/core/vector.hpp"

namespace lv::geometry {

struct ArcFrame {
  core::Point3 center;
  double radius = 0.0;
  core::Vector3 normal;  // unit; the arc runs counter-clockwise about it
  core::Vector3 x_axis;  // unit, from the centre towards the start point
  core::Vector3 y_axis;  // normal x x_axis
  double sweep = 0.0;    // from the start to the end about `normal`, in (0, 2 pi]
  friend bool operator==(const ArcFrame&, const ArcFrame&) = default;
};

// The circle through start, through and end, oriented so that the arc from
// the start reaches `through` before `end`. Nothing when the points are
// collinear relative to their spread (|n|^2 <= 1e-20 L^4, n the cross product
// of the chords and L the longer of |end - start| and |through - start|), or
// when the cross product or the radius is not above 1e-15 or not finite.
[[nodiscard]] std::optional<ArcFrame> arc_from_three_points(core::Point3 start, core::Point3 through,
                                                            core::Point3 end) noexcept;

}  // namespace lv::geometry
