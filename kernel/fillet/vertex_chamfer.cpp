#include "kernel/fillet/vertex_chamfer.hpp"

#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/fillet/arc_blend_record.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Vertex;

namespace {

// Bisection rounds for the shoulder point of a conic mitre, and the points
// checked along it.
constexpr int kShoulderRounds = 200;
constexpr int kConicChecks = 16;
// Newton's steps onto a cone from a point near it.
constexpr int kNewtonRounds = 50;
// Two chamfer planes cross in a line when the sine of their angle is at
// least this.
constexpr double kPlanesCrossingSine = 1e-6;

// The cone of an arc record's chamfer (its section's segment turned about
// the axis) as the level set F = 0 of F = (rho - rho0)(h1 - h0) - (h - h0)(rho1 - rho0),
// rho and h a point's distance from the axis and its height along it.
struct ChamferCone {
  Point3 centre;
  Vector3 axis;
  double rho0, h0, rho1, h1;
  [[nodiscard]] std::pair<double, double> rho_h(Point3 x) const {
    const Vector3 g = x - centre;
    const double h = core::dot(g, axis);
    return {core::magnitude(g - axis * h), h};
  }
  [[nodiscard]] double level(Point3 x) const {
    const auto [rho, h] = rho_h(x);
    return (rho - rho0) * (h1 - h0) - (h - h0) * (rho1 - rho0);
  }
  [[nodiscard]] Vector3 gradient(Point3 x) const {
    const Vector3 g = x - centre;
    const Vector3 radial = g - axis * core::dot(g, axis);
    const double rho = core::magnitude(radial);
    if (!(rho > 0.0)) return Vector3{0, 0, 0};
    return radial * ((h1 - h0) / rho) - axis * (rho1 - rho0);
  }
};
ChamferCone chamfer_cone_of(const BlendEdgeRecord& r) {
  ChamferCone cone{r.arc->centre, r.arc->axis, 0, 0, 0, 0};
  std::tie(cone.rho0, cone.h0) = cone.rho_h(r.spring_points[0]);
  std::tie(cone.rho1, cone.h1) = cone.rho_h(r.spring_points[1]);
  return cone;
}

// The mitre of a plane (normal n) and a chamfer cone from p0 to p2, both on
// each: the conic they cross in, as the rational quadratic through the two
// ends, tangent there to the crossing, and through its point on the line from
// the chord's middle to the tangents' meeting point. Nothing when the
// tangents do not meet or the curve leaves either surface.
std::optional<geometry::Curve> conic_mitre(const ChamferCone& cone, Point3 p0, Point3 p2, Vector3 n, double tol) {
  const Vector3 t0 = core::cross(n, cone.gradient(p0));
  const Vector3 t2 = core::cross(n, cone.gradient(p2));
  if (!(core::magnitude(t0) > 0.0) || !(core::magnitude(t2) > 0.0)) return std::nullopt;
  const auto shoulder = segment_closest_points(p0, t0, p2, t2);
  if (!shoulder || !(shoulder->gap <= 10.0 * tol)) return std::nullopt;
  const Point3 p1 = shoulder->midpoint;
  const Point3 pm = core::midpoint(p0, p2);
  const auto at = [&](double s) { return pm + (p1 - pm) * s; };
  double lo = 0.0;
  double hi = 1.0;
  const double f_lo = cone.level(at(lo));
  if (!((f_lo < 0.0) != (cone.level(at(hi)) < 0.0))) return std::nullopt;
  for (int k = 0; k < kShoulderRounds && hi - lo > 0.0; ++k) {
    const double mid = (lo + hi) / 2.0;
    if ((cone.level(at(mid)) < 0.0) == (f_lo < 0.0)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const double s = (lo + hi) / 2.0;
  if (!(s > 0.0 && s < 1.0)) return std::nullopt;
  const double w = s / (1.0 - s);
  geometry::Curve curve{geometry::NurbsCurve{geometry::knot_vector_from_vec({0, 0, 0, 1, 1, 1}),
                                             {core::to_homogeneous(p0), {p1.x * w, p1.y * w, p1.z * w, w},
                                              core::to_homogeneous(p2)}}};
  const auto [u0, u1] = geometry::curve_range_tuple(curve);
  for (int k = 1; k < kConicChecks; ++k) {
    const Point3 x = geometry::curve_subs(curve, u0 + (u1 - u0) * k / kConicChecks);
    const double slope = core::magnitude(cone.gradient(x));
    if (!(slope > 0.0) || !(std::fabs(cone.level(x)) <= tol * slope) ||
        !(std::fabs(core::dot(x - p0, n)) <= tol)) {
      return std::nullopt;
    }
  }
  return curve;
}

}  // namespace

SpringPath spring_path(const BlendEdgeRecord& r, std::size_t face) {
  const Point3 q = r.spring_points[r.faces[0] == face ? 0 : 1];
  if (!r.arc) return {q, r.direction, std::nullopt, 0.0};
  const Point3 c = r.arc->centre + r.arc->axis * core::dot(q - r.arc->centre, r.arc->axis);
  return {q, r.arc->axis, c, core::distance(q, c)};
}

double off_path(const SpringPath& path, Point3 x) {
  const Vector3 g = x - (path.centre ? *path.centre : path.point);
  const double along = core::dot(g, path.direction);
  const double across = core::magnitude(g - path.direction * along);
  if (!path.centre) return across;
  return std::hypot(along, across - path.radius);
}

std::optional<Point3> line_meets_path(Point3 o, Vector3 u, const SpringPath& path, Point3 near, double tol) {
  if (!path.centre) {
    const auto meet = segment_closest_points(o, u, path.point, path.direction);
    if (!meet || !(meet->gap <= 10.0 * tol)) return std::nullopt;
    return meet->midpoint;
  }
  return line_meets_circle(o, u, *path.centre, path.direction, path.radius, near, tol);
}

std::optional<Edge> chamfer_meets_plane(const BlendEdgeRecord& r, const Vertex& on0, const Vertex& on1, Vector3 n,
                                        double tol) {
  if (!r.arc) return modeling::new_edge_checked(on0, on1);
  auto curve = conic_mitre(chamfer_cone_of(r), on0.point(), on1.point(), n, tol);
  if (!curve) return std::nullopt;
  return Edge::make(on0, on1, std::move(*curve));
}

double chamfer_level(const BlendEdgeRecord& r, Point3 x) {
  if (!r.arc) return core::dot(chamfer_plane_normal(r), x - r.spring_points[0]);
  return chamfer_cone_of(r).level(x);
}

Vector3 chamfer_plane_normal(const BlendEdgeRecord& r) {
  const Vector3 n0 = r.start_dir * r.sign;
  const Vector3 n1 = (r.start_dir * std::cos(r.sweep_angle) + r.sweep_dir * std::sin(r.sweep_angle)) * r.sign;
  Vector3 c = core::normalize(core::cross(r.spring_points[1] - r.spring_points[0], r.direction));
  return core::dot(c, n0 + n1) > 0.0 ? c : -c;
}


std::optional<geometry::Curve> plane_meets_cone(const BlendEdgeRecord::ConeRuling& cone, Point3 p0, Point3 p2,
                                                Vector3 n, double tol) {
  // Two points of the cone's line in a plane through the axis: at heights
  // 0 and 1 along it.
  const ChamferCone level{cone.origin, cone.axis, cone.radius, 0.0, cone.radius + cone.slope, 1.0};
  return conic_mitre(level, p0, p2, n, tol);
}

std::optional<Point3> line_meets_cone(const BlendEdgeRecord::ConeRuling& cone, Point3 o, Vector3 u, double tol) {
  const ChamferCone level{cone.origin, cone.axis, cone.radius, 0.0, cone.radius + cone.slope, 1.0};
  Point3 x = o;
  for (int k = 0; k < kNewtonRounds; ++k) {
    const double slope = core::dot(level.gradient(x), u);
    if (!(std::fabs(slope) > 0.0)) return std::nullopt;
    const double step = level.level(x) / slope;
    x = x - u * step;
    if (std::fabs(step) <= 1e-6 * tol) return x;
  }
  return std::nullopt;
}

std::optional<Point3> paths_meet(const SpringPath& a, const SpringPath& b, Point3 near, double tol) {
  if (a.centre && b.centre) return std::nullopt;
  if (a.centre) return line_meets_path(b.point, b.direction, a, near, tol);
  return line_meets_path(a.point, a.direction, b, near, tol);
}

std::optional<Point3> three_chamfers_meet(std::span<const BlendEdgeRecord* const> records, Point3 near, double tol) {
  if (records.size() != 3) return std::nullopt;
  std::vector<const BlendEdgeRecord*> flat;
  const BlendEdgeRecord* round = nullptr;
  for (const BlendEdgeRecord* r : records) {
    if (!r->arc) {
      flat.push_back(r);
    } else if (round == nullptr) {
      round = r;
    } else {
      return std::nullopt;
    }
  }
  Vector3 n[3];
  double offset[3];
  for (std::size_t k = 0; k < flat.size(); ++k) {
    n[k] = chamfer_plane_normal(*flat[k]);
    offset[k] = core::dot(n[k], flat[k]->spring_points[0] - near);
  }
  if (round == nullptr) {
    const auto x = three_plane_point(n[0], n[1], n[2], offset[0], offset[1], offset[2]);
    if (!x) return std::nullopt;
    return near + *x;
  }
  // Along the two planes' line from the point nearest `near`, onto the cone
  // by Newton's steps.
  const Vector3 c = core::cross(n[0], n[1]);
  if (!(core::magnitude(c) >= kPlanesCrossingSine)) return std::nullopt;
  const Vector3 u = c / core::magnitude(c);
  const auto foot = three_plane_point(n[0], n[1], u, offset[0], offset[1], 0.0);
  if (!foot) return std::nullopt;
  const ChamferCone cone = chamfer_cone_of(*round);
  Point3 x = near + *foot;
  for (int k = 0; k < kNewtonRounds; ++k) {
    const double slope = core::dot(cone.gradient(x), u);
    if (!(std::fabs(slope) > 0.0)) return std::nullopt;
    const double step = cone.level(x) / slope;
    x = x - u * step;
    if (std::fabs(step) <= 1e-6 * tol) break;
  }
  const double slope = core::magnitude(cone.gradient(x));
  if (!(slope > 0.0) || !(std::fabs(cone.level(x)) <= tol * slope)) return std::nullopt;
  return x;
}

}  // namespace lv::fillet
