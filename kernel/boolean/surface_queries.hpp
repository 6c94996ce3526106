#pragma once
// Point queries between the Boolean's curves and kernel surfaces: the
// nearest parameters of a point by a search over the whole parameter
// rectangle (the last resort of the surface projections), the unit normal of
// a surface at a point in space, the signed distance of a curve point from a
// surface, the refinement of a curve-surface crossing near a start point, and
// whether two surfaces touch tangentially at a point or cross near it. None keeps state or
// takes a lock; several threads may run them over the same operands.

#include <cstddef>
#include <optional>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::boolean {

// Grid divisions of the bounded search's presearch (51 x 51 samples) and its
// trial count (400 accepted steps at most).
inline constexpr std::size_t kBoundedPresearchDivisions = 50;
inline constexpr std::size_t kBoundedSearchTrials = 100;
// |nA . nB| above this: the surfaces touch tangentially.
inline constexpr double kTangentCosine = 0.9999;

// The parameters minimising |S(u, v) - p|^2 over the surface's parameter
// rectangle: the nearest of a 51 x 51 grid, then a bounded damped descent
// with an escape from saddles. The minimiser need not lie on p. None for an
// open or non-finite bound, an empty rectangle, a non-finite distance or
// gradient, or 400 steps without settling.
[[nodiscard]] std::optional<geometry::SurfaceParameter> surface_nearest_parameter_bounded(
    const geometry::Surface& surface, core::Point3 p);

// The centre and radius of a spherical surface as placed (its placement's
// scale taken along its first axis); none for any other surface.
struct PlacedSphere {
  core::Point3 centre;
  double radius = 0.0;
};
[[nodiscard]] std::optional<PlacedSphere> surface_sphere(const geometry::Surface& surface);

// The circle a plane cuts from a sphere: its centre, the plane's unit
// normal and its radius squared.
struct PlaneSphere {
  core::Point3 centre;
  core::Vector3 normal;
  double radius2 = 0.0;
};

// The circle of the plane through `origin` with the unit normal and the
// sphere, where they cross; none elsewhere.
[[nodiscard]] std::optional<PlaneSphere> plane_sphere_circle(core::Point3 origin, core::Vector3 unit_normal,
                                                             core::Point3 centre, double radius);

// The pair as a plane and a sphere (either way round) that cross, or none.
[[nodiscard]] std::optional<PlaneSphere> plane_sphere(const geometry::Surface& a, const geometry::Surface& b);
// The same of a plane and a placed sphere.
[[nodiscard]] std::optional<PlaneSphere> plane_sphere(const geometry::Plane& plane, const PlacedSphere& sphere);

// The circle two spheres (either surface a sphere) share where they cross:
// in their radical plane, its normal from a's centre towards b's, and the
// sine of the angle at which their surfaces cross there; none for other
// pairs, concentric spheres and spheres that do not cross.
struct SphereSphere {
  PlaneSphere circle;
  double crossing_sine = 0.0;
};
[[nodiscard]] std::optional<SphereSphere> sphere_sphere(const geometry::Surface& a, const geometry::Surface& b);

// The box of the circle: its centre, less and plus the half extents.
[[nodiscard]] core::Vector3 plane_sphere_half_extents(const PlaneSphere& circle);

// The unit normal (no face orientation) at p's parameters: the on-surface
// search, else the nearest-point search (both without hint, 100 trials),
// else the bounded search; none when none finds parameters or the normal is
// not finite.
[[nodiscard]] std::optional<core::Vector3> normal_at_point(core::Point3 p, const geometry::Surface& surface);

struct SignedDistance {
  double distance = 0.0;
  double u = 0.0;
  double v = 0.0;
};

// d = (C(t) - S(u, v)) . N(u, v), (u, v) the nearest parameters of C(t)
// from the hint (100 trials): positive on the side the normal points to.
// None when the search fails. The distance is not checked for finiteness.
[[nodiscard]] std::optional<SignedDistance> signed_distance_to_surface(const BooleanCurve& curve,
                                                                       const geometry::Surface& surface,
                                                                       const geometry::SurfaceHint& hint, double t);

struct CurveSurfaceCrossing {
  core::Point3 point;
  double t = 0.0;
  double u = 0.0;
  double v = 0.0;
};

// The crossing of the curve with the surface near `start`, at most `depth`
// iterations: each one places the point on the curve and on the surface
// (nearest searches of 10 trials from the previous iteration's parameters)
// and moves to where the curve's tangent line meets the surface's tangent
// plane. Once the three agree within 1e-6 per coordinate it steps on while
// they keep agreeing, until a step moves the point by no more than 1e-12 of
// its size (one plus its largest coordinate) or four more steps have gone,
// and answers the last point where they agreed. None when a search fails,
// the step leaves the finite numbers, or the iterations run out before the
// three agree.
[[nodiscard]] std::optional<CurveSurfaceCrossing> refine_curve_surface_intersection(
    const BooleanCurve& curve, std::optional<double> curve_hint, const geometry::Surface& surface,
    const geometry::SurfaceHint& surface_hint, core::Point3 start, std::size_t depth);

// Whether both surfaces place p (nearest searches, 20 trials each) and their
// unit normals there have |nA . nB| > 0.9999.
[[nodiscard]] bool surfaces_tangent_at(const geometry::Surface& a, const geometry::Surface& b, core::Point3 p);

// Whether the surfaces cross near a point of both, given by its parameters
// on each: a step of `reach` either way across the curve on A (along B's
// normal tilted into A's tangent plane) ends on opposite sides of B, each
// farther from it than 1e-9 of the step. Surfaces whose normals are
// parallel there within 1e-9 never cross; surfaces that only touch (a
// cylinder lying on a plane) stay on one side. Two faces that meet at a small
// angle (a ball sunk a little into a plane, at under a degree) cross, though
// their normals are within the tangent cosine above.
[[nodiscard]] bool surfaces_cross_near(const geometry::Surface& a, const geometry::SurfaceParameter& on_a,
                                       const geometry::Surface& b, const geometry::SurfaceParameter& on_b,
                                       double reach);

}  // namespace lv::boolean
