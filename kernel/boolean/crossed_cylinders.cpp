#include "kernel/boolean/crossed_cylinders.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <variant>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/cylinder_lines.hpp"
#include "kernel/boolean/turn_arcs.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

// The rounding of an axis's position across itself, in units in the last
// place of the coordinates and radius it is read from.
constexpr double kAxisRoundingUlps = 16.0;

// How far the plane k may lie off across itself: the meeting point's reach
// along the axes, as much of it as lies across the plane.
double plane_reach(const CrossedCylinders& c, std::size_t k) {
  return c.meeting_reach * std::abs(core::dot(c.normals[k], c.first.axis));
}

// The angle of p about the circle, from the unit `x` towards axis x x.
double angle_about(const geometry::CircularExtrusion& circle, Vector3 x, Point3 p) {
  const Vector3 w = p - circle.centre;
  const double angle = std::atan2(core::dot(w, core::cross(circle.axis, x)), core::dot(w, x));
  return angle < 0.0 ? angle + kWholeTurn : angle;
}

// Angles about a rim nearer than this to an end of its arc lie on it: a
// crossing at a vertex two arcs share is taken by both (and kept once by
// the crossings' sorting), not lost to the rounding of its angle by both.
constexpr double kArcEndSlack = 1e-9;

// Whether p, on the circle, lies on the edge's arc of it (from its first
// vertex through its curve's middle to its second), or within `slack` (an
// angle) beyond either end: a crossing placed no better than its reach is
// taken by the arcs it may lie on.
bool on_arc(const geometry::CircularExtrusion& circle, const GeometricEdge& edge, const geometry::Curve& curve,
            Point3 p, double slack) {
  const Vector3 from = edge.vertices[0].point() - circle.centre;
  const Vector3 x = from - circle.axis * core::dot(from, circle.axis);
  const double length = core::magnitude(x);
  if (!(length > 0.0)) return false;
  const Vector3 ux = x / length;
  const double end = angle_about(circle, ux, edge.vertices[1].point());
  // A whole circle (its vertices one point) holds every point.
  if (!(end > 0.0)) return true;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const double middle = angle_about(circle, ux, geometry::curve_subs(curve, 0.5 * (t0 + t1)));
  const double at = angle_about(circle, ux, p);
  if (at <= slack || at >= kWholeTurn - slack) return true;
  return middle < end ? at <= end + slack : at >= end - slack;
}

}  // namespace

std::optional<CrossedCylinders> crossed_cylinders(const geometry::CircularExtrusion& a,
                                                  const geometry::CircularExtrusion& b, double reach,
                                                  double most_sine, core::Point3 origin) {
  const Vector3 a1 = a.axis;
  const Vector3 a2 = core::dot(a.axis, b.axis) < 0.0 ? -b.axis : b.axis;
  const Vector3 n = core::cross(a1, a2);
  const double sine = core::magnitude(n);
  const double parallel = parallel_axes_bound(origin, a.centre, a.radius, b.centre, b.radius);
  if (!(sine > parallel && sine < most_sine) || !(a.radius > 0.0)) return std::nullopt;
  const Vector3 across = n / sine;
  // The second axis's point nearest the first's centre, then the first
  // axis's point in the plane through the second axis along `across`.
  const Point3 c2 = b.centre + a2 * core::dot(a.centre - b.centre, a2);
  const Vector3 between = c2 - a.centre;
  const double skew = std::abs(core::dot(between, across));
  if (!(std::abs(a.radius - b.radius) + skew <= reach)) return std::nullopt;
  const Vector3 m2 = core::cross(a2, across);
  CrossedCylinders out;
  out.first = a;
  out.second = b;
  out.meeting = a.centre + a1 * (core::dot(between, m2) / core::dot(a1, m2));
  const Vector3 mean = core::normalize(a1 + a2);
  out.normals = {core::cross(across, mean), mean};
  out.sine = sine;
  out.meeting_reach = kAxisRoundingUlps * std::numeric_limits<double>::epsilon() *
                      (core::magnitude(core::to_vector(a.centre)) + core::magnitude(core::to_vector(b.centre)) +
                       a.radius) /
                      sine;
  if (!core::all_finite(out.meeting) || !core::all_finite(out.normals[0]) || !core::all_finite(out.normals[1])) {
    return std::nullopt;
  }
  return out;
}

std::vector<CircleCrossing> circle_crossings(const CrossedCylinders& c, Point3 centre, Vector3 normal,
                                             double radius) {
  std::vector<CircleCrossing> out;
  for (std::size_t k = 0; k < 2; ++k) {
    const Vector3 plane = c.normals[k];
    const Vector3 line = core::cross(normal, plane);
    const double length = core::magnitude(line);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    const Vector3 d = line / length;
    // Towards the line from the centre, in the circle's plane; its lean on
    // the plane's normal is the sine at which the two planes meet.
    const Vector3 g = core::cross(d, normal);
    const double lean = core::dot(plane, g);
    if (!(lean != 0.0)) continue;
    const double h = core::dot(plane, c.meeting - centre) / lean;
    const double half2 = radius * radius - h * h;
    if (!(half2 >= 0.0) || !std::isfinite(half2)) continue;
    const double half = std::sqrt(half2);
    const Point3 foot = centre + g * h;
    const double reach = plane_reach(c, k) / std::abs(lean);
    out.push_back({foot + d * half, reach});
    if (half > 0.0) out.push_back({foot - d * half, reach});
  }
  return out;
}

namespace {

bool near_circle(std::span<const geometry::CircularExtrusion> circles, Point3 p, double tau) {
  return std::any_of(circles.begin(), circles.end(), [&](const geometry::CircularExtrusion& c) {
    const Vector3 w = p - c.centre;
    const double h = core::dot(w, c.axis);
    return std::hypot(core::magnitude(w - c.axis * h) - c.radius, h) <= tau;
  });
}

// The crossings of a rim with a side whose axis is parallel to the rim's
// own cylinder, crossing at a sine below `most_sine` (parallel_crossing),
// carried into the rim's plane; none for other rims. Each may lie off by
// the rounding of the axes' positions over the sine.
std::optional<std::vector<CircleCrossing>> parallel_rim_crossings(const geometry::CircularExtrusion& side,
                                                                  const geometry::CircularExtrusion& circle,
                                                                  double most_sine, Point3 origin) {
  const std::optional<ParallelCrossing> crossing = parallel_crossing(side, circle, origin);
  if (!crossing || !(crossing->crossing_sine > 0.0 && crossing->crossing_sine < most_sine)) return std::nullopt;
  const double reach = kAxisRoundingUlps * std::numeric_limits<double>::epsilon() *
                       (core::magnitude(core::to_vector(side.centre)) +
                        core::magnitude(core::to_vector(circle.centre)) + side.radius + circle.radius) /
                       crossing->crossing_sine;
  std::vector<CircleCrossing> out;
  for (std::size_t k = 0; k < crossing->count; ++k) {
    const Point3 p = crossing->points[k];
    out.push_back({p + side.axis * core::dot(circle.centre - p, side.axis), reach});
  }
  return out;
}

// Whether the rim's circle lies about the side's own axis: the axes
// parallel (parallel_axes_bound) and the rim's centre within `reach` of the
// side's axis.
bool on_side_axis(const geometry::CircularExtrusion& side, const geometry::CircularExtrusion& circle, double reach,
                  Point3 origin) {
  const double parallel = parallel_axes_bound(origin, side.centre, side.radius, circle.centre, circle.radius);
  if (!(core::magnitude(core::cross(side.axis, circle.axis)) <= parallel)) return false;
  const Vector3 w = circle.centre - side.centre;
  return core::magnitude(w - side.axis * core::dot(w, side.axis)) <= reach;
}

}  // namespace

bool CrossedRims::near(Point3 p, double tau) const { return near_circle(circles, p, tau); }

bool CrossedRims::near_parallel(Point3 p, double tau) const { return near_circle(parallel, p, tau); }

bool CrossedRims::near_concentric(Point3 p, double tau) const { return near_circle(concentric, p, tau); }

CrossedRims crossed_rims(std::span<const GeometricWire> edges, const geometry::CircularExtrusion& side, Vector3 normal,
                         double reach, double most_sine, Point3 origin) {
  CrossedRims out;
  for (const GeometricWire& wire : edges) {
    for (const GeometricEdge& edge : wire.edges) {
      const BooleanCurve curve = edge.curve();
      const auto* kernel_curve = std::get_if<geometry::Curve>(&curve);
      const auto* nurbs = kernel_curve != nullptr ? std::get_if<geometry::NurbsCurve>(kernel_curve) : nullptr;
      if (nurbs == nullptr) continue;
      const double size =
          core::distance(edge.vertices[0].point(), origin) + core::distance(edge.vertices[1].point(), origin);
      const auto fitted = geometry::nurbs_curve_circle(*nurbs, normal, kCircleFit * (1.0 + size));
      if (!fitted) continue;
      const geometry::CircularExtrusion circle{fitted->centre, normal, fitted->radius};
      const auto crossed = crossed_cylinders(side, circle, reach, most_sine, origin);
      const auto parallel = crossed ? std::nullopt : parallel_rim_crossings(side, circle, most_sine, origin);
      if (!crossed && !parallel) {
        if (on_side_axis(side, circle, reach, origin)) out.concentric.push_back(circle);
        continue;
      }
      (crossed ? out.circles : out.parallel).push_back(circle);
      for (const CircleCrossing& x :
           crossed ? circle_crossings(*crossed, circle.centre, circle.axis, circle.radius) : *parallel) {
        if (on_arc(circle, edge, *kernel_curve, x.point, std::max(kArcEndSlack, x.reach / circle.radius))) {
          out.crossings.push_back(x);
        }
      }
    }
  }
  return out;
}

}  // namespace lv::boolean
