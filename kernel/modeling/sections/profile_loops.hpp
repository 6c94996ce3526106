#pragma once
// Profile loops into space: a circle or path of a planar profile becomes a
// closed loop of segments on its plane, oriented against the direction in
// which a loft or sweep travels through it. Failures are the texts the loft,
// sweep and tapered extrusion report after their own prefix.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

// origin + u x_axis + v y_axis.
[[nodiscard]] core::Point3 plane_point(const PlaneFrame& plane, core::Point2 uv) noexcept;

// The loop of a profile path in space. A circle is four quarter arcs
// counter-clockwise about the plane normal, starting on the seam direction
// (its part across the normal; the plane's x axis without one or when that
// part vanishes). A path drops lines shorter than its tolerance, refuses
// degenerate arcs and is closed by a line when it does not return to its
// start. "invalid circle radius {}", "profile path has no segments",
// "arc through [x, y] is degenerate", "profile path must enclose an area".
[[nodiscard]] std::expected<SectionLoop, std::string> profile_loop_segments(
    const PlaneFrame& plane, const ProfilePath& loop, std::optional<core::Vector3> seam_direction = std::nullopt);

// The loop, kept or reversed so that an outer loop runs counter-clockwise
// and a hole clockwise seen against the direction of travel. "{label}
// encloses no area", "{label}: no direction of travel", "{label} lies along
// the direction of travel (its plane must cross the loft/sweep path)".
[[nodiscard]] std::expected<SectionLoop, std::string> orient_loop(SectionLoop loop, core::Vector3 direction,
                                                                 bool outer, std::string_view label);

// The profile's loops, outer first then the holes in order, each converted
// without seam direction and oriented along the direction with the labels
// "the profile" and "a profile hole"; the first failure.
[[nodiscard]] std::expected<std::vector<SectionLoop>, std::string> profile_loops_along(
    const PlanarProfile& profile, core::Vector3 direction);

}  // namespace lv::sections
