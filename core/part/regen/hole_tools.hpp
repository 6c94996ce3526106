#pragma once
// What one drilled hole location gives the regeneration: the callout text of
// reports and drawings and how far the target reaches along the drilling
// axis (for threads that run through the part).

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "core/part/regen/hole_spec.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/core/vector.hpp"

namespace lv::part {

// The solid tools drilled at P along -N (N unit): the bore of length L (the
// full-diameter length), then the drill point (blind holes with one), the
// counterbore, countersink and counterdrill, each only when the hole has it.
// Kernel failures read "hole tool: {}" (or the half-section's text).
std::expected<std::vector<api::BodyHandle>, std::string> build_hole_tools(const interface::Modeler& modeler,
                                                                          const ResolvedHole& hole,
                                                                          const core::Point3& p, const core::Vector3& n,
                                                                          double length, bool blind);

// The bore of a blind hole and its drill point as one tool: the half
// section from P down the bore and on to the point's tip, turned about the
// axis (blind holes with a drill point only). One cut by it makes the bore
// and the point that the two tools of build_hole_tools make in two.
std::expected<api::BodyHandle, std::string> build_drilled_bore(const interface::Modeler& modeler,
                                                               const ResolvedHole& hole, const core::Point3& p,
                                                               const core::Vector3& n, double length);

// The callout lines of a hole: "Ø6.6 THRU", "Ø5 ↧15" then "M6x1.0 - 6H ↧12",
// then the entry feature ("⌴Ø11 ↧6.5", "⌵Ø12 X 90°", "Ø9 ↧4 X 118°").
std::vector<std::string> callout_lines(const ResolvedHole& hole, bool through, bool blind, double depth);

// The eight corners of the box.
std::array<core::Point3, 8> box_corners(const api::BoundingBox& box);

// The largest of 0 and (corner - point) . direction over the body's box
// corners; 0 when the box cannot be had. `body` indexes state.bodies.
double body_reach_along(RegenState& state, std::size_t body, const core::Point3& point,
                        const core::Vector3& direction);

}  // namespace lv::part
