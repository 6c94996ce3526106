#include "kernel/meshing/predicates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <random>

namespace lv::meshing {
namespace {

int sign(double x) { return (x > 0) - (x < 0); }

struct P {
  double x, y;
};

int orient(P a, P b, P c) { return sign(orient2d(a.x, a.y, b.x, b.y, c.x, c.y)); }
int in_circle(P a, P b, P c, P d) { return sign(incircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y)); }

TEST(Predicates, ExactDegeneraciesGiveZero) {
  // A rectangle with corners on non-dyadic values: exactly cocircular.
  const P a{0.1, 0.3}, b{0.7, 0.3}, c{0.7, 1.9}, d{0.1, 1.9};
  EXPECT_EQ(in_circle(a, b, c, d), 0);
  EXPECT_EQ(in_circle(d, a, b, c), 0);
  // Far from the origin, where the differences are rounded.
  const P e{1e9 + 0.1, 0.3}, f{0.1, 0.3}, g{0.1, 1e-9}, h{1e9 + 0.1, 1e-9};
  EXPECT_EQ(in_circle(e, f, g, h), 0);
  EXPECT_EQ(orient({0.1, 0.3}, {0.7, 0.3}, {123.456, 0.3}), 0);
  EXPECT_EQ(orient({0.3, 0.1}, {0.3, 0.7}, {0.3, -9.9}), 0);
  // One ulp above the diagonal is above it.
  const double x = 0.3;
  EXPECT_EQ(orient({0, 0}, {1, 1}, {x, std::nextafter(x, 1.0)}), 1);
  EXPECT_EQ(orient({0, 0}, {1, 1}, {x, std::nextafter(x, 0.0)}), -1);
  // Inside and outside of the unit circle's neighbourhood.
  EXPECT_EQ(in_circle({1, 0}, {0, 1}, {-1, 0}, {0, std::nextafter(-1.0, 0.0)}), 1);
  EXPECT_EQ(in_circle({1, 0}, {0, 1}, {-1, 0}, {0, std::nextafter(-1.0, -2.0)}), -1);
}

// Near-degenerate inputs reach the exact evaluations, which translate by
// the last point when its differences are exact and work untranslated
// otherwise; the determinants' symmetries must hold across both.
TEST(Predicates, SignsObeyTheDeterminantSymmetries) {
  const unsigned seed = 3;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586), unit(0.0, 1.0);
  int zeros = 0;
  for (int i = 0; i < 20000; ++i) {
    const double cx = (i % 3 == 0) ? 1e6 * unit(rng) : unit(rng), cy = unit(rng);
    auto on_circle = [&] {
      const double t = angle(rng);
      return P{cx + std::cos(t), cy + std::sin(t)};
    };
    const P a = on_circle(), b = on_circle(), c = on_circle(), d = on_circle();
    const int s = in_circle(a, b, c, d);
    ASSERT_EQ(in_circle(b, c, a, d), s);
    ASSERT_EQ(in_circle(b, a, c, d), -s);
    ASSERT_EQ(in_circle(a, b, d, c), -s);
    ASSERT_EQ(in_circle(d, b, c, a), -s);
    zeros += s == 0;
    // Points near a line through two random points.
    const double t = unit(rng);
    const P p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    const int o = orient(a, b, p);
    ASSERT_EQ(orient(b, p, a), o);
    ASSERT_EQ(orient(p, a, b), o);
    ASSERT_EQ(orient(b, a, p), -o);
  }
  EXPECT_LT(zeros, 20000);
}

// The quicker exact cases (mirrored chords, the extended-precision filter
// on exact or rounded differences) agree with the expansions on
// nearly cocircular points: circle samples near one another (exact
// differences), grid cells, grid cells moved by an ulp, and circle samples
// beside the origin (rounded double differences).
TEST(Predicates, QuickerInCircleCasesAgreeWithTheExpansions) {
  const unsigned seed = 11;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586), unit(0.0, 1.0);
  const auto check = [](P a, P b, P c, P d) {
    const double quick = detail::incircle_exact(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
    const double slow = detail::incircle_expansion(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
    ASSERT_EQ(sign(quick), sign(slow)) << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << ","
                                       << c.y << " " << d.x << "," << d.y;
  };
  int decided = 0;
  for (int i = 0; i < 20000; ++i) {
    const double cx = 20.0 * unit(rng), cy = 20.0 * unit(rng), r = 4.0 * unit(rng) + 1e-3;
    const double t0 = angle(rng), step = 0.2 * unit(rng);
    P p[4];
    for (int k = 0; k < 4; ++k) p[k] = {cx + r * std::cos(t0 + k * step), cy + r * std::sin(t0 + k * step)};
    check(p[0], p[1], p[2], p[3]);
    check(p[2], p[0], p[3], p[1]);
    decided += sign(detail::incircle_exact(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y)) != 0;
    // A grid cell, exactly cocircular, then with one corner moved by an ulp.
    const double u0 = unit(rng), v0 = unit(rng), du = 0.01 * unit(rng) + 1e-9, dv = 0.013 * unit(rng) + 1e-9;
    P g[4] = {{u0, v0}, {u0 + du, v0}, {u0 + du, v0 + dv}, {u0, v0 + dv}};
    check(g[0], g[1], g[2], g[3]);
    check(g[3], g[1], g[0], g[2]);
    g[i % 4].x = std::nextafter(g[i % 4].x, i % 2 ? 2.0 : -2.0);
    check(g[0], g[1], g[2], g[3]);
    // Samples of a circle running close by the origin: the ones beside it
    // have coordinates far smaller than the others', so their double
    // differences round (most extended differences do not).
    const double rho = 4.0 * unit(rng) + 1.0, phi = angle(rng);
    const double near = 3.14159265358979 + phi, spread = 0.5 * unit(rng) + 1e-6;
    P q[4];
    for (int k = 0; k < 4; ++k) {
      const double t = near + (k - 1.5) * spread;
      q[k] = {rho * std::cos(phi) + rho * std::cos(t), rho * std::sin(phi) + rho * std::sin(t)};
    }
    check(q[0], q[1], q[2], q[3]);
    check(q[3], q[0], q[2], q[1]);
  }
  EXPECT_GT(decided, 10000);
}

// The cofactor expansion (differences from d that round: rows at v near 0
// and near 12 whose v carry noise of 1e-19 to 1e-15, as a cylinder side's
// outline rows do) against the determinant in 113-bit arithmetic: each
// difference and product there is within a few units of 2^-113 of its
// size, so the rounding stays below 1e-32 of the permanent, and signs are
// compared where the determinant exceeds 1e-30 of it.
TEST(Predicates, InCircleExpansionsOfRoundedDifferencesAgreeWithQuadPrecision) {
  using Q = __float128;
  const auto abs_q = [](Q x) { return x < 0 ? -x : x; };
  const unsigned seed = 23;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int compared = 0;
  for (int k = 0; k < 3000; ++k) {
    const double u0 = 0.3 * (unit(rng) + 1.0), u1 = u0 + 0.01 * (unit(rng) + 1.5);
    const double h = k % 2 ? 12.0 : 3.0e-3;
    const double noise = k % 3 == 0 ? 1e-17 : k % 3 == 1 ? 1e-15 : 1e-19;
    const P p[4] = {{u0, noise * unit(rng)}, {u1, noise * unit(rng)}, {u1, h + noise * unit(rng)},
                    {u0, h + noise * unit(rng)}};
    for (int turn = 0; turn < 4; ++turn) {
      const P& a = p[turn % 4];
      const P& b = p[(turn + 1) % 4];
      const P& c = p[(turn + 2) % 4];
      const P& d = p[(turn + 3) % 4];
      const Q adx = Q(a.x) - d.x, ady = Q(a.y) - d.y, bdx = Q(b.x) - d.x, bdy = Q(b.y) - d.y;
      const Q cdx = Q(c.x) - d.x, cdy = Q(c.y) - d.y;
      const Q alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
      const Q det = alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) + clift * (adx * bdy - bdx * ady);
      const Q permanent = alift * (abs_q(bdx * cdy) + abs_q(cdx * bdy)) + blift * (abs_q(cdx * ady) + abs_q(adx * cdy)) +
                          clift * (abs_q(adx * bdy) + abs_q(bdx * ady));
      if (!(abs_q(det) > permanent * Q(1e-30))) continue;
      ++compared;
      const int expected = det > 0 ? 1 : -1;
      ASSERT_EQ(sign(detail::incircle_expansion(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y)), expected)
          << "case " << k << " turn " << turn;
      ASSERT_EQ(in_circle(a, b, c, d), expected) << "case " << k << " turn " << turn;
    }
  }
  EXPECT_GT(compared, 6000);
}

// Two chords parallel to an axis with one perpendicular bisector (an
// isosceles trapezoid: outline rows mirrored about a domain's axis) are
// cocircular, in every order of the points; a chord moved by an ulp, or one
// whose midpoint differs from the other's in the last bit, is not, and the
// sign agrees with the plain expansions. The midpoints are compared exactly,
// not as rounded sums.
TEST(Predicates, MirroredChordsAreCocircular) {
  const auto exact = [](P a, P b, P c, P d) {
    return sign(detail::incircle_exact(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y));
  };
  const auto plain = [](P a, P b, P c, P d) {
    return sign(detail::incircle_expansion(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y));
  };
  const auto check_orders = [&](const P (&p)[4], int expected) {
    int order[4] = {0, 1, 2, 3};
    do {
      const P &a = p[order[0]], &b = p[order[1]], &c = p[order[2]], &d = p[order[3]];
      const int s = plain(a, b, c, d);
      ASSERT_EQ(exact(a, b, c, d), s) << order[0] << order[1] << order[2] << order[3];
      if (expected == 0) {
        ASSERT_EQ(s, 0) << order[0] << order[1] << order[2] << order[3];
      }
    } while (std::next_permutation(order, order + 4));
  };
  // 0.1 + 0.4 and 0.2 + 0.3 both round to 0.5, but the exact sums differ;
  // 0.25 + 0.55 and 0.3 + 0.5 are not equal either way.
  struct Case {
    const char* name;
    P p[4];
    int expected;  // 0: cocircular; 1: not (the sign is the expansions')
  };
  const Case cases[] = {
      {"rows", {{0.32783016903642603, 0.12072510069298144}, {0.22772538651912971, 0.12072510069298144},
                {0.22958411641345972, 0.12040899412173547}, {0.32597143914209603, 0.12040899412173547}}, 0},
      {"columns", {{0.0625, 0.140625}, {0.0625, 0.13671875}, {0.125, 0.125}, {0.125, 0.15234375}}, 0},
      {"rectangle", {{0.1, 0.3}, {0.7, 0.3}, {0.7, 1.9}, {0.1, 1.9}}, 0},
      {"unlike magnitudes", {{-1e-20, 0.1}, {1e-20, 0.1}, {1e9 + 0.3, 7e11}, {-(1e9 + 0.3), 7e11}}, 0},
      {"equal rounded sums only", {{0.1, 0.3}, {0.4, 0.3}, {0.2, 0.9}, {0.3, 0.9}}, 1},
      {"unequal sums", {{0.25, 0.3}, {0.55, 0.3}, {0.3, 0.9}, {0.5, 0.9}}, 1},
      {"moved by an ulp", {{0.0625, 0.140625}, {0.0625, 0.13671875}, {0.125, 0.125},
                           {0.125, std::nextafter(0.15234375, 1.0)}}, 1},
      {"collinear", {{0.1, 0.3}, {0.7, 0.3}, {0.2, 0.3}, {0.6, 0.3}}, 0},
      {"a point repeated", {{0.1, 0.3}, {0.1, 0.3}, {0.2, 0.9}, {0.0, 0.9}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_orders(c.p, c.expected);
  }
  EXPECT_NE(plain({0.1, 0.3}, {0.4, 0.3}, {0.3, 0.9}, {0.2, 0.9}), 0);
  EXPECT_NE(plain({0.25, 0.3}, {0.55, 0.3}, {0.5, 0.9}, {0.3, 0.9}), 0);

  // Random chords mirrored about x = m: the second chord's far end from the
  // exact-sum condition where it holds, otherwise whatever rounding gives.
  const unsigned seed = 31;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cocircular = 0;
  for (int k = 0; k < 2000; ++k) {
    const double x0 = unit(rng), x1 = unit(rng), x2 = unit(rng), x3 = (x0 + x1) - x2;
    const double y0 = unit(rng), y1 = k % 3 == 0 ? 1e-18 * unit(rng) : unit(rng);
    const P rows[4] = {{x0, y0}, {x1, y0}, {x2, y1}, {x3, y1}};
    const P columns[4] = {{y0, x0}, {y0, x1}, {y1, x2}, {y1, x3}};
    const P (&p)[4] = k % 2 ? rows : columns;
    check_orders(p, 1);
    cocircular += plain(p[0], p[1], p[2], p[3]) == 0;
  }
  EXPECT_GT(cocircular, 300);
  EXPECT_LT(cocircular, 2000);
}

// The adaptive stages of the exact in-circle test (the determinant of the
// rounded differences exactly, then with the tails' first-order correction,
// then the cofactors) against the plain expansions, sign for sign, on inputs
// whose differences round: fixed cases of each stage's kind, then random
// ones of the same families.
TEST(Predicates, AdaptiveInCircleStagesAgreeWithTheExpansions) {
  const auto exact = [](P a, P b, P c, P d) {
    return sign(detail::incircle_exact(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y));
  };
  const auto plain = [](P a, P b, P c, P d) {
    return sign(detail::incircle_expansion(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y));
  };
  const double above = std::nextafter(1e9 + 0.3, 2e9);
  struct Case {
    const char* name;
    P a, b, c, d;
    int expected;
  };
  const Case cases[] = {
      // An isosceles trapezoid is cyclic; its sides' coordinates differ by
      // orders of magnitude, so its differences round even in extended
      // precision.
      {"trapezoid of unlike widths", {-0.1, 1e-20}, {0.1, 1e-20}, {1e9 + 0.3, 7e11}, {-(1e9 + 0.3), 7e11}, 0},
      {"the same with c moved out, d inside", {-0.1, 1e-20}, {0.1, 1e-20}, {above, 7e11}, {-(1e9 + 0.3), 7e11}, 1},
      // A cylinder side's outline rows: v noise of 1e-19 at 0 and at 12.
      {"noisy rows", {0.25, 3e-19}, {0.3125, -1e-19}, {0.3125, 12.0 + 2e-15}, {0.25, 12.0}, 1},
      {"noisy rows turned", {0.3125, -1e-19}, {0.3125, 12.0 + 2e-15}, {0.25, 12.0}, {0.25, 3e-19}, -1},
      // A point beside the origin against a unit circle's samples.
      {"tiny inside the unit circle", {1, 0}, {0, 1}, {-1, 0}, {1e-30, -1e-300}, 1},
      {"huge and tiny", {1e30, 1e-30}, {-1e30, 1e-30}, {1e-30, 1e30}, {1e-30, -1e30}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plain(c.a, c.b, c.c, c.d), c.expected);
    EXPECT_EQ(exact(c.a, c.b, c.c, c.d), c.expected);
    EXPECT_EQ(exact(c.b, c.c, c.d, c.a), -c.expected);
  }

  const unsigned seed = 29;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(0.0, 6.283185307179586);
  std::uniform_int_distribution<int> exponent(-40, 40);
  const auto check = [&](const P (&p)[4]) {
    for (int turn = 0; turn < 4; ++turn) {
      const P &a = p[turn], &b = p[(turn + 1) % 4], &c = p[(turn + 2) % 4], &d = p[(turn + 3) % 4];
      ASSERT_EQ(exact(a, b, c, d), plain(a, b, c, d))
          << std::hexfloat << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << "," << c.y << " "
          << d.x << "," << d.y;
    }
  };
  const auto nudge = [&](double x) { return std::nextafter(x, unit(rng) > 0 ? INFINITY : -INFINITY); };
  for (int k = 0; k < 4000; ++k) {
    // Trapezoids about a random axis x = m, exactly cyclic when the
    // reflections are exact, then with one corner moved by an ulp.
    const double m = std::ldexp(std::round(unit(rng) * 64.0), exponent(rng) / 4);
    const double p = std::ldexp(1.0 + unit(rng), exponent(rng)), q = std::ldexp(1.0 + unit(rng), exponent(rng));
    const double y0 = std::ldexp(unit(rng), exponent(rng)), y1 = std::ldexp(unit(rng), exponent(rng));
    P t[4] = {{m - p, y0}, {m + p, y0}, {m + q, y1}, {m - q, y1}};
    check(t);
    t[k % 4] = {k % 2 ? nudge(t[k % 4].x) : t[k % 4].x, k % 2 ? t[k % 4].y : nudge(t[k % 4].y)};
    check(t);
    // Noisy outline rows, as above, at random scales.
    const int e = exponent(rng) / 2;
    const double u0 = std::ldexp(unit(rng), e), u1 = u0 + std::ldexp(1.5 + unit(rng), e - 6);
    const double h = std::ldexp(1.0 + unit(rng), e + exponent(rng) / 8);
    const double noise = std::ldexp(1.0, e - 50 - (k % 20));
    const P rows[4] = {{u0, noise * unit(rng)}, {u1, noise * unit(rng)}, {u1, h + h * noise * unit(rng)},
                       {u0, h + h * noise * unit(rng)}};
    check(rows);
    // Rounded circle samples with one point brought next to the centre's
    // axis, far smaller in magnitude than the others' coordinates.
    const double r = std::ldexp(1.0 + unit(rng), e), t0 = angle(rng), step = 0.3 * (unit(rng) + 1.01);
    P s[4];
    for (int i = 0; i < 4; ++i) s[i] = {r * std::cos(t0 + i * step), r + r * std::sin(t0 + i * step)};
    s[k % 4].x = std::ldexp(unit(rng), e - 30 - (k % 25));
    check(s);
  }
}

// The paired plain in-circle stage decides exactly the cases the scalar
// one in incircle() decides, with the same determinant to the bit: points
// at unit, large and tiny scales, of both signs, and nearly or exactly
// cocircular ones that it must leave to the exact stages.
TEST(Predicates, PairedInCirclePlainStageIsTheScalarOne) {
  // The scalar plain stage as incircle() evaluates it.
  const auto scalar = [](P a, P b, P c, P d, double& det) {
    const double adx = a.x - d.x, ady = a.y - d.y, bdx = b.x - d.x, bdy = b.y - d.y;
    const double cdx = c.x - d.x, cdy = c.y - d.y;
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy, cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
    det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double bound = detail::kInCircleErrorBound * permanent;
    return det > bound || -det > bound;
  };
  const unsigned seed = 41;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(0.0, 6.283185307179586);
  int decided = 0, undecided = 0;
  const auto check = [&](P a, P b, P c, P d) {
    double expected = 0.0, det = 0.0;
    const bool sure = scalar(a, b, c, d, expected);
    ASSERT_EQ(incircle_pairs_plain(Double2{a.x, a.y}, Double2{b.x, b.y}, Double2{c.x, c.y}, Double2{d.x, d.y}, det),
              sure)
        << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << "," << c.y << " " << d.x << "," << d.y;
    if (sure) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(det), std::bit_cast<std::uint64_t>(expected));
      ++decided;
    } else {
      ++undecided;
    }
  };
  const double scales[] = {1.0, 1e6, 1e-7, 3e29};
  for (int i = 0; i < 20000; ++i) {
    const double s = scales[i % 4], ox = s * unit(rng), oy = s * unit(rng);
    P p[4];
    for (auto& q : p) q = {ox + s * unit(rng), oy + s * unit(rng)};
    check(p[0], p[1], p[2], p[3]);
    // Rounded samples of one circle, and an exactly cocircular cell.
    const double r = s * (1.5 + unit(rng)), t0 = angle(rng), step = 0.1 * (1.0 + unit(rng));
    for (int k = 0; k < 4; ++k) p[k] = {ox + r * std::cos(t0 + k * step), oy + r * std::sin(t0 + k * step)};
    check(p[0], p[1], p[2], p[3]);
    check(p[3], p[1], p[0], p[2]);
    const double du = s * (1.0 + unit(rng)), dv = s * (1.0 + unit(rng));
    check({ox, oy}, {ox + du, oy}, {ox + du, oy + dv}, {ox, oy + dv});
  }
  EXPECT_GT(decided, 20000);
  EXPECT_GT(undecided, 5000);
}

// The paired plain orientation stage decides exactly the cases the scalar
// one in orient2d() decides, with the same determinant to the bit: random
// points at four scales, points rounded onto a line through two others,
// exactly collinear ones, and ones sharing a coordinate (a product of zero).
TEST(Predicates, PairedOrientationPlainStageIsTheScalarOne) {
  // The scalar plain stage as orient2d() evaluates it.
  const auto scalar = [](P a, P b, P c, double& det) {
    const double left = (a.x - c.x) * (b.y - c.y), right = (a.y - c.y) * (b.x - c.x);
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
  };
  const unsigned seed = 43;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int decided = 0, undecided = 0;
  const auto check = [&](P a, P b, P c) {
    double expected = 0.0, det = 0.0;
    const bool sure = scalar(a, b, c, expected);
    ASSERT_EQ(orient2d_pairs_plain(Double2{a.x, a.y}, Double2{b.x, b.y}, Double2{c.x, c.y}, det), sure)
        << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << "," << c.y;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(det), std::bit_cast<std::uint64_t>(expected));
    (sure ? decided : undecided) += 1;
  };
  const double scales[] = {1.0, 1e6, 1e-7, 3e29};
  for (int i = 0; i < 20000; ++i) {
    const double s = scales[i % 4], ox = s * unit(rng), oy = s * unit(rng);
    const P a{ox + s * unit(rng), oy + s * unit(rng)}, b{ox + s * unit(rng), oy + s * unit(rng)};
    const P c{ox + s * unit(rng), oy + s * unit(rng)};
    check(a, b, c);
    const double t = 2.0 * unit(rng);
    const P on_line{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    check(a, b, on_line);
    check(on_line, a, b);
    check(a, {b.x, a.y}, {c.x, a.y});
    check(a, {a.x, b.y}, c);
  }
  EXPECT_GT(decided, 20000);
  EXPECT_GT(undecided, 2000);
}

}  // namespace
}  // namespace lv::meshing
