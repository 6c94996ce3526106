#pragma once
// The in-plane offset of a closed profile loop of lines and arcs, used by
// tapered extrusions: every wall moves by the same distance towards the
// loop's inside (positive) or outside (negative), neighbouring walls meeting
// again at new corners; and the signed area and circle of three-point arcs
// that it measures with.

#include <expected>
#include <optional>
#include <string>

#include "kernel/core/vector.hpp"
#include "kernel/modeling/sections/profile.hpp"

namespace lv::sections {

// The circle of a plane arc from start through `through` to end.
struct ArcCircle {
  core::Point2 center;
  double radius = 0.0;
  double sweep = 0.0;           // in [0, 2 pi)
  bool counter_clockwise = false;
};

// Nothing when the three points are (nearly) collinear.
[[nodiscard]] std::optional<ArcCircle> arc_circle(core::Point2 start, core::Point2 through, core::Point2 end);

// Positive for a counter-clockwise loop: pi r^2 for a circle; the exact area
// of a path of lines, arcs and cubics, closed by its chord back to the start.
[[nodiscard]] double loop_signed_area(const ProfilePath& loop);

// The loop with every wall moved by `distance` towards its inside, or the
// text saying why it cannot be ("... vanishes", "... no longer meet", "the
// profile collapses; the draft or offset is too large", ...). Segment and
// vertex numbers count from 0 in the closed segment list.
[[nodiscard]] std::expected<ProfilePath, std::string> offset_wire_2d(const ProfilePath& loop, double distance);

}  // namespace lv::sections
