/*
 * Turns exact curves back into sketch entities and decides whether a curve is closed. Arcs and
 * ellipses become whole or partial entities depending on their sweep, with end points ordered
 * counter-clockwise. Chains become a conic where the caller asks for it and the shape fits, and
 * otherwise one B-spline, made by raising the pieces to a common degree and joining them.
 */
#include "core/part/sketch/curve_entity.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/spline.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {

namespace {

using lv::core::kTwoPi;
// End points of a chain this close (relative to its length + 1) meet.
constexpr double kClosedChainSlack = 1e-9;
// Weights closer than this to 1 are written as no weights at all.
constexpr double kUnitWeight = 1e-12;

// The direction does not matter, as the sign of the sweep is dropped.
bool full_turn(double sweep) { return std::fabs(std::fabs(sweep) - kTwoPi) < kFullTurnSlack; }

// One degree elevation of a rational Bezier piece, on the homogeneous points.
BezierSegment elevate(const BezierSegment& p) {
  // From m points of degree m - 1 come m + 1 points on the same curve, with the ends unchanged. A
  // line from 0 to 2 gets the middle point 1 (a = 1/2). The piece must not be empty.
  const std::size_t m = p.size();
  BezierSegment q;
  q.reserve(m + 1);
  q.push_back(p.front());
  for (std::size_t k = 1; k < m; ++k) {
    const double a = static_cast<double>(k) / static_cast<double>(m);
    q.push_back({a * p[k - 1].x + (1.0 - a) * p[k].x, a * p[k - 1].y + (1.0 - a) * p[k].y,
                 a * p[k - 1].w + (1.0 - a) * p[k].w});
  }
  q.push_back(p.back());
  return q;
}

// Gives 0 for zero and also for NaN.
double sign_of(double x) { return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0); }

}  // namespace

bool is_closed_curve(const SketchCurve& curve) {
  if (const auto* a = std::get_if<ArcCurve>(&curve)) return full_turn(a->sweep);
  if (const auto* e = std::get_if<EllipseCurve>(&curve)) return full_turn(e->sweep);
  if (const auto* c = std::get_if<BezierChain>(&curve)) {
    if (c->segments.empty()) return false;
    const double gap = dist(curve_point_at(curve, 0.0), curve_point_at(curve, 1.0));
    // The slack grows with the curve: at length 99 the ends may lie 1e-7 apart.
    return gap <= (curve_arc_length(curve) + 1.0) * kClosedChainSlack;
  }
  return false;
}

// Two cubic pieces give p = 3, 4 + 3 = 7 points and the 11 knots 0 0 0 0 1 1 1 2 2 2 2, matching
// points + degree + 1. Repeating inner knots p times keeps each piece exactly as it was.
SplineData bezier_pieces_to_spline(const std::vector<BezierSegment>& pieces) {
  SplineData out;
  std::size_t p = 1;
  for (const auto& piece : pieces)
    if (!piece.empty()) p = std::max(p, piece.size() - 1);

  std::vector<Homog> joined;
  std::size_t n = 0;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    BezierSegment raised = piece;
    while (raised.size() < p + 1) raised = elevate(raised);
    if (joined.empty()) {
      joined.push_back(raised.front());
    }
    // The piece's first point is the last one joined; scaling the piece by
    // W / w0 makes the two weights agree, so the join stays continuous.
    const double factor = n == 0 ? 1.0 : joined.back().w / raised.front().w;
    // Starts at 1 because the shared point is already there. If the last weight is 2 and the piece
    // starts with 0.5, the factor is 4; scaling x, y and w together leaves the Cartesian points
    // where they were.
    for (std::size_t k = 1; k < raised.size(); ++k)
      joined.push_back({raised[k].x * factor, raised[k].y * factor, raised[k].w * factor});
    ++n;
  }
  out.degree = static_cast<std::uint32_t>(p);
  if (n == 0) return out;

  out.knots.reserve(joined.size() + p + 1);
  out.knots.insert(out.knots.end(), p + 1, 0.0);
  for (std::size_t i = 1; i < n; ++i) out.knots.insert(out.knots.end(), p, static_cast<double>(i));
  out.knots.insert(out.knots.end(), p + 1, static_cast<double>(n));

  out.points.reserve(joined.size());
  bool rational = false;
  // One weight off 1 is enough for the whole list to be written, so weights and points keep the
  // same count.
  for (const auto& h : joined) {
    out.points.push_back(dehomog(h));
    if (std::fabs(h.w - 1.0) > kUnitWeight) rational = true;
  }
  if (rational) {
    std::vector<double> w;
    w.reserve(joined.size());
    for (const auto& h : joined) w.push_back(h.w);
    out.weights = std::move(w);
  }
  return out;
}

SketchEntity entity_from_curve(const SketchCurve& curve, std::string id, bool construction,
                               std::string_view kind_name) {
  if (std::holds_alternative<LineCurve>(curve)) {
    return LineEntity{std::move(id), curve_point_at(curve, 0.0), curve_point_at(curve, 1.0), construction, {}};
  }
  if (const auto* a = std::get_if<ArcCurve>(&curve)) {
    if (full_turn(a->sweep)) return CircleEntity{std::move(id), a->center, a->radius, construction, {}};
    Vec2 s = curve_point_at(curve, 0.0), e = curve_point_at(curve, 1.0);
    // The entity has no direction of its own, so a clockwise arc from 90 to 0 degrees is stored as
    // running from 0 to 90.
    if (!(a->sweep > 0.0)) std::swap(s, e);
    return ArcEntity{std::move(id), a->center, s, e, construction, {}};
  }
  if (const auto* el = std::get_if<EllipseCurve>(&curve)) {
    const double lm = norm(el->major), ln = norm(el->minor);
    const bool major_longer = !(ln > lm);
    // The entity takes the end point of the longer axis, not the axis vector; with equal lengths
    // the curve's major is kept.
    const Vec2 major = el->center + (major_longer ? el->major : el->minor);
    const double minor_radius = major_longer ? ln : lm;
    if (full_turn(el->sweep)) return EllipseEntity{std::move(id), el->center, major, minor_radius, construction};
    Vec2 s = curve_point_at(curve, 0.0), e = curve_point_at(curve, 1.0);
    // A positive sweep turns from major towards minor, which is counter-clockwise only when their
    // cross product is positive. With major (2, 0) and minor (0, -1) a positive sweep runs
    // clockwise, so the ends are swapped.
    if (sign_of(el->sweep) != sign_of(cross(el->major, el->minor))) std::swap(s, e);
    return EllipticalArcEntity{std::move(id), el->center, major, minor_radius, s, e, construction};
  }
  const auto& chain = std::get<BezierChain>(curve);
  if (kind_name == "conic" && chain.segments.size() == 1 && chain.segments.front().size() == 3) {
    const auto& q = chain.segments.front();
    // Brings the end weights to 1 without changing the curve; the entity stores w / (1 + w). Equal
    // weights give w = 1 and so 0.5, a parabola.
    const double w = q[1].w / std::sqrt(q[0].w * q[2].w);
    return ConicEntity{std::move(id), dehomog(q[0]), dehomog(q[2]), dehomog(q[1]), w / (1.0 + w), construction};
  }
  SplineData data = bezier_pieces_to_spline(chain.segments);
  SplineEntity s;
  s.id = std::move(id);
  s.kind = SplineKind::Control;
  s.degree = data.degree;
  s.points = std::move(data.points);
  s.weights = std::move(data.weights);
  // The point count is read from s because the points have already been moved out of data.
  if (s.weights || (!s.points.empty() && data.knots != default_spline_knots(s.points.size(), data.degree, false)))
    s.knots = std::move(data.knots);
  s.construction = construction;
  return s;
}

}  // namespace lv::part
