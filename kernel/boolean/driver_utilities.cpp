/*
 * Gives the Boolean driver a floored meshing tolerance, a point-to-triangle height, and a solid's
 * volume, which is measured on a copy built for the body handle.
 */
#include "kernel/boolean/driver_utilities.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/topology/body.hpp"

namespace lv::boolean {

namespace {

constexpr double kMinTol = 0.001;
constexpr double kDegenerate = 1e-300;
constexpr double kEdgeSlack = -1e-12;

}  // namespace

double tessellation_tolerance(double scale) noexcept { return std::max(model_tessellation_tolerance(scale), kMinTol); }

double point_triangle_distance(core::Point3 p, core::Point3 a, core::Point3 b, core::Point3 c) noexcept {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const core::Vector3 n = core::cross(b - a, c - a);
  const double length = core::magnitude(n);
  // Tested before the division below, so corners that coincide never yield a NaN normal.
  if (length < kDegenerate) return inf;
  const core::Vector3 u = n / length;
  const double v = core::dot(p - a, u);
  const core::Point3 q = p - u * v;
  // Each product is twice a signed area, so the slack is an area, not a length; either winding
  // passes, since u turns with the corners. With a (0,0,0), b (2,0,0), c (0,2,0) and p (0.5,0.5,3)
  // they are 1, 2 and 1, giving 3.
  const bool inside = core::dot(core::cross(b - a, q - a), u) >= kEdgeSlack &&
                      core::dot(core::cross(c - b, q - b), u) >= kEdgeSlack &&
                      core::dot(core::cross(a - c, q - c), u) >= kEdgeSlack;
  return inside ? std::abs(v) : inf;
}

topology::Solid clone_solid(const topology::Solid& solid) {
  topology::Solid out;
  out.boundaries = clone_shells(solid.boundaries);
  out.id_allocator = solid.id_allocator;
  out.attributes = solid.attributes;
  return out;
}

std::optional<double> body_volume_of(const topology::Solid& solid) {
  const auto body = api::BodyHandle::make<topology::SolidBody>(clone_solid(solid));
  const auto props = adapter::body_mass_properties(body);
  if (!props) return std::nullopt;
  return props->volume;
}

}  // namespace lv::boolean
