/*
 * Solves linear systems by dense elimination, by banded elimination and by replaying kept
 * elimination steps, and holds the answers against known solutions and against each other. A dense
 * row carries its right-hand side as an extra last column; the banded form takes it apart as one
 * vector per row, so a single run solves for three or four components at once. The dense solver
 * serves as the reference for the banded one, and the full banded elimination for the replay.
 * Those comparisons are bitwise, so a change in the order of arithmetic in one path can break them
 * even when the answer stays accurate.
 */
#include "kernel/geometry/dense_solve.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace lv::geometry {
namespace {

using Matrix = std::vector<std::vector<double>>;

// The zero leading pivot case has the solution (1, 1) but is still expected to fail, since
// reaching it would take a row exchange. In the dependent case, row 1 minus twice row 0 leaves a
// zero second pivot.
TEST(GaussianElimination, SolvesOrFailsWithoutRowExchange) {
  struct Case {
    const char* name;
    Matrix matrix;
    std::optional<std::vector<double>> expected;
  };
  const Case cases[] = {
      {"one unknown", {{2, 4}}, std::vector<double>{2}},
      {"two unknowns", {{2, 1, 5}, {1, 3, 5}}, std::vector<double>{2, 1}},
      {"zero leading pivot", {{0, 1, 1}, {1, 0, 1}}, std::nullopt},
      {"dependent rows", {{1, 2, 3}, {2, 4, 6}}, std::nullopt},
      {"already diagonal", {{4, 0, 0, 8}, {0, -2, 0, 1}, {0, 0, 0.5, 2}}, std::vector<double>{2, -0.5, 4}},
      {"zero unknown", {{1, 1, 0}, {1, -1, 0}}, std::vector<double>{0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix m = c.matrix;
    const auto x = gaussian_elimination(m);
    ASSERT_EQ(x.has_value(), c.expected.has_value());
    // Both sides are known to agree on having a value by now, so an expected failure ends here and
    // neither optional is dereferenced empty.
    if (!x) continue;
    ASSERT_EQ(x->size(), c.expected->size());
    for (std::size_t i = 0; i < x->size(); ++i) EXPECT_DOUBLE_EQ((*x)[i], (*c.expected)[i]);
  }
}

TEST(GaussianElimination, MalformedRowsFailBeforeAnyChange) {
  const Matrix cases[] = {
      {{2, 1}, {1, 3, 5}},          // first row one short
      {{2, 1, 5, 7}, {1, 3, 5}},    // first row one long
      {{2, 1, 5}, {1, 3}},          // a later row short: refused, never read past its end
      {},                           // no rows
  };
  for (const auto& original : cases) {
    Matrix m = original;
    EXPECT_FALSE(gaussian_elimination(m).has_value());
    // Comparing with the untouched original shows that the shape of every row is checked before
    // elimination starts writing.
    EXPECT_EQ(m, original);
  }
}

TEST(GaussianElimination, DiagonallyDominantSystemsSolve) {
  const unsigned seed = 1234;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (const std::size_t n : {3U, 8U, 25U}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " n " << n);
    Matrix a(n, std::vector<double>(n + 1));
    std::vector<double> x(n);
    for (auto& v : x) v = dist(rng);
    for (std::size_t i = 0; i < n; ++i) {
      // Adding n to the diagonal keeps it at n - 1 or more, while the other n - 1 entries of the
      // row sum to at most n - 1 in size, so elimination without row exchange can work.
      for (std::size_t j = 0; j < n; ++j) a[i][j] = dist(rng) + (i == j ? double(n) : 0.0);
      double rhs = 0.0;
      // The right-hand side is built from the chosen x, which makes x the known solution up to
      // rounding.
      for (std::size_t j = 0; j < n; ++j) rhs += a[i][j] * x[j];
      a[i][n] = rhs;
    }
    const auto solved = gaussian_elimination(a);
    ASSERT_TRUE(solved.has_value());
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR((*solved)[i], x[i], 1e-13);
  }
}

}  // namespace
}  // namespace lv::geometry

namespace lv::geometry {
namespace {

// The steps kept from one elimination, replayed on other right-hand sides
// of the same matrix, give what its elimination gives them, bit for bit
// (bands reaching both ways, fill-in, zero entries inside the bands).
TEST(BandedElimination, KeptStepsReplayTheEliminationOnOtherRightHandSides) {
  std::mt19937_64 random(20270101);  // fixed seed
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const std::size_t n = 1 + static_cast<std::size_t>(trial % 19);
    const std::size_t above = static_cast<std::size_t>(trial % 4);
    const std::size_t below = static_cast<std::size_t>((trial / 4) % 3);
    std::vector<std::size_t> first(n), last(n);
    for (std::size_t r = 0; r < n; ++r) {
      // The indices are unsigned, so r - below would wrap round in the first rows; those bands
      // start at column 0 instead.
      first[r] = r >= below ? r - below : 0;
      last[r] = std::min(r + above, n - 1);
    }
    auto a = BandedRows::make(first, last);
    ASSERT_TRUE(a.has_value());
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = first[r]; c <= last[r]; ++c) {
        // Every fifth trial zeroes the last entry of a band unless it is the diagonal, so a stored
        // zero is met as well as entries outside the band.
        a->at(r, c) = (trial % 5 == 0 && c == last[r] && c != r) ? 0.0 : value(random);
      }
      // Entries are at most 2 in size, so with above = 3 and below = 2 the diagonal is at least 24
      // - 2 = 22 against at most 10 for the rest of the row.
      a->at(r, r) += 4.0 * static_cast<double>(1 + above + below);
    }
    // Copied before the first elimination, so that the second starts from the same coefficients
    // whatever the first does to its matrix.
    BandedRows b = *a;
    // Each call draws on from the shared generator, so the steps are recorded with one right-hand
    // side and replayed on a different one.
    const auto right = [&] {
      std::vector<core::Vector3> out(n);
      for (auto& v : out) v = {value(random), value(random), value(random)};
      return out;
    };
    BandedSteps steps;
    ASSERT_TRUE(banded_elimination(*a, right(), steps).has_value());
    ASSERT_TRUE(steps.solved);
    const std::vector<core::Vector3> other = right();
    const auto replayed = banded_replay(steps, other);
    const auto eliminated = banded_elimination(b, other);
    ASSERT_TRUE(replayed && eliminated);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t k = 0; k < 3; ++k) {
        // Comparing bits is stricter than comparing values: it also tells 0.0 from -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>((*replayed)[r][k]), std::bit_cast<std::uint64_t>((*eliminated)[r][k]));
      }
    }
    // The steps belong to a system of n rows, and a right-hand side of another length is refused.
    EXPECT_FALSE(banded_replay(steps, std::vector<core::Vector3>(n + 1)).has_value());
  }
  // A zero pivot keeps nothing to replay.
  auto singular = BandedRows::make({0, 0}, {1, 1});
  ASSERT_TRUE(singular.has_value());
  // Only the off-diagonal entries are set. The matrix is invertible, but its first pivot is zero
  // and rows are not exchanged.
  singular->at(0, 1) = 1;
  singular->at(1, 0) = 1;
  BandedSteps steps;
  EXPECT_FALSE(banded_elimination(*singular, std::vector<core::Vector3>(2), steps).has_value());
  EXPECT_FALSE(steps.solved);
  EXPECT_FALSE(banded_replay(steps, std::vector<core::Vector3>(2)).has_value());
}

TEST(BandedElimination, AnswersAsTheDenseEliminationBitForBit) {
  // Random banded systems with non-decreasing bands reaching below the
  // diagonal as well as above (interpolation matrices), some with exactly
  // zero entries inside the bands and zero right-hand sides, against the
  // dense elimination one component at a time.
  std::mt19937_64 random(20240611);  // fixed seed
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const std::size_t n = 1 + static_cast<std::size_t>(trial % 23);
    const std::size_t above = static_cast<std::size_t>(trial % 4);
    const std::size_t below = static_cast<std::size_t>((trial / 4) % 3);
    std::vector<double> m(n * n, 0.0);
    std::vector<std::size_t> first(n), last(n);
    for (std::size_t r = 0; r < n; ++r) {
      first[r] = r >= below ? r - below : 0;
      last[r] = std::min(r + above, n - 1);
      // Here the zero can fall on the diagonal, when the band ends there; the addition below lifts
      // it again.
      for (std::size_t c = first[r]; c <= last[r]; ++c) m[r * n + c] = (trial % 5 == 0 && c == last[r]) ? 0.0 : value(random);
      m[r * n + r] += 4.0 * static_cast<double>(1 + above + below);  // diagonally dominant: no zero pivot
    }
    std::vector<core::Vector4> rhs(n);
    // Every third trial has a zero third component and the fourth is always 1, so zero and
    // constant columns are solved next to random ones.
    for (auto& b : rhs) b = {value(random), value(random), trial % 3 == 0 ? 0.0 : value(random), 1.0};
    auto banded_matrix = BandedRows::make(first, last);
    ASSERT_TRUE(banded_matrix.has_value());
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = first[r]; c <= last[r]; ++c) banded_matrix->at(r, c) = m[r * n + c];
    }
    const auto banded = banded_elimination(*banded_matrix, rhs);
    ASSERT_TRUE(banded.has_value());
    // The dense solver takes one right-hand column, so the matrix is rebuilt from m for each of
    // the four components, which also undoes what the previous elimination wrote.
    for (std::size_t k = 0; k < 4; ++k) {
      Matrix dense(n);
      for (std::size_t r = 0; r < n; ++r) {
        dense[r].assign(m.begin() + static_cast<std::ptrdiff_t>(r * n), m.begin() + static_cast<std::ptrdiff_t>(r * n + n));
        dense[r].push_back(rhs[r][k]);
      }
      const auto x = gaussian_elimination(dense);
      ASSERT_TRUE(x.has_value());
      for (std::size_t r = 0; r < n; ++r) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>((*x)[r]), std::bit_cast<std::uint64_t>((*banded)[r][k])) << r << " " << k;
      }
    }
  }
  // A zero pivot fails both ways.
  auto singular = BandedRows::make({0, 0}, {1, 1});
  ASSERT_TRUE(singular.has_value());
  singular->at(0, 1) = 1;
  singular->at(1, 0) = 1;
  EXPECT_FALSE(banded_elimination(*singular, std::vector<core::Vector3>(2)).has_value());
  // Bands that shrink or pass the last column are refused.
  EXPECT_FALSE(BandedRows::make({0, 1}, {1, 0}).has_value());
  // The ends are valid here, but row 1 starts at column 0 after row 0 started at column 1.
  EXPECT_FALSE(BandedRows::make({1, 0}, {1, 1}).has_value());
  // Two rows mean two columns, so the last valid index is 1 and an end of 2 is refused.
  EXPECT_FALSE(BandedRows::make({0, 1}, {1, 2}).has_value());
}

}  // namespace
}  // namespace lv::geometry
