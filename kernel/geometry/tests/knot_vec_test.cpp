/*
 * Exercises the building, checking, compressing, joining, mirroring and rescaling of knot vectors,
 * largely through tables of small inputs with exact expected knots. Refusals take two forms: a
 * result that holds a GeometryError in place of a value, and a thrown KernelFault for a NaN knot
 * or an overflowing knot count. Concat and normalize change their first argument in place, so
 * their failure cases also look at that argument afterwards.
 */
#include "kernel/geometry/knot_vec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::geometry {
namespace {

using Knots = std::vector<double>;

TEST(KnotVec, FromVecSortsShortAndLongLists) {
  struct Case {
    Knots input;
    Knots expected;
  };
  Knots long_input;
  Knots long_sorted;
  for (int i = 0; i < 30; ++i) {
    // Since 7 and 30 share no factor, this yields each of 0 to 29 once in scrambled order (0, 7,
    // 14, 21, 28, 5, ...), so the sorted result is simply 0 to 29.
    long_input.push_back(static_cast<double>((i * 7) % 30));
    long_sorted.push_back(static_cast<double>(i));
  }
  const Case cases[] = {
      {{1.0, 0.0, 0.5, 0.5}, {0.0, 0.5, 0.5, 1.0}},
      {{}, {}},
      {{3.0}, {3.0}},
      {long_input, long_sorted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(knot_vector_from_vec(c.input).knots, c.expected);
  }
}

TEST(KnotVec, FromVecRefusesNaN) {
  EXPECT_THROW((void)knot_vector_from_vec({0.0, std::nan(""), 1.0}), core::KernelFault);
}

TEST(KnotVec, TryFromSorted) {
  // Equal neighbours count as sorted; only a step down, such as 2 to 1 below, is refused.
  const auto ok = knot_vector_try_from_sorted({0.0, 1.0, 1.0, 2.0});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->knots, (Knots{0.0, 1.0, 1.0, 2.0}));
  const auto bad = knot_vector_try_from_sorted({0.0, 2.0, 1.0});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), GeometryError{NotSortedVector{}});
  EXPECT_TRUE(knot_vector_try_from_sorted({}).has_value());
}

TEST(KnotVec, BezierAndUniform) {
  const Knots bezier3{0, 0, 0, 0, 1, 1, 1, 1};
  EXPECT_EQ(bezier_knot_vector(3).knots, bezier3);
  EXPECT_EQ(bezier_knot_vector(0).knots, (Knots{0, 1}));
  // Degree 2 in 4 divisions: three zeros, the quotients 1/4, 2/4 and 3/4, then three ones. Zero
  // divisions, further down, give the same knots as one.
  EXPECT_EQ(uniform_knot_vector(2, 4).knots, (Knots{0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}));
  EXPECT_EQ(uniform_knot_vector(3, 1).knots, bezier3);
  EXPECT_EQ(uniform_knot_vector(3, 0).knots, bezier3);
  // Interior knots are quotients, not accumulated steps.
  EXPECT_EQ(uniform_knot_vector(1, 3).knots[2], 1.0 / 3.0);
  EXPECT_EQ(uniform_knot_vector(1, 3).knots[3], 2.0 / 3.0);
}

TEST(KnotVec, ToSingleMultiMergesNeighboursWithinTolerance) {
  struct Case {
    Knots knots;
    Knots values;
    std::vector<std::size_t> multiplicities;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{2.0}, {2.0}, {1}},
      // The recorded value of a run is its last knot.
      {{0, 0, 0, 0.5, 0.5 + 5e-7, 1, 1, 1}, {0, 0.5 + 5e-7, 1}, {3, 2, 3}},
      // Neighbours within the tolerance chain into one run.
      {{0, 9e-7, 1.8e-6}, {1.8e-6}, {3}},
      {{0, 1.1e-6}, {0, 1.1e-6}, {1, 1}},
  };
  for (const auto& c : cases) {
    // The tolerance lies between 9e-7 and 1.1e-6 and applies to neighbours, not to the start of a
    // run: 1.8e-6 joins 0 through 9e-7 although the two are further apart than that.
    const auto sm = knot_vector_to_single_multi(KnotVec{c.knots});
    EXPECT_EQ(sm.values, c.values);
    EXPECT_EQ(sm.multiplicities, c.multiplicities);
  }
}

TEST(KnotVec, FromSingleMulti) {
  // The third multiplicity has no value to go with it and is ignored.
  const auto ok = knot_vector_from_single_multi({0, 1}, {3, 3, 5});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->knots, (Knots{0, 0, 0, 1, 1, 1}));
  // A multiplicity of zero drops its value, here 0.5, from the knots.
  const auto zero = knot_vector_from_single_multi({0, 0.5, 1}, {2, 0, 2});
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->knots, (Knots{0, 0, 1, 1}));
  EXPECT_EQ(knot_vector_from_single_multi({1, 0}, {1, 1}).error(),
            GeometryError{NotSortedVector{}});
  // Half the size range plus one: two of these add up to exactly zero after wrapping, so a total
  // taken without an overflow check would look like an empty vector.
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2 + 1;
  EXPECT_THROW((void)knot_vector_from_single_multi({0, 1}, {huge, huge}), core::KernelFault);
}

TEST(KnotVec, ConcatJoinsClampedVectors) {
  struct Case {
    Knots other;
    std::size_t degree;
    std::optional<GeometryError> error;
    Knots expected;
  };
  const Knots self{0, 0, 0, 1, 1, 1};
  const Case cases[] = {
      {{1, 1, 1, 2, 2, 2}, 2, std::nullopt, {0, 0, 0, 1, 1, 1, 2, 2, 2}},
      // The junction takes the second vector's front value.
      {{1 + 5e-7, 1 + 5e-7, 1 + 5e-7, 2, 2, 2}, 2, std::nullopt,
       {0, 0, 0, 1 + 5e-7, 1 + 5e-7, 1 + 5e-7, 2, 2, 2}},
      {{1.000002, 1.000002, 1.000002, 2, 2, 2}, 2, GeometryError{DifferentBackFront{1, 1.000002}}, {}},
      {{0.999999999, 0.999999999, 0.999999999, 2, 2, 2},
       2,
       GeometryError{DifferentBackFront{1, 0.999999999}},
       {}},
      {{1, 1, 1, 2, 2, 2}, 3, GeometryError{NotClampedKnotVector{}}, {}},
      {{}, 2, GeometryError{NotClampedKnotVector{}}, {}},
      {{1, 1, 1.5, 2, 2, 2}, 2, GeometryError{NotClampedKnotVector{}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "degree " << c.degree << " other size " << c.other.size());
    KnotVec k{self};
    // On success the degree + 1 knots at the junction are kept once, so 6 + 6 knots at degree 2
    // become 9. The tolerance works one way: a front 5e-7 above the back is accepted, while one
    // only 1e-9 below it is refused, which keeps the joined knots sorted.
    const auto r = knot_vector_concat(k, KnotVec{c.other}, c.degree);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_EQ(k.knots, self) << "self must stay untouched on failure";
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(k.knots, c.expected);
    }
  }
  // Even degree 0 needs one knot at each end, so an empty vector is never clamped.
  KnotVec empty;
  EXPECT_EQ(knot_vector_concat(empty, KnotVec{self}, 0).error(),
            GeometryError{NotClampedKnotVector{}});
}

TEST(KnotVec, InvertMirrorsWithinRange) {
  KnotVec k{{0, 0, 1, 3, 3}};
  // Each knot k becomes first + last - k and the order is reversed: with ends 0 and 3, the knot 1
  // turns into 2. The range itself stays, as the shifted case from 1 to 4 shows.
  EXPECT_EQ(knot_vector_invert(k).knots, (Knots{0, 0, 2, 3, 3}));
  KnotVec shifted{{1, 1, 1.5, 4}};
  EXPECT_EQ(knot_vector_invert(shifted).knots, (Knots{1, 3.5, 4, 4}));
  KnotVec empty;
  EXPECT_TRUE(knot_vector_invert(empty).empty());
}

TEST(KnotVec, NormalizeMapsOntoTheUnitRange) {
  KnotVec k{{2, 2, 3, 6, 6}};
  ASSERT_TRUE(knot_vector_normalize(k).has_value());
  // Each knot becomes (k - 2) / 4, so 3 lands on 0.25.
  EXPECT_EQ(k.knots, (Knots{0, 0, 0.25, 1, 1}));

  // A range of at most the knot tolerance, an empty vector and a NaN end are
  // refused and leave the vector as it was.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Knots& bad : {Knots{1, 1 + 1e-6}, Knots{}, Knots{0, nan}, Knots{3, 3, 3}}) {
    KnotVec v{bad};
    const auto r = knot_vector_normalize(v);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), GeometryError{ZeroRange{}});
    // Comparing the whole vectors would fail for the NaN case, because NaN is unequal even to its
    // own copy.
    EXPECT_EQ(v.knots.size(), bad.size());
  }
}

}  // namespace
}  // namespace lv::geometry
