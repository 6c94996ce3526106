#pragma once
// Planar profiles turned into kernel input and tool solids: a sketch's
// regions extruded or revolved (exact spline regions first, the
// approximation as fallback with a note), one closed half-section revolved
// into a hole tool, and the single region of a loft, boundary or sweep
// section.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/regen/regen_state.hpp"
#include "core/part/sketch/nesting.hpp"
#include "core/part/values/plane.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/modeling/sections/profile.hpp"

namespace lv::part {

// The kernel's forms of a sketch plane, a loop and a region.
sections::PlaneFrame kernel_plane_frame(const PlaneFrame& frame);
sections::ProfilePath kernel_profile_path(const ProfileLoop& loop);
// One region with the plane frame of its sketch: a loft, boundary or sweep
// section.
using SectionProfile = sections::PlanarProfile;
SectionProfile section_profile(const ProfileRegion& region, const PlaneFrame& frame);

// One solid per region: its face moved by offset x direction (no move when
// the offset is 0) and extruded by distance x direction. Stops at the first
// kernel error (its text).
std::expected<std::vector<api::BodyHandle>, std::string> extrude_regions(const interface::Modeler& modeler,
                                                                          const PlaneFrame& frame,
                                                                          const std::vector<ProfileRegion>& regions,
                                                                          core::Vector3 direction, double distance,
                                                                          double offset);
// One solid per region turned about the axis by the angle clamped to
// [-360, 360] degrees.
std::expected<std::vector<api::BodyHandle>, std::string> revolve_regions(const interface::Modeler& modeler,
                                                                          const PlaneFrame& frame,
                                                                          const std::vector<ProfileRegion>& regions,
                                                                          core::Point3 axis_point,
                                                                          core::Vector3 axis_direction,
                                                                          double angle_degrees);
// A closed half-section (first coordinate across the axis, second along it)
// turned a full turn about the axis; "hole profile: {}" or "hole tool: {}"
// with the kernel's message on failure.
std::expected<api::BodyHandle, std::string> revolve_half_section(const interface::Modeler& modeler,
                                                                 const std::vector<core::Point2>& points,
                                                                 core::Point3 axis_origin, core::Vector3 axis_direction);

// The same over a solved sketch: the exact spline regions when the sketch
// has them, the approximated ones when it has none or the exact build fails
// (then with the note "warning: exact spline profile failed ({});
// splines approximated by lines and arcs" in the feature notes).
std::expected<std::vector<api::BodyHandle>, std::string> extrude_regions_exact_first(
    RegenState& state, const SketchProfiles& sketch, double start, core::Vector3 direction, double distance);
std::expected<std::vector<api::BodyHandle>, std::string> revolve_regions_exact_first(
    RegenState& state, const SketchProfiles& sketch, core::Point3 axis_point, core::Vector3 axis_direction,
    double angle_degrees);

// The single region of a section sketch; otherwise "{label} must contain
// exactly one region (one outer profile), it has {n}".
std::expected<SectionProfile, std::string> section_region(const SketchProfiles& sketch,
                                                          const std::vector<ProfileRegion>& regions,
                                                          std::string_view label);

}  // namespace lv::part
