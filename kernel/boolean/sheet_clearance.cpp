/*
 * Each closed form compares two lengths, such as a radius and a distance, that become equal
 * exactly where the surfaces touch, and returns their difference. sheet_clearance puts the pair in
 * variant order, and ordered_clearance then picks the form by type. An empty result means no form
 * applies, and clearance_mesh_tolerance then keeps the run's own tolerance. Nothing is stored
 * between calls.
 */
#include "kernel/boolean/sheet_clearance.hpp"

#include <cmath>
#include <limits>

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

// Infinity passes the caller's `>= needed` test for any finite need, so a pair of planes doesn't
// hold back the coarse meshes.
constexpr double kNeverTangent = std::numeric_limits<double>::infinity();

// Takes unit vectors, since the cross product's length is then the sine of their angle; opposite
// directions count as parallel too.
bool parallel_axes(Vector3 u, Vector3 v) { return core::magnitude(core::cross(u, v)) <= kSquareAxes; }
bool square_axes(Vector3 u, Vector3 v) { return std::abs(core::dot(u, v)) <= kSquareAxes; }

// The distance of p from the line through o along the unit u.
double axis_distance(Point3 p, Point3 o, Vector3 u) { return core::magnitude(core::cross(p - o, u)); }

// Two surfaces whose gap from tangency is |x - y| where they cross or not.
double tangency_gap(double x, double y) { return std::abs(x - y); }

std::optional<double> plane_sphere(const FacePlane& p, const SphereSheet& s) {
  return tangency_gap(s.radius, std::abs(core::dot(p.normal, s.centre - p.origin)));
}

std::optional<double> plane_revolution(const FacePlane& p, const RevolutionSheet& r) {
  if (parallel_axes(p.normal, r.axis)) {
    // The circle where the plane crosses the axis: the crossing is square,
    // and small only near a cone's apex.
    const double h = core::dot(p.origin - r.origin, r.axis);
    // With radius 2 and slope -0.5, h = 3 gives 0.5 and h = 4, the apex, gives 0. A cylinder gives
    // its radius at any h.
    return std::abs(r.radius + r.slope * h);
  }
  if (r.slope == 0.0 && square_axes(p.normal, r.axis)) {
    return tangency_gap(r.radius, std::abs(core::dot(p.normal, r.origin - p.origin)));
  }
  return std::nullopt;
}

std::optional<double> plane_torus(const FacePlane& p, const TorusSheet& t, double scale) {
  if (parallel_axes(p.normal, t.axis)) return tangency_gap(t.minor, std::abs(core::dot(p.normal, t.centre - p.origin)));
  // The offset is a length, so its limit grows with scale; the angle tests need no such factor.
  if (square_axes(p.normal, t.axis) && std::abs(core::dot(p.normal, t.centre - p.origin)) <= kSquareAxes * scale) {
    return t.minor;
  }
  return std::nullopt;
}

std::optional<double> sphere_sphere(const SphereSheet& a, const SphereSheet& b) {
  const double d = core::distance(a.centre, b.centre);
  // Touching from outside or from inside, whichever is nearer: radii 5 and 3 at distance 6 give
  // min(2, 4) = 2. Coincident spheres give 0.
  return std::min(tangency_gap(a.radius + b.radius, d), tangency_gap(d, std::abs(a.radius - b.radius)));
}

std::optional<double> sphere_revolution(const SphereSheet& s, const RevolutionSheet& r, double scale) {
  if (r.slope != 0.0 || axis_distance(s.centre, r.origin, r.axis) > kSquareAxes * scale) return std::nullopt;
  return tangency_gap(s.radius, r.radius);
}

std::optional<double> revolution_revolution(const RevolutionSheet& a, const RevolutionSheet& b) {
  if (a.slope != 0.0 || b.slope != 0.0 || !parallel_axes(a.axis, b.axis)) return std::nullopt;
  // The axes are parallel here, so any point of b's axis gives the same distance.
  const double d = axis_distance(b.origin, a.origin, a.axis);
  return std::min(tangency_gap(a.radius + b.radius, d), tangency_gap(d, std::abs(a.radius - b.radius)));
}

// The pairs with the first sheet's alternative at most the second's.
std::optional<double> ordered_clearance(const FaceSheet& a, const FaceSheet& b, double scale) {
  // The branches rely on FaceSheet listing plane, revolution, sphere and torus in that order; with
  // sphere before revolution, that pair would fall through to no result.
  if (std::holds_alternative<FacePlane>(a)) {
    const auto& p = std::get<FacePlane>(a);
    if (std::holds_alternative<FacePlane>(b)) return kNeverTangent;
    if (const auto* r = std::get_if<RevolutionSheet>(&b)) return plane_revolution(p, *r);
    if (const auto* s = std::get_if<SphereSheet>(&b)) return plane_sphere(p, *s);
    return plane_torus(p, std::get<TorusSheet>(b), scale);
  }
  if (const auto* r = std::get_if<RevolutionSheet>(&a)) {
    if (const auto* q = std::get_if<RevolutionSheet>(&b)) return revolution_revolution(*r, *q);
    if (const auto* s = std::get_if<SphereSheet>(&b)) return sphere_revolution(*s, *r, scale);
    return std::nullopt;
  }
  if (const auto* s = std::get_if<SphereSheet>(&a)) {
    if (const auto* t = std::get_if<SphereSheet>(&b)) return sphere_sphere(*s, *t);
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> sheet_clearance(const FaceSheet& a, const FaceSheet& b, double scale) {
  return a.index() <= b.index() ? ordered_clearance(a, b, scale) : ordered_clearance(b, a, scale);
}

}  // namespace lv::boolean
