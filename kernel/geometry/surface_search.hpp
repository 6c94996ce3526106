#pragma once
// Nearest-parameter searches on surfaces: the parameters (u, v) of a foot
// point of P, a surface point S(u, v) with P - S along the surface normal.
// Every curved kind chooses a start (the caller's hint, a sampled presearch
// or a closed form) and finishes with one foot-point Newton iteration in
// (u, v, t), written once over an evaluator so that other surface families
// (imported geometry, the fillet engine's surfaces) run the same routine.
//
// The searches never report an error for a point they cannot place: they
// return nothing. Broken invariants (an unbounded curve range, a singular
// processor transform) stop the running operation with a KernelFault.
// Nothing here allocates inside its loops or takes a lock, except the
// NURBS presearch while a PresearchCacheScope is open (presearch_cache.hpp).

#include <cmath>
#include <cstddef>
#include <expected>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_poles.hpp"

namespace lv::geometry {

// A parameter pair in the surface's own (u, v) order.
using SurfaceParameter = std::pair<double, double>;
using SurfaceHint = std::optional<SurfaceParameter>;

// A hint in a processor surface's order (a neighbouring point's answer) read
// in its entity's order: exchanged when the orientation flag is clear. The
// searches on the entities (sphere, torus, revolved curve) read theirs so.
[[nodiscard]] inline SurfaceHint entity_hint(bool orientation, const SurfaceHint& hint) noexcept {
  if (!hint || orientation) return hint;
  return SurfaceParameter{hint->second, hint->first};
}

// Step and acceptance tolerance of every search in this file.
inline constexpr double kSearchTolerance = 1.0e-6;
// Presearch divisions: B-spline and NURBS grids, T-spline grid, revolution grid.
inline constexpr std::size_t kSurfacePresearchDivisions = 50;
inline constexpr std::size_t kTsplinePresearchDivisions = 100;
inline constexpr std::size_t kRevolutionPresearchDivisions = 100;
// Switch that turns off the revolution search's similarity fast path.
inline constexpr const char* kRevolutionFastPathSwitch = "KN_BOOL_DISABLE_REVOLUTION_NEAREST_FAST_PATH";

// Whether that switch is set. The environment is read once and the answer
// kept: the searches ask for every point, and the caches that key on the
// switch ask here too, so both always see the same setting. A caller that
// changes the variable afterwards (a test turning the fast path off between
// two searches) calls reread_revolution_fast_path_switch to have it read
// again.
[[nodiscard]] bool revolution_fast_path_switch_set() noexcept;
void reread_revolution_fast_path_switch() noexcept;

// ---- Evaluators -------------------------------------------------------------------

// The point and the five partial derivatives a Newton step needs.
struct SurfaceSecondDerivatives {
  core::Point3 point;
  core::Vector3 su;
  core::Vector3 sv;
  core::Vector3 suu;
  core::Vector3 suv;
  core::Vector3 svv;
};

// The point and the first partial derivatives.
struct SurfaceFirstDerivatives {
  core::Point3 point;
  core::Vector3 su;
  core::Vector3 sv;
};

[[nodiscard]] SurfaceSecondDerivatives surface_second_ders(const Surface& surface, double u, double v);
// The rational point and partials of a NURBS surface, without wrapping it in
// a Surface.
[[nodiscard]] SurfaceSecondDerivatives nurbs_surface_second_ders(const NurbsSurface& surface, double u, double v);
[[nodiscard]] SurfaceFirstDerivatives surface_first_ders(const Surface& surface, double u, double v);

// A NURBS net's rational point and first partials as nurbs_surface_first_ders
// gives them, and its second-order evaluation as nurbs_surface_second_ders
// gives it, from one basis pass per direction: the same bits as the two
// evaluations taken apart.
struct NetFirstAndSecondDerivatives {
  RationalFirstDerivatives first;
  SurfaceSecondDerivatives second;
};
[[nodiscard]] NetFirstAndSecondDerivatives nurbs_surface_first_and_second_ders(const NurbsSurface& surface, double u,
                                                                             double v);

// A second-order evaluation of a net with the exact parameters it was taken
// at: a neighbouring point's, evaluated by another step, where the next
// search starts. The search takes it only when it names the very net it
// searches (the one inside the surface it is given, by address): a guard
// against handing one face's evaluation to another face's search, not a key
// (a hand-off must not outlive the attempt that made it).
struct KnownSecondDerivatives {
  const NurbsSurface* net = nullptr;
  SurfaceParameter at;
  SurfaceSecondDerivatives ders;
};

// The two parameter ranges as numbers, u first; an unbounded end stops the
// operation with "Parameter range is unbounded.".
[[nodiscard]] std::pair<SurfaceParameter, SurfaceParameter> surface_range_tuple(const Surface& surface);

// ---- Generic building blocks ----------------------------------------------------

struct FootPoint {
  double u = 0.0;
  double v = 0.0;
  // Offset of P from the surface point along the unnormalised normal.
  double t = 0.0;
  // How far P lies from the surface point of the last step's start (within
  // a step of the search tolerance of the answer).
  double gap = 0.0;
};

enum class FootPointFailure { SingularJacobian, NoConvergence };

// Newton's method on S(u, v) + t (S_u x S_v) = P from (start, t = 0), at most
// trials + 1 steps. eval(u, v) returns SurfaceSecondDerivatives. Steps are
// neither damped nor clamped; angles are not wrapped. A determinant exactly
// zero is SingularJacobian; a NaN never converges and never stops early. A
// point where one partial vanishes and the other does not (within the
// search tolerance, as vanishing_partials tells it: a pole line) and that
// lies within the search tolerance of P is the answer as it is. A
// caller that holds eval(start) already passes it as at_start, and the
// first step takes it instead of evaluating again.
template <class Eval>
[[nodiscard]] std::expected<FootPoint, FootPointFailure> foot_point_newton(
    const Eval& eval, core::Point3 p, SurfaceParameter start, std::size_t trials,
    const SurfaceSecondDerivatives* at_start = nullptr) {
  double u = start.first;
  double v = start.second;
  double t = 0.0;
  // Where the step before started, and the squared distance from P there.
  double last_u = u;
  double last_v = v;
  double last_t = t;
  double last_gap2 = std::numeric_limits<double>::infinity();
  for (std::size_t step = 0;; ++step) {
    const SurfaceSecondDerivatives d = step == 0 && at_start != nullptr ? *at_start : eval(u, v);
    // Along a side where one partial all but vanishes (a net whose first two
    // rows nearly coincide: a profile that starts at rest, turned) the
    // normal and the Jacobian all but vanish with it, and the step from
    // there runs hundreds of ranges off, where the net's polynomials have
    // critical points of their own, far from P. A step that lands more than
    // twice as far from P as it started is taken back by halves until it
    // does not; a converging search comes nearer at every step and never
    // halves.
    const double gap2 = core::distance2(d.point, p);
    if (gap2 > 4.0 * last_gap2 && gap2 > kSearchTolerance * kSearchTolerance) {
      u = 0.5 * (last_u + u);
      v = 0.5 * (last_v + v);
      t = 0.5 * (last_t + t);
      if (step == trials) break;
      continue;
    }
    last_gap2 = gap2;
    last_u = u;
    last_v = v;
    last_t = t;
    // On a pole line the partial along it vanishes and the Jacobian with it
    // (zero, or a rounding residue that sends the step anywhere along the
    // line): a point there meeting P is the foot, with the parameter along
    // the line the one it came with (every value of it names the point).
    // Both partials within the tolerance is no pole line but a surface (or
    // a parameter scale) too small for it, and the steps run as ever.
    if (const PoleLines pole = vanishing_partials(d.su, d.sv, kSearchTolerance); pole.along_u != pole.along_v) {
      const double gap = core::magnitude(d.point - p);
      if (gap <= kSearchTolerance) return FootPoint{u, v, t, gap};
    }
    const core::Vector3 n = core::cross(d.su, d.sv);
    const core::Vector3 nu = core::cross(d.suu, d.sv) + core::cross(d.su, d.suv);
    const core::Vector3 nv = core::cross(d.suv, d.sv) + core::cross(d.su, d.svv);
    const core::Vector3 f = (d.point - p) + n * t;
    const core::Vector3 c1 = d.su + nu * t;
    const core::Vector3 c2 = d.sv + nv * t;
    const core::Vector3& c3 = n;
    const core::Vector3 c23 = core::cross(c2, c3);
    const double det = core::dot(c1, c23);
    // Exactly zero only: a NaN determinant runs on until the steps are used up.
    if (det == 0.0) return std::unexpected(FootPointFailure::SingularJacobian);
    // Cramer's rule: each unknown is a determinant with F in its column.
    const double du = core::dot(f, c23) / det;
    const double dv = core::dot(c1, core::cross(f, c3)) / det;
    const double dt = core::dot(c1, core::cross(c2, f)) / det;
    const double u1 = u - du;
    const double v1 = v - dv;
    const double t1 = t - dt;
    if (std::abs(u1 - u) <= kSearchTolerance && std::abs(v1 - v) <= kSearchTolerance &&
        std::abs(t1 - t) <= kSearchTolerance) {
      return FootPoint{u1, v1, t1, core::magnitude(d.point - p)};
    }
    u = u1;
    v = v1;
    t = t1;
    if (step == trials) break;
  }
  return std::unexpected(FootPointFailure::NoConvergence);
}

// The sample of an (n + 1) x (n + 1) grid over [u0, u1] x [v0, v1] nearest to
// p: u_i = (i / n) u1 + (1 - i / n) u0, i outer and j inner, a sample
// replacing the kept one only when strictly nearer; (0, 0) when no distance
// is a number. point(u, v) returns a Point3.
template <class PointEval>
[[nodiscard]] SurfaceParameter grid_presearch(const PointEval& point, core::Point3 p, SurfaceParameter u_range,
                                              SurfaceParameter v_range, std::size_t divisions) {
  double best = std::numeric_limits<double>::infinity();
  SurfaceParameter best_uv{0.0, 0.0};
  const double n = static_cast<double>(divisions);
  for (std::size_t i = 0; i <= divisions; ++i) {
    const double fu = static_cast<double>(i) / n;
    const double u = fu * u_range.second + (1.0 - fu) * u_range.first;
    for (std::size_t j = 0; j <= divisions; ++j) {
      const double fv = static_cast<double>(j) / n;
      const double v = fv * v_range.second + (1.0 - fv) * v_range.first;
      const double d = core::distance2(point(u, v), p);
      if (d < best) {
        best = d;
        best_uv = {u, v};
      }
    }
  }
  return best_uv;
}

// ---- Per kind ---------------------------------------------------------------------

// The foot-point Newton on a kernel surface (its point and derivatives in the
// surface's own order).
[[nodiscard]] std::expected<FootPoint, FootPointFailure> surface_foot_point_newton(const Surface& surface,
                                                                                  core::Point3 p,
                                                                                  SurfaceParameter start,
                                                                                  std::size_t trials);

// (u, v, w) with p = o + u (p - o) + v (q - o) + w n, n the unit normal of
// the plane; none for a plane whose span vectors are parallel or zero.
struct PlaneCoordinates {
  double u = 0.0;
  double v = 0.0;
  double w = 0.0;
};
[[nodiscard]] std::optional<PlaneCoordinates> plane_coordinates(const Plane& plane, core::Point3 p);

// What plane_coordinates reads of a plane, taken once for the many points
// of one plane: the inverse frame's rows (before the division by the
// determinant) and the origin. The same coordinates, bit for bit.
struct PlaneFrame {
  core::Point3 origin;
  core::Vector3 row_u;
  core::Vector3 row_v;
  core::Vector3 row_w;
  double det = 0.0;
  // A zero or not-finite determinant: no coordinates for any point.
  bool invertible = false;
};
[[nodiscard]] PlaneFrame plane_frame(const Plane& plane);
[[nodiscard]] std::optional<PlaneCoordinates> plane_coordinates(const PlaneFrame& frame, core::Point3 p);

// The same routine on a NURBS surface's rational point and partials, and on
// a placed surface of revolution; the fillet engine and the adapters run
// them on their own surfaces.
[[nodiscard]] std::expected<FootPoint, FootPointFailure> nurbs_surface_foot_point_newton(const NurbsSurface& surface,
                                                                                        core::Point3 p,
                                                                                        SurfaceParameter start,
                                                                                        std::size_t trials);
[[nodiscard]] std::expected<FootPoint, FootPointFailure> revolution_surface_foot_point_newton(
    const RevolutionSurface& surface, core::Point3 p, SurfaceParameter start, std::size_t trials);

// Coordinates (u, v) of the orthogonal projection of p on the plane.
[[nodiscard]] std::optional<SurfaceParameter> plane_search_nearest_parameter(const Plane& plane, core::Point3 p);

// The point of a processor surface's entity frame: p through the inverse
// transform with the projective divide. A singular transform stops the
// operation (KernelFault).
[[nodiscard]] core::Point3 entity_frame_point(const core::Matrix4& m, core::Point3 p);

// The presearch of a B-spline surface: 51 x 51 over its knot domain.
[[nodiscard]] SurfaceParameter bspline_surface_presearch(const BsplineSurface<core::Point3>& surface,
                                                         core::Point3 p);
// The presearch of a T-spline surface: 101 x 101 over [0, 1] x [0, 1].
[[nodiscard]] SurfaceParameter tspline_surface_presearch(const TsplineSurface& surface, core::Point3 p);

// The closed-form start of a sphere in the entity's own order (theta, phi)
// for a point in the entity's frame; the hint's second component chooses
// the turn of phi. A point on the axis starts at the pole on its side, with
// the hint's phi (0 without a hint).
[[nodiscard]] SurfaceParameter sphere_nearest_start(const Sphere& sphere, core::Point3 local, const SurfaceHint& hint);
// Whether the torus's tube is wider than its ring radius by more than 1e-6
// of R + r, so that it crosses the axis: its closed forms then come from the
// torus search.
[[nodiscard]] bool torus_is_spindle(const Torus& torus) noexcept;
// The closed-form start of a torus (phi, psi) for a point in its frame; none
// on the axis or on the core circle of a torus whose tube misses the axis.
[[nodiscard]] std::optional<SurfaceParameter> torus_nearest_start(const Torus& torus, core::Point3 local,
                                                                  const SurfaceHint& hint);

// ---- Surfaces of revolution ----------------------------------------------------

// Every component of (x - e) x a within 1e-6: x on the axis line through e.
[[nodiscard]] bool on_axis_line(core::Point3 x, core::Point3 e, core::Vector3 a) noexcept;

// Height of x along the axis from its origin, and the radial vector.
struct AxisCoordinates {
  double height = 0.0;
  core::Vector3 radial;
};
[[nodiscard]] AxisCoordinates axis_coordinates(const Revolution& r, core::Point3 x) noexcept;

// The first of 51 samples of the curve's range whose point lies strictly
// nearest, in the half-plane through the axis, to (height, radius).
[[nodiscard]] double half_plane_presearch(const RevolvedCurve& entity, double height, double radius,
                                          SurfaceParameter range);

// The profile's front and back points, curve_front and curve_back of its
// curve to the bit (a spline or rational profile's kept by this thread for
// the searches that follow on the same surface).
[[nodiscard]] std::pair<core::Point3, core::Point3> revolved_profile_ends(const RevolvedCurve& entity);

// The end of the profile's range whose point lies within 1e-6, in the
// half-plane through the axis, of (height, radius): a point on the circle
// that end sweeps about the axis (the arcs that bound a face of revolution
// mostly are such circles). Of two such ends the nearer, the front where
// they tie: the sample the presearch takes over the whole range, as no
// other sample lies as near unless the profile comes back to within 1e-6
// of its end. None where neither end is so near.
[[nodiscard]] std::optional<double> half_plane_end_start(const RevolvedCurve& entity, double height, double radius);

// The foot of (height, radius) in the half-plane through the axis on a
// profile that is a straight segment in one such half-plane (a cylinder's or
// cone's generatrix), where the radius runs linearly along it: the
// parameter, unclamped, as Newton's method settles on it. None for any other
// profile, a segment with no length in the half-plane, or a foot whose radius
// would be negative (beyond a cone's apex, where the half-plane folds).
[[nodiscard]] std::optional<double> generatrix_foot(const RevolvedCurve& entity, double height, double radius);

// Where a search on a revolved curve starts for a point p of its frame.
struct RevolvedSearchStart {
  // The profile's parameter range.
  SurfaceParameter range;
  // p's height and radial vector, and the length of that vector.
  AxisCoordinates point;
  double radius = 0.0;
  // The profile parameter to start from: the hint's, or the foot on a
  // generatrix, or the half-plane presearch's over the range.
  double s = 0.0;
};

// The opening of the inversion and of the nearest search on a revolved
// curve. An end of the profile on the axis answers p when answers(end, t)
// says so (asked only of an end on the axis, the front first), at the hint's
// angle or else 0 at the front and 2 pi at the back; otherwise the search
// starts as RevolvedSearchStart says.
template <class AnswersAtEnd>
[[nodiscard]] std::variant<SurfaceParameter, RevolvedSearchStart> revolved_curve_search_start(
    const RevolvedCurve& entity, core::Point3 p, const SurfaceHint& hint, const AnswersAtEnd& answers) {
  const core::Point3 o = entity.revolution.origin;
  const core::Vector3 a = entity.revolution.axis;
  const auto [t0, t1] = curve_range_tuple(entity.curve);
  const auto [front, back] = revolved_profile_ends(entity);
  if (on_axis_line(front, o, a) && answers(front, t0)) return SurfaceParameter{t0, hint ? hint->second : 0.0};
  if (on_axis_line(back, o, a) && answers(back, t1)) {
    return SurfaceParameter{t1, hint ? hint->second : 2.0 * std::numbers::pi};
  }
  const AxisCoordinates x = axis_coordinates(entity.revolution, p);
  const double radius = core::magnitude(x.radial);
  double s = 0.0;
  if (hint) {
    s = hint->first;
  } else if (const auto foot = generatrix_foot(entity, x.height, radius)) {
    s = *foot;
  } else {
    s = half_plane_presearch(entity, x.height, radius, {t0, t1});
  }
  return RevolvedSearchStart{{t0, t1}, x, radius, s};
}

// The one-dimensional iteration of the searches on a revolved curve: s goes
// to next(s) from start, at most trials + 1 times. The first next within
// 1e-6 of its s is the result; none when next gives none (a zero
// denominator) or the steps run out. A NaN step never settles.
template <class Next>
[[nodiscard]] std::optional<double> settle_profile_parameter(double start, std::size_t trials, const Next& next) {
  double s = start;
  for (std::size_t step = 0;; ++step) {
    const std::optional<double> s1 = next(s);
    if (!s1) return std::nullopt;
    if (std::abs(*s1 - s) <= kSearchTolerance) return *s1;
    s = *s1;
    if (step == trials) break;
  }
  return std::nullopt;
}

// The right-handed angle in [0, 2 pi] about the unit axis that turns the
// radial direction `from` onto `to` (both non-zero).
[[nodiscard]] double revolution_angle(core::Vector3 axis, core::Vector3 from, core::Vector3 to);

// The nearest parameters (s, theta) on the revolved curve itself, for a point
// in its frame: poles answered directly, otherwise a one-dimensional Newton
// search in the half-plane through the axis and p, and the angle in closed
// form. The hint is read as (s, theta).
[[nodiscard]] std::optional<SurfaceParameter> revolved_curve_search_nearest_parameter(const RevolvedCurve& entity,
                                                                                    core::Point3 p,
                                                                                    const SurfaceHint& hint,
                                                                                    std::size_t trials);

// Whether the transform is a similarity with an affine last row (1e-10).
[[nodiscard]] bool transform_is_similarity(const core::Matrix4& m) noexcept;

// The entity search through the inverse transform, final for a similarity
// (unless the environment switch is set), refined by
// the foot-point Newton otherwise. The hint is in the surface's order, as
// its answer is (entity_hint).
[[nodiscard]] std::optional<SurfaceParameter> revolution_search_nearest_parameter(const RevolutionSurface& surface,
                                                                                core::Point3 p,
                                                                                const SurfaceHint& hint,
                                                                                std::size_t trials);

// The nearest sample of the 101 x 101 grid of the transformed surface over
// the range given in the surface's order.
[[nodiscard]] SurfaceParameter revolution_surface_presearch(const RevolutionSurface& surface, core::Point3 p,
                                                            SurfaceParameter u_range, SurfaceParameter v_range);

// Knot pairs one knot start may compare; a finer net (a fitted surface) has
// none.
inline constexpr std::size_t kMaxKnotStarts = 625;

// The knot pair (with the middles of the spans between) of a NURBS or
// B-spline surface whose point lies nearest to p: a start for a point search
// that costs a few evaluations instead of a presearch of the whole surface (a
// boundary starts at a corner or a knot line of its surface far more often
// than not). None for other kinds, for a net with a collapsed first or last
// row or column (a pole line, along which one point has many parameters) and
// for nets of more than kMaxKnotStarts such pairs.
[[nodiscard]] std::optional<SurfaceParameter> spline_knot_start(const Surface& surface, core::Point3 p);

// The knot pairs spline_knot_start compares and their points (by rows of
// `us`, each row along `vs`), found once for the many points of one net;
// none where spline_knot_start gives none.
struct SplineKnotStarts {
  std::vector<double> us;
  std::vector<double> vs;
  std::vector<core::Point3> points;
};
[[nodiscard]] std::optional<SplineKnotStarts> spline_knot_starts(const Surface& surface);
// spline_knot_start's answer from the pairs found once: the same pair.
[[nodiscard]] std::optional<SurfaceParameter> nearest_knot_start(const SplineKnotStarts& starts, core::Point3 p);

// The parameters of the point of a sphere or a ring torus nearest p, in
// closed form, in the surface's order: the start the nearest-point search
// takes there (its angles moved by whole turns towards the hint), which on
// these surfaces is the nearest point itself, with no Newton search after
// it. Its angles are arc cosines and sines away from a sphere's polar axis,
// which keep only the digits beyond their leading ones beside the seam's
// half-plane and a tube's top and bottom: there the point lies up to some
// 2e-8 of the radius off the foot, which the search's Newton steps refine.
// None for other kinds, for a spindle torus, and where no one point is the
// nearest (within 1e-3 of a sphere's centre, on a torus's axis). A point
// off the surface gets the parameters of its nearest point; a caller that
// needs them to give p itself checks that they lift onto it.
[[nodiscard]] std::optional<SurfaceParameter> closed_form_nearest_parameter(const Surface& surface, core::Point3 p,
                                                                            const SurfaceHint& hint);

// The closed form's parameters with what decides, without evaluating the
// surface there, whether they lift onto the point within a tolerance:
// `distance`, the point's distance from the foot the closed form stands for
// (the ball's or tube's point along the line to its centre, placed by the
// surface's transform), and `slack`, a bound on how far the surface's own
// evaluation at the parameters may lie from that foot (the arc cosines' lost
// digits beside a seam or a tube's top, the rounding of the placement). The
// evaluated distance lies within `slack` of `distance`: at most a tolerance
// where distance + slack is, beyond it where distance - slack is, and only
// between must the caller evaluate. The slack is infinite (always evaluate)
// under a projective transform and for angles moved many turns by the hint.
// None where closed_form_nearest_parameter gives none.
struct ClosedFormFoot {
  SurfaceParameter parameters;
  double distance = 0.0;
  double slack = 0.0;
};
[[nodiscard]] std::optional<ClosedFormFoot> closed_form_nearest_foot(const Surface& surface, core::Point3 p,
                                                                     const SurfaceHint& hint);

// ---- The kernel search ----------------------------------------------------------

// The parameters of a foot point of p on the surface, by kind. Callers pass
// 100 trials as a rule and a neighbouring point's parameters as the hint.
[[nodiscard]] std::optional<SurfaceParameter> surface_search_nearest_parameter(const Surface& surface,
                                                                             core::Point3 p,
                                                                             const SurfaceHint& hint,
                                                                             std::size_t trials);
// The same search, told the surface's second-order evaluation at one pair of
// parameters. A NURBS net's Newton starting at exactly those parameters (the
// same bits: the hint) takes it for its first step; every other search runs
// as without it. The answer is the plain search's, bit for bit.
[[nodiscard]] std::optional<SurfaceParameter> surface_search_nearest_parameter(const Surface& surface,
                                                                             core::Point3 p,
                                                                             const SurfaceHint& hint,
                                                                             std::size_t trials,
                                                                             const KnownSecondDerivatives* known);

}  // namespace lv::geometry
