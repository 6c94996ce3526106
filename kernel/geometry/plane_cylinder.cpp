#include "kernel/geometry/plane_cylinder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <variant>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_search.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

namespace {

using core::Point3;
using core::Vector3;

// The normal plane must cut the given plane at least at this sine, and the
// line they share must run across the axis at least by this share (at right
// angles: 1) of its length squared.
constexpr double kLeastCutSine = 0.1;
constexpr double kLeastAcross = 0.25;
// The line must cross the cylinder with half a chord of at least this share
// of the radius: well away from touching it, where the iteration's Jacobian
// turns singular and its answer need not be the nearer crossing.
constexpr double kLeastHalfChord = 0.1;
// A point nearer the axis than this share of the radius has no angle.
constexpr double kAxisShare = 1e-9;
// Angles this near an arc's ends (radians) count as off the patch.
constexpr double kArcEndMargin = 1e-9;
// A point whose coordinates along the arc's start and side directions are
// both positive and within this ratio of each other lies ten margins or
// more inside a quarter turn's ends.
constexpr double kInsideRatio = 1e-8;
constexpr double kQuarterArc = std::numbers::pi / 2.0;

bool within(double x, const SurfaceParameter& range) { return x >= range.first && x <= range.second; }

// The parameters on the cylinder patch of the point of its cylinder nearest
// to p, or none when that point lies off the patch.
std::optional<SurfaceParameter> patch_parameters(const PlaneCylinder& m, Point3 p) {
  const auto uv = cylinder_side_parameter(m.side, p, 0.0);
  if (!uv || !within(uv->first, m.range_u) || !within(uv->second, m.range_v)) return std::nullopt;
  return uv;
}

// Whether that point lies on the patch: its height along the line within
// the line's range and its angle from the arc's start within the arc (every
// angle of a whole circle). An angle within 1e-9 of the arc's ends counts as
// off the patch, so that no rounding decides between this and the
// parameter mapping.
bool on_patch(const PlaneCylinder& m, const Point3& p) {
  const CylinderSide& side = m.side;
  const Vector3 w = p - side.centre;
  const double lambda = core::dot(w, side.line) / m.line_length2;
  if (!(lambda >= 0.0 && lambda <= 1.0)) return false;
  if (side.full_circle) return true;
  const double x = core::dot(w, m.arc_start);
  const double y = core::dot(w, m.arc_side);
  // In the arc's first quarter, with neither coordinate below 1e-8 of the
  // other, the angle lies within a rounding of [1e-8, pi/2 - 1e-8] (atan2
  // is within an ulp of it), inside both margins of an arc turning at least
  // a quarter less 5e-9 (a quarter's summed half angles may fall a rounding
  // short of pi/2):
  // the answer the angle would give, without taking it.
  if (m.arc_angle >= kQuarterArc - 0.5 * kInsideRatio && x > 0.0 && y > 0.0 && y >= kInsideRatio * x &&
      x >= kInsideRatio * y) {
    return true;
  }
  const double phi = std::atan2(y, x);
  const double turned = phi < 0.0 ? phi + 2.0 * std::numbers::pi : phi;
  return turned >= kArcEndMargin && turned <= m.arc_angle - kArcEndMargin;
}

// The foot of p on the cylinder and the unit radial direction there (the
// side's normal up to its sign, which is one sign over the whole patch);
// none near the axis.
struct CylinderFoot {
  Point3 point;
  Vector3 radial;
};
std::optional<CylinderFoot> cylinder_foot(const PlaneCylinder& m, const Point3& p) {
  const CylinderSide& side = m.side;
  const Vector3 w = p - side.centre;
  const double height = core::dot(w, side.axis);
  const Vector3 across = w - side.axis * height;
  const double rho = core::magnitude(across);
  if (!(rho > m.axis_reach) || !std::isfinite(rho)) return std::nullopt;
  const Vector3 radial = across / rho;
  return CylinderFoot{side.centre + side.axis * height + radial * side.radius, radial};
}

// The leader's point and derivative at t, as curve_subs and curve_der
// answer them: a B-spline or NURBS leader's from one evaluation of its
// sums, which are the same sums bit for bit.
std::pair<Point3, Vector3> leader_point_and_der(const Curve& leader, double t) {
  const Curve::variant& v = leader;
  if (const auto* b = std::get_if<BsplineCurve<Point3>>(&v)) return curve_point_and_der_of(*b, t);
  if (const auto* n = std::get_if<NurbsCurve>(&v)) return curve_point_and_der_of(*n, t);
  return {curve_subs(leader, t), curve_der(leader, t)};
}

}  // namespace

std::optional<PlaneCylinder> plane_cylinder(const Surface& surface0, const Surface& surface1) {
  const auto* plane = std::get_if<Plane>(&surface0);
  const auto* nurbs = std::get_if<NurbsSurface>(&surface1);
  bool plane_first = true;
  if (!plane || !nurbs) {
    plane = std::get_if<Plane>(&surface1);
    nurbs = std::get_if<NurbsSurface>(&surface0);
    plane_first = false;
  }
  if (!plane || !nurbs) return std::nullopt;
  const Vector3 n = core::cross(plane->p - plane->o, plane->q - plane->o);
  const double length = core::magnitude(n);
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  auto side = cylinder_side(*nurbs);
  if (!side) return std::nullopt;
  const Vector3 unit = n / length;
  const double c = std::fabs(core::dot(unit, side->axis));
  if (!(c >= 1.0 - kPlaneCylinderAngle || c <= kPlaneCylinderAngle)) return std::nullopt;
  const auto [ru, rv] = bspline_surface_parameter_range(*nurbs);
  PlaneCylinder out{*plane, unit, *side, ru, rv, plane_first};
  out.arc_start = core::normalize(side->spans[0].start - side->centre);
  out.arc_side = core::cross(side->axis, out.arc_start);
  for (std::size_t i = 0; i < side->span_count; ++i) out.arc_angle += 2.0 * side->spans[i].half_angle;
  out.line_length2 = core::magnitude2(side->line);
  out.axis_reach = kAxisShare * side->radius;
  out.radius2 = side->radius * side->radius;
  out.least_disc = kLeastHalfChord * kLeastHalfChord * side->radius * side->radius;
  return out;
}

// Flattened: every call it makes that the compiler can see is inlined (the
// feet, the patch tests, the tangent-line gap, the vector lengths, each
// asked once or twice per point, their points passed through memory by a
// call); the same operations in the same order. Hot: otherwise the compiler
// leaves most of its square roots as calls of the C library's sqrt instead
// of the instruction (with the library's call kept for a negative argument).
[[gnu::flatten, gnu::hot]] ProjectionResult plane_cylinder_projection(const PlaneCylinder& m, Point3 origin, Vector3 normal,
                                                            bool with_parameters, bool to_meeting) {
  if (!core::all_finite(origin) || !core::all_finite(normal)) return std::nullopt;
  const double normal_length = core::magnitude(normal);
  if (!(normal_length > 0.0) || !std::isfinite(normal_length)) return std::nullopt;
  const CylinderSide& side = m.side;
  const Vector3 np = m.plane_normal;

  // Where the iteration starts: the feet of the origin on both surfaces (as
  // the nearest-point searches find them) and their normals.
  const auto foot = cylinder_foot(m, origin);
  if (!foot || !on_patch(m, origin)) return std::nullopt;
  const Point3 foot_plane = origin - np * core::dot(np, origin - m.plane.o);

  // The start state, surface0 first, as intersection_start_state_with
  // finds it (a gap that is not finite answers nothing here).
  const Point3 p0 = m.plane_first ? foot_plane : foot->point;
  const Point3 p1 = m.plane_first ? foot->point : foot_plane;
  const Vector3 n0 = m.plane_first ? np : foot->radial;
  const Vector3 n1 = m.plane_first ? foot->radial : np;
  const double gap = detail::intersection_tangent_line_gap(p0, n0, p1, n1, origin);
  if (!std::isfinite(gap)) return std::nullopt;
  const IntersectionStartState s = detail::intersection_start_state_at(p0, n0, p1, n1, origin, gap);
  if (s.on_both && !to_meeting) {
    // Already on both surfaces: answered as it is, with the feet's
    // parameters.
    if (!with_parameters) return IntersectionPoint{{}, origin, {}};
    const auto plane_uv = plane_search_nearest_parameter(m.plane, origin);
    const auto cylinder_uv = patch_parameters(m, origin);
    if (!plane_uv || !cylinder_uv) return std::nullopt;
    return m.plane_first ? IntersectionPoint{*plane_uv, origin, *cylinder_uv}
                         : IntersectionPoint{*cylinder_uv, origin, *plane_uv};
  }

  // The line common to the plane and the normal plane through the origin:
  // its point nearest the origin, a + alpha np + beta n with
  // alpha + beta cos = e and alpha cos + beta = 0.
  const Vector3 nn = normal / normal_length;
  const Vector3 line = core::cross(np, nn);
  const double sine = core::magnitude(line);
  if (!(sine >= kLeastCutSine)) return std::nullopt;
  const Vector3 direction = line / sine;
  const double cosine = core::dot(np, nn);
  const double e = core::dot(np, m.plane.o - origin);
  const double alpha = e / (1.0 - cosine * cosine);
  const Point3 a = origin + np * alpha - nn * (cosine * alpha);

  // Its crossings with the cylinder: |w + s d|^2 = r^2 across the axis.
  const Vector3 w0 = a - side.centre;
  const Vector3 w = w0 - side.axis * core::dot(w0, side.axis);
  const Vector3 d = direction - side.axis * core::dot(direction, side.axis);
  const double qa = core::dot(d, d);
  if (!(qa >= kLeastAcross)) return std::nullopt;
  const double qb = core::dot(w, d);
  const double qc = core::dot(w, w) - m.radius2;
  const double disc = qb * qb - qa * qc;
  if (!(disc >= m.least_disc * qa)) return std::nullopt;
  // The crossing nearer the line's point (and so the origin), without
  // cancellation.
  const double q = -(qb + std::copysign(std::sqrt(disc), qb));
  if (!(q != 0.0)) return std::nullopt;
  const double t = qc / q;
  const Point3 x = a + direction * t;
  if (!core::all_finite(x)) return std::nullopt;

  const auto foot_x = cylinder_foot(m, x);
  if (!foot_x || !on_patch(m, x)) return std::nullopt;
  const auto normals = [&] {
    return m.plane_first ? std::pair{np, foot_x->radial} : std::pair{foot_x->radial, np};
  };
  if (!intersection_accept_point(x, x, origin, s, normals)) return std::nullopt;
  if (!with_parameters) return IntersectionPoint{{}, x, {}};
  const auto plane_x = plane_search_nearest_parameter(m.plane, x);
  const auto cylinder_x = patch_parameters(m, x);
  if (!plane_x || !cylinder_x) return std::nullopt;
  return m.plane_first ? IntersectionPoint{*plane_x, x, *cylinder_x}
                       : IntersectionPoint{*cylinder_x, x, *plane_x};
}

core::Point3 plane_cylinder_curve_point(const PlaneCylinder& meeting, const IntersectionCurve& curve,
                                        double t) {
  const Curve& leader = *curve.leader;
  if (const auto end = intersection_leader_end_with(KernelSurfaceOps{}, leader, t)) return *end;
  const auto [origin, tangent] = leader_point_and_der(leader, t);
  if (const auto found = plane_cylinder_projection(meeting, origin, tangent, false)) return found->point;
  return intersection_curve_point(curve, t);
}

}  // namespace lv::geometry
