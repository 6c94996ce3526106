#pragma once
// Per-kind operations of the kernel's Surface: points, partial derivatives and
// derivative arrays, unit normals, parameter ranges, inversion, transformation
// and the exact NURBS forms.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// ---- Evaluation -------------------------------------------------------------

[[nodiscard]] core::Point3 surface_subs(const Surface& surface, double u, double v);

// d^(m+n) S / du^m dv^n at (u, v); (0, 0) is the point as a vector. A NURBS
// surface serves orders up to 7 in each direction.
[[nodiscard]] core::Vector3 surface_der_mn(const Surface& surface, std::size_t m, std::size_t n, double u, double v);

[[nodiscard]] core::Vector3 surface_uder(const Surface& surface, double u, double v);
[[nodiscard]] core::Vector3 surface_vder(const Surface& surface, double u, double v);
[[nodiscard]] core::Vector3 surface_uuder(const Surface& surface, double u, double v);
[[nodiscard]] core::Vector3 surface_uvder(const Surface& surface, double u, double v);
[[nodiscard]] core::Vector3 surface_vvder(const Surface& surface, double u, double v);

// Every partial (i, j) with i + j <= n at (u, v); n <= 31.
[[nodiscard]] SurfaceDerivatives<core::Vector3> surface_ders(const Surface& surface, std::size_t n, double u,
                                                             double v);

// The unit normal, the direction of S_u x S_v. A zero cross product gives NaN
// components, except for NURBS surfaces, which fall back to nudged normals.
// A processor with a singular transform stops with "invalid transform".
[[nodiscard]] core::Vector3 surface_normal(const Surface& surface, double u, double v);

// Both normals of an intersection's two surfaces, the first evaluated first.
[[nodiscard]] std::pair<core::Vector3, core::Vector3> surface_pair_normals(const Surface& a, double ua, double va,
                                                                           const Surface& b, double ub, double vb);

// Batch forms of the normal for tessellation: every (u, v) of U x V in
// u-major order; one row at a fixed u; the normal at (u, v / stretch) of a
// domain whose v axis is scaled.
[[nodiscard]] std::vector<core::Vector3> surface_normal_grid(const Surface& surface, std::span<const double> us,
                                                             std::span<const double> vs);
[[nodiscard]] std::vector<core::Vector3> surface_normal_row(const Surface& surface, double u,
                                                            std::span<const double> vs);
[[nodiscard]] core::Vector3 surface_normal_stretched(const Surface& surface, double stretch, double u, double v);

// Whether the normals at the four corners and the centre of the rectangle
// all lie within the flatness cosine (0.999999) of the centre normal; false
// for a non-finite corner without evaluating anything.
[[nodiscard]] bool surface_flat_over_rectangle(const Surface& surface, std::pair<double, double> corner_a,
                                               std::pair<double, double> corner_b);

// ---- Entities ---------------------------------------------------------------

// sin^(k)(x) and cos^(k)(x) from s = sin x and c = cos x, cycling with
// k mod 4: the angle derivatives of every entity with a turning parameter.
[[nodiscard]] double sin_der(std::size_t k, double s, double c);
[[nodiscard]] double cos_der(std::size_t k, double s, double c);

// dR/dtheta of order k applied to x: the k-th angle derivative of the
// rotation about the unit axis a (k = 0 the rotation itself).
[[nodiscard]] core::Vector3 rotation_der_apply(core::Vector3 a, double theta, std::size_t k, core::Vector3 x);

// Partial derivatives of the entities in their own parameters; (0, 0) is the
// point as a vector.
[[nodiscard]] core::Vector3 revolved_curve_der(const RevolvedCurve& e, std::size_t a, std::size_t k, double s,
                                               double theta);
[[nodiscard]] core::Vector3 sphere_der(const Sphere& e, std::size_t i, std::size_t j, double theta, double phi);
[[nodiscard]] core::Vector3 torus_der(const Torus& e, std::size_t i, std::size_t j, double phi, double psi);
// The same partials from the sines and cosines of the two angles (the
// angles' std::sin and std::cos): for callers that sample rows and columns
// of one angle and take each angle's once. sphere_der and torus_der are
// these of their angles' sines and cosines.
[[nodiscard]] core::Vector3 sphere_der_from_trig(const Sphere& e, std::size_t i, std::size_t j, double sin_theta,
                                                 double cos_theta, double sin_phi, double cos_phi);
[[nodiscard]] core::Vector3 torus_der_from_trig(const Torus& e, std::size_t i, std::size_t j, double sin_phi,
                                                double cos_phi, double sin_psi, double cos_psi);

// The entity partials (i, j) with i + j <= 2, in the order (0, 0), (1, 0),
// (0, 1), (2, 0), (1, 1), (0, 2): each exactly as sphere_der and torus_der
// give it, from one sine and cosine per parameter.
using EntitySecondDerivatives = std::array<core::Vector3, 6>;
[[nodiscard]] EntitySecondDerivatives sphere_entity_second_ders(const Sphere& e, double theta, double phi);
[[nodiscard]] EntitySecondDerivatives torus_entity_second_ders(const Torus& e, double phi, double psi);

// Every entity partial (a, b) with a + b <= n in the entity's own orders,
// from one sine and cosine per angle (and each profile derivative once);
// each slot as sphere_der, torus_der and revolved_curve_der give it.
[[nodiscard]] SurfaceDerivatives<core::Vector3> sphere_entity_ders(const Sphere& e, std::size_t n, double theta,
                                                                   double phi);
[[nodiscard]] SurfaceDerivatives<core::Vector3> torus_entity_ders(const Torus& e, std::size_t n, double phi,
                                                                  double psi);
[[nodiscard]] SurfaceDerivatives<core::Vector3> revolved_curve_entity_ders(const RevolvedCurve& e, std::size_t n,
                                                                           double s, double theta);

// The same through a processor surface's transform and orientation: the
// surface's partials (i, j), i + j <= n; each slot equals surface_der_mn.
[[nodiscard]] SurfaceDerivatives<core::Vector3> processor_surface_ders(const RevolutionSurface& s, std::size_t n,
                                                                       double u, double v);
[[nodiscard]] SurfaceDerivatives<core::Vector3> processor_surface_ders(const SphericalSurface& s, std::size_t n,
                                                                       double u, double v);
[[nodiscard]] SurfaceDerivatives<core::Vector3> processor_surface_ders(const ToroidalSurface& s, std::size_t n,
                                                                       double u, double v);

// A surface of revolution's point at (u, v) from its profile's point at the
// profile parameter there (curve_subs's bits): surface_subs bit for bit, for
// callers that evaluate the profile once for the point and for more.
[[nodiscard]] core::Point3 revolution_point_from_profile(const RevolutionSurface& s, core::Point3 profile_point,
                                                         double u, double v);

// Unit normals of the entities in their own parameters.
[[nodiscard]] core::Vector3 revolved_curve_normal(const RevolvedCurve& e, double s, double theta);
[[nodiscard]] core::Vector3 sphere_entity_normal(double theta, double phi);
[[nodiscard]] core::Vector3 torus_entity_normal(const Torus& e, double phi, double psi);

// ---- Ranges, copies, transforms -----------------------------------------------

[[nodiscard]] std::pair<ParameterRange, ParameterRange> surface_parameter_range_in_geometry(const Surface& surface);

// A copy with u and v exchanged (normal reversed).
[[nodiscard]] Surface surface_inverted(const Surface& surface);

// The surface mapped by m, kind and parametrisation unchanged.
[[nodiscard]] Surface surface_transformed(const Surface& surface, const core::Matrix4& m);
void surface_transform_in_place(Surface& surface, const core::Matrix4& m);

// ---- NURBS forms ------------------------------------------------------------

// Control points (x, y, z) become (x, y, z, 1); knot vectors kept.
[[nodiscard]] NurbsSurface bspline_surface_to_nurbs(BsplineSurface<core::Point3> surface);

// The exact NURBS net, none when the profile has no NURBS form or a profile
// weight is within 1e-6 of zero.
[[nodiscard]] std::optional<NurbsSurface> revolution_surface_to_nurbs(const RevolutionSurface& surface);

// An exact NURBS form of the surface, none for T-splines and for the kinds
// above that have none.
[[nodiscard]] std::optional<NurbsSurface> surface_to_nurbs_surface(const Surface& surface);

// Whether a run of sampled (point, parameter) pairs lies on one straight
// segment of a surface of revolution's parameter domain: the first and last
// projections of the samples onto the line through `segment`, or none.
struct SurfaceSample {
  core::Point3 point;
  core::Point2 parameter;
};
[[nodiscard]] std::optional<std::pair<core::Point2, core::Point2>> revolution_parameter_segment(
    std::span<const SurfaceSample> samples, std::pair<core::Point2, core::Point2> segment,
    const RevolutionSurface& surface);

}  // namespace lv::geometry
