/*
 * Answers questions about whole curves and cuts parts out of them. Flattening into samples, each a
 * parameter with its point, is the base: length, bounds and nearest parameter work on the samples,
 * with tolerances scaled by the curve's extent, and the nearest parameter is then refined on the
 * exact curve. Cutting does not sample: it narrows angles or splits Bezier segments by de
 * Casteljau.
 */
#include "core/part/sketch/curve_query.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/golden_search.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::part {

namespace {

// Serves as the smallest flattening tolerance and also as the smallest extent, so a curve shrunk
// to a point still gets a positive tolerance.
constexpr double kToleranceFloor = 1e-9;
// In radians. A full turn at this step would need 6284 pieces, so the cap below takes effect
// first.
constexpr double kMinArcStep = 0.001;
constexpr std::size_t kMaxConicPieces = 4096;
// Bounds the work to 2^18 pieces for each segment, even when the tolerance cannot be met.
constexpr int kMaxBezierDepth = 18;
// The nearest place between the samples beside the nearest chord: at most
// 80 golden-section steps, down to a bracket 1e-15 wide; its middle, unless
// an end of the samples' span is strictly nearer. The ratio is rounded one
// unit in the last place above the correctly rounded one, deliberately: the
// nearest parameters (and so the places sketch trims, splits and corners
// cut at) were always found with it, and near a minimum they move by up to
// 1e-7 with the ratio's last bit.
constexpr core::GoldenSearchRule kClosestSearch{.max_steps = 80,
                                                .absolute_width = 1e-15,
                                                .equal_keeps_lower = false,
                                                .answer = core::GoldenAnswer::Midpoint,
                                                .ends = core::GoldenEnds::Interval,
                                                .inverse_ratio = 0.618033988749895};
// In the local parameter of a segment: end pieces of a cut no wider than this are dropped.
constexpr double kKeepPiece = 1e-14;

// The count is rounded up so that no piece exceeds the step, unless the cap is reached. The
// saturating cast keeps an oversized quotient from being an undefined conversion.
std::size_t piece_count(double sweep, double step, std::size_t lo) {
  const double raw = std::ceil(std::fabs(sweep) / step);
  const auto n = core::saturating_cast<std::size_t>(raw);
  return std::clamp(n, lo, kMaxConicPieces);
}

// Needs n >= 1, which the callers' lower limits of 2 and 4 ensure. Dividing i by n gives exactly 0
// and 1 at the ends.
void sample_uniform(const SketchCurve& curve, std::size_t n, std::vector<CurveSample>& out) {
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    out.push_back({t, curve_point_at(curve, t)});
  }
}

// Flattens segment k of a chain of n by halving. It appends only the end of each piece, so the
// caller must have put the starting point in out; seg and out are references and must outlive the
// object.
struct BezierFlattener {
  const BezierSegment& seg;
  double tol;
  double k;
  double n;
  std::vector<CurveSample>& out;

  // The left half goes first, which keeps the samples in rising order of t. At least two halvings
  // are made, so even a straight segment yields four pieces.
  void divide(double ua, double ub, Vec2 pa, Vec2 pb, int depth) {
    const double um = (ua + ub) / 2.0;
    const Vec2 pm = bezier_segment_point(seg, um);
    const Vec2 q1 = bezier_segment_point(seg, ua + (ub - ua) / 4.0);
    const Vec2 q3 = bezier_segment_point(seg, ua + 3.0 * (ub - ua) / 4.0);
    // The quarter points matter for S-shaped pieces, whose middle can lie on the chord while both
    // sides bulge away from it.
    const double err = std::max({point_segment_distance(pm, pa, pb), point_segment_distance(q1, pa, pb),
                                 point_segment_distance(q3, pa, pb)});
    // An error that is not a number (control points or tolerance that are
    // not) does not shrink by dividing: stop as for a small one.
    if (depth >= kMaxBezierDepth || (depth >= 2 && !(err > tol))) {
      // Back to the chain's parameter: u = 0.5 in segment 1 of 4 is t = 0.375.
      out.push_back({(ub + k) / n, pb});
      return;
    }
    divide(ua, um, pa, pm, depth + 1);
    divide(um, ub, pm, pb, depth + 1);
  }
};

}  // namespace

std::vector<CurveSample> curve_flatten(const SketchCurve& curve, double tolerance) {
  const double tol = std::max(tolerance, kToleranceFloor);
  std::vector<CurveSample> out;
  if (const auto* c = std::get_if<LineCurve>(&curve)) {
    out.push_back({0.0, c->start});
    out.push_back({1.0, c->end});
  } else if (const auto* c = std::get_if<ArcCurve>(&curve)) {
    // A chord over angle s strays from the arc by r * (1 - cos(s / 2)); this solves for s. Radius
    // 10 and tolerance 0.01 give about 0.0894, so a quarter turn takes 18 pieces. The inner min
    // keeps acos in its domain when the tolerance exceeds the radius.
    const double step = std::max(2.0 * std::acos(1.0 - std::min(tol / c->radius, 1.0)), kMinArcStep);
    sample_uniform(curve, piece_count(c->sweep, std::isnan(step) ? kMinArcStep : step, 2), out);
  } else if (const auto* c = std::get_if<EllipseCurve>(&curve)) {
    const double lm = norm(c->major), ln = norm(c->minor);
    const double a = std::max(lm, ln);
    const double b = std::max(std::min(lm, ln), 1e-12);
    // The smallest radius of curvature, found at the ends of the longer axis: semi-axes 10 and 5
    // give 2.5. Using it for the whole ellipse errs towards too many pieces.
    const double rho = b * b / a;
    const double step = std::max(2.0 * std::acos(1.0 - tol / std::max(rho, tol)), kMinArcStep);
    sample_uniform(curve, piece_count(c->sweep, std::isnan(step) ? kMinArcStep : step, 4), out);
  } else {
    const auto& chain = std::get<BezierChain>(curve);
    if (chain.segments.empty()) return out;
    // The start is added once, and each segment adds only end points, so joints do not appear
    // twice.
    out.push_back({0.0, curve_point_at(curve, 0.0)});
    const double n = static_cast<double>(chain.segments.size());
    for (std::size_t k = 0; k < chain.segments.size(); ++k) {
      const auto& seg = chain.segments[k];
      BezierFlattener f{seg, tol, static_cast<double>(k), n, out};
      f.divide(0.0, 1.0, bezier_segment_point(seg, 0.0), bezier_segment_point(seg, 1.0), 0);
    }
  }
  return out;
}

namespace {

double polyline_length(const std::vector<CurveSample>& s) {
  double len = 0.0;
  for (std::size_t i = 1; i < s.size(); ++i) len += dist(s[i - 1].p, s[i].p);
  return len;
}

double scaled_tolerance(const SketchCurve& curve, double factor) {
  return std::max(curve_extent(curve), kToleranceFloor) * factor;
}

}  // namespace

// Exact for lines and arcs; otherwise a sum of chords, which comes out slightly short of the true
// length.
double curve_arc_length(const SketchCurve& curve) {
  if (const auto* c = std::get_if<LineCurve>(&curve)) return dist(c->start, c->end);
  if (const auto* c = std::get_if<ArcCurve>(&curve)) return std::fabs(c->sweep) * c->radius;
  return polyline_length(curve_flatten(curve, scaled_tolerance(curve, 1e-5)));
}

// Except for lines the box is that of points on the curve, so it can fall short of the true
// extremes by about the tolerance, a thousandth of the extent. A chain without segments leaves an
// inverted, infinite box.
Bounds2 curve_bounds(const SketchCurve& curve) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Bounds2 b{inf, inf, -inf, -inf};
  const auto add = [&](Vec2 p) {
    b.min_x = core::fmin_skip_nan(b.min_x, p.x);
    b.min_y = core::fmin_skip_nan(b.min_y, p.y);
    b.max_x = core::fmax_skip_nan(b.max_x, p.x);
    b.max_y = core::fmax_skip_nan(b.max_y, p.y);
  };
  if (const auto* c = std::get_if<LineCurve>(&curve)) {
    add(c->start);
    add(c->end);
    return b;
  }
  for (const auto& s : curve_flatten(curve, scaled_tolerance(curve, 1e-3))) add(s.p);
  return b;
}

ClosestParam curve_closest_param(const SketchCurve& curve, Vec2 p) {
  const auto samples = curve_flatten(curve, scaled_tolerance(curve, 1e-4));
  const std::size_t m = samples.size();
  // Only a chain without segments has no samples; its point is taken as the origin.
  if (m == 0) return {0.0, dist(curve_point_at(curve, 0.0), p)};
  std::size_t l = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < m; ++i) {
    const double d = point_segment_distance(p, samples[i].p, samples[i + 1].p);
    // The strict comparison keeps the earliest of equally near chords.
    if (d < best) {
      best = d;
      l = i;
    }
  }
  // The search spans the nearest chord and its neighbours, since the nearest place on the curve
  // may lie just past the chord's ends. At the first chord it covers samples 0 to 2; it does not
  // wrap round on a closed curve.
  const double lo = samples[l > 0 ? l - 1 : 0].t;
  const double hi = samples[std::min(m - 1, l + 2)].t;
  const auto distance_at = [&](double t) { return dist(curve_point_at(curve, t), p); };
  const core::GoldenMinimum nearest = core::golden_section_minimum(distance_at, lo, hi, kClosestSearch);
  return {nearest.place, nearest.value};
}

// For a quadratic P0, P1, P2 the left half is P0, P01, P012 and the right half P012, P12, P2. The
// levels are walked backwards for the right half so that its points run in curve order; both
// halves keep the degree.
BezierHalves bezier_split(const BezierSegment& segment, double u) {
  BezierHalves h;
  const auto levels = de_casteljau_levels(segment, u);
  for (const auto& level : levels) h.left.push_back(level.front());
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) h.right.push_back(it->back());
  return h;
}

BezierSegment bezier_subsegment(const BezierSegment& segment, double u0, double u1) {
  // An empty, reversed or NaN range gives a segment standing still at u0, with the same number of
  // points.
  if (!(u1 > u0)) return BezierSegment(segment.size(), homog(bezier_segment_point(segment, u0)));
  BezierSegment right = bezier_split(segment, u0).right;
  // The end has to be restated in the parameter of the remaining right part: from 0.25 to 0.5
  // becomes a split at 0.25 / 0.75 = 1/3.
  if (u1 < 1.0) return bezier_split(right, (u1 - u0) / (1.0 - u0)).left;
  return right;
}

// For curves other than lines, b < a means running through the closing point: a = 0.75 and b =
// 0.25 keep half of an arc's sweep. A line has no such wrap and simply runs from the point at a to
// the point at b.
SketchCurve split_curve_at(const SketchCurve& curve, double a, double b) {
  if (std::holds_alternative<LineCurve>(curve)) return LineCurve{curve_point_at(curve, a), curve_point_at(curve, b)};
  if (const auto* c = std::get_if<ArcCurve>(&curve)) {
    ArcCurve r = *c;
    r.start_angle = c->start_angle + a * c->sweep;
    r.sweep = c->sweep * (b < a ? b - a + 1.0 : b - a);
    return r;
  }
  if (const auto* c = std::get_if<EllipseCurve>(&curve)) {
    EllipseCurve r = *c;
    r.start_angle = c->start_angle + a * c->sweep;
    r.sweep = c->sweep * (b < a ? b - a + 1.0 : b - a);
    return r;
  }
  const auto& chain = std::get<BezierChain>(curve);
  if (chain.segments.empty()) return chain;
  // The part from a to the end comes first, then the part from the start to b, so the segments
  // stay in running order.
  if (a > b) {
    BezierChain first = std::get<BezierChain>(split_curve_at(curve, a, 1.0));
    BezierChain second = std::get<BezierChain>(split_curve_at(curve, 0.0, b));
    for (auto& s : second.segments) first.segments.push_back(std::move(s));
    return first;
  }
  const std::size_t n = chain.segments.size();
  const auto clamp01 = [](double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0); };
  const double big_a = clamp01(a) * static_cast<double>(n);
  const double big_b = clamp01(b) * static_cast<double>(n);
  const std::size_t i0 = std::min(n - 1, core::saturating_cast<std::size_t>(std::floor(big_a)));
  const double u0 = big_a - static_cast<double>(i0);
  std::size_t i1 = std::min(n - 1, core::saturating_cast<std::size_t>(std::floor(big_b)));
  double u1 = big_b - static_cast<double>(i1);
  // With 4 segments, b = 0.5 scales to 2.0, which would be segment 2 at u = 0; it becomes segment
  // 1 at u = 1. The test i1 > i0 leaves a cut that starts and ends on the same joint within one
  // segment.
  if (u1 == 0.0 && i1 > i0) {  // exact: a cut on a joint ends the previous segment
    --i1;
    u1 = 1.0;
  }
  BezierChain out;
  if (i0 == i1) {
    out.segments.push_back(bezier_subsegment(chain.segments[i0], u0, u1));
    return out;
  }
  // A start that falls practically on a joint would leave a sliver of the segment before it.
  // Segments strictly between the two ends are copied unchanged.
  if (1.0 - u0 > kKeepPiece) out.segments.push_back(bezier_subsegment(chain.segments[i0], u0, 1.0));
  for (std::size_t i = i0 + 1; i < i1; ++i) out.segments.push_back(chain.segments[i]);
  if (u1 > kKeepPiece) out.segments.push_back(bezier_subsegment(chain.segments[i1], 0.0, u1));
  return out;
}

}  // namespace lv::part
