#include "kernel/geometry/basis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using testing_support::clamped_unit_knots;
using Values = std::vector<double>;

void expect_values(const BasisValues& b, std::size_t start, const Values& expected) {
  EXPECT_EQ(b.start, start);
  ASSERT_EQ(b.values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(b.values[i], expected[i], 1e-12) << "entry " << i;
  }
}

TEST(Basis, ClampedQuadraticValuesAndDerivatives) {
  struct Case {
    double t;
    std::size_t order;
    std::size_t start;
    Values expected;
  };
  const Case cases[] = {
      {0.25, 0, 0, {0.25, 0.625, 0.125}},
      {0.25, 1, 0, {-2, 1, 1}},
      {0.25, 2, 0, {8, -12, 4}},
      {0.25, 3, 0, {}},
      // Continuous from the right at an interior knot.
      {0.5, 0, 1, {0.5, 0.5, 0}},
      // The right end belongs to the last span: derivative from the left.
      {1.0, 0, 1, {0, 0, 1}},
      {1.0, 1, 1, {0, -4, 4}},
      // Outside the range the first and last spans are extrapolated.
      {-0.5, 0, 0, {4, -3.5, 0.5}},
      {1.5, 0, 1, {0.5, -3.5, 4}},
      // A NaN parameter is placed in the first span.
      {std::nan(""), 0, 0, {}},
  };
  const KnotVec k{{0, 0, 0, 0.5, 1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t << " order=" << c.order);
    const auto b = bspline_basis_functions(k, 2, c.order, c.t);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->count, 4u);
    if (std::isnan(c.t)) {
      EXPECT_EQ(b->start, 0u);
      ASSERT_EQ(b->values.size(), 3u);
      continue;
    }
    expect_values(*b, c.start, c.expected);
  }
}

TEST(Basis, OtherKnotVectors) {
  struct Case {
    Values knots;
    std::size_t degree;
    double t;
    std::size_t start;
    std::size_t count;
    Values expected;
  };
  const Case cases[] = {
      // Bernstein polynomials extrapolated below the range.
      {{0, 0, 0, 1, 1, 1}, 2, -0.5, 0, 3, {2.25, -1.5, 0.25}},
      // Unclamped knots: the list is cut so that no index reaches count.
      {{0, 1, 2, 3, 4, 5}, 2, 2.5, 0, 3, {0.125, 0.75, 0.125}},
      {{0, 1, 2, 3, 4, 5}, 2, 4.5, 2, 3, {0.125}},
      {{0, 1, 2, 3, 4, 5}, 2, 5.0, 2, 3, {0.0}},
      {{0, 0, 1, 1}, 3, 0.5, 0, 0, {}},
      // Degree 0: the indicator of the span.
      {{0, 1, 2}, 0, 1.0, 1, 2, {1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t << " degree=" << c.degree);
    const auto b = bspline_basis_functions(KnotVec{c.knots}, c.degree, 0, c.t);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->count, c.count);
    expect_values(*b, c.start, c.expected);
  }
}

TEST(Basis, Errors) {
  EXPECT_EQ(bspline_basis_functions(KnotVec{{0, 0, 0, 0}}, 1, 0, 0.0).error(),
            GeometryError{ZeroRange{}});
  EXPECT_EQ(bspline_basis_functions(KnotVec{{0, 1}}, 3, 0, 0.5).error(),
            (GeometryError{TooLargeDegree{2, 3}}));
  EXPECT_EQ(bspline_basis_functions(KnotVec{}, 0, 0, 0.5).error(),
            (GeometryError{TooLargeDegree{0, 0}}));
  try {
    (void)bspline_basis_functions_or_panic(KnotVec{{0, 0}}, 0, 0, 0.0);
    FAIL() << "expected a fault";
  } catch (const core::KernelFault& e) {
    EXPECT_STREQ(e.what(), "This knot vector consists single value.");
  }
}

// Properties over random knot vectors: the values sum to one inside the range,
// derivatives sum to zero, and each derivative matches a central difference of
// the order below it.
TEST(Basis, PartitionOfUnityAndDerivativeConsistency) {
  const unsigned seed = 20261216;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    const std::size_t p = 1 + static_cast<std::size_t>(trial % 5);
    Values interior;
    for (int i = 0; i < 6; ++i) interior.push_back(unit(rng));
    const KnotVec k = knot_vector_from_vec(clamped_unit_knots(p, interior));
    const double t = 0.05 + 0.9 * unit(rng);
    const auto b0 = bspline_basis_functions(k, p, 0, t);
    const auto b1 = bspline_basis_functions(k, p, 1, t);
    ASSERT_TRUE(b0 && b1);
    double sum0 = 0.0, sum1 = 0.0;
    for (double v : b0->values) sum0 += v;
    for (double v : b1->values) sum1 += v;
    EXPECT_NEAR(sum0, 1.0, 1e-12);
    EXPECT_NEAR(sum1, 0.0, 1e-8);

    const double h = 1e-6;
    const auto lo = spread_basis_values(*bspline_basis_functions(k, p, 0, t - h));
    const auto hi = spread_basis_values(*bspline_basis_functions(k, p, 0, t + h));
    const auto d = spread_basis_values(*b1);
    // Skip parameters next to a knot, where the difference straddles a span.
    bool near_knot = false;
    for (double x : k) near_knot = near_knot || std::abs(x - t) < 2 * h;
    if (near_knot) continue;
    for (std::size_t i = 0; i < d.size(); ++i) {
      EXPECT_NEAR(d[i], (hi[i] - lo[i]) / (2 * h), 1e-3 * (1 + std::abs(d[i])));
    }
  }
}

// The recursion written out plainly, step by step as the kernel defines it:
// the optimised evaluation must agree with it bit for bit.
// The span of t as the kernel defines it: the last knot at or below t, the
// first span below the range, the last non-empty span at its end.
std::ptrdiff_t reference_span(const Values& k, double t) {
  const std::size_t len = k.size();
  std::ptrdiff_t s = -1;
  for (std::size_t i = len; i-- > 0;) {
    if (k[i] <= t) {
      s = static_cast<std::ptrdiff_t>(i);
      break;
    }
  }
  if (s < 0) {
    for (std::size_t i = len; i-- > 0;) {
      if (k[i] <= k[0]) {
        s = static_cast<std::ptrdiff_t>(i);
        break;
      }
    }
  }
  if (s == static_cast<std::ptrdiff_t>(len) - 1) {
    std::ptrdiff_t e = 0;
    for (double x : k) e += x == k[len - 1] ? 1 : 0;
    s = static_cast<std::ptrdiff_t>(len) - 1 - e;
  }
  return s;
}

BasisValues reference_basis(const Values& k, std::size_t p, std::size_t r, double t) {
  const auto inv = [](double x) { return x == 0.0 ? 0.0 : 1.0 / x; };
  const std::size_t len = k.size();
  BasisValues out;
  out.count = len - 1 - p;
  if (r > p) return out;
  const std::ptrdiff_t s = reference_span(k, t);
  const std::ptrdiff_t pp = static_cast<std::ptrdiff_t>(p);
  const std::ptrdiff_t start = s >= pp ? s - pp : 0;
  Values b(p + 2, 0.0);
  b[static_cast<std::size_t>(s - start)] = 1.0;
  const auto at = [&](std::ptrdiff_t i) -> double& { return b[static_cast<std::size_t>(i - start)]; };
  const auto kk = [&](std::ptrdiff_t i) { return k[static_cast<std::size_t>(i)]; };
  for (std::ptrdiff_t q = 1; q <= pp; ++q) {
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(s - q, 0);
    const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(s, static_cast<std::ptrdiff_t>(len) - 2 - q);
    if (q <= pp - static_cast<std::ptrdiff_t>(r)) {
      double a = lo <= hi ? (t - kk(lo)) * inv(kk(lo + q) - kk(lo)) : 0.0;
      for (std::ptrdiff_t i = lo; i <= hi; ++i) {
        const double rr = (kk(i + q + 1) - t) * inv(kk(i + q + 1) - kk(i + 1));
        at(i) = a * at(i) + rr * at(i + 1);
        a = 1.0 - rr;
      }
    } else {
      double a = lo <= hi ? inv(kk(lo + q) - kk(lo)) : 0.0;
      for (std::ptrdiff_t i = lo; i <= hi; ++i) {
        const double g = inv(kk(i + q + 1) - kk(i + 1));
        at(i) = static_cast<double>(q) * (a * at(i) - g * at(i + 1));
        a = g;
      }
    }
  }
  const std::size_t m = std::min(p + 1, out.count - static_cast<std::size_t>(start));
  out.values = BasisBuffer(m);
  for (std::size_t j = 0; j < m; ++j) out.values[j] = b[j];
  out.start = static_cast<std::size_t>(start);
  return out;
}

// Whether the evaluation takes t's span of degree p as a Bernstein span: a
// degree it reads at run time (1, 2, 3, 5 and 7 run unrolled), its whole
// levels, and every knot the span's functions read at one of its two ends.
// Those rows are the Bernstein polynomials' own, the recursion's to rounding.
bool bernstein_span(const Values& k, std::size_t p, double t) {
  if (p == 0 || p == 1 || p == 2 || p == 3 || p == 5 || p == 7 || p > 30) return false;
  const std::ptrdiff_t s = reference_span(k, t);
  const std::ptrdiff_t pp = static_cast<std::ptrdiff_t>(p);
  const std::ptrdiff_t len = static_cast<std::ptrdiff_t>(k.size());
  if (s < pp || s > len - 2 - pp) return false;
  const auto kk = [&](std::ptrdiff_t i) { return k[static_cast<std::size_t>(i)]; };
  return kk(s) < kk(s + 1) && kk(s + 1 - pp) == kk(s) && kk(s + pp) == kk(s + 1);
}

// Entries of a row against the plain recursion's: bit for bit (the same
// operations in the same order), or on a Bernstein span within rounding of
// the row's size.
void expect_reference_entries(const double* got, std::size_t n, const BasisValues& want, bool bernstein) {
  ASSERT_EQ(n, want.values.size());
  double size = 0.0;
  for (std::size_t j = 0; j < n; ++j) size += std::abs(want.values[j]);
  for (std::size_t j = 0; j < n; ++j) {
    if (bernstein) {
      EXPECT_NEAR(got[j], want.values[j], 1e-13 * size) << "entry " << j;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got[j]), std::bit_cast<std::uint64_t>(want.values[j]))
          << "entry " << j << ": " << got[j] << " vs " << want.values[j];
    }
  }
}

void expect_identical(const BasisValues& got, const BasisValues& want, bool bernstein = false) {
  EXPECT_EQ(got.start, want.start);
  EXPECT_EQ(got.count, want.count);
  expect_reference_entries(got.values.data(), got.values.size(), want, bernstein);
}

TEST(Basis, AgreesBitForBitWithThePlainRecursion) {
  const unsigned seed = 31337;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // The degrees the evaluation runs with the degree known, and degrees it
  // reads at run time (whose long levels go two entries a step).
  constexpr std::size_t kDegrees[] = {0, 1, 2, 3, 4, 5, 6, 9, 14};
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    const std::size_t p = kDegrees[static_cast<std::size_t>(trial) % std::size(kDegrees)];
    // Clamped, unclamped and repeated interior knots.
    Values knots;
    const bool clamped = trial % 3 != 0;
    if (clamped) knots.assign(p + 1, 0.0);
    for (int i = 0; i < 6; ++i) {
      const double x = std::round(unit(rng) * 8.0) / 8.0;
      knots.push_back(x);
      if (trial % 4 == 0) knots.push_back(x);
    }
    if (clamped) knots.insert(knots.end(), p + 1, 1.0);
    const KnotVec k = knot_vector_from_vec(knots);
    if (k.size() < p + 1 || k.front() == k.back()) continue;
    const double t = trial % 7 == 0 ? std::round(unit(rng) * 8.0) / 8.0 : -0.3 + 1.6 * unit(rng);
    std::array<BasisValues, 4> all;
    bspline_basis_functions_upto_or_panic(k, p, 3, t, all);
    for (std::size_t r = 0; r < 4; ++r) {
      SCOPED_TRACE(testing::Message() << "order " << r << " t " << t);
      const BasisValues want = reference_basis(k.knots, p, r, t);
      const bool bernstein = bernstein_span(k.knots, p, t);
      expect_identical(*bspline_basis_functions(k, p, r, t), want, bernstein);
      expect_identical(all[r], want, bernstein);
    }
  }
}

// The shared-triangle evaluation of several orders equals separate calls bit
// for bit, orders above the degree included.
TEST(Basis, SeveralOrdersAtOnceEqualSeparateCalls) {
  const unsigned seed = 99;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    const std::size_t p = static_cast<std::size_t>(trial % 5);
    Values interior;
    for (int i = 0; i < 5; ++i) interior.push_back(unit(rng));
    const KnotVec k = knot_vector_from_vec(clamped_unit_knots(p, interior));
    const double t = -0.2 + 1.4 * unit(rng);
    constexpr std::size_t kOrders = 4;
    std::array<BasisValues, kOrders> all;
    bspline_basis_functions_upto_or_panic(k, p, kOrders - 1, t, all);
    for (std::size_t r = 0; r < kOrders; ++r) {
      const auto one = bspline_basis_functions(k, p, r, t);
      ASSERT_TRUE(one.has_value());
      EXPECT_EQ(all[r].start, one->start) << "order " << r;
      EXPECT_EQ(all[r].count, one->count) << "order " << r;
      ASSERT_EQ(all[r].values.size(), one->values.size()) << "order " << r;
      for (std::size_t j = 0; j < one->values.size(); ++j) {
        EXPECT_EQ(all[r].values[j], one->values[j]) << "order " << r << " entry " << j;
      }
    }
  }
  std::array<BasisValues, 2> too_few;
  EXPECT_THROW(bspline_basis_functions_upto_or_panic(KnotVec{{0, 1}}, 1, 2, 0.5, too_few),
               core::KernelFault);
}

// The rows written into caller memory, for long knot vectors (searched by
// halving, then counting) and degrees past the stack rows too.
TEST(Basis, RowsInCallerMemoryEqualThePlainRecursion) {
  const unsigned seed = 4242;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    const std::size_t p = trial % 50 == 0 ? 33 : static_cast<std::size_t>(trial % 6);
    Values interior;
    const int count = trial % 3 == 0 ? 70 : 6;
    for (int i = 0; i < count; ++i) {
      const double x = std::round(unit(rng) * 64.0) / 64.0;
      interior.push_back(x);
      if (trial % 5 == 0) interior.push_back(x);
    }
    const KnotVec k = knot_vector_from_vec(clamped_unit_knots(p, interior));
    const double t = trial % 7 == 0 ? k[static_cast<std::size_t>(unit(rng) * double(k.size() - 1))]
                                    : -0.3 + 1.6 * unit(rng);
    const std::size_t min_order = trial % 4 == 1 ? 2 : 0;
    BasisRows rows(p, 4);
    const BasisRun run = bspline_basis_rows_or_panic(k, p, min_order, 3, t, rows.span(), rows.stride());
    for (std::size_t r = min_order; r <= 3; ++r) {
      SCOPED_TRACE(testing::Message() << "order " << r << " t " << t);
      const BasisValues want = reference_basis(k.knots, p, r, t);
      if (r > p) {
        EXPECT_LE(run.orders, r - min_order);
        continue;
      }
      ASSERT_LT(r - min_order, run.orders);
      EXPECT_EQ(run.start, want.start);
      ASSERT_EQ(run.size, want.values.size());
      for (std::size_t j = 0; j < run.size; ++j) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rows.row(r - min_order)[j]), std::bit_cast<std::uint64_t>(want.values[j]))
            << "entry " << j;
      }
    }
  }
  // Rows too narrow or too few, and orders beyond one pass, are faults.
  const KnotVec k{{0, 0, 0, 1, 1, 1}};
  std::array<double, 8> small{};
  EXPECT_THROW((void)bspline_basis_rows_or_panic(k, 2, 0, 1, 0.5, small, 3), core::KernelFault);
  EXPECT_THROW((void)bspline_basis_rows_or_panic(k, 2, 0, 2, 0.5, small, 4), core::KernelFault);
  BasisRows rows(2, 1);
  EXPECT_THROW((void)bspline_basis_rows_or_panic(k, 2, 0, 32, 0.5, rows.span(), rows.stride()), core::KernelFault);
  EXPECT_THROW((void)bspline_basis_rows_or_panic(KnotVec{{1, 1}}, 0, 0, 0, 0.5, rows.span(), rows.stride()),
               core::KernelFault);
  // Orders above the degree give no rows.
  EXPECT_EQ(bspline_basis_row_or_panic(rows, k, 2, 3, 0.5).size, 0U);
}

// A run takes the reciprocal span lengths of an earlier run only where the
// knots about its span are the same bits: knot vectors of one length and
// degree that differ in one knot by the last bit, by the sign of a zero, or
// far from the span, one vector changed in place between runs, and more
// vectors in turn than the runs a thread keeps, each against the plain
// recursion.
TEST(Basis, ReusedSpanLengthsOnlyForTheSameKnots) {
  struct Variant {
    const char* name;
    std::size_t index;  // the knot changed, in the knots 0 0 0 0 .2 .4 .6 .8 1 1 1 1
    double value;
  };
  const Variant variants[] = {
      {"as made", 4, 0.2},
      {"last bit above the span", 6, std::nextafter(0.6, 1.0)},
      {"last bit below the span", 4, std::nextafter(0.2, 0.0)},
      {"negative zero at the start", 3, -0.0},
      {"far from the span", 10, 1.0 + 1e-3},
      {"spans swapped", 5, 0.5},
      {"a knot at a point run on", 5, 0.45},
  };
  // The degrees read at run time (6 and 14) keep theirs; the degrees known
  // to the compiler (1 to 3) and degree 17 keep none.
  for (const std::size_t p : {1, 2, 3, 6, 14, 17}) {
    SCOPED_TRACE(testing::Message() << "degree " << p);
    // p + 1 clamping knots at each end about the same interior: knot i of
    // the list above is base[i + p - 3].
    Values base(p + 1, 0.0);
    for (const double x : {0.2, 0.4, 0.6, 0.8}) base.push_back(x);
    base.insert(base.end(), p + 1, 1.0);
    const auto at = [p](std::size_t i) { return static_cast<std::ptrdiff_t>(i + p) - 3; };
    std::vector<KnotVec> vectors;
    for (const Variant& v : variants) {
      Values k = base;
      if (at(v.index) >= 0 && at(v.index) < static_cast<std::ptrdiff_t>(k.size())) {
        k[static_cast<std::size_t>(at(v.index))] = v.value;
      }
      std::sort(k.begin(), k.end());
      vectors.push_back(knot_vector_from_vec(k));
    }
    // One vector changed in place between two runs on it.
    KnotVec changing = knot_vector_from_vec(base);
    for (int round = 0; round < 3; ++round) {
      for (const double t : {0.45, 0.5, 0.55, 0.05, 0.99}) {
        for (std::size_t i = 0; i < vectors.size(); ++i) {
          SCOPED_TRACE(testing::Message() << variants[i].name << " t " << t << " round " << round);
          BasisRows rows(p, 3);
          (void)bspline_basis_rows_or_panic(vectors[i], p, 0, 2, t, rows.span(), rows.stride());
          for (std::size_t r = 0; r <= 2 && r <= p; ++r) {
            const BasisValues want = reference_basis(vectors[i].knots, p, r, t);
            for (std::size_t j = 0; j < want.values.size(); ++j) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(rows.row(r)[j]), std::bit_cast<std::uint64_t>(want.values[j]))
                  << "order " << r << " entry " << j;
            }
          }
        }
        changing.knots[static_cast<std::size_t>(at(4))] = round == 1 ? 0.25 : 0.2;
        changing.knots[static_cast<std::size_t>(at(5))] = round == 2 ? std::nextafter(0.4, 0.0) : 0.4;
        for (std::size_t r = 0; r <= p; ++r) {
          SCOPED_TRACE(testing::Message() << "changed in place, t " << t << " round " << round << " order " << r);
          expect_identical(*bspline_basis_functions(changing, p, r, t), reference_basis(changing.knots, p, r, t));
        }
      }
    }
  }
}

// Every pair of lowest and highest order, over spans with their whole
// p knots before and p + 1 after (the clamped interior) and spans short of
// them (unclamped ends, a repeated knot at the end, too few knots), against
// the plain recursion bit for bit.
TEST(Basis, EveryOrderRangeOverWholeAndShortSpans) {
  const unsigned seed = 2026;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Shape {
    const char* name;
    bool clamped;
    int interior;
  };
  const Shape shapes[] = {{"clamped", true, 5}, {"unclamped", false, 7}, {"bezier", true, 0}, {"short", false, 1}};
  for (const Shape& shape : shapes) {
    for (const std::size_t p : {1U, 2U, 3U, 4U, 5U, 7U}) {
      for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(testing::Message() << shape.name << " seed " << seed << " degree " << p << " trial " << trial);
        Values knots;
        if (shape.clamped) knots.assign(p + 1, 0.0);
        for (int i = 0; i < shape.interior; ++i) knots.push_back(std::round(unit(rng) * 16.0) / 16.0);
        if (shape.clamped) knots.insert(knots.end(), p + 1, 1.0);
        if (!shape.clamped) knots.insert(knots.end(), {0.0, 1.0});
        const KnotVec k = knot_vector_from_vec(knots);
        if (k.size() < p + 1 || k.front() == k.back()) continue;
        const double t = trial % 3 == 0 ? k[static_cast<std::size_t>(unit(rng) * double(k.size() - 1))]
                                        : -0.1 + 1.2 * unit(rng);
        for (std::size_t lo = 0; lo <= 3; ++lo) {
          for (std::size_t hi = lo; hi <= 3; ++hi) {
            BasisRows rows(p, 4);
            const BasisRun run = bspline_basis_rows_or_panic(k, p, lo, hi, t, rows.span(), rows.stride());
            for (std::size_t r = lo; r <= std::min(hi, p); ++r) {
              SCOPED_TRACE(testing::Message() << "orders " << lo << ".." << hi << " order " << r << " t " << t);
              const BasisValues want = reference_basis(k.knots, p, r, t);
              ASSERT_LT(r - lo, run.orders);
              EXPECT_EQ(run.start, want.start);
              expect_reference_entries(rows.row(r - lo), run.size, want, bernstein_span(k.knots, p, t));
            }
          }
        }
      }
    }
  }
}

// Both directions of a surface point from one call, for every order count
// a surface asks for (the point alone up to past the degree), over clamped,
// unclamped, Bezier and repeated-knot vectors of degrees 0 to 4 in each
// direction, at the ends, on knots, inside and outside the range, against
// the plain recursion bit for bit; and the u direction's fault comes first.
TEST(Basis, RowPairEqualsThePlainRecursionEachWay) {
  const std::vector<std::pair<const char*, Values>> shapes{
      {"clamped", {0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}},
      {"unclamped", {0, 0.125, 0.25, 0.5, 0.625, 0.75, 0.875, 1}},
      {"bezier", {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
      {"repeated", {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}},
  };
  const auto vector_for = [](const Values& shape, std::size_t p) {
    // Clamped shapes keep p + 1 end knots; the others are taken whole.
    Values k = shape;
    std::size_t ends = 0;
    while (ends < k.size() && k[ends] == k.front()) ++ends;
    if (ends > 1 && ends > p + 1) {
      const std::ptrdiff_t drop = static_cast<std::ptrdiff_t>(ends - p - 1);
      k.erase(k.begin(), k.begin() + drop);
      k.erase(k.end() - drop, k.end());
    }
    return knot_vector_from_vec(k);
  };
  const double ts[] = {0.0, 1.0, 0.25, 0.5, 0.3, 0.61, -0.2, 1.3};
  for (const auto& [uname, ushape] : shapes) {
    for (const auto& [vname, vshape] : shapes) {
      for (std::size_t pu = 0; pu <= 4; ++pu) {
        for (std::size_t pv = 0; pv <= 4; ++pv) {
          const KnotVec ku = vector_for(ushape, pu);
          const KnotVec kv = vector_for(vshape, pv);
          if (ku.size() < pu + 2 || kv.size() < pv + 2) continue;
          for (std::size_t max_order = 0; max_order <= 3; ++max_order) {
            for (std::size_t k = 0; k < std::size(ts); ++k) {
              const double u = ts[k];
              const double v = ts[(k + 3) % std::size(ts)];
              SCOPED_TRACE(testing::Message() << uname << " degree " << pu << " u " << u << " x " << vname << " degree "
                                              << pv << " v " << v << " orders 0.." << max_order);
              BasisRows urows(pu, max_order + 1);
              BasisRows vrows(pv, max_order + 1);
              const auto [ru, rv] = bspline_basis_row_pair_or_panic(ku, pu, u, urows.span(), urows.stride(), kv, pv, v,
                                                                    vrows.span(), vrows.stride(), max_order);
              for (const auto& [run, rows, knots, p, t] :
                   {std::tuple{ru, &urows, &ku, pu, u}, std::tuple{rv, &vrows, &kv, pv, v}}) {
                ASSERT_EQ(run.orders, std::min(max_order, p) + 1);
                for (std::size_t r = 0; r < run.orders; ++r) {
                  const BasisValues want = reference_basis(knots->knots, p, r, t);
                  EXPECT_EQ(run.start, want.start);
                  SCOPED_TRACE(testing::Message() << "order " << r);
                  expect_reference_entries(rows->row(r), run.size, want, bernstein_span(knots->knots, p, t));
                }
              }
            }
          }
        }
      }
    }
  }
  // A flat u vector faults before a v vector too short for its degree, and
  // before rows too narrow in v.
  const KnotVec good{{0, 0, 1, 1}};
  const KnotVec flat{{1, 1, 1, 1}};
  BasisRows rows(1, 3);
  std::array<double, 4> narrow{};
  const auto fault_of = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const core::KernelFault& e) {
      return e.what();
    }
    return "no fault";
  };
  const std::string flat_text = to_string(GeometryError{ZeroRange{}});
  for (std::size_t max_order = 0; max_order <= 3; ++max_order) {
    SCOPED_TRACE(testing::Message() << "orders 0.." << max_order);
    EXPECT_EQ(fault_of([&] {
                (void)bspline_basis_row_pair_or_panic(flat, 1, 0.5, rows.span(), rows.stride(), KnotVec{{0, 1}}, 5,
                                                      0.5, narrow, 2, max_order);
              }),
              flat_text);
    EXPECT_EQ(fault_of([&] {
                (void)bspline_basis_row_pair_or_panic(good, 1, 0.5, rows.span(), rows.stride(), good, 1, 0.5, narrow, 2,
                                                      max_order);
              }),
              "Too few slots for the basis derivatives.");
  }
}

TEST(Basis, HighDegreeUsesItsOwnBuffer) {
  const std::size_t p = 40;
  const KnotVec k = bezier_knot_vector(p);
  const auto b = bspline_basis_functions(k, p, 0, 0.5);
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->values.size(), p + 1);
  double sum = 0.0;
  for (double v : b->values) sum += v;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // Bernstein value C(40, 20) / 2^40.
  EXPECT_NEAR(b->values[20], 137846528820.0 / 1099511627776.0, 1e-14);
  const BasisValues copy = *b;
  EXPECT_EQ(copy.values[20], b->values[20]);
}

// The rows of piecewise Bezier spans (every interior knot of multiplicity p)
// of the degrees read at run time reproduce every monomial of the span's
// parameter x = (t - a) / (b - a) with its derivatives: x^k is the sum of
// C(j, k) / C(p, k) times the j-th function, which holds for the Bernstein
// basis alone. On one span and on each of two, at the ends, inside and
// outside the range, for the orders 0 .. 4 from one call.
TEST(Basis, BernsteinSpansReproduceTheMonomials) {
  const auto binomial = [](std::size_t n, std::size_t k) {
    double c = 1.0;
    for (std::size_t i = 1; i <= k; ++i) c = c * static_cast<double>(n - k + i) / static_cast<double>(i);
    return c;
  };
  for (const std::size_t p : {4U, 6U, 8U, 14U, 21U, 30U}) {
    for (const bool two_spans : {false, true}) {
      Values knots(p + 1, 0.0);
      if (two_spans) knots.insert(knots.end(), p, 0.5);
      knots.insert(knots.end(), p + 1, 1.0);
      const KnotVec k = knot_vector_from_vec(knots);
      for (const double t : {0.0, 0.125, 0.4, 0.5, 0.77, 1.0, -0.1, 1.1}) {
        const double a = two_spans && t >= 0.5 ? 0.5 : 0.0;
        const double b = two_spans && t < 0.5 ? 0.5 : 1.0;
        const double h = 1.0 / (b - a);
        const double x = (t - a) * h;
        const std::size_t orders = std::min<std::size_t>(p, 4) + 1;
        BasisRows rows(p, orders);
        const BasisRun run = bspline_basis_rows_or_panic(k, p, 0, orders - 1, t, rows.span(), rows.stride());
        ASSERT_EQ(run.size, p + 1);
        EXPECT_EQ(run.start, two_spans && t >= 0.5 ? p : 0);
        for (std::size_t r = 0; r < orders; ++r) {
          for (std::size_t m = 0; m <= p; ++m) {
            SCOPED_TRACE(testing::Message() << "degree " << p << (two_spans ? " two spans" : " one span") << " t " << t
                                            << " order " << r << " monomial " << m);
            double sum = 0.0;
            double size = 0.0;
            for (std::size_t j = m; j <= p; ++j) {
              const double term = binomial(j, m) / binomial(p, m) * rows.row(r)[j];
              sum += term;
              size += std::abs(term);
            }
            // d^r/dt^r x^m = m! / (m - r)! x^(m - r) h^r.
            double want = r > m ? 0.0 : std::pow(x, static_cast<double>(m - r)) * std::pow(h, static_cast<double>(r));
            for (std::size_t i = 0; i < r && r <= m; ++i) want *= static_cast<double>(m - i);
            EXPECT_NEAR(sum, want, 1e-13 * (1.0 + size));
          }
        }
      }
    }
  }
}

TEST(Basis, SpreadFillsTheFullList) {
  const auto b = bspline_basis_functions(KnotVec{{0, 0, 0, 0.5, 1, 1, 1}}, 2, 0, 0.5);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(spread_basis_values(*b), (Values{0, 0.5, 0.5, 0}));
}

}  // namespace
}  // namespace lv::geometry
