/*
 * Evaluates sketch curves: point, derivative, unit tangent and a rough size. Lines, arcs and
 * ellipses have closed forms; a chain first maps t to a segment and a local parameter, then
 * interpolates homogeneous control points and divides by the weight at the end. The tangent builds
 * on the derivative and falls back to point differences where that vanishes.
 */
#include "core/part/sketch/curve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "kernel/core/numeric.hpp"

namespace lv::part {

// With n = 4, t = 0.625 scales to 2.5 and gives segment 2 at u = 0.5. A joint belongs to the
// segment after it, except that t = 1 gives the last segment at u = 1, through the min with n - 1.
// NaN is turned into 0 first, since clamp would let it through.
ChainSpot chain_spot(std::size_t n, double t) {
  if (n == 0) return {};
  if (std::isnan(t)) t = 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double scaled = t * static_cast<double>(n);
  const auto floor_index = core::saturating_cast<std::size_t>(std::floor(scaled));
  const std::size_t i = std::min(n - 1, floor_index);
  return {i, scaled - static_cast<double>(i)};
}

// Each level has one point fewer than the one before, down to the single point on the curve.
// Callers rely on this layout: the last two levels give the derivative, and the outer points of
// the levels are the control points of the two halves.
std::vector<std::vector<Homog>> de_casteljau_levels(const BezierSegment& segment, double u) {
  std::vector<std::vector<Homog>> levels;
  if (segment.empty()) return levels;
  levels.reserve(segment.size());
  levels.push_back(segment);
  while (levels.back().size() > 1) {
    const auto& prev = levels.back();
    std::vector<Homog> next;
    next.reserve(prev.size() - 1);
    for (std::size_t i = 0; i + 1 < prev.size(); ++i) next.push_back(lerp(prev[i], prev[i + 1], u));
    levels.push_back(std::move(next));
  }
  return levels;
}

namespace {

// Works in place: i rises, so level[i + 1] still holds the previous level's value when it is read.
// Needs n >= 1 and destroys the contents of level.
template <typename Level>
Homog collapse(Level& level, std::size_t n, double u) {
  for (std::size_t size = n; size > 1; --size)
    for (std::size_t i = 0; i + 1 < size; ++i) level[i] = lerp(level[i], level[i + 1], u);
  return level[0];
}

// Flattening evaluates pieces many times: pieces of the usual degrees are
// collapsed on the stack, with the same arithmetic as the general case.
Homog pyramid_apex(const BezierSegment& segment, double u) {
  constexpr std::size_t kOnStack = 16;
  if (segment.size() <= kOnStack) {
    std::array<Homog, kOnStack> level;
    std::copy(segment.begin(), segment.end(), level.begin());
    return collapse(level, segment.size(), u);
  }
  std::vector<Homog> level = segment;
  return collapse(level, level.size(), u);
}

}  // namespace

Vec2 bezier_segment_point(const BezierSegment& segment, double u) {
  if (segment.empty()) return {};
  return dehomog(pyramid_apex(segment, u));
}

Vec2 curve_point_at(const SketchCurve& curve, double t) {
  struct Visitor {
    double t;
    Vec2 operator()(const LineCurve& c) const { return c.start + t * (c.end - c.start); }
    Vec2 operator()(const ArcCurve& c) const {
      const double th = c.start_angle + t * c.sweep;
      return {c.center.x + c.radius * std::cos(th), c.center.y + c.radius * std::sin(th)};
    }
    Vec2 operator()(const EllipseCurve& c) const {
      const double th = c.start_angle + t * c.sweep;
      return c.center + std::cos(th) * c.major + std::sin(th) * c.minor;
    }
    Vec2 operator()(const BezierChain& c) const {
      if (c.segments.empty()) return {};
      const auto spot = chain_spot(c.segments.size(), t);
      return bezier_segment_point(c.segments[spot.index], spot.u);
    }
  };
  return std::visit(Visitor{t}, curve);
}

// For arcs and ellipses the factor sweep comes from the chain rule, as the angle is start_angle +
// t * sweep; a negative sweep therefore turns the vector round.
Vec2 sketch_curve_derivative(const SketchCurve& curve, double t) {
  struct Visitor {
    double t;
    Vec2 operator()(const LineCurve& c) const { return c.end - c.start; }
    Vec2 operator()(const ArcCurve& c) const {
      const double th = c.start_angle + t * c.sweep;
      return c.sweep * c.radius * Vec2{-std::sin(th), std::cos(th)};
    }
    Vec2 operator()(const EllipseCurve& c) const {
      const double th = c.start_angle + t * c.sweep;
      return c.sweep * (std::cos(th) * c.minor - std::sin(th) * c.major);
    }
    Vec2 operator()(const BezierChain& c) const {
      if (c.segments.empty()) return {};
      const auto spot = chain_spot(c.segments.size(), t);
      const auto& seg = c.segments[spot.index];
      // A segment of one point does not move, and its pyramid has no level with two points to take
      // a difference from.
      if (seg.size() < 2) return {};
      const auto levels = de_casteljau_levels(seg, spot.u);
      const auto& q = levels[levels.size() - 2];
      const Homog r = levels.back().front();
      const double k = static_cast<double>(seg.size() - 1);
      const Vec2 dq{q[1].x - q[0].x, q[1].y - q[0].y};
      const double dw = q[1].w - q[0].w;
      const Vec2 rxy{r.x, r.y};
      // Quotient rule for xy / w: the homogeneous derivative is the degree k times the difference
      // of the two points in the last but one level, and r is the value itself.
      const Vec2 du = (r.w * k * dq - rxy * (k * dw)) / (r.w * r.w);
      // u runs n times as fast as t, so a chain of 3 segments has 3 times the local derivative.
      return static_cast<double>(c.segments.size()) * du;
    }
  };
  return std::visit(Visitor{t}, curve);
}

Vec2 curve_unit_tangent(const SketchCurve& curve, double t) {
  constexpr double kTiny = 1e-300;
  constexpr double kStep = 1e-6;
  const Vec2 d = sketch_curve_derivative(curve, t);
  const double len = norm(d);
  if (std::isfinite(len) && len > kTiny) return d / len;
  // Reached when, for example, the first two control points coincide and the derivative is zero.
  // The step goes backwards near t = 1 to stay within the range, and the difference is still later
  // minus earlier, so the direction holds.
  const Vec2 diff = (t + kStep <= 1.0) ? curve_point_at(curve, t + kStep) - curve_point_at(curve, t)
                                       : curve_point_at(curve, t) - curve_point_at(curve, t - kStep);
  const double dlen = norm(diff);
  if (std::isfinite(dlen) && dlen > kTiny) return diff / dlen;
  // Nothing moves here, as for a line of zero length.
  return {1.0, 0.0};
}

// An estimate, not a measured box: an arc counts its full diameter however short its sweep, and a
// chain uses the diagonal of the box around its control points.
double curve_extent(const SketchCurve& curve) {
  struct Visitor {
    double operator()(const LineCurve& c) const { return dist(c.start, c.end); }
    double operator()(const ArcCurve& c) const { return 2.0 * c.radius; }
    double operator()(const EllipseCurve& c) const {
      return 2.0 * core::fmax_skip_nan(norm(c.major), norm(c.minor));
    }
    double operator()(const BezierChain& c) const {
      double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
      double max_x = -min_x, max_y = -min_x;
      bool any = false;
      for (const auto& seg : c.segments)
        for (const auto& h : seg) {
          const Vec2 p = dehomog(h);
          min_x = core::fmin_skip_nan(min_x, p.x);
          min_y = core::fmin_skip_nan(min_y, p.y);
          max_x = core::fmax_skip_nan(max_x, p.x);
          max_y = core::fmax_skip_nan(max_y, p.y);
          any = true;
        }
      // Without a point the limits are still infinite, and the diagonal would be too.
      if (!any) return 0.0;
      return std::hypot(max_x - min_x, max_y - min_y);
    }
  };
  return std::visit(Visitor{}, curve);
}

}  // namespace lv::part
