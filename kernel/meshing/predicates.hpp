#pragma once
// Robust planar predicates for the constrained triangulation.
//
// Each predicate first evaluates its determinant in plain double arithmetic
// with a forward error bound; only when the sign is not certain does it fall
// back to exact evaluation with floating-point expansions (sums of
// non-overlapping doubles whose total is the exact value). The result is the
// exact sign for every finite input whose products neither overflow nor
// underflow; the triangulation keeps its coordinates in a range where they
// cannot.

#include <cmath>

namespace lv::meshing {

// Two doubles in one register: a point's (x, y).
using Double2 = double __attribute__((vector_size(16)));

namespace detail {
// Lane moves on Double2, written with the shuffle both g++ and clang have.
inline Double2 swapped(Double2 x) { return __builtin_shufflevector(x, x, 1, 0); }
// (a[0], b[0]) and (a[1], b[1]).
inline Double2 lows(Double2 a, Double2 b) { return __builtin_shufflevector(a, b, 0, 2); }
inline Double2 highs(Double2 a, Double2 b) { return __builtin_shufflevector(a, b, 1, 3); }

// 2^-53: half the machine epsilon.
inline constexpr double kHalfEpsilon = 0x1p-53;
// Forward error bounds of the plain evaluations, relative to their permanents.
inline constexpr double kOrientErrorBound = (3.0 + 16.0 * kHalfEpsilon) * kHalfEpsilon;
inline constexpr double kInCircleErrorBound = (10.0 + 96.0 * kHalfEpsilon) * kHalfEpsilon;
// The exact evaluations, for when the plain ones cannot decide.
double orient2d_exact(double ax, double ay, double bx, double by, double cx, double cy);
double incircle_exact(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                      double dy);
// The in-circle sign by expansions alone, without the quicker exact cases
// that incircle_exact tries first.
double incircle_expansion(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                          double dy);
}  // namespace detail

// Positive when a, b, c turn counter-clockwise, negative when clockwise, zero
// when collinear. Only the sign is meaningful.
inline double orient2d(double ax, double ay, double bx, double by, double cx, double cy) {
  const double left = (ax - cx) * (by - cy);
  const double right = (ay - cy) * (bx - cx);
  const double det = left - right;
  double sum;
  if (left > 0.0) {
    if (right <= 0.0) return det;
    sum = left + right;
  } else if (left < 0.0) {
    if (right >= 0.0) return det;
    sum = -left - right;
  } else {
    return det;
  }
  const double bound = detail::kOrientErrorBound * sum;
  if (det >= bound || -det >= bound) return det;
  return detail::orient2d_exact(ax, ay, bx, by, cx, cy);
}

// Positive when d lies strictly inside the circle through a, b, c (given
// counter-clockwise), negative when strictly outside, zero when cocircular.
// For clockwise a, b, c the sign is reversed. Only the sign is meaningful.
inline double incircle(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                       double dy) {
  const double adx = ax - dx, ady = ay - dy;
  const double bdx = bx - dx, bdy = by - dy;
  const double cdx = cx - dx, cdy = cy - dy;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double alift = adx * adx + ady * ady;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double blift = bdx * bdx + bdy * bdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double clift = cdx * cdx + cdy * cdy;
  const double det =
      alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  const double bound = detail::kInCircleErrorBound * permanent;
  if (det > bound || -det > bound) return det;
  return detail::incircle_exact(ax, ay, bx, by, cx, cy, dx, dy);
}

// The plain stage of orient2d() on points held as (x, y) lane pairs: true,
// with the determinant in `det`, when its sign is certain; false when
// detail::orient2d_exact must decide. The two products are formed as in
// orient2d(), side by side, so `det` is the same double.
inline bool orient2d_pairs_plain(Double2 a, Double2 b, Double2 c, double& det) {
  // ((ax - cx) (by - cy), (ay - cy) (bx - cx))
  const Double2 products = (a - c) * detail::swapped(b - c);
  const double left = products[0], right = products[1];
  det = left - right;
  double sum;
  if (left > 0.0) {
    if (right <= 0.0) return true;
    sum = left + right;
  } else if (left < 0.0) {
    if (right >= 0.0) return true;
    sum = -left - right;
  } else {
    return true;
  }
  const double bound = detail::kOrientErrorBound * sum;
  return det >= bound || -det >= bound;
}

// The plain stage of incircle() on points held as (x, y) lane pairs: true,
// with the determinant in `det`, when its sign is certain; false when the
// exact stages must decide (detail::incircle_exact on the same coordinates).
// Each value is formed by the same operations on the same operands as in
// incircle() (products commute exactly), two lanes at a time, so `det` is the
// same double and the same cases are left undecided.
inline bool incircle_pairs_plain(Double2 a, Double2 b, Double2 c, Double2 d, double& det) {
  using Long2 = long long __attribute__((vector_size(16)));
  const Long2 magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  auto abs2 = [&](Double2 x) { return reinterpret_cast<Double2>(reinterpret_cast<Long2>(x) & magnitude); };
  using detail::highs, detail::lows, detail::swapped;
  const Double2 ad = a - d, bd = b - d, cd = c - d;  // (adx, ady), (bdx, bdy), (cdx, cdy)
  // Each minor's two products: (bdx cdy, bdy cdx), (cdx ady, cdy adx), (adx bdy, ady bdx).
  const Double2 m_bc = bd * swapped(cd);
  const Double2 m_ca = cd * swapped(ad);
  const Double2 m_ab = ad * swapped(bd);
  const Double2 sq_a = ad * ad, sq_b = bd * bd, sq_c = cd * cd;
  // (alift, blift): adx adx + ady ady beside bdx bdx + bdy bdy; clift in both lanes.
  const Double2 lift_ab = lows(sq_a, sq_b) + highs(sq_a, sq_b);
  const Double2 clift = sq_c + swapped(sq_c);
  const Double2 first = lows(m_bc, m_ca);    // (bdxcdy, cdxady)
  const Double2 second = highs(m_bc, m_ca);  // (cdxbdy, adxcdy)
  const Double2 terms = lift_ab * (first - second);
  const Double2 sizes = (abs2(first) + abs2(second)) * lift_ab;
  // The determinant beside the permanent: the first two terms of each, then
  // clift (adxbdy - bdxady) beside (|adxbdy| + |bdxady|) clift, the latter
  // as |adxbdy| - (-|bdxady|).
  const Double2 size_ab = abs2(m_ab);
  const Long2 sign_high = {0, static_cast<long long>(0x8000000000000000ULL)};
  const Double2 low_ab = lows(m_ab, size_ab);
  const Double2 high_ab = reinterpret_cast<Double2>(reinterpret_cast<Long2>(highs(m_ab, size_ab)) ^
                                                    sign_high);
  const Double2 total = (lows(terms, sizes) + highs(terms, sizes)) +
                        clift * (low_ab - high_ab);
  det = total[0];
  const double bound = detail::kInCircleErrorBound * total[1];
  // |det| > bound is det > bound or -det > bound (bound is never negative).
  return std::fabs(det) > bound;
}

}  // namespace lv::meshing
