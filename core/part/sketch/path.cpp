/*
 * Turns sketch curves into path steps, measures distances to such steps and samples loops into
 * polygons. curve_to_path keeps lines and polynomial quadratics and cubics exact and sends the
 * rest down the arc route, where circular arcs become three-point arcs and ellipses and curved
 * Beziers go through biarc_fit. That function halves its parameter range until the two arcs from
 * arc_from_tangent pass a check made with segment_distance. A step stores no start point, so steps
 * only make sense in order, each starting where the one before it ended.
 */
#include "core/part/sketch/path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::part {

namespace {

using lv::core::kTwoPi;
constexpr double kPathToleranceFloor = 1e-9;
// Serves as a length and, in curve_to_path, as the allowed departure of a weight from 1.
constexpr double kCoincident = 1e-12;
constexpr int kMaxBiarcDepth = 24;
constexpr double kCollinear = 1e-14;
constexpr int kArcPolygonPoints = 24;
constexpr int kCirclePolygonPoints = 64;
constexpr int kCubicDistanceSamples = 64;

double reduce_angle(double a) {
  double r = std::fmod(a, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  // Adding a full turn to a tiny negative remainder can round to exactly kTwoPi, which would break
  // the range [0, 2*pi).
  if (r >= kTwoPi) r = 0.0;
  return r;
}

double direction_angle(Vec2 d) { return std::atan2(d.y, d.x); }

Vec2 cubic_point(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double u) {
  const double v = 1.0 - u;
  return v * v * v * p0 + 3.0 * v * v * u * p1 + 3.0 * v * u * u * p2 + u * u * u * p3;
}

// Twice the signed area of the triangle (s, through, to), the determinant
// that decides whether three points carry a circle.
double circle_det(Vec2 s, Vec2 th, Vec2 to) {
  // The factor 2 makes this the denominator circle_center needs: (0, 0), (1, 0), (0, 1) give 2,
  // four times the area of 0.5.
  return 2.0 * (to.x * (s.y - th.y) + th.x * (to.y - s.y) + s.x * (th.y - to.y));
}

// Divides by d, so callers first compare circle_det of the same three points, in the same order,
// with kCollinear.
Vec2 circle_center(Vec2 a, Vec2 b, Vec2 c, double d) {
  const double a2 = dot(a, a), b2 = dot(b, b), c2 = dot(c, c);
  // d here is 2 * (a.x (b.y - c.y) + b.x (c.y - a.y) + c.x (a.y - b.y)).
  return {(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
          (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
}

// Equal parameter pieces of at most `step` radians each, at least one. The
// count is capped so that an absurd sweep handed in directly cannot ask for
// unbounded work (sketch curves never sweep beyond a full turn).
std::size_t piece_count(double sweep, double step) {
  constexpr std::size_t kMaxPieces = 4096;
  const auto n = core::saturating_cast<std::size_t>(std::ceil(std::fabs(sweep) / step));
  return std::clamp<std::size_t>(n, 1, kMaxPieces);
}

std::vector<Homog> segment_of_chain(const BezierSegment& seg) { return seg; }

void arc_steps(const SketchCurve& curve, double sweep, std::vector<PathSegment>& out) {
  // Half turns at most: a full circle in one step would start and end at the same point, which
  // fixes no circle. A sweep of 2*pi gives two steps, with through points at 1/4 and 3/4.
  const std::size_t n = piece_count(sweep, std::numbers::pi);
  for (std::size_t i = 0; i < n; ++i) {
    const double ta = static_cast<double>(i) / static_cast<double>(n);
    const double tb = static_cast<double>(i + 1) / static_cast<double>(n);
    out.push_back(ArcThrough{curve_point_at(curve, (ta + tb) / 2.0), curve_point_at(curve, tb)});
  }
}

void ellipse_steps(const SketchCurve& curve, double sweep, double tol, std::vector<PathSegment>& out) {
  // A full turn must be divided before fitting, because biarc_fit appends nothing for a span whose
  // ends coincide; here it becomes eight spans.
  const std::size_t n = piece_count(sweep, std::numbers::pi / 4.0);
  for (std::size_t i = 0; i < n; ++i)
    biarc_fit(curve, static_cast<double>(i) / static_cast<double>(n), static_cast<double>(i + 1) / static_cast<double>(n),
              tol, out, 0);
}

void bezier_arc_steps(const BezierSegment& seg, double tol, std::vector<PathSegment>& out) {
  if (seg.size() < 2) return;
  const Vec2 first = dehomog(seg.front()), last = dehomog(seg.back());
  if (seg.size() == 2 || bezier_is_straight(seg)) {
    if (dist(first, last) > kCoincident) out.push_back(LineTo{last});
    return;
  }
  const SketchCurve single = BezierChain{{segment_of_chain(seg)}};
  biarc_fit(single, 0.0, 1.0, tol, out, 0);
}

}  // namespace

// Tests that every control point lies on the chord and between its ends. With ends (0, 0) and (10,
// 0), a control point at (12, 0) fails, since the curve could overshoot the end. Coinciding ends
// and NaN coordinates also give false.
bool bezier_is_straight(const BezierSegment& seg) {
  if (seg.empty()) return false;
  const Vec2 a = dehomog(seg.front()), b = dehomog(seg.back());
  const double len = dist(a, b);
  if (!(len >= kCoincident)) return false;
  const Vec2 u = (b - a) / len;
  const double off_tol = std::max(len, 1.0) * 1e-12;
  for (const auto& h : seg) {
    const Vec2 p = dehomog(h) - a;
    if (!(std::fabs(cross(u, p)) <= off_tol)) return false;
    const double along = dot(u, p);
    if (!(along >= -1e-12 && along <= len + 1e-12)) return false;
  }
  return true;
}

std::vector<PathSegment> curve_to_arc_path(const SketchCurve& curve, double tolerance) {
  // The floor keeps a zero or negative tolerance from driving biarc_fit to its depth limit
  // everywhere.
  const double tol = std::max(tolerance, kPathToleranceFloor);
  std::vector<PathSegment> out;
  if (const auto* c = std::get_if<LineCurve>(&curve)) {
    out.push_back(LineTo{c->end});
  } else if (const auto* c = std::get_if<ArcCurve>(&curve)) {
    arc_steps(curve, c->sweep, out);
  } else if (const auto* c = std::get_if<EllipseCurve>(&curve)) {
    ellipse_steps(curve, c->sweep, tol, out);
  } else {
    for (const auto& seg : std::get<BezierChain>(curve).segments) bezier_arc_steps(seg, tol, out);
  }
  return out;
}

std::vector<PathSegment> curve_to_path(const SketchCurve& curve, double tolerance) {
  const auto* chain = std::get_if<BezierChain>(&curve);
  if (chain == nullptr) return curve_to_arc_path(curve, tolerance);
  const double tol = std::max(tolerance, kPathToleranceFloor);
  std::vector<PathSegment> out;
  for (const auto& seg : chain->segments) {
    if (seg.size() < 2) continue;
    const Vec2 first = dehomog(seg.front()), last = dehomog(seg.back());
    if (seg.size() == 2 || bezier_is_straight(seg)) {
      if (dist(first, last) > kCoincident) out.push_back(LineTo{last});
      continue;
    }
    // CubicTo carries no weights, so only segments whose weights are all 1 can be handed over
    // exactly.
    const bool polynomial =
        std::all_of(seg.begin(), seg.end(), [](const Homog& h) { return std::fabs(h.w - 1.0) <= kCoincident; });
    if (polynomial && seg.size() == 3) {
      const Vec2 p0 = dehomog(seg[0]), p1 = dehomog(seg[1]), p2 = dehomog(seg[2]);
      // Degree elevation, the same curve written as a cubic: (0, 0), (3, 3), (6, 0) gets inner
      // points (2, 2) and (4, 2).
      out.push_back(CubicTo{p0 + (2.0 / 3.0) * (p1 - p0), p2 + (2.0 / 3.0) * (p1 - p2), p2});
    } else if (polynomial && seg.size() == 4) {
      out.push_back(CubicTo{dehomog(seg[1]), dehomog(seg[2]), dehomog(seg[3])});
    } else {
      bezier_arc_steps(seg, tol, out);
    }
  }
  return out;
}

// The centre lies on the normal at s, at the signed distance rho. From (0, 0) along (1, 0) to (1,
// 1), k and rho are 1, the centre is (0, 1), and the through point sits halfway along the quarter
// turn, near (0.707, 0.293).
PathSegment arc_from_tangent(Vec2 s, Vec2 tangent, Vec2 e) {
  const Vec2 h = e - s;
  const double k = cross(tangent, h);
  const double hl = norm(h);
  // A chord almost parallel to the tangent would need a huge radius, so a line replaces the arc;
  // this also catches e equal to s.
  if (std::fabs(k) <= std::max(hl, 1e-300) * 1e-9 || std::fabs(k) < kCollinear) return LineTo{e};
  const double rho = dot(h, h) / (2.0 * k);
  const Vec2 m = s + rho * Vec2{-tangent.y, tangent.x};
  const double a0 = direction_angle(s - m), a1 = direction_angle(e - m);
  // A positive rho puts the centre on the left and the arc runs counter-clockwise; a negative one
  // runs clockwise.
  const double sweep = rho > 0.0 ? reduce_angle(a1 - a0) : -reduce_angle(a0 - a1);
  const double mid = a0 + sweep / 2.0;
  const double r = std::fabs(rho);
  return ArcThrough{{m.x + r * std::cos(mid), m.y + r * std::sin(mid)}, e};
}

void biarc_fit(const SketchCurve& curve, double t0, double t1, double tol, std::vector<PathSegment>& out, int depth) {
  const Vec2 p0 = curve_point_at(curve, t0), p1 = curve_point_at(curve, t1);
  const Vec2 v = p1 - p0;
  const double vl = norm(v);
  if (vl <= (curve_extent(curve) + 1.0) * 1e-12) return;
  // The first half is fitted before the second, so steps are appended in curve order.
  const auto divide = [&] {
    const double tm = (t0 + t1) / 2.0;
    biarc_fit(curve, t0, tm, tol, out, depth + 1);
    biarc_fit(curve, tm, t1, tol, out, depth + 1);
  };
  const Vec2 T0 = curve_unit_tangent(curve, t0), T1 = curve_unit_tangent(curve, t1);
  const double tt = dot(T0, T1);
  // Tangents more than a quarter turn apart are split before any fit is tried.
  if (depth < kMaxBiarcDepth && tt < 0.0) return divide();
  // alpha is the positive root of g*alpha^2 + 2*e*alpha - |v|^2 = 0, which sets the points p0 +
  // alpha*T0 and p1 - alpha*T1 exactly 2*alpha apart. Near-equal tangents make g vanish, and the
  // linear equation is solved instead.
  const double g = 2.0 * (1.0 - tt);
  double alpha = 0.0;
  bool has_biarc = true;
  if (g < 1e-12) {
    const double q = dot(v, T0);
    if (q <= 0.0) has_biarc = false;
    else alpha = dot(v, v) / (4.0 * q);
  } else {
    const double e = dot(v, T0 + T1);
    alpha = (std::sqrt(dot(v, v) * g + e * e) - e) / g;
  }
  if (!(std::isfinite(alpha) && alpha > 0.0)) has_biarc = false;
  if (!has_biarc) {
    // At the depth limit a line still carries the path to p1, so the next step starts in the right
    // place.
    if (depth >= kMaxBiarcDepth) {
      out.push_back(LineTo{p1});
      return;
    }
    return divide();
  }
  const Vec2 joint = ((p0 + alpha * T0) + (p1 - alpha * T1)) / 2.0;
  const PathSegment first = arc_from_tangent(p0, T0, joint);
  // Built backwards from p1 with the tangent reversed, then turned round: the through point stays
  // and the end becomes p1 itself, leaving no rounding gap.
  PathSegment second = arc_from_tangent(p1, -T1, joint);
  if (const auto* arc = std::get_if<ArcThrough>(&second)) second = ArcThrough{arc->through, p1};
  else second = LineTo{p1};
  double err = 0.0;
  // Seven inner points at eighths of the span are checked, each against the nearer arc. At the
  // depth limit the pair is kept whatever the error.
  for (int k = 1; k <= 7; ++k) {
    const Vec2 q = curve_point_at(curve, t0 + k * (t1 - t0) / 8.0);
    const double d = std::min(segment_distance(first, p0, q), segment_distance(second, joint, q));
    err = std::max(err, d);
  }
  if (depth < kMaxBiarcDepth && !(err <= tol)) return divide();
  if (dist(joint, p0) > kCoincident) out.push_back(first);
  if (dist(p1, joint) > kCoincident) out.push_back(second);
}

double segment_distance(const PathSegment& step, Vec2 s, Vec2 p) {
  if (const auto* l = std::get_if<LineTo>(&step)) return point_segment_distance(p, s, l->to);
  if (const auto* a = std::get_if<ArcThrough>(&step)) {
    const double d = circle_det(s, a->through, a->to);
    if (std::fabs(d) < kCollinear) return point_segment_distance(p, s, a->to);
    const Vec2 m = circle_center(s, a->through, a->to, d);
    const double as = direction_angle(s - m);
    // Angles are taken counter-clockwise from s, so meeting through before to means a
    // counter-clockwise arc. Through at 270 degrees and to at 180 is clockwise and covers 180 to
    // 360.
    const double rt = reduce_angle(direction_angle(a->through - m) - as);
    const double re = reduce_angle(direction_angle(a->to - m) - as);
    const double rp = reduce_angle(direction_angle(p - m) - as);
    const bool ccw = rt < re;
    // Clockwise arcs cover the angles from `to` round to `s` measured ccw from s.
    const bool inside = ccw ? rp <= re : (rp == 0.0 || rp >= re);
    if (!inside) return std::min(dist(p, s), dist(p, a->to));
    return std::fabs(dist(p, m) - dist(s, m));
  }
  const auto& c = std::get<CubicTo>(step);
  // The samples stop at 63/64, so the end point is measured here; the result is a sampled
  // distance, not an exact one.
  double best = dist(p, c.to);
  for (int i = 0; i < kCubicDistanceSamples; ++i)
    best = std::min(best, dist(p, cubic_point(s, c.c1, c.c2, c.to, static_cast<double>(i) / kCubicDistanceSamples)));
  return best;
}

std::vector<Vec2> path_polygon(const ProfileLoop& loop) {
  std::vector<Vec2> pts;
  if (const auto* c = std::get_if<CircleLoop>(&loop)) {
    pts.reserve(kCirclePolygonPoints);
    for (int k = 0; k < kCirclePolygonPoints; ++k) {
      const double a = kTwoPi * k / kCirclePolygonPoints;
      pts.push_back({c->center.x + c->radius * std::cos(a), c->center.y + c->radius * std::sin(a)});
    }
    return pts;
  }
  const auto& path = std::get<PathLoop>(loop);
  pts.push_back(path.start);
  Vec2 cur = path.start;
  for (const auto& step : path.segments) {
    if (const auto* l = std::get_if<LineTo>(&step)) {
      pts.push_back(l->to);
    } else if (const auto* a = std::get_if<ArcThrough>(&step)) {
      const double d = circle_det(cur, a->through, a->to);
      if (std::fabs(d) < kCollinear) {
        pts.push_back(a->to);
      } else {
        const Vec2 m = circle_center(cur, a->through, a->to, d);
        const double r = dist(cur, m);
        const double a0 = direction_angle(cur - m), am = direction_angle(a->through - m), ae = direction_angle(a->to - m);
        const double ccw = reduce_angle(ae - a0);
        // The counter-clockwise sweep holds only if it passes through first. Start 0, through 270,
        // end 180 degrees: 180 is not above 270, so the sweep is -180.
        const double sweep = ccw > reduce_angle(am - a0) ? ccw : -reduce_angle(a0 - ae);
        for (int k = 1; k <= kArcPolygonPoints; ++k) {
          const double ang = a0 + k * sweep / kArcPolygonPoints;
          pts.push_back({m.x + r * std::cos(ang), m.y + r * std::sin(ang)});
        }
      }
    } else {
      const auto& c = std::get<CubicTo>(step);
      for (int k = 1; k <= kArcPolygonPoints; ++k)
        pts.push_back(cubic_point(cur, c.c1, c.c2, c.to, static_cast<double>(k) / kArcPolygonPoints));
    }
    cur = segment_end(step);
  }
  // The closing point goes, since polygon sides wrap from the last point to the first and a repeat
  // would add a side of no length.
  if (pts.size() > 1 && dist(pts.back(), pts.front()) <= kCoincident) pts.pop_back();
  return pts;
}

}  // namespace lv::part
