/*
 * Checks the two text forms and the equality of GeometryError, a variant whose alternatives are
 * either empty or carry a few numbers. Each text test is a table of values and expected strings
 * run through to_string or to_debug_string. The first table is tied to the variant's declaration
 * order and size, so it has to change together with the variant. The other tables are samples,
 * picked for how numbers are printed and how fields are laid out.
 */
#include "kernel/geometry/geometry_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace lv::geometry {
namespace {

TEST(GeometryError, DisplayTextOfEveryVariant) {
  struct Case {
    GeometryError error;
    std::string text;
  };
  // Alternatives with fields get values that differ from each other, such as {3, 4} or {7, 9}, so
  // that a message printing them in the wrong order fails. Rows stand in the order in which the
  // variant declares its alternatives, and a new one goes in at the matching place.
  const Case cases[] = {
      {ZeroRange{}, "This knot vector consists single value."},
      {DifferentBackFront{1.0, 1.5},
       "Cannot concat two knot vectors whose the back of the first and the front of the second are "
       "different.\nthe back of the first knot vector: 1\nthe front of the second knot vector: 1.5"},
      {NotClampedKnotVector{}, "This knot vector is not clamped."},
      {NotSortedVector{}, "This knot vector is not sorted."},
      {TooLargeDegree{3, 4},
       "This knot vector is too short compared to the degree.\nthe length of knot_vec: 3\nthe degree: 4"},
      {CannotRemoveKnot{2}, "The 2.th knot in this knot vector cannot be removed."},
      {EmptyControlPoints{}, "The control point must not be empty."},
      {TooShortKnotVector{4, 5},
       "The knot vector must be more than the control points.\nthe length of knot_vec: 4\nthe number of "
       "control points: 5"},
      {IrregularControlPoints{}, "The number of control points is irregular"},
      {DifferentLength{}, "The vector of control points and the one of weights have different length."},
      {GaussianEliminationFailure{}, "Gaussian elimination is failed."},
      {TmeshExistingConnection{}, "Cannot connect T-mesh control point to an existing connection."},
      {TmeshControlPointNotFound{}, "Cannot locate the desired control point in the T-mesh."},
      {TmeshConnectionNotFound{}, "T-mesh connection does not exist."},
      {TmeshInvalidKnotRatio{}, "T-mesh knot ratios for new connections must be between 0.0 and 1.0."},
      {TmeshConnectionInvalidKnotInterval{},
       "T-mesh knot intervals on a connection do not match in both directions."},
      {TmeshUnknownError{}, "An unknown T-mesh error occurred."},
      {TmeshMalformedMesh{}, "The T-mesh is malformed and should no longer be used."},
      {TmeshKnotVectorsNotEqual{},
       "A knot could not be inserted into the mesh at the desired location without violating Rule 3."},
      {TmeshExistingControlPoint{}, "A control point with the same knot coordinates already exists."},
      {TmeshForeignControlPoint{}, "The control point passed does not belong to the current Tmesh."},
      {TmeshOutOfBoundsInsertion{}, "The control point being inserted is out of the bounds of the Tmesh."},
      {TmeshNonCubicDegree{2, 3},
       "The B-spline surface must be cubic (degree 3) in both directions, got (2, 3)."},
      {TnurccExistingConnection{}, "The two points are already connected."},
      {TnurccNonRectangularFace{}, "A T-NURCC face has opposing edges with differing knot intervals."},
      {TnurccIncompleteFaceEdge{}, "A T-NURCC face edge must contain at least 2 control points."},
      {TnurccMalformedFace{}, "A T-NURCC face must have at least two points and one edge defining it."},
      {TnurccBadConnectionConditions{7, 9},
       "Automatically connecting the two edges 7 and 9 would result in a bad topological state."},
      {TnurccMissingFace{}, "Missing face in T-NURCC constructor."},
      {TnurccEdgeTripleFace{}, "An edge in T-NURCC constructor has been defined to have more than 2 faces."},
  };
  // An alternative added without a row stops the build here. Together with the index check in the
  // loop, this proves that each alternative has exactly one row.
  static_assert(std::size(cases) == std::variant_size_v<GeometryError>);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Rows carry no name, so a failure is found by this number, which is also the variant's index.
    SCOPED_TRACE(testing::Message() << "variant " << i);
    // The table follows the declaration order, so the ordinal is the row.
    EXPECT_EQ(cases[i].error.index(), i);
    // The whole string is compared, line breaks included. Whole doubles appear here without a
    // fraction: 1.0 reads "1".
    EXPECT_EQ(to_string(cases[i].error), cases[i].text);
  }
}

TEST(GeometryError, DisplayOfFloatFieldsIsShortestPlainDecimal) {
  struct Case {
    double back;
    double front;
    // Expected end of the message, starting just before the first number. Both numbers are thus
    // compared, while the fixed opening words are left to the test of every variant.
    std::string tail;
  };
  // Neither small nor large values switch to an exponent: 1e-7 is written out as 0.0000001 and
  // 1e20 as a 1 with twenty zeros. One third stops at sixteen digits, which are enough to read the
  // same double back.
  const Case cases[] = {
      {0.25, 1e-7, "vector: 0.25\nthe front of the second knot vector: 0.0000001"},
      {-2.0, 1e20, "vector: -2\nthe front of the second knot vector: 100000000000000000000"},
      {0.1, 1.0 / 3.0, "vector: 0.1\nthe front of the second knot vector: 0.3333333333333333"},
  };
  for (const auto& c : cases) {
    const std::string text = to_string(DifferentBackFront{c.back, c.front});
    // Must stop the test on failure: with a text shorter than the tail, the unsigned subtraction
    // below would wrap round and substr would throw.
    ASSERT_GE(text.size(), c.tail.size());
    EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail);
  }
}

// Empty alternatives print their bare name without parentheses. Doubles keep a fraction here, so
// 1.0 gives "1.0" where the display text gives "1", while integer fields print plainly.
TEST(GeometryError, DebugFormIsNameAndFields) {
  struct Case {
    GeometryError error;
    std::string text;
  };
  const Case cases[] = {
      {ZeroRange{}, "ZeroRange"},
      {IrregularControlPoints{}, "IrregularControlPoints"},
      {DifferentBackFront{1.0, 1.5}, "DifferentBackFront(1.0, 1.5)"},
      {TooLargeDegree{3, 4}, "TooLargeDegree(3, 4)"},
      {CannotRemoveKnot{2}, "CannotRemoveKnot(2)"},
      {TooShortKnotVector{4, 5}, "TooShortKnotVector(4, 5)"},
      {TmeshNonCubicDegree{2, 3}, "TmeshNonCubicDegree(2, 3)"},
      {TnurccBadConnectionConditions{7, 9}, "TnurccBadConnectionConditions(7, 9)"},
      {TnurccEdgeTripleFace{}, "TnurccEdgeTripleFace"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_debug_string(c.error), c.text);
}

// Equality needs the same alternative and the same fields in the same places: {3, 4} differs from
// {4, 3}. The last check takes two alternatives without fields, which only the variant's index can
// tell apart.
TEST(GeometryError, ValueEquality) {
  const GeometryError a = TooLargeDegree{3, 4};
  EXPECT_EQ(a, GeometryError(TooLargeDegree{3, 4}));
  EXPECT_NE(a, GeometryError(TooLargeDegree{4, 3}));
  EXPECT_NE(GeometryError(ZeroRange{}), GeometryError(NotSortedVector{}));
}

}  // namespace
}  // namespace lv::geometry
