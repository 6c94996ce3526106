#include "kernel/geometry/circular_extrusion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "kernel/geometry/bspline_surface.hpp"

namespace lv::geometry {

namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;

// The shape checks hold within this share of the surface's size; the start
// need not be exact (the Newton iteration that follows is).
constexpr double kShapeTolerance = 1e-9;
// Weights that must agree do so within this share.
constexpr double kWeightTolerance = 1e-12;
// A point at a joint of two spans may land this far outside both.
constexpr double kJointMargin = 1e-9;
// A point this near the axis (as a share of the radius) has no angle.
constexpr double kNoAngleShare = 1e-9;
// The net read with the arc's index first and the line's second.
struct ArcNet {
  const NurbsSurface& s;
  bool arc_along_u;
  [[nodiscard]] const Vector4& at(std::size_t arc, std::size_t line) const {
    return arc_along_u ? s.control_points[arc][line] : s.control_points[line][arc];
  }
};

Point3 euclidean(const Vector4& h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

Vector4 blend(const Vector4& a, double fa, const Vector4& b, double fb) {
  return {a.x * fa + b.x * fb, a.y * fa + b.y * fb, a.z * fa + b.z * fb, a.w * fa + b.w * fb};
}

// A span's parameter for a direction at angle phi from its start is
// t = tau / (1 + tau), tau = ratio sin(phi / 2) / sin(alpha - phi / 2): with
// u the unit direction and e0, e2 the span's ends, |tau| is
// ratio |u - e0| / |u - e2| exactly, and outside the span (tau < 0) t misses
// [0, 1] by at least the smaller of |tau| and 1 / |tau|. Whether that
// bound, taken from the chords without the angle, rules out a miss of
// `allowed` with room to spare: twice it and 1e-6 more, far beyond the
// roundings of the angle and of the sines (a few units in the last place,
// relative to chords of 1e-10 or more; nearer an end the chord is not
// read; the end's direction, from the half angle's cosine, is off by a
// few units in the last place over the half angle, 1e-13 at most, and the
// coordinates x and y of the direction may be read in a frame a rounding
// off the one the angle is taken in, scaled by any positive factor). Only
// spans turning between 0.1 and 140 degrees, whose end and start
// directions lie clearly apart from each other's opposite.
// Deliberately one-sided: a span it does not rule out is read in full, so
// every answer is the full walk's.
constexpr double kFarSlack = 1e-6;
constexpr double kFarChord2 = 1e-20;
constexpr double kFarLeastHalfAngle = 1e-3;
constexpr double kFarHalfAngle = 1.2;
bool far_outside_span(const CircularSpan& g, double x, double y, double allowed) {
  if (!(g.half_angle >= kFarLeastHalfAngle && g.half_angle <= kFarHalfAngle)) return false;
  if (!(y < 0.0 || x * g.end_sin - y * g.end_cos < 0.0)) return false;
  const double rho2 = x * x + y * y;
  const double rho = std::sqrt(rho2);
  const double dx0 = x - rho;
  const double dx2 = x - rho * g.end_cos;
  const double dy2 = y - rho * g.end_sin;
  const double n0 = dx0 * dx0 + y * y;
  const double n2 = dx2 * dx2 + dy2 * dy2;
  if (!(n0 > kFarChord2 * rho2) || !(n2 > kFarChord2 * rho2)) return false;
  const double bound = 2.0 * allowed + kFarSlack;
  const double bound2 = bound * bound;
  const double ratio2 = g.ratio * g.ratio * n0;
  // |tau|^2 = ratio2 / n2 above bound^2 and below 1 / bound^2, without the
  // divisions.
  return bound < 1.0 && ratio2 > bound2 * n2 && ratio2 * bound2 < n2;
}

}  // namespace

// Flattened: the net's accessor and the vector lengths, asked a few dozen
// times per span, are inlined rather than called; the same operations. Hot,
// as the plane and cylinder projection: its square roots are the instruction
// rather than calls of the C library's sqrt.
std::optional<CylinderSide> cylinder_side(const Surface& surface) {
  const auto* nurbs = std::get_if<NurbsSurface>(&surface);
  if (!nurbs) return std::nullopt;
  return cylinder_side(*nurbs);
}

[[gnu::flatten, gnu::hot]] std::optional<CylinderSide> cylinder_side(const NurbsSurface& s) {
  const auto& [ku, kv] = s.knot_vecs;
  const std::size_t nu = s.control_points.size();
  if (nu == 0) return std::nullopt;
  const std::size_t nv = s.control_points[0].size();
  for (const auto& row : s.control_points) {
    if (row.size() != nv) return std::nullopt;
  }
  // Degree 2 along the arc (n + 3 knots), degree 1 with two points along
  // the line (four knots).
  bool arc_along_u = false;
  if (nv == 2 && kv.size() == 4 && ku.size() == nu + 3) {
    arc_along_u = true;
  } else if (!(nu == 2 && ku.size() == 4 && kv.size() == nv + 3)) {
    return std::nullopt;
  }
  const KnotVec& k = arc_along_u ? ku : kv;
  const KnotVec& line_knots = arc_along_u ? kv : ku;
  const std::size_t n = arc_along_u ? nu : nv;
  if (n < 3) return std::nullopt;
  if (!(line_knots[0] == line_knots[1] && line_knots[2] == line_knots[3] && line_knots[1] < line_knots[2])) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i + 1 < k.size(); ++i) {
    if (!(k[i] <= k[i + 1])) return std::nullopt;
  }

  const ArcNet net{s, arc_along_u};
  // Both rows carry the same weights, every weight positive and finite.
  for (std::size_t i = 0; i < n; ++i) {
    const double w0 = net.at(i, 0).w;
    const double w1 = net.at(i, 1).w;
    if (!(w0 > 0.0 && std::isfinite(w0)) || !near(w0, w1, kWeightTolerance * w0)) return std::nullopt;
  }
  const Point3 first = euclidean(net.at(0, 0));
  const Vector3 d = euclidean(net.at(0, 1)) - first;
  const double d_length = core::magnitude(d);
  if (!(d_length > 0.0) || !std::isfinite(d_length)) return std::nullopt;

  // Each non-empty span of the arc is a rational quadratic Bezier segment
  // (its points by blossoming); in the standard form of equal end weights
  // its middle weight is cos(alpha), 0 < alpha < pi / 2, and its centre lies
  // where the middle point's distance r / cos(alpha) and the chord
  // midpoint's r cos(alpha) agree.
  CylinderSide side;
  side.arc_along_u = arc_along_u;
  auto& segs = side.spans;
  std::size_t& segments = side.span_count;
  Point3& centre = side.centre;
  Vector3& axis = side.axis;
  double& radius = side.radius;
  double tol = 0.0;
  double turned = 0.0;
  // The spans of the net's domain [k[2], k[n]]: span i is made of points
  // i - 2 to i. A knot vector that is not clamped has a span beyond k[n],
  // which no point of the net reaches.
  for (std::size_t i = 2; i < n; ++i) {
    if (!(k[i] < k[i + 1])) continue;
    if (segments == kMaxCircularSpans) return std::nullopt;
    const Vector4& q0 = net.at(i - 2, 0);
    const Vector4& q1 = net.at(i - 1, 0);
    const Vector4& q2 = net.at(i, 0);
    const double a0 = k[i + 1] - k[i - 1];
    const double a2 = k[i + 2] - k[i];
    const Vector4 b0 = blend(q0, (k[i + 1] - k[i]) / a0, q1, (k[i] - k[i - 1]) / a0);
    const Vector4 b2 = blend(q1, (k[i + 2] - k[i + 1]) / a2, q2, (k[i + 1] - k[i]) / a2);
    if (!(b0.w > 0.0 && b2.w > 0.0)) return std::nullopt;
    const double c = q1.w / std::sqrt(b0.w * b2.w);
    if (!(c > 0.0 && c < 1.0)) return std::nullopt;
    const Point3 a = euclidean(b0);
    const Point3 b = euclidean(q1);
    const Point3 e = euclidean(b2);
    const Point3 mid = core::to_point((core::to_vector(a) + core::to_vector(e)) * 0.5);
    const Point3 cm = b + (mid - b) / (1.0 - c * c);
    const double r = core::distance(a, cm);
    const Vector3 nm = core::cross(a - cm, e - cm);
    const double nm_length = core::magnitude(nm);
    if (!(r > 0.0) || !(nm_length > 0.0) || !std::isfinite(r) || !std::isfinite(nm_length)) return std::nullopt;
    const Vector3 unit = nm / nm_length;
    if (segments == 0) {
      centre = cm;
      axis = unit;
      radius = r;
      const double reach = std::max({std::fabs(cm.x), std::fabs(cm.y), std::fabs(cm.z)});
      tol = kShapeTolerance * (r + d_length + reach);
    } else if (!(core::distance(cm, centre) <= tol && near(r, radius, tol) && core::dot(unit, axis) > 1.0 - 1e-12)) {
      return std::nullopt;
    }
    if (!near(core::distance(e, cm), r, tol) || !near(core::distance(b, cm) * c, r, tol)) return std::nullopt;
    CircularSpan& span = segs[segments++];
    span = CircularSpan{a, std::acos(c), std::sqrt(b0.w / b2.w), k[i], k[i + 1]};
    // cos and sin of twice the half angle whose cosine c is.
    span.end_cos = 2.0 * c * c - 1.0;
    span.end_sin = 2.0 * c * std::sqrt(1.0 - c * c);
    turned += 2.0 * span.half_angle;
  }
  if (segments == 0) return std::nullopt;
  // The line runs along the axis, and the second row is the first moved by
  // it.
  if (!(core::magnitude(core::cross(d, axis)) <= tol)) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(core::distance(euclidean(net.at(i, 1)), euclidean(net.at(i, 0)) + d) <= tol)) return std::nullopt;
  }
  side.line = d;
  side.line_length_squared = d_length * d_length;
  side.line_knot0 = line_knots[1];
  side.line_knot1 = line_knots[2];
  side.full_circle = std::fabs(turned - 2.0 * std::numbers::pi) <= 1e-12 &&
                     core::distance(euclidean(net.at(0, 0)), euclidean(net.at(n - 1, 0))) <= tol;
  return side;
}

std::optional<SurfaceParameter> cylinder_side_parameter(const CylinderSide& side, Point3 p, double end_margin) {
  if (!core::all_finite(p)) return std::nullopt;
  const Point3& centre = side.centre;
  const Vector3& axis = side.axis;
  const double radius = side.radius;
  const Vector3& d = side.line;
  const auto& segs = side.spans;
  const std::size_t segments = side.span_count;
  const Vector3 q = p - centre;
  const double lambda = core::dot(q, d) / side.line_length_squared;
  const Vector3 radial = q - axis * core::dot(q, axis);
  if (!(core::magnitude(radial) > kNoAngleShare * radius)) return std::nullopt;

  // The angle phi from a span's start, and its parameter: in the standard
  // form through 2 alpha, s / (1 - s) = sin(phi / 2) / sin(alpha - phi / 2),
  // and t / (1 - t) = sqrt(w0 / w2) s / (1 - s) in the span's own.
  // The span the angle falls in, or the one it misses by least (a point at
  // a joint lands a rounding outside both its spans); beyond the arc's ends
  // by at most kArcStartMargin.
  std::optional<double> arc_parameter;
  double best_miss = std::numeric_limits<double>::infinity();
  // The quarter turn of the radial direction back about the axis: its
  // products with a span's start give the coordinates the span's angle
  // is read from, up to the radius, for ruling the span out.
  const Vector3 back = core::cross(radial, axis);
  for (std::size_t m = 0; m < segments; ++m) {
    const CircularSpan& g = segs[m];
    const Vector3 from = g.start - centre;
    const bool at_end = m == 0 || m + 1 == segments;
    if (far_outside_span(g, core::dot(radial, from), core::dot(back, from),
                         at_end ? std::max(kJointMargin, end_margin) : kJointMargin)) {
      continue;
    }
    const Vector3 e0 = from / radius;
    const Vector3 e1 = core::cross(axis, e0);
    const double phi = std::atan2(core::dot(radial, e1), core::dot(radial, e0));
    const double sigma = std::sin(0.5 * phi) / std::sin(g.half_angle - 0.5 * phi);
    const double tau = g.ratio * sigma;
    const double t = tau / (1.0 + tau);
    if (!std::isfinite(t)) continue;
    const double miss = t < 0.0 ? -t : (t > 1.0 ? t - 1.0 : 0.0);
    const double allowed = (t < 0.0 && m == 0) || (t > 1.0 && m + 1 == segments) ? end_margin : kJointMargin;
    if (miss <= allowed && miss < best_miss) {
      best_miss = miss;
      arc_parameter = g.knot0 + t * (g.knot1 - g.knot0);
      // A span that holds the angle is missed by no later one (only a
      // smaller miss replaces the answer): the rest are not read.
      if (miss == 0.0) break;
    }
  }
  if (!arc_parameter) return std::nullopt;
  const double line_parameter = side.line_knot0 + lambda * (side.line_knot1 - side.line_knot0);
  if (!std::isfinite(line_parameter)) return std::nullopt;
  return side.arc_along_u ? SurfaceParameter{*arc_parameter, line_parameter}
                          : SurfaceParameter{line_parameter, *arc_parameter};
}

std::optional<SurfaceParameter> circular_extrusion_start(const NurbsSurface& s, Point3 p) {
  if (!core::all_finite(p)) return std::nullopt;
  const auto side = cylinder_side(s);
  if (!side) return std::nullopt;
  return cylinder_side_parameter(*side, p, kArcStartMargin);
}

}  // namespace lv::geometry
