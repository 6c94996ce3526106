#include "core/part/sketch/edit/intersections.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::part {

namespace {

constexpr double kBoxMargin = 4.0;
constexpr double kWindowLow = -1e-9;
constexpr double kWindowHigh = 1.000000001;
constexpr double kParallelGuard = 1e-300;
constexpr int kNewtonSteps = 12;
constexpr double kResidualStop = 1e-13;
constexpr double kStepStop = 1e-15;
constexpr double kAcceptance = 10.0;
constexpr double kDuplicatePair = 1e-7;
constexpr double kDuplicateParameter = 1e-9;

struct Box {
  double min_x, min_y, max_x, max_y;
};

// A NaN coordinate does not widen the box: the other value is taken.
Box segment_box(Vec2 p, Vec2 q) {
  return {core::fmin_skip_nan(p.x, q.x), core::fmin_skip_nan(p.y, q.y), core::fmax_skip_nan(p.x, q.x),
          core::fmax_skip_nan(p.y, q.y)};
}

// True when the boxes are apart by more than the margin.
bool apart(const Box& a, const Box& b, double margin) {
  return b.min_y > a.max_y + margin || b.min_x > a.max_x + margin || a.min_x > b.max_x + margin ||
         a.min_y > b.max_y + margin;
}

Box polyline_box(const std::vector<CurveSample>& s) {
  Box b = segment_box(s.front().p, s.front().p);
  for (const auto& x : s) {
    b.min_x = core::fmin_skip_nan(b.min_x, x.p.x);
    b.min_y = core::fmin_skip_nan(b.min_y, x.p.y);
    b.max_x = core::fmax_skip_nan(b.max_x, x.p.x);
    b.max_y = core::fmax_skip_nan(b.max_y, x.p.y);
  }
  return b;
}

// The crossings of two curves, A already flattened.
std::vector<CurveCrossing> intersect_flat(const SketchCurve& a, const std::vector<CurveSample>& sa, const Box& box_a,
                                          const SketchCurve& b, double tol) {
  std::vector<CurveCrossing> kept;
  if (sa.size() < 2) return kept;
  const auto sb = curve_flatten(b, tol);
  if (sb.size() < 2) return kept;
  const double margin = kBoxMargin * tol;
  // The boxes of the whole polylines hold every segment's box: apart here,
  // no segment pair could pass the box test.
  if (apart(box_a, polyline_box(sb), margin)) return kept;

  std::vector<Box> boxes_b;
  boxes_b.reserve(sb.size() - 1);
  for (std::size_t j = 0; j + 1 < sb.size(); ++j) boxes_b.push_back(segment_box(sb[j].p, sb[j + 1].p));

  for (std::size_t i = 0; i + 1 < sa.size(); ++i) {
    const Box ba = segment_box(sa[i].p, sa[i + 1].p);
    for (std::size_t j = 0; j + 1 < sb.size(); ++j) {
      if (apart(ba, boxes_b[j], margin)) continue;
      const Vec2 da = sa[i + 1].p - sa[i].p;
      const Vec2 db = sb[j + 1].p - sb[j].p;
      const double den = da.x * db.y - da.y * db.x;
      if (!(std::fabs(den) >= kParallelGuard)) continue;
      const Vec2 w = sb[j].p - sa[i].p;
      const double s = (w.x * db.y - w.y * db.x) / den;
      const double u = (w.x * da.y - w.y * da.x) / den;
      if (!(s >= kWindowLow && s <= kWindowHigh && u >= kWindowLow && u <= kWindowHigh)) continue;

      double ta = sa[i].t + (sa[i + 1].t - sa[i].t) * std::clamp(s, 0.0, 1.0);
      double tb = sb[j].t + (sb[j + 1].t - sb[j].t) * std::clamp(u, 0.0, 1.0);
      for (int round = 0; round < kNewtonSteps; ++round) {
        const Vec2 r = curve_point_at(a, ta) - curve_point_at(b, tb);
        if (norm(r) < kResidualStop) break;
        const Vec2 dA = sketch_curve_derivative(a, ta);
        const Vec2 dB = sketch_curve_derivative(b, tb);
        const double det = dA.y * dB.x - dA.x * dB.y;
        if (!(std::fabs(det) >= kParallelGuard)) break;
        const double na = std::clamp(ta + (r.x * dB.y - r.y * dB.x) / det, 0.0, 1.0);
        const double nb = std::clamp(tb + (r.x * dA.y - r.y * dA.x) / det, 0.0, 1.0);
        if (std::fabs(na - ta) < kStepStop && std::fabs(nb - tb) < kStepStop) break;
        ta = na;
        tb = nb;
      }
      // A candidate that did not settle on finite parameters, or whose two
      // points are not within the acceptance distance, is no crossing.
      const double d = dist(curve_point_at(a, ta), curve_point_at(b, tb));
      if (!(d <= kAcceptance * tol) || !std::isfinite(ta) || !std::isfinite(tb)) continue;
      const bool seen = std::any_of(kept.begin(), kept.end(), [&](const CurveCrossing& k) {
        return std::fabs(ta - k.t_a) < kDuplicatePair && std::fabs(tb - k.t_b) < kDuplicatePair;
      });
      if (!seen) kept.push_back({ta, tb});
    }
  }
  return kept;
}

}  // namespace

std::vector<CurveCrossing> intersect_curves(const SketchCurve& a, const SketchCurve& b, double tol) {
  const auto sa = curve_flatten(a, tol);
  if (sa.size() < 2) return {};
  return intersect_flat(a, sa, polyline_box(sa), b, tol);
}

std::vector<SketchCrossing> sketch_intersections(const SketchEditContext& ctx, std::string_view id,
                                                 const SketchCurve& curve) {
  const double tol = std::max(ctx.extent * 1e-5, 1e-7);
  std::vector<SketchCrossing> kept;
  const auto sa = curve_flatten(curve, tol);
  if (sa.size() < 2) return kept;
  const Box box_a = polyline_box(sa);
  // The parameters kept so far, for the 1e-9 duplicate test.
  std::set<double> taken;
  const auto take = [&](const SketchCurve& other, const std::string& other_id) {
    for (const auto& c : intersect_flat(curve, sa, box_a, other, tol)) {
      const auto near = taken.lower_bound(c.t_a - kDuplicateParameter);
      if (near != taken.end() && std::fabs(*near - c.t_a) < kDuplicateParameter) continue;
      if (near != taken.begin() && std::fabs(*std::prev(near) - c.t_a) < kDuplicateParameter) continue;
      taken.insert(c.t_a);
      kept.push_back({c.t_a, other_id});
    }
  };
  for (const auto& e : ctx.entities) {
    const std::string& other_id = entity_id(e);
    if (other_id == id) continue;
    if (e.index() == 7 || e.index() == 8) {
      const auto outline = slot_outline(e);
      if (!outline) continue;
      for (const auto& piece : *outline) take(piece, other_id);
      continue;
    }
    const auto other = entity_curve(e);
    if (!other || !*other) continue;
    take(**other, other_id);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SketchCrossing& x, const SketchCrossing& y) { return core::total_order_less(x.t, y.t); });
  return kept;
}

}  // namespace lv::part
