#pragma once
// Small operations on closed point loops, the groundwork of planar faces made
// from profiles and wires: the plane through a set of loops, an in-plane
// frame for a normal and the signed area of a 2D polygon. Every loop is
// closed implicitly: its last point joins its first. (The inside test of a 2D
// point is mesh::point_in_polygon_hashed_ray.)

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// Two directions perpendicular to n, e2 = n x e1: e1 = (-n.y, n.x, 0) /
// sqrt(n.x^2 + n.y^2) when |n.x| > |n.z| or |n.y| > |n.z|, otherwise
// (-n.z, 0, n.x) / sqrt(n.x^2 + n.z^2). n is used as given, not normalised;
// for a unit n, (e1, e2, n) is a right-handed orthonormal frame.
[[nodiscard]] std::pair<core::Vector3, core::Vector3> frame_from_normal(core::Vector3 n) noexcept;

// The loops' own size: the largest side of the box of their points (0 for
// no point; not finite when a point is not).
[[nodiscard]] double loops_extent(std::span<const std::vector<core::Point3>> loops) noexcept;
// The same of one set of points.
[[nodiscard]] double points_extent(std::span<const core::Point3> points) noexcept;

// The length at which loops of that extent are judged: 1 at an extent of 1
// and more (where the kernel's absolute tolerance holds), the extent itself
// below, so that loops far smaller than the tolerance are judged by their
// own shape (1 for an extent that is not a number).
[[nodiscard]] double loops_judging_length(double extent) noexcept;

// The spread along the normal within which loops of that extent count as
// on one plane (the kernel's tolerance times the judging length L), and the
// Newell sum at and below which they have no area (the tolerance times L^2).
[[nodiscard]] double loops_flatness_tolerance(double extent) noexcept;
[[nodiscard]] double loops_area_floor(double extent) noexcept;

// The plane of the loops, its rectangle [0, 1] x [0, 1] spanning the loops'
// bounding rectangle in the plane and its normal (p - o) x (q - o) turned so
// that the loops as given run counter-clockwise about it (Newell's normal).
// Nothing when every component of Newell's sum is at most
// loops_area_floor(extent) in magnitude, when the points spread more than
// loops_flatness_tolerance(extent) along the normal, or when a point is not
// finite.
[[nodiscard]] std::optional<Plane> plane_through_loops(std::vector<std::vector<core::Point3>> loops);

// Half the sum of (y[i+1] - y[i]) (x[i] + x[i+1]) around the closed polygon:
// positive for counter-clockwise order; -0.0 for no point.
[[nodiscard]] double polygon_signed_area(std::span<const core::Point2> points) noexcept;

}  // namespace lv::geometry
