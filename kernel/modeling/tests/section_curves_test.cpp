/*
 * Checks how section segments become NURBS curves and how a set of curves is brought to one degree
 * and one knot vector. Single arcs, lines and cubics go through segment_to_curve, and whole
 * sections through sections_to_curves. The last test hands vectors to make_curves_compatible,
 * which changes them in place. Points on the curves are compared as well as knots, since equal
 * knots alone would not show that a curve kept its shape.
 */
#include "kernel/modeling/section_curves.hpp"

#include "kernel/geometry/knot_insertion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/tests/test_support.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector4;
using geometry::KnotVec;
using geometry::NurbsCurve;

using lv::core::kPi;

// For segments that are expected to convert; refusals are tested on segment_to_curve itself. The
// double dereference goes through the result and the pointer it holds, and returns a copy of the
// curve.
NurbsCurve curve_of(const sections::Segment3& s, const core::Matrix4& m = core::Matrix4::identity()) {
  auto c = segment_to_curve(s, m);
  EXPECT_TRUE(c.has_value());
  return **c;
}

Point3 point_at(const NurbsCurve& c, double t) { return core::to_point(geometry::bspline_curve_subs(c, t)); }

TEST(SegmentToCurve, ArcsLinesAndCubics) {
  const auto at = [](double t) { return Point3{2 * std::cos(t), 2 * std::sin(t), 0}; };
  // The arc is given by its start, a point on the way and its end. A half turn comes out as two
  // quadratic pieces meeting at the double knot 0.5: 8 knots less degree 2 less 1 leaves 5 control
  // points.
  const NurbsCurve half = curve_of(sections::segment::Arc{at(0), at(kPi / 2), at(kPi)});
  EXPECT_EQ(half.knot_vec, (KnotVec{{0, 0, 0, 0.5, 0.5, 1, 1, 1}}));
  ASSERT_EQ(half.control_points.size(), 5u);
  // The middle point of each piece weighs the cosine of half the piece's angle, here half of a
  // quarter turn.
  EXPECT_NEAR(half.control_points[1].w, std::cos(kPi / 4), 1e-15);
  EXPECT_NEAR(half.control_points[3].w, std::cos(kPi / 4), 1e-15);
  for (double t : {0.1, 0.3, 0.5, 0.77}) EXPECT_NEAR(core::magnitude(core::to_vector(point_at(half, t))), 2.0, 1e-12);

  // A quarter turn fits in one piece, hence 3 control points.
  const NurbsCurve quarter = curve_of(sections::segment::Arc{at(0), at(kPi / 4), at(kPi / 2)});
  EXPECT_EQ(quarter.control_points.size(), 3u);
  EXPECT_NEAR(quarter.control_points[1].w, 0.7071067811865476, 1e-15);

  // Three points on a straight line fix no circle, so the arc is refused.
  const auto collinear = segment_to_curve(sections::segment::Arc{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, core::Matrix4::identity());
  ASSERT_FALSE(collinear.has_value());
  EXPECT_EQ(collinear.error().message, "degenerate arc in a section");

  // A line of no length is accepted, unlike the flat arc, and keeps two equal control points.
  const NurbsCurve dot = curve_of(sections::segment::Line{{1, 2, 3}, {1, 2, 3}});
  EXPECT_EQ(dot.knot_vec, (KnotVec{{0, 0, 1, 1}}));
  EXPECT_EQ(dot.control_points[0], dot.control_points[1]);

  // The placement moves every point; weights stay.
  const NurbsCurve moved =
      curve_of(sections::segment::Cubic{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}, core::Matrix4::from_translation({0, 0, 5}));
  EXPECT_EQ(moved.control_points[2], (Vector4{2, 1, 5, 1}));
}

TEST(SectionsToCurves, SectionByLoopBySegment) {
  sections::SkinSection s;
  s.loops.push_back({sections::segment::Line{{0, 0, 0}, {1, 0, 0}}, sections::segment::Line{{1, 0, 0}, {0, 0, 0}}});
  // These points also lie on one line. One bad segment in the second loop refuses the whole call,
  // though the first loop is good.
  s.loops.push_back({sections::segment::Arc{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}});
  const auto bad = sections_to_curves({s});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "degenerate arc in a section");
  s.loops.pop_back();
  const auto good = sections_to_curves({s, s});
  ASSERT_TRUE(good.has_value());
  // Indexed by section, then loop: the first loop of the second section holds its two lines.
  EXPECT_EQ((*good)[1][0].size(), 2u);
}

TEST(MakeCurvesCompatible, CommonDegreeAndKnots) {
  const NurbsCurve cubic{KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}}};
  NurbsCurve split = cubic;
  // Adds a knot and a control point without changing the shape, so only the knot vectors differ.
  geometry::insert_knot_value(split, 0.5);
  std::vector<NurbsCurve> pair{cubic, split};
  ASSERT_TRUE(make_curves_compatible(pair).has_value());
  for (const auto& c : pair) {
    EXPECT_EQ(c.knot_vec, (KnotVec{{0, 0, 0, 0, 0.5, 1, 1, 1, 1}}));
    EXPECT_EQ(c.control_points.size(), 5u);
  }
  // The first curve is the one that gained the knot, so it is held against the untouched original.
  testing::expect_near(point_at(pair[0], 0.3), point_at(cubic, 0.3), 1e-12);

  // A line and an arc: both of degree 2, the arc unchanged in shape.
  const auto at = [](double t) { return Point3{std::cos(t), std::sin(t), 0}; };
  const NurbsCurve arc = curve_of(sections::segment::Arc{at(0), at(kPi / 4), at(kPi / 2)});
  std::vector<NurbsCurve> mixed{curve_of(sections::segment::Line{{0, 0, 1}, {1, 0, 1}}), arc};
  ASSERT_TRUE(make_curves_compatible(mixed).has_value());
  EXPECT_EQ(geometry::bspline_curve_degree(mixed[0]), 2u);
  EXPECT_EQ(mixed[0].knot_vec, mixed[1].knot_vec);
  // Raising the degree keeps the line's even pace: a quarter of the parameter is still a quarter
  // of the length.
  testing::expect_near(point_at(mixed[0], 0.25), {0.25, 0, 1}, 1e-12);

  // Knots within 1e-6 are one; 1e-3 apart are two.
  const auto with_knot = [&](double k) {
    NurbsCurve c = cubic;
    geometry::insert_knot_value(c, k);
    return c;
  };
  // The two knots are 5e-7 apart and merge: 8 knots of the cubic plus 1 make 9. The pair below
  // keeps both, 8 + 2 = 10.
  std::vector<NurbsCurve> close{with_knot(0.3), with_knot(0.3000005)};
  ASSERT_TRUE(make_curves_compatible(close).has_value());
  EXPECT_EQ(close[0].knot_vec.size(), 9u);
  EXPECT_EQ(close[1].knot_vec.size(), 9u);
  std::vector<NurbsCurve> apart{with_knot(0.3), with_knot(0.301)};
  ASSERT_TRUE(make_curves_compatible(apart).has_value());
  EXPECT_EQ(apart[0].knot_vec.size(), 10u);

  // The second pass brings every knot to every curve.
  std::vector<NurbsCurve> three{with_knot(0.2), with_knot(0.5), with_knot(0.8)};
  // Each curve starts with a different inner knot, so the first has to gain knots that only later
  // curves bring.
  ASSERT_TRUE(make_curves_compatible(three).has_value());
  for (const auto& c : three) EXPECT_EQ(c.knot_vec, (KnotVec{{0, 0, 0, 0, 0.2, 0.5, 0.8, 1, 1, 1, 1}}));

  // One curve is only rescaled; none is refused.
  std::vector<NurbsCurve> one{NurbsCurve{KnotVec{{2, 2, 4, 4}}, {{0, 0, 0, 1}, {1, 0, 0, 1}}}};
  // The knots 2 and 4 map to 0 and 1.
  ASSERT_TRUE(make_curves_compatible(one).has_value());
  EXPECT_EQ(one[0].knot_vec, (KnotVec{{0, 0, 1, 1}}));
  std::vector<NurbsCurve> empty;
  EXPECT_EQ(make_curves_compatible(empty).error(), geometry::GeometryError{geometry::EmptyControlPoints{}});
}

}  // namespace
}  // namespace lv::modeling
