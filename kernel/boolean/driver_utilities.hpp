#pragma once
// Small operations the Boolean driver uses around the ladder: its
// tessellation tolerance, the distance
// from a point to a triangle's plane where its foot lies in the triangle, a
// copy of a solid, and a solid's volume by the kernel's mass properties.

#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// The model's tessellation tolerance, the one the adapter's classification
// of points meshes at too: 0.002 of the model's size at every size (the
// finest chord a pass accepts below 0.0005 across).
using meshing::model_tessellation_tolerance;

// The tessellation tolerance of the driver's stages for a model of this
// size: model_tessellation_tolerance, at least 0.001.
[[nodiscard]] double tessellation_tolerance(double scale) noexcept;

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
