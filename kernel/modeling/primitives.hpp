#pragma once
// The primitive solids: an axis-aligned box between two corners, a circular
// cylinder on a base point along an axis, and a ball.

#include <expected>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"

namespace lv::modeling {

// Smallest accepted box extent, cylinder radius and height, sphere radius
// (each must exceed it; the box's extents may equal it).
inline constexpr double kMinPrimitiveSize = 1e-6;

// The box from a to b: eight vertices, twelve line edges and six planar
// faces in the fixed order bottom, y = y0, x = x1, y = y1, x = x0, top, each
// facing out. b - a must be at least 1e-6 on every axis and both corners
// finite, or "box size must be positive (got [dx, dy, dz])".
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> make_box(core::Point3 a, core::Point3 b);

// The cylinder of the given radius standing on `base` along `axis` (any
// non-zero length), `height` long (a negative height builds against the
// axis): the disc of a four-arc circle swept along the axis, so six faces,
// twelve edges and eight vertices, the first seam on the side of the
// reference direction. "cylinder radius and height must be positive (r={},
// h={})" for a radius or |height| not above 1e-6, a value that is not
// finite, or an axis that is zero or not finite; "cylinder base: {}" when the
// disc cannot be made.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> make_cylinder(core::Point3 base, core::Vector3 axis,
                                                                           double radius, double height);

// The ball of radius r about m: four lunes between four meridians from a
// north to a south pole, all on one spherical surface in a fixed tilted
// frame. "sphere radius must be positive (got {})" for a radius not above
// 1e-6 or not finite, or a centre that is not finite; "sphere radius {} is
// below the precision of its centre's coordinates" when the radius spans
// fewer than about a thousand steps of the doubles at the centre; "sphere
// edge: {}" when a meridian cannot be made.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> make_sphere(core::Point3 center, double radius);

}  // namespace lv::modeling
