#include "kernel/geometry/plane_sections.hpp"

#include <cmath>

#include "kernel/geometry/plane_cylinder.hpp"

namespace lv::geometry {

namespace {

using core::Point3;
using core::Vector3;

bool finite_inputs(Point3 plane_point, Vector3 normal, Vector3 plane_ref, Point3 axis_point, Vector3 axis) {
  return core::all_finite(plane_point) && core::all_finite(normal) && core::all_finite(plane_ref) &&
         core::all_finite(axis_point) && core::all_finite(axis);
}

std::optional<PlaneSection> finite_section(const PlaneSection& s) {
  if (!core::all_finite(s.centre) || !core::all_finite(s.major_direction) || !std::isfinite(s.major) ||
      !std::isfinite(s.minor) || !(s.minor > 0.0)) {
    return std::nullopt;
  }
  return s;
}

// A plane and a cone as the cone's section takes them: the apex O, the
// cone's slope k, the plane's normal as c along the axis and s along the
// unit e square to it, its height h over the apex, and its frame, the foot
// of the apex on the plane and the unit d = s axis - c e (the plane's way
// in the plane of the axis and e) and g = axis x e. A point foot + x d + y g
// of the plane lies on the cone where
//   y^2 + (c^2 - k^2 s^2) x^2 - 2 h s c (1 + k^2) x + h^2 (s^2 - k^2 c^2) = 0.
struct ConeFrame {
  Point3 foot;
  Vector3 d;
  Vector3 g;
  double c = 0.0;
  double s = 0.0;
  double k = 0.0;
  double h = 0.0;
  // c^2 - k^2 s^2: positive for an ellipse, zero for a parabola, negative
  // for a hyperbola.
  [[nodiscard]] double spread() const { return c * c - k * k * s * s; }
};

std::optional<ConeFrame> cone_frame(Point3 plane_point, Vector3 normal, Point3 axis_point, Vector3 axis,
                                    double radius, double semi_angle) {
  if (!core::all_finite(plane_point) || !core::all_finite(normal) || !core::all_finite(axis_point) ||
      !core::all_finite(axis) || !std::isfinite(radius) || !(std::fabs(semi_angle) < 0.5 * std::acos(-1.0))) {
    return std::nullopt;
  }
  ConeFrame f;
  f.k = std::tan(semi_angle);
  if (!(std::fabs(f.k) > 0.0)) return std::nullopt;
  f.c = core::dot(normal, axis);
  const Vector3 off_axis = normal - axis * f.c;
  f.s = core::magnitude(off_axis);
  if (!(f.s > kPlaneCylinderAngle)) return std::nullopt;
  const Vector3 e = off_axis / f.s;
  const Point3 apex = axis_point - axis * (radius / f.k);
  f.h = core::dot(normal, plane_point - apex);
  if (!(std::fabs(f.h) > 0.0)) return std::nullopt;
  f.foot = apex + normal * f.h;
  f.d = axis * f.s - e * f.c;
  f.g = core::cross(axis, e);
  return f;
}

}  // namespace

Point3 PlaneParabola::point(double t) const {
  return vertex + opening * (focal * t * t) + core::cross(normal, opening) * (2.0 * focal * t);
}

Point3 PlaneHyperbola::point(double t, bool far_branch) const {
  const double x = major * std::cosh(t);
  return centre + transverse * (far_branch ? -x : x) + core::cross(normal, transverse) * (minor * std::sinh(t));
}

std::optional<PlaneParabola> plane_cone_parabola(Point3 plane_point, Vector3 normal, Point3 axis_point, Vector3 axis,
                                                 double radius, double semi_angle) {
  const auto f = cone_frame(plane_point, normal, axis_point, axis, radius, semi_angle);
  if (!f || !(std::fabs(f->spread()) <= kPlaneConeParabola)) return std::nullopt;
  // With c^2 = k^2 s^2 the section is
  //   y^2 = 2 h s c (1 + k^2) (x - h s (1 - k^2) / (2 c)),
  // whose focal distance is a quarter of the factor.
  const double q = 2.0 * f->h * f->s * f->c * (1.0 + f->k * f->k);
  const double x_vertex = f->h * f->s * (1.0 - f->k * f->k) / (2.0 * f->c);
  PlaneParabola p{f->foot + f->d * x_vertex, normal, q > 0.0 ? f->d : -f->d, 0.25 * std::fabs(q)};
  if (!core::all_finite(p.vertex) || !core::all_finite(p.opening) || !std::isfinite(p.focal) || !(p.focal > 0.0)) {
    return std::nullopt;
  }
  return p;
}

std::optional<PlaneHyperbola> plane_cone_hyperbola(Point3 plane_point, Vector3 normal, Point3 axis_point,
                                                   Vector3 axis, double radius, double semi_angle) {
  const auto f = cone_frame(plane_point, normal, axis_point, axis, radius, semi_angle);
  if (!f) return std::nullopt;
  const double spread = f->spread();
  if (!(spread < -kPlaneConeParabola)) return std::nullopt;
  // Completing the square in x: spread (x - x0)^2 + y^2 = h^2 k^2 / spread,
  // x0 = h s c (1 + k^2) / spread (the remainder's numerator reduces to
  // h^2 k^2 (s^2 + c^2)^2).
  const double hk = std::fabs(f->h * f->k);
  const double x_centre = f->h * f->s * f->c * (1.0 + f->k * f->k) / spread;
  PlaneHyperbola hyp{f->foot + f->d * x_centre, normal, f->d, hk / -spread, hk / std::sqrt(-spread)};
  if (!core::all_finite(hyp.centre) || !std::isfinite(hyp.major) || !std::isfinite(hyp.minor) ||
      !(hyp.minor > 0.0) || !(hyp.major > 0.0)) {
    return std::nullopt;
  }
  return hyp;
}

std::optional<PlaneSection> plane_cylinder_section(Point3 plane_point, Vector3 normal, Vector3 plane_ref,
                                                   Point3 axis_point, Vector3 axis, double radius) {
  if (!finite_inputs(plane_point, normal, plane_ref, axis_point, axis) || !(radius > 0.0) || !std::isfinite(radius)) {
    return std::nullopt;
  }
  const double across = core::dot(normal, axis);
  if (!(std::fabs(across) > kPlaneCylinderAngle)) return std::nullopt;
  const Point3 centre = axis_point + axis * (core::dot(normal, plane_point - axis_point) / across);
  const Vector3 minor_way = core::cross(axis, normal);
  const double lean = core::magnitude(minor_way);
  if (!(lean > kPlaneCylinderAngle)) return finite_section({centre, normal, plane_ref, radius, radius});
  const Vector3 major_direction = core::normalize(core::cross(minor_way / lean, normal));
  // The major axis's ends rise along the axis by radius lean / |across|
  // over the centre and lie the radius out from it: the semi-axis is the
  // hypotenuse of the two. Equal to the radius over the cosine, it rounds
  // better: the sine and the cosine together carry the lengths of the
  // normal and the axis as given, which the cosine alone takes for one, and
  // at near-square leans the rise is small beside the radius.
  const double major = std::hypot(radius, radius * lean / std::fabs(across));
  return finite_section({centre, normal, major_direction, major, radius});
}

std::optional<PlaneSection> plane_cone_section(Point3 plane_point, Vector3 normal, Vector3 plane_ref,
                                               Point3 axis_point, Vector3 axis, double radius, double semi_angle) {
  if (!finite_inputs(plane_point, normal, plane_ref, axis_point, axis) || !std::isfinite(radius) ||
      !(std::fabs(semi_angle) < 0.5 * std::acos(-1.0))) {
    return std::nullopt;
  }
  const double slope = std::tan(semi_angle);
  // The normal as c along the axis and s along the unit e square to it.
  const double c = core::dot(normal, axis);
  const double height = core::dot(normal, plane_point - axis_point);
  const Vector3 off_axis = normal - axis * c;
  const double s = core::magnitude(off_axis);
  if (!(s > kPlaneCylinderAngle)) {
    // Square to the axis: the circle at the plane's height.
    const double v = height / c;
    return finite_section({axis_point + axis * v, normal, plane_ref, std::fabs(radius + v * slope),
                           std::fabs(radius + v * slope)});
  }
  // An ellipse where the plane crosses every line of the cone.
  if (!(std::fabs(c) > s * std::fabs(slope))) return std::nullopt;
  const Vector3 e = off_axis / s;
  // The major axis's ends, on the cone's two lines in the plane of the axis
  // and e: c v + s (radius + v slope) = height on the one out along e, and
  // c v - s (radius + v slope) = height on the other.
  const double v_plus = (height - s * radius) / (c + s * slope);
  const double v_minus = (height + s * radius) / (c - s * slope);
  const Point3 end_plus = axis_point + axis * v_plus + e * (radius + v_plus * slope);
  const Point3 end_minus = axis_point + axis * v_minus - e * (radius + v_minus * slope);
  const Vector3 major_way = end_plus - end_minus;
  const double length = core::magnitude(major_way);
  if (!(length > 0.0)) return std::nullopt;
  const Point3 centre = core::midpoint(end_plus, end_minus);
  // The minor axis runs square to the axis through the centre: across the
  // cone's circle at the centre's height, from the centre off the axis.
  const Vector3 w = centre - axis_point;
  const double v_centre = core::dot(w, axis);
  const double rho = radius + v_centre * slope;
  const Vector3 from_axis = w - axis * v_centre;
  const double minor2 = rho * rho - core::dot(from_axis, from_axis);
  if (!(minor2 > 0.0)) return std::nullopt;
  return finite_section({centre, normal, major_way / length, 0.5 * length, std::sqrt(minor2)});
}

}  // namespace lv::geometry
