#pragma once
// The rolling ball of a fillet: at a station of the filleted edge, the ball
// of radius r that touches both face surfaces in the station's cross-section
// plane; the searches that place points on NURBS surfaces behind it; and two
// scalar root finders of the fillet chains (the clearance of an offset
// spine point from a third face, and where an iso-parameter curve of one
// surface crosses another).
//
// Points and derivatives are rational throughout. Failures are absent
// results; a surface record that breaks its invariants is a fault.

#include <cstddef>
#include <expected>
#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::fillet {

// One cross-section of the rolling ball.
struct FilletSection {
  // The ball's centre.
  core::Point3 center;
  // Where the ball touches surface 0, and its parameters there.
  core::Point3 contact0;
  core::Point2 uv0;
  // The same on surface 1.
  core::Point3 contact1;
  core::Point2 uv1;
  // center + r unit(P - center), P the station point: the point of the ball
  // facing the spine. The circular profile runs from contact0 through it to
  // contact1.
  core::Point3 arc_point;
  friend bool operator==(const FilletSection&, const FilletSection&) = default;
};

// The contact solve's answer: a section, or none.
using BallContact = std::optional<FilletSection>;

// Trial counts of the point searches: the contact's own fallback, and the
// engine's search from a given start.
inline constexpr std::size_t kContactPointSearchTrials = 10;
inline constexpr std::size_t kStartedPointSearchTrials = 100;

// The ball of radius r touching surface0 and surface1 in the plane through
// the station point P normal to the direction T, on the side that the sign
// of (n0 x n1) . T picks (the other side with `flip`). Contacts start from
// each surface's unhinted search start (geometry::nurbs_search_start: a
// cylinder side's closed form, else the presearch) and foot-point Newton
// (cap 50, then the point search), then at most 100 rounds solve the centre from the two offset
// tangent planes and the section plane and track the contacts onto their
// surfaces. Once neither target lies more than 1e-6 in any coordinate from
// its contact, the rounds go on while that step shrinks, down to the
// rounding of the station's place, and the round of the smallest step
// answers, so that the contacts do not depend on where the rounds stood
// when they came within the tolerance. None for parallel normals, a failed
// search or track before that, or 100 rounds without coming within it.
[[nodiscard]] BallContact rolling_ball_contact(core::Point3 station, core::Vector3 direction,
                                               const NurbsSurface& surface0, const NurbsSurface& surface1, bool flip,
                                               double radius);

// The same with each surface's starts taken from the caller's starts of the
// very same net (a cylinder side read once, a presearch grid taken once when
// a start needs one): the same contact, bit for bit, for a fraction of the
// evaluations.
[[nodiscard]] BallContact rolling_ball_contact(core::Point3 station, core::Vector3 direction,
                                               const NurbsSurface& surface0, geometry::NetSearchStarts& starts0,
                                               const NurbsSurface& surface1, geometry::NetSearchStarts& starts1,
                                               bool flip, double radius);

// One tracking step: the (u, v) that moves the surface point from `current`
// towards `target` to first order (the normal equations of S_u, S_v at
// (u, v)), unclamped, with the surface point there. None for an exactly
// singular system.
struct TrackedPoint {
  core::Point3 point;
  geometry::SurfaceParameter uv;
};
[[nodiscard]] std::optional<TrackedPoint> nurbs_surface_track_point_in_fillet(const NurbsSurface& surface,
                                                                             core::Point3 current, core::Point3 target,
                                                                             geometry::SurfaceParameter uv);

// The parameters at which the surface passes through p (within 1e-6 in each
// coordinate): Gauss-Newton from the start, then the bounded refinement over
// the surface's box from the same start, each with `trials`.
[[nodiscard]] std::optional<geometry::SurfaceParameter> nurbs_surface_point_search(const NurbsSurface& surface,
                                                                                 core::Point3 p,
                                                                                 geometry::SurfaceParameter start,
                                                                                 std::size_t trials);

// The same from the presearch when no start is given, with 10 trials.
[[nodiscard]] std::optional<geometry::SurfaceParameter> nurbs_surface_search_parameter_in_fillet(
    const NurbsSurface& surface, core::Point3 p, const geometry::SurfaceHint& start);

// The same from the caller's start with 100 trials (the edge splits).
[[nodiscard]] std::optional<geometry::SurfaceParameter> nurbs_surface_search_parameter_with_start_in_fillet(
    const NurbsSurface& surface, core::Point3 p, geometry::SurfaceParameter start);

// ---- Root finders of the fillet chains ---------------------------------------------

// The caller's memory of the last parameters found on one surface.
struct ParameterCacheEntry {
  bool valid = false;
  geometry::SurfaceParameter uv{0.0, 0.0};
};

// How far the spine point X(t), offset by E along the mean normal of faces A
// and B (turned towards `direction`), stands off face G beyond E.
struct ClearanceRequest {
  const FilletCurve& spine;
  const NurbsSurface& surface_a;
  const NurbsSurface& surface_b;
  const NurbsSurface& surface_g;
  ParameterCacheEntry& cache_a;
  ParameterCacheEntry& cache_b;
  ParameterCacheEntry& cache_g;
  core::Vector3 direction;
  double offset = 0.0;
  // Where the search on G starts without a cached value.
  geometry::SurfaceParameter default_start_g{0.0, 0.0};
  // G's normal is turned to this side.
  core::Vector3 orientation;
};

struct Clearance {
  geometry::SurfaceParameter uv_g;
  core::Point3 offset_point;
  core::Point3 surface_point;
  // (Y - G(u, v)) . n_G - E: positive when Y lies farther than E from G on
  // the side that `orientation` selects.
  double clearance = 0.0;
};

// The clearance at spine parameter t. Updates the three cache entries after
// every successful projection. None when a projection fails or the two
// normals cancel (|n_A + n_B|^2 < 1e-12).
[[nodiscard]] std::optional<Clearance> offset_clearance_to_surface_in_fillet(const ClearanceRequest& request,
                                                                           double t);

// The v at which A(u, v) lies on B: secant steps on the signed distance of
// A(u, v) from B along B's normal from the start v and a step of a
// thousandth of A's v range; at most 64 steps, |g| < 1e-9 answering, and
// after the last step |g| < 1e-6, both times A's size (the largest side of its
// control points' box) where that is below 1. The cache entry of B is used
// and updated.
[[nodiscard]] std::optional<double> iso_curve_surface_crossing_in_fillet(const NurbsSurface& surface_a,
                                                                       const NurbsSurface& surface_b,
                                                                       ParameterCacheEntry& cache_b, double u,
                                                                       double start_v);

}  // namespace lv::fillet
