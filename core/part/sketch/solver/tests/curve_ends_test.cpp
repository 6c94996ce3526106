/*
 * Checks tangent and curvature constraints at the ends of splines and conics, on two levels. Tests
 * that stop at build compare refusal messages or read a residual at the start values. The others
 * run solve and measure the returned control points again with start_curvature, which takes
 * nothing from the solver's own equations. Sketches pin what must not move with Fix constraints,
 * so the solver has to meet the curvature by shifting the free control points.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/part/sketch/solver/equation_system.hpp"
#include "fixtures.hpp"

namespace lv::part::solver {
namespace {

using namespace testing;
using CK = ConstraintKind;

// The points form the control polygon, so a clamped curve touches just the first and last of them.
// Callers set closed or knots on the returned copy when a test needs an unusual spline.
SplineEntity control_spline(std::string id, std::vector<Vec2> pts) {
  SplineEntity s{std::move(id), std::move(pts)};
  s.kind = SplineKind::Control;
  return s;
}

// Signed curvature at the start of a clamped uniform cubic of four points.
double start_curvature(const SplineEntity& s) {
  // With one knot span of length 1, the derivatives at the start are 3(P1-P0) and 6(P2-2P1+P0).
  // For (0,0), (4,0), (8,1), (12,4) that gives d1 = (12,0), d2 = (0,6) and a curvature of 72 /
  // 12^3 = 1/24. P0 and P1 must differ, or the division is by zero.
  const Vec2 d1 = 3.0 * (s.points[1] - s.points[0]);
  const Vec2 d2 = 6.0 * (s.points[2] - 2.0 * s.points[1] + s.points[0]);
  return cross(d1, d2) / std::pow(norm(d1), 3);
}

// Where a row breaks more than one rule, its message shows which check comes first. Curvature on
// f1 reports the missing handle, while f2, which has handles, gets as far as the demand for a
// control-point spline.
TEST(CurveEnds, RefusalsInCheckOrder) {
  SplineEntity fit{"f1", {{0, 0}, {5, 2}, {10, 0}}};
  SplineEntity fit_handles = fit;
  fit_handles.id = "f2";
  fit_handles.start_tangent = Vec2{1, 0};
  fit_handles.end_tangent = Vec2{1, 0};
  SplineEntity closed = control_spline("cs", {{0, 0}, {5, 5}, {10, 0}, {5, -5}});
  closed.closed = true;
  SplineEntity unclamped = control_spline("uc", {{0, 0}, {5, 5}, {10, 0}, {15, 5}});
  // Eight knots fit four points of a cubic (4 + 3 + 1). Evenly spaced they leave the ends
  // unclamped; a clamped cubic repeats its first and last knot four times.
  unclamped.knots = std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7};
  SketchInput s;
  // l1 stops at x = -1, one unit short of the curves that begin at (0, 0), so the accepted
  // tangencies below are built without the ends touching.
  s.entities = {fit, fit_handles, closed, unclamped, control_spline("c1", {{0, 0}, {3, 3}, {6, 0}, {9, 3}}),
                ConicEntity{"k1", {0, 0}, {10, 0}, {5, 5}, 0.5}, line("l1", -5, 0, -1, 0), point("p1", -1, 0),
                ellipse("e1", {-5, 0}, {-2, 0}, 1)};
  const std::string curvature_tail = " with at least 3 points ('";
  struct Case {
    CK kind;
    std::vector<std::string> refs;
    std::string message;
  };
  const Case cases[] = {
      {CK::Tangent, {"f1", "l1"}, "spline 'f1' needs a tangent handle (startTangent) at that end for tangent constraints"},
      {CK::Curvature, {"f1", "l1"}, "spline 'f1' needs a tangent handle (startTangent) at that end for tangent constraints"},
      {CK::Curvature,
       {"l1", "f2"},
       "curvature needs a non-rational control-point spline of degree \u2265 2 with at least 3 points ('f2')"},
      {CK::Curvature,
       {"k1", "l1"},
       "curvature needs a non-rational control-point spline of degree \u2265 2 with at least 3 points ('k1')"},
      {CK::Tangent, {"cs", "l1"}, "spline 'cs' is closed: it has no ends to constrain"},
      {CK::Tangent, {"uc", "l1"}, "spline 'uc' has unclamped knots: its ends cannot be constrained"},
      {CK::Tangent, {"c1", "p1"}, "tangent needs a curve, not a point"},
      {CK::Curvature, {"c1", "e1"}, "curvature with an ellipse is not supported (use tangent)"},
      {CK::Tangent, {"c1", "c1"}, "a curve cannot be tangent to itself"},
      {CK::Tangent, {"c1", "f1"}, "spline 'f1' needs a tangent handle (startTangent) at that end for tangent constraints"},
  };
  for (const auto& c : cases) {
    SketchInput t = s;
    // One constraint per sketch keeps the position in the expected message at constraints[0].
    t.constraints = {con(c.kind, c.refs)};
    const auto sys = build(t);
    // The stop is needed because error() must not be read from an expected that holds a value.
    ASSERT_FALSE(sys) << c.message;
    EXPECT_EQ(sys.error(),
              "constraint constraints[0] (" + std::string(constraint_kind_word(c.kind)) + "): " + c.message);
  }
  // Accepted: a fit spline end with its handle, a conic end, an ellipse.
  for (const auto& refs : {std::vector<std::string>{"f2", "l1"}, std::vector<std::string>{"k1", "l1"},
                           std::vector<std::string>{"c1", "e1"}, std::vector<std::string>{"c1", "k1"}}) {
    SketchInput t = s;
    // f2, k1 and e1 are each refused for curvature above but pass here, since tangency asks less
    // of a curve.
    t.constraints = {con(CK::Tangent, refs)};
    const auto sys = build(t);
    EXPECT_TRUE(sys) << sys.error();
  }
}

TEST(CurveEnds, TangencyIsParallelOrAntiparallelToALine) {
  SketchInput s;
  // The first leg of c1 points along +x and l1 runs from x = 5 to x = -5, so the directions are
  // opposite. The residual must be zero at the start values already, without a solve.
  s.entities = {control_spline("c1", {{0, 0}, {3, 0}, {6, 3}, {9, 3}}), line("l1", 5, 0, -5, 0)};
  s.constraints = {con(CK::Tangent, {"c1", "l1"})};
  const auto sys = build(s);
  ASSERT_TRUE(sys) << sys.error();
  EXPECT_NEAR(eval_equation_value(sys->equations.back(), sys->values), 0.0, 1e-12);
}

TEST(CurveEnds, CurvatureMatchesTheCircleOnItsSide) {
  for (const double side : {1.0, -1.0}) {
    SCOPED_TRACE(side);
    SketchInput s;
    // The circle passes through the origin with a horizontal tangent there, and its centre lies
    // above or below according to side. The spline starts with a curvature of side/24, so the
    // solver really has to move points to reach side/10.
    s.entities = {control_spline("sp", {{0, 0}, {4, 0}, {8, side * 1}, {12, side * 4}}),
                  circle("c1", 0, 10 * side, 10)};
    // With the circle and both spline ends fixed, the two inner control points are what can move.
    s.constraints = {con(CK::Fix, {"c1"}), con(CK::Fix, {"sp.start"}), con(CK::Fix, {"sp.end"}),
                     con(CK::Curvature, {"sp", "c1"})};
    const auto r = solve(s);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->report.solved) << r->report.message.value_or("");
    const auto& sp = entity_as<SplineEntity>(*r, 0);
    EXPECT_NEAR(start_curvature(sp), 0.1 * side, 1e-9);
    EXPECT_NEAR(sp.points[1].y, 0.0, 1e-9);  // tangent to the circle at the start
  }
}

TEST(CurveEnds, CurvatureAgainstALineStraightensTheEnd) {
  SketchInput s;
  // The start curvature is not zero at first: d1 = (12,3) and d2 = (0,6) give 72 / 153^1.5, about
  // 0.038. A line has curvature 0, so the constraint must bring it down to that.
  s.entities = {control_spline("sp", {{0, 0}, {4, 1}, {8, 3}, {12, 4}}), line("l1", -10, 0, -1, 0)};
  s.constraints = {con(CK::Fix, {"l1"}), con(CK::Fix, {"sp.start"}), con(CK::Curvature, {"sp", "l1"})};
  const auto r = solve(s);
  ASSERT_TRUE(r && r->report.solved);
  EXPECT_NEAR(start_curvature(entity_as<SplineEntity>(*r, 0)), 0.0, 1e-9);
}

TEST(CurveEnds, HeadToHeadSplinesShareCurvature) {
  SketchInput s;
  // The refs name whole splines, and the ends to be joined are the ones that meet at (0, 0): the
  // last point of a and the first of b.
  s.entities = {control_spline("a", {{-12, 4}, {-8, 1}, {-4, 0.5}, {0, 0}}),
                control_spline("b", {{0, 0}, {4, 0.2}, {8, 2}, {12, 5}})};
  s.constraints = {con(CK::Fix, {"a"}), con(CK::Fix, {"b.start"}), con(CK::Fix, {"b.end"}),
                   con(CK::Curvature, {"a", "b"})};
  const auto sys = build(s);
  ASSERT_TRUE(sys) << sys.error();
  const auto r = solve(s);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->report.solved) << r->report.message.value_or("");
  // Mirror a's end into a start so both curvatures read the same way.
  auto a = entity_as<SplineEntity>(*r, 0);
  std::reverse(a.points.begin(), a.points.end());
  const auto& b = entity_as<SplineEntity>(*r, 1);
  // A zero cross product means the first legs lie on one line, whichever way each points.
  EXPECT_NEAR(cross(a.points[1] - a.points[0], b.points[1] - b.points[0]), 0.0, 1e-9);
  // Reversing the direction of travel flips the sign of a curvature. Equal curvature along a and
  // then b therefore shows up as opposite values once a is reversed.
  EXPECT_NEAR(start_curvature(a), -start_curvature(b), 1e-9);
}

}  // namespace
}  // namespace lv::part::solver
