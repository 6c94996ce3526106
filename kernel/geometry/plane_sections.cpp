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

}  // namespace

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
  return finite_section({centre, normal, major_direction, radius / std::fabs(across), radius});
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
