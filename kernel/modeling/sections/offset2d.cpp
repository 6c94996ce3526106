/*
 * Offsets a closed plane loop by moving every wall along its normal and rebuilding the corners
 * where neighbouring walls then meet. A positive distance goes inwards whichever way the loop
 * runs, because the sign of the enclosed area chooses the side. Walls, vertices and corners share
 * one index: wall k runs from vertex k to the next, and corner k replaces vertex k. A wall that
 * has shrunk to nothing or turned round ends the work with an error text, as does a result that
 * runs the other way.
 */
#include "kernel/modeling/sections/offset2d.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <fmt/core.h>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::sections {

namespace {

using core::Point2;
using core::Vector2;

using lv::core::kTwoPi;
// Collinearity of an arc's points relative to their size (squared).
constexpr double kCollinearArc = 1e-14;
// Point tolerance of a path relative to its scale.
constexpr double kPathTolerance = 1e-9;
// Zero area relative to the squared scale.
constexpr double kZeroArea = 1e-12;
// Feet of a vertex on its two offset walls closer than this fraction of
// max(scale, |distance|) are one corner.
constexpr double kSameFoot = 1e-7;
// Parallel offset lines and concentric circles.
constexpr double kParallelLines = 1e-12;
constexpr double kConcentric = 1e-12;
// The least sweep of an offset arc, and a line's least forward progress
// relative to its squared length.
constexpr double kMinSweep = 1e-9;
constexpr double kMinProgress = 1e-9;

double angle_of(Vector2 v) noexcept { return std::atan2(v.y, v.x); }

double wrap(double a) noexcept {
  a = std::fmod(a, kTwoPi);
  if (a < 0.0) a += kTwoPi;
  return a;
}

// An offset wall: a line through `point` along the unit `direction`, or a
// circle about `center` of radius `radius`.
struct Element {
  // Chooses the fields in use: point and direction for a line, the remaining four for a circle.
  bool arc = false;
  Point2 point;
  Vector2 direction;
  Point2 center;
  bool counter_clockwise = false;
  // The sweep before the offset, kept to judge the rebuilt arc against.
  double sweep = 0.0;
  double radius = 0.0;
};

// Projects onto the whole line or circle, not just the stretch between the wall's ends. A point at
// the centre has no direction and takes +x.
Point2 foot(const Element& e, Point2 v) {
  if (!e.arc) return e.point + e.direction * core::dot(v - e.point, e.direction);
  const Vector2 d = v - e.center;
  const double len = core::magnitude(d);
  const Vector2 u = len > 0.0 ? d / len : Vector2{1.0, 0.0};
  return e.center + u * e.radius;
}

// Solves t^2 + 2bt + c = 0 along the unit direction. A line from (0, 0) along x and a circle of
// radius 1 about (3, 0) give b = -3, c = 8 and t = 2 and 4. A tangent line yields its point twice,
// so the list holds either none or two, as meet expects.
std::vector<Point2> line_circle(const Element& line, const Element& circle) {
  const Vector2 f = line.point - circle.center;
  const double b = core::dot(f, line.direction);
  const double c = core::dot(f, f) - circle.radius * circle.radius;
  const double disc = b * b - c;
  if (disc < 0.0) return {};
  const double root = std::sqrt(disc);
  return {line.point + line.direction * (-b - root), line.point + line.direction * (-b + root)};
}

std::vector<Point2> circle_circle(const Element& a, const Element& b) {
  const Vector2 d = b.center - a.center;
  const double c = core::magnitude(d);
  if (c < kConcentric || c > a.radius + b.radius || c < std::abs(a.radius - b.radius)) return {};
  // Distance from a's centre to the line through both crossings: radii 5 and 5 with centres 6
  // apart give x = 3 and h = 4.
  const double x = (c * c + a.radius * a.radius - b.radius * b.radius) / (2.0 * c);
  const double h = std::sqrt(std::max(a.radius * a.radius - x * x, 0.0));
  const Vector2 u = d / c;
  const Vector2 w{-u.y, u.x};
  const Point2 base = a.center + u * x;
  return {base + w * h, base - w * h};
}

std::optional<Point2> meet(const Element& a, const Element& b, Point2 near) {
  std::vector<Point2> candidates;
  if (!a.arc && !b.arc) {
    const double cr = core::cross(a.direction, b.direction);
    if (std::abs(cr) < kParallelLines) return std::nullopt;
    const double t = core::cross(b.point - a.point, b.direction) / cr;
    return a.point + a.direction * t;
  }
  if (!a.arc) {
    candidates = line_circle(a, b);
  } else if (!b.arc) {
    candidates = line_circle(b, a);
  } else {
    candidates = circle_circle(a, b);
  }
  if (candidates.empty()) return std::nullopt;
  // Of two crossings the one by near is taken, so the corner stays close to the vertex it came
  // from.
  return core::distance(candidates[0], near) <= core::distance(candidates[1], near) ? candidates[0] : candidates[1];
}

// The exact area term of a plane cubic, (x dy - y dx) / 2 over [0, 1], by
// three-point Gauss-Legendre quadrature (exact for its degree-5 integrand).
double cubic_area(Point2 p0, Point2 p1, Point2 p2, Point2 p3) {
  const double nodes[3] = {0.5 - std::sqrt(0.15), 0.5, 0.5 + std::sqrt(0.15)};
  const double weights[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double t = nodes[i];
    const double s = 1.0 - t;
    const double x = s * s * s * p0.x + 3 * s * s * t * p1.x + 3 * s * t * t * p2.x + t * t * t * p3.x;
    const double y = s * s * s * p0.y + 3 * s * s * t * p1.y + 3 * s * t * t * p2.y + t * t * t * p3.y;
    const double dx = 3 * s * s * (p1.x - p0.x) + 6 * s * t * (p2.x - p1.x) + 3 * t * t * (p3.x - p2.x);
    const double dy = 3 * s * s * (p1.y - p0.y) + 6 * s * t * (p2.y - p1.y) + 3 * t * t * (p3.y - p2.y);
    sum += weights[i] * (x * dy - y * dx) / 2.0;
  }
  return sum;
}

// Signed area of the triangle from the origin to a and e; summed round a closed loop the parts
// outside cancel, and a counter-clockwise loop comes out positive.
double chord_term(Point2 a, Point2 e) { return (a.x * e.y - a.y * e.x) / 2.0; }

std::string point_text(Point2 p) {
  const double xy[] = {p.x, p.y};
  return core::format_debug_list(xy);
}

}  // namespace

std::optional<ArcCircle> arc_circle(Point2 a, Point2 b, Point2 c) {
  const double d = 2.0 * (c.x * (a.y - b.y) + b.x * (c.y - a.y) + a.x * (b.y - c.y));
  const double m = core::magnitude(core::to_vector(a)) + core::magnitude(core::to_vector(b)) +
                   core::magnitude(core::to_vector(c)) + 1.0;
  // d is four times the signed area of the triangle, so the limit grows with the square of the
  // coordinates too. NaN fails the test and gives nothing.
  if (!(m * m * kCollinearArc <= std::abs(d))) return std::nullopt;
  const double a2 = core::dot(core::to_vector(a), core::to_vector(a));
  const double b2 = core::dot(core::to_vector(b), core::to_vector(b));
  const double c2 = core::dot(core::to_vector(c), core::to_vector(c));
  const Point2 center{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                      (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
  ArcCircle out;
  out.center = center;
  out.radius = core::distance(a, center);
  const double angle_a = angle_of(a - center);
  // Turns counted counter-clockwise from a. With b at 300 and c at 240 degrees from a, c comes
  // first, so the arc runs clockwise and sweeps 120.
  const double to_b = wrap(angle_of(b - center) - angle_a);
  const double to_c = wrap(angle_of(c - center) - angle_a);
  out.counter_clockwise = to_c > to_b;
  out.sweep = out.counter_clockwise ? to_c : wrap(angle_a - angle_of(c - center));
  return out;
}

double loop_signed_area(const ProfilePath& loop) {
  if (const auto* circle = std::get_if<profile::Circle>(&loop)) return std::numbers::pi * circle->radius * circle->radius;
  const auto& path = std::get<profile::Segments>(loop);
  double area = 0.0;
  Point2 a = path.start;
  for (const ProfileSegment& s : path.segments) {
    if (const auto* l = std::get_if<profile::Line>(&s)) {
      area += chord_term(a, l->to);
      a = l->to;
    } else if (const auto* arc = std::get_if<profile::Arc>(&s)) {
      area += chord_term(a, arc->to);
      if (const auto c = arc_circle(a, arc->through, arc->to)) {
        // The area between chord and arc, also right beyond a half circle, where the sine turns
        // negative. A half circle of radius 1 gives pi/2. An arc without a circle counts as its
        // chord.
        const double segment = c->radius * c->radius * (c->sweep - std::sin(c->sweep)) / 2.0;
        area += c->counter_clockwise ? segment : -segment;
      }
      a = arc->to;
    } else {
      const auto& cubic = std::get<profile::Cubic>(s);
      area += cubic_area(a, cubic.control1, cubic.control2, cubic.to);
      a = cubic.to;
    }
  }
  if (a != path.start) area += chord_term(a, path.start);
  return area;
}

std::expected<ProfilePath, std::string> offset_wire_2d(const ProfilePath& loop, double distance) {
  if (!std::isfinite(distance)) return std::unexpected(std::string("offset distance is not finite"));
  if (const auto* circle = std::get_if<profile::Circle>(&loop)) {
    const double r = circle->radius;
    if (!(r - distance > std::max(r, 1.0) * kPathTolerance)) {
      return std::unexpected(fmt::format("a circle of radius {} vanishes (offset {})", core::format_fixed(r, 4),
                                         core::format_fixed(distance, 4)));
    }
    return profile::Circle{circle->center, r - distance};
  }
  const auto& path = std::get<profile::Segments>(loop);
  // Comes before the spline check, so a zero offset returns such profiles unchanged.
  if (distance == 0.0) return loop;
  for (const ProfileSegment& s : path.segments) {
    if (std::holds_alternative<profile::Cubic>(s)) {
      return std::unexpected(std::string("profiles with spline segments cannot be offset"));
    }
  }
  if (path.segments.empty()) return std::unexpected(std::string("profile path has no segments"));

  const auto end_of = [](const ProfileSegment& s) {
    return std::visit([](const auto& g) { return g.to; }, s);
  };
  double scale = std::max(1.0, core::magnitude(core::to_vector(path.start)));
  for (const ProfileSegment& s : path.segments) scale = std::max(scale, core::magnitude(core::to_vector(end_of(s))));
  const double tol = kPathTolerance * scale;

  std::vector<ProfileSegment> segs = path.segments;
  // An open path gets its closing line here, so that every vertex lies between two walls.
  if (!(core::distance(end_of(segs.back()), path.start) <= tol)) segs.push_back(profile::Line{path.start});
  const std::size_t n = segs.size();
  std::vector<Point2> vertices{path.start};
  for (std::size_t k = 0; k + 1 < n; ++k) vertices.push_back(end_of(segs[k]));

  const double area = loop_signed_area(loop);
  if (!(std::abs(area) >= kZeroArea * scale * scale)) return std::unexpected(std::string("profile encloses no area"));
  // s moves a wall to its left. The inside is on the left of a counter-clockwise loop and on the
  // right of a clockwise one, hence the sign.
  const double s = area > 0.0 ? distance : -distance;

  std::vector<Element> elements(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Point2 p = vertices[k];
    const Point2 q = vertices[(k + 1) % n];
    Element& e = elements[k];
    if (const auto* arc = std::get_if<profile::Arc>(&segs[k])) {
      const auto c = arc_circle(p, arc->through, q);
      if (!c) return std::unexpected(fmt::format("arc segment {} is degenerate", k));
      e.arc = true;
      e.center = c->center;
      e.counter_clockwise = c->counter_clockwise;
      e.sweep = c->sweep;
      // The centre of a counter-clockwise arc is on its left, so moving left by s shortens its
      // radius and lengthens that of a clockwise one: with radius 5 and s = 1, 4 against 6.
      e.radius = c->counter_clockwise ? c->radius - s : c->radius + s;
      if (!(e.radius > tol)) {
        return std::unexpected(fmt::format("arc segment {} (radius {}) vanishes; the draft or offset is too large", k,
                                           core::format_fixed(e.radius, 4)));
      }
    } else {
      const double len = core::distance(p, q);
      if (!(len > tol)) return std::unexpected(fmt::format("segment {} has zero length", k));
      const Vector2 u = (q - p) / len;
      e.direction = u;
      e.point = p + Vector2{-u.y, u.x} * s;
    }
  }

  std::vector<Point2> corners(n);
  const double same_foot = std::max(scale, std::abs(distance)) * kSameFoot;
  for (std::size_t k = 0; k < n; ++k) {
    const Element& before = elements[(k + n - 1) % n];
    const Element& after = elements[k];
    const Point2 f1 = foot(before, vertices[k]);
    const Point2 f2 = foot(after, vertices[k]);
    const Point2 mid = f1 + (f2 - f1) * 0.5;
    // Walls that join smoothly share their foot. Intersecting them would be ill-conditioned, and
    // two collinear lines have no single crossing at all, so the foot itself is the corner.
    if (core::distance(f1, f2) <= same_foot) {
      corners[k] = mid;
      continue;
    }
    // For the corner (0, 0) of a counter-clockwise unit square and distance 0.1, the feet are
    // (0.1, 0) and (0, 0.1) and the walls meet at (0.1, 0.1).
    const auto m = meet(before, after, mid);
    if (!m) {
      return std::unexpected(fmt::format("the walls next to vertex {} {} no longer meet; the draft or offset is too large",
                                         k, point_text(vertices[k])));
    }
    corners[k] = *m;
  }

  profile::Segments result;
  result.start = corners[0];
  for (std::size_t k = 0; k < n; ++k) {
    const Point2 a = corners[k];
    const Point2 b = corners[(k + 1) % n];
    const Element& e = elements[k];
    if (e.arc) {
      const double angle_a = angle_of(a - e.center);
      const double angle_b = angle_of(b - e.center);
      const double sweep = e.counter_clockwise ? wrap(angle_b - angle_a) : wrap(angle_a - angle_b);
      // An arc whose corners have passed each other wraps round to almost a full turn: 30 degrees
      // shrunk by 35 reads as 355, which is more than half a turn from the original.
      if (!(sweep >= kMinSweep) || !(std::abs(sweep - e.sweep) <= std::numbers::pi)) {
        return std::unexpected(fmt::format("arc segment {} vanishes; the draft or offset is too large", k));
      }
      const double mid_angle = e.counter_clockwise ? angle_a + sweep / 2.0 : angle_a - sweep / 2.0;
      const Point2 through = e.center + Vector2{std::cos(mid_angle), std::sin(mid_angle)} * e.radius;
      result.segments.push_back(profile::Arc{through, b});
    } else {
      const Vector2 along = vertices[(k + 1) % n] - vertices[k];
      // A line has vanished once its corners no longer advance in the old direction: the side of
      // length 1 in a 1 by 4 rectangle, offset by 0.6, would come out as -0.2.
      if (!(core::dot(b - a, along) > core::magnitude2(along) * kMinProgress)) {
        return std::unexpected(fmt::format("segment {} vanishes; the draft or offset is too large", k));
      }
      result.segments.push_back(profile::Line{b});
    }
  }
  ProfilePath out = result;
  // Equal signs make the product positive, so an area of zero is refused along with a reversed
  // one.
  if (!(loop_signed_area(out) * area > 0.0)) {
    return std::unexpected(std::string("the profile collapses; the draft or offset is too large"));
  }
  return out;
}

}  // namespace lv::sections
