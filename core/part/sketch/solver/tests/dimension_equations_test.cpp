/*
 * Takes dimensions through both stages of the solver. build must refuse bad values and refs with
 * messages that name the dimension, and solve must reach geometry whose measured sizes match the
 * values. The middle tests go through the helper solved, which adds the common success checks and
 * hands back the entities in input order. The last one calls solve itself because it expects a
 * report of failure in one of its cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/part/sketch/solver/equation_system.hpp"
#include "fixtures.hpp"

namespace lv::part::solver {
namespace {

using namespace testing;
using CK = ConstraintKind;
using DK = DimensionKind;

TEST(DimensionEquations, ValueChecksAndNames) {
  SketchInput s;
  s.entities = {point("p1", 0, 0), point("p2", 1, 0), circle("c1", 0, 0, 1), line("L1", 0, 0, 1, 0),
                ellipse("e1", {0, 0}, {2, 0}, 1), slot("s1", {0, 0}, {3, 0}, 1)};
  struct Case {
    SketchDimension d;
    std::string message;  // empty: accepted
  };
  // Zero is accepted for a distance although it lies below the 0.000001 mm limit, while a radius
  // of zero is refused. The upper limit is inclusive: 1e6 passes and 1e9 does not. An angle may be
  // negative or as large as 2e6.
  const Case cases[] = {
      {dim(DK::Distance, {"p1", "p2"}, 0.0), ""},
      {dim(DK::Radius, {"c1"}, 0.0, "r"), "dimension 'r': value must be > 0 (got 0)"},
      {dim(DK::Distance, {"p1", "p2"}, -2.5), "dimension dimensions[0]: value must be >= 0 (got -2.5)"},
      {dim(DK::Angle, {"L1", "x_axis"}, -30.0), ""},
      // Lengths within the modelling range only; an angle is no length.
      {dim(DK::Length, {"L1"}, 1e9, "w"),
       "dimension 'w': value 1000000000.0 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {dim(DK::Distance, {"p1", "p2"}, 1e-7),
       "dimension dimensions[0]: value 1e-7 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {dim(DK::Radius, {"c1"}, 1e6), ""},
      {dim(DK::Angle, {"L1", "x_axis"}, 2e6), ""},
      {dim(DK::Length, {"L1"}, "nope", "", true),
       "dimension dimensions[0]: in expression \"nope\": "},
      {dim(DK::Distance, {"p1"}, 3.0, "d4"), "dimension 'd4': needs 2 refs, got 1"},
      {dim(DK::Length, {"L9"}, 3.0), "dimension dimensions[0]: unknown sketch entity 'L9'"},
      {dim(DK::Radius, {"e1"}, 3.0), "dimension dimensions[0]: use major_radius / minor_radius for an ellipse"},
      {dim(DK::Radius, {"L1"}, 3.0), "dimension dimensions[0]: 'L1' is not a circle or arc"},
      {dim(DK::Width, {"s1.start"}, 3.0), "dimension dimensions[0]: 's1.start' is not a slot or arc slot"},
      {dim(DK::MajorRadius, {"c1"}, 3.0), "dimension dimensions[0]: 'c1' is not an ellipse or elliptical arc"},
      {dim(DK::Distance, {"L1", "c1"}, 3.0),
       "dimension dimensions[0]: distance needs two points, a point and a line, two parallel lines, or a point and "
       "a circle"},
      {dim(DK::Distance, {"p1", "e1"}, 3.0),
       "dimension dimensions[0]: distance needs two points, a point and a line, two parallel lines, or a point and "
       "a circle"},
  };
  for (const auto& c : cases) {
    SketchInput t = s;
    // Each case replaces the whole list, so a dimension without an id is reported as
    // dimensions[0].
    t.dimensions = {c.d};
    const auto sys = build(t);
    if (c.message.empty()) {
      EXPECT_TRUE(sys) << sys.error();
    } else {
      ASSERT_FALSE(sys);
      // A prefix is compared because the expression error goes on with the parser's own text after
      // the quoted expression.
      EXPECT_TRUE(sys.error().starts_with(c.message)) << sys.error();
    }
  }
  // Position names count from 0 and an empty id counts as none.
  SketchInput t = s;
  t.dimensions = {dim(DK::Length, {"L1"}, 1.0), dim(DK::Length, {"L1"}, 1.0, ""),
                  dim(DK::Length, {"L1", "L1"}, 1.0, "")};
  // The error names the third entry, so the first two got through although they set the same
  // length twice. Repeating a dimension is no build error.
  EXPECT_EQ(build(t).error(), "dimension dimensions[2]: needs 1 refs, got 2");
}

// Solves the sketch and returns the solved entities.
std::vector<SketchEntity> solved(const SketchInput& s) {
  // ASSERT macros return without a value and cannot be used in a function with a result. The early
  // return takes their place and keeps the report from being read when solve gave an error.
  const auto r = solve(s);
  EXPECT_TRUE(r) << r.error();
  if (!r) return {};
  EXPECT_TRUE(r->report.solved) << r->report.message.value_or("");
  return r->entities;
}

TEST(DimensionEquations, SignsFollowTheDrawing) {
  {
    SketchInput s;
    // p2 lies left of p1, at a signed distance of -5. The value 10 is a size without a side, so
    // the solved difference is -10 and p2 does not jump across.
    s.entities = {point("p1", 5, 0), point("p2", 0, 0)};
    s.constraints = {con(CK::Fix, {"p1"})};
    s.dimensions = {dim(DK::HorizontalDistance, {"p1", "p2"}, 10.0)};
    const auto e = solved(s);
    EXPECT_NEAR(std::get<PointEntity>(e[1]).at.x - std::get<PointEntity>(e[0]).at.x, -10.0, 1e-8);
  }
  for (const double y0 : {1.0, -1.0}) {
    SketchInput s;
    s.entities = {point("p1", 0, y0), line("l1", 0, 0, 10, 0)};
    // Distance to the line leaves the point free to slide along it. The Vertical constraint holds
    // its x at that of l1.start, which makes y the one coordinate to check.
    s.constraints = {con(CK::Fix, {"l1"}), con(CK::Vertical, {"p1", "l1.start"})};
    s.dimensions = {dim(DK::Distance, {"p1", "l1"}, 5.0)};
    const auto e = solved(s);
    EXPECT_NEAR(std::get<PointEntity>(e[0]).at.y, 5.0 * y0, 1e-8);
  }
  // The distance is measured to the rim, on the side where the point was drawn. From x = 3, inside
  // radius 10, it ends at 10 - 2 = 8; from x = 14, outside, at 10 + 2 = 12.
  for (const auto& [x0, expected] : {std::pair{3.0, 8.0}, std::pair{14.0, 12.0}}) {
    SketchInput s;
    s.entities = {point("p1", x0, 0), circle("c1", 0, 0, 10)};
    s.constraints = {con(CK::Fix, {"c1"}), con(CK::Horizontal, {"p1", "c1.center"})};
    s.dimensions = {dim(DK::Distance, {"p1", "c1"}, 2.0)};
    const auto e = solved(s);
    EXPECT_NEAR(std::get<PointEntity>(e[0]).at.x, expected, 1e-8);
  }
}

TEST(DimensionEquations, SizesOfCurves) {
  SketchInput s;
  s.entities = {arc("a1", {0, 0}, {3, 0}, {0, 3}), ellipse("e1", {10, 0}, {13, 0}, 1), slot("s1", {0, 10}, {4, 10}, 1)};
  // The diameter of 10 asks for a radius of 5, and both arc ends must follow. The major radius is
  // the distance from the centre to the major point, here 3 growing to 5. The length of a slot
  // runs between its start and end points, so width 3 adds nothing to the 6.
  s.dimensions = {dim(DK::Diameter, {"a1"}, 10.0), dim(DK::MajorRadius, {"e1"}, 5.0),
                  dim(DK::MinorRadius, {"e1"}, 2.0), dim(DK::Width, {"s1"}, 3.0), dim(DK::Length, {"s1"}, 6.0)};
  const auto e = solved(s);
  const auto& a = std::get<ArcEntity>(e[0]);
  EXPECT_NEAR(dist(a.start, a.center), 5.0, 1e-7);
  EXPECT_NEAR(dist(a.end, a.center), 5.0, 1e-7);
  const auto& el = std::get<EllipseEntity>(e[1]);
  EXPECT_NEAR(dist(el.major, el.center), 5.0, 1e-7);
  EXPECT_NEAR(el.minor_radius, 2.0, 1e-7);
  const auto& sl = std::get<SlotEntity>(e[2]);
  EXPECT_NEAR(sl.width, 3.0, 1e-7);
  EXPECT_NEAR(dist(sl.start, sl.end), 6.0, 1e-7);
}

TEST(DimensionEquations, LengthOfAnAxisIsConstant) {
  // An axis counts as a line of length 1 with no unknowns. A value of 1 already holds and the
  // dimension is redundant; 2 can never be met and it is conflicting.
  for (const auto& [value, solved_ok] : {std::pair{1.0, true}, std::pair{2.0, false}}) {
    SketchInput s;
    s.dimensions = {dim(DK::Length, {"x_axis"}, value, "d")};
    const auto r = solve(s);
    // A conflict is no error of solve: the call still returns a result, and its report says what
    // failed.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->report.solved, solved_ok);
    if (solved_ok)
      EXPECT_EQ(r->report.redundant, (std::vector<std::string>{"'d'"}));
    else
      EXPECT_EQ(r->report.conflicting, (std::vector<std::string>{"'d'"}));
  }
}

}  // namespace
}  // namespace lv::part::solver
