#pragma once
// Small operations the Boolean driver uses around the ladder: its
// tessellation tolerance, the distance
// from a point to a triangle's plane where its foot lies in the triangle, a
// copy of a solid, and a solid's volume by the kernel's mass properties.

#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// The tessellation tolerance of the driver's stages for a model of this
// size: 0.002 of it, at least 0.001.
[[nodiscard]] double tessellation_tolerance(double scale) noexcept;

// The same share of the model without the floor, for checks that must see
// a model below half a millimetre as they see it magnified: the floor is a
// fifth of a ball 0.009 across, and meshes at it lose the ball's shape.
[[nodiscard]] double model_tessellation_tolerance(double scale) noexcept;

// |height| of p over the triangle's plane when the foot lies inside the
// triangle (edge tests with a slack of 1e-12), else +infinity; +infinity for
// a degenerate triangle.
[[nodiscard]] double point_triangle_distance(core::Point3 p, core::Point3 a, core::Point3 b, core::Point3 c) noexcept;

// A copy of the solid: copied shells, copied attributes, the same id
// allocator.
[[nodiscard]] topology::Solid clone_solid(const topology::Solid& solid);

// The solid's volume by the kernel's mass properties; none when they fail.
[[nodiscard]] std::optional<double> body_volume_of(const topology::Solid& solid);

}  // namespace lv::boolean
