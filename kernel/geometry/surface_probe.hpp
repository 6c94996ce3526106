#pragma once
// Normals and probes of surfaces at points: the unit normal with a fallback
// at degenerate parameters (a ring of nudged normals), and the probes the
// blend operations ask at 3D points whose parameters they do not have (the
// nearest parameters first, then the normal there). All are pure functions
// of their arguments; none keeps state or takes a lock.

#include <cstddef>
#include <optional>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

struct SurfaceFirstDerivatives;

// The unit normal at (u, v): the kind's own normal where the parametrisation
// is regular and that normal usable; otherwise the normalised sum of the
// usable unit normals on a ring of six nudged parameter pairs, widened from
// 1 to 10 to 100 nudge steps; none when even the widest ring sums to nothing.
[[nodiscard]] std::optional<core::Vector3> surface_normal_in_adapter(const Surface& surface, double u, double v);
// The surface point (surface_subs) beside that normal, both bit for bit
// from one evaluation of the point and first partials (surface_first_ders).
// None where the normal is none.
[[nodiscard]] std::optional<std::pair<core::Point3, core::Vector3>> surface_point_normal_in_adapter(
    const Surface& surface, double u, double v);
// The same from the point and partials at (u, v) as surface_first_ders
// gives them (one of a grid evaluated together).
[[nodiscard]] std::optional<std::pair<core::Point3, core::Vector3>> surface_point_normal_from_ders(
    const Surface& surface, double u, double v, const SurfaceFirstDerivatives& d);

// Parameters of the nearest point (no hint, 100 trials) and the unit normal
// there as the kind gives it (not a number where it is degenerate).
struct SurfacePointNormal {
  double u = 0.0;
  double v = 0.0;
  core::Vector3 normal;
};
[[nodiscard]] std::optional<SurfacePointNormal> surface_normal_at_point(const Surface& surface, core::Point3 p);

// The outward unit normal of a face at the surface point nearest to p. The
// caller passes the face's surface (a private copy taken under the face's
// lock) and its orientation flag; a clear flag reverses the normal. None when
// the search fails or the normal is degenerate.
[[nodiscard]] std::optional<core::Vector3> face_normal_at_point(core::Point3 p, const Surface& surface,
                                                                bool orientation);

// Whether the curve's point at sample k of (t0, t1) (k = 0 .. 4, a quarter of
// the range apart) lies within 10 tol of surface a and both surfaces have the
// same unit normal there (dot product above 0.999999999). With place_poles,
// a point the foot point search cannot place is placed by the point
// inversion; without it, such a point fails.
[[nodiscard]] bool surfaces_agree_at_sample(const Curve& curve, std::pair<double, double> range, const Surface& a,
                                            const Surface& b, double tol, std::size_t k, bool place_poles);

// The tangent of an edge curve at t: the exact first derivative, except for
// an intersection curve, whose tangent is the difference quotient over
// [t - h, t + h] (one-sided at the ends of the range) projected onto the
// line along which its two surfaces cut each other.
[[nodiscard]] core::Vector3 edge_curve_tangent(const Curve& curve, double t, double h);

}  // namespace lv::geometry
