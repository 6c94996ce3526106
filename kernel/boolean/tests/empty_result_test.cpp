#include "kernel/boolean/empty_result.hpp"

#include <gtest/gtest.h>

#include <string>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

using test::box;

// The kernel's own answer, which the checks below must pass (the first
// operand where it refuses, with the failure recorded).
api::BodyHandle kernel_answer(const api::BodyHandle& a, const api::BodyHandle& b, BooleanOp op) {
  auto r = boolean(a, b, op);
  EXPECT_TRUE(r) << r.error().message;
  return r ? *r : a;
}

TEST(EmptyResultPossible, OnlyWhereNothingIsLeft) {
  using Op = LadderOperation;
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  struct Case {
    const char* name;
    api::BodyHandle tool;
    Op op;
    bool possible;
  };
  const Case cases[] = {
      {"apart, intersect", box({20, 0, 0}, {30, 10, 10}), Op::Intersection, true},
      {"apart, cut", box({20, 0, 0}, {30, 10, 10}), Op::Cut, false},
      {"face to face", box({10, 2, 2}, {15, 8, 8}), Op::Intersection, true},
      {"along an edge", box({10, 10, 0}, {15, 15, 10}), Op::Intersection, true},
      {"at a corner", box({10, 10, 10}, {15, 15, 15}), Op::Intersection, true},
      {"overlap of 1e-4", box({9.9999, 2, 2}, {15, 8, 8}), Op::Intersection, false},
      {"overlap of 1e-7", box({10 - 1e-7, 2, 2}, {15, 8, 8}), Op::Intersection, false},
      {"crossing slab, no vertex inside", box({-5, 4, 4}, {15, 4.0001, 15}), Op::Intersection, false},
      {"tool inside", box({2, 2, 2}, {8, 8, 8}), Op::Intersection, false},
      {"tool inside, cut", box({2, 2, 2}, {8, 8, 8}), Op::Cut, false},
      {"the same box", cube, Op::Intersection, false},
      {"the same box, cut", cube, Op::Cut, true},
      {"covering tool, cut", box({-1, -1, -1}, {11, 11, 11}), Op::Cut, true},
      {"tool sharing a side, cut", box({0, -1, -1}, {11, 11, 11}), Op::Cut, true},
      {"tool short of a side, cut", box({0.0001, -1, -1}, {11, 11, 11}), Op::Cut, false},
      {"cylinder lying on the top", modeling::make_cylinder({-2, 5, 12}, {1, 0, 0}, 2, 14).value(), Op::Intersection,
       true},
      // Mesh vertices, 0.45 rad apart on the circle here, find a sink of 0.5;
      // thinner ones lie between them, where the line of the side's points
      // deepest across the top shows them.
      {"cylinder sunk 0.5 into the top", modeling::make_cylinder({-2, 5, 11.5}, {1, 0, 0}, 2, 14).value(),
       Op::Intersection, false},
      {"cylinder sunk 1e-4 into the top", modeling::make_cylinder({1, 5, 12 - 1e-4}, {1, 0, 0}, 2, 8).value(),
       Op::Intersection, false},
      // A ball's lowest point, between its mesh corners.
      {"ball resting on the top", modeling::make_sphere({5, 5, 12}, 2).value(), Op::Intersection, true},
      {"ball sunk 1e-3 into the top", modeling::make_sphere({5, 5, 12 - 1e-3}, 2).value(), Op::Intersection, false},
      {"ball sunk 1e-4 into the top", modeling::make_sphere({5, 5, 12 - 1e-4}, 2).value(), Op::Intersection, false},
      // Over the edge x = 10 or the corner (10, 10) the lowest point lies on
      // the side, where it tells nothing; points of the cap around it lie in
      // the cube.
      {"ball resting on the top over its edge", modeling::make_sphere({10, 5, 12}, 2).value(), Op::Intersection,
       true},
      {"ball sunk 1e-3 into the top over its edge", modeling::make_sphere({10, 5, 12 - 1e-3}, 2).value(),
       Op::Intersection, false},
      {"ball sunk 1e-4 into the top over its corner", modeling::make_sphere({10, 10, 12 - 1e-4}, 2).value(),
       Op::Intersection, false},
      {"union", box({20, 0, 0}, {30, 10, 10}), Op::Union, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(empty_result_possible(c.op, test::solid(cube), test::solid(c.tool)), c.possible);
  }
  // A ball cut by the cube: nothing is left where it lies inside, a cap
  // where it reaches 1e-4 above the top.
  const auto inside = modeling::make_sphere({5, 5, 5}, 2).value();
  const auto poking = modeling::make_sphere({5, 5, 8 + 1e-4}, 2).value();
  EXPECT_TRUE(empty_result_possible(Op::Cut, test::solid(inside), test::solid(cube)));
  EXPECT_FALSE(empty_result_possible(Op::Cut, test::solid(poking), test::solid(cube)));
  // Balls against balls, told by their centres and radii: apart, one
  // inside the other, crossing, and 1e-7 apart (beyond the check's depth
  // for a model of size 20).
  struct BallCase {
    const char* name;
    Point3 centre;
    double radius;
    bool intersection;  // an empty intersection is possible
    bool cut;           // an empty cut of the ball of radius 5 at the origin
  };
  const BallCase balls[] = {
      {"apart", {12, 0, 0}, 5, true, false},
      {"inside", {1, 0, 0}, 2, false, false},
      {"around", {1, 0, 0}, 8, false, true},
      {"crossing", {8, 0, 0}, 5, false, false},
      {"1e-7 apart", {10 + 1e-7, 0, 0}, 5, true, false},
  };
  const auto ball = modeling::make_sphere({0, 0, 0}, 5).value();
  for (const BallCase& c : balls) {
    SCOPED_TRACE(c.name);
    const auto other = modeling::make_sphere(c.centre, c.radius).value();
    EXPECT_EQ(empty_result_possible(Op::Intersection, test::solid(ball), test::solid(other)), c.intersection);
    EXPECT_EQ(empty_result_possible(Op::Cut, test::solid(ball), test::solid(other)), c.cut);
  }
  const topology::Solid none;
  EXPECT_TRUE(empty_result_possible(Op::Union, none, none));
  EXPECT_TRUE(empty_result_possible(Op::Cut, none, test::solid(cube)));
  EXPECT_FALSE(empty_result_possible(Op::Cut, test::solid(cube), none));
  EXPECT_TRUE(empty_result_possible(Op::Intersection, test::solid(cube), none));
}

// Where operands that meet closer than a given distance only touch: a cube
// cut by its copy turned by 1e-8 rad about its middle leaves slivers under
// 1e-7 thick, material at the check's own depth (1.7e-8 for this model) and
// nothing within 1e-6 of the model; a slab 1e-4 thick is material at both.
TEST(EmptyResultPossible, WithinATouchingDistance) {
  using Op = LadderOperation;
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  const auto turned =
      modeling::transform_body(cube, modeling::rotation_about_axis({5, 5, 5}, core::normalize(core::Vector3{1, 2, 3}),
                                                                    1e-8))
          .value();
  const auto short_tool = box({0, -1, -1}, {10 - 1e-4, 11, 11});
  const double touching = 1e-6 * core::distance(Point3{0, 0, 0}, Point3{10, 10, 10});
  const struct {
    const char* name;
    const api::BodyHandle* tool;
    double touching;
    bool possible;
  } cases[] = {
      {"turned copy, the check's depth", &turned, 0.0, false},
      {"turned copy, touching within 1e-6", &turned, touching, true},
      {"slab 1e-4 left, the check's depth", &short_tool, 0.0, false},
      {"slab 1e-4 left, touching within 1e-6", &short_tool, touching, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(empty_result_possible(Op::Cut, test::solid(cube), test::solid(*c.tool), c.touching), c.possible);
  }
}


// Where a result's boundary may lie against a ball of radius 1 about the
// origin and a box. Answers made of one operand stand for wrong results
// that keep a corner, or a face, where the operation puts none; the
// kernel's own answers, and answers whose corners lie within the band of
// the other's surface, pass. The ball answered whole for its intersection
// with a box that cuts a cap 0.1 deep off it has its vertices (the poles)
// in the box: only the points of its face beyond the box's side show it
// (a ball's cap kept beyond a box's side, its volume within the bounds).
TEST(MisplacedResultPoint, EachPointOnAnOperandAndOnTheOperationsSide) {
  using Op = LadderOperation;
  const auto ball = modeling::make_sphere({0, 0, 0}, 1.0).value();
  const auto crossing = box({-0.7, -0.7, -0.7}, {0.7, 0.7, 0.7});  // corners 0.21 outside the ball
  const auto inside = box({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5});
  const auto grazing = box({-0.62, -0.62, -0.62}, {0.62, 0.62, 0.62});  // corners 0.074 outside
  const auto corner = box({0.5, 0.5, 0.5}, {2, 2, 2});  // one corner 0.13 inside the ball
  const auto capping = box({-0.9, -2, -2}, {2, 2, 2});   // cuts a cap 0.1 deep off the ball
  const struct {
    const char* name;
    Op op;
    const api::BodyHandle* a;
    const api::BodyHandle* b;
    api::BodyHandle result;
    double band;
    std::string where;  // empty: every vertex stands
  } cases[] = {
      {"box corners kept outside the ball", Op::Intersection, &crossing, &ball, crossing, 0.1,
       "outside the second operand"},
      {"the kernel's intersection", Op::Intersection, &crossing, &ball,
       kernel_answer(crossing, ball, BooleanOp::Intersect), 0.1, ""},
      {"the ball's cap kept beyond the box's side", Op::Intersection, &ball, &capping, ball, 0.05,
       "outside the second operand"},
      {"the kernel's intersection of the ball and that box", Op::Intersection, &ball, &capping,
       kernel_answer(ball, capping, BooleanOp::Intersect), 0.05, ""},
      {"a box inside the ball, whole", Op::Intersection, &inside, &ball, inside, 0.1, ""},
      {"corners within the band of the ball", Op::Intersection, &grazing, &ball, grazing, 0.1, ""},
      {"the same corners beyond a narrower band", Op::Intersection, &grazing, &ball, grazing, 0.05,
       "outside the second operand"},
      {"corners on neither boundary", Op::Intersection, &inside, &ball,
       box({-0.3, -0.3, -0.3}, {0.3, 0.3, 0.3}), 0.1, "off both operands' boundaries"},
      {"the tool's corner kept inside the ball", Op::Union, &ball, &corner, box({0.5, 0.5, 0.5}, {2, 2, 2.8}), 0.1,
       "inside the first operand"},
      {"the kernel's union", Op::Union, &ball, &corner, kernel_answer(ball, corner, BooleanOp::Union), 0.1, ""},
      {"the tool's corners kept outside the body", Op::Cut, &ball, &corner, corner, 0.1,
       "outside the first operand"},
      {"the kernel's cut", Op::Cut, &ball, &corner, kernel_answer(ball, corner, BooleanOp::Cut), 0.1, ""},
      {"the body's corner kept inside the tool", Op::Cut, &corner, &ball, corner, 0.1, "inside the second operand"},
      {"the kernel's cut of the box", Op::Cut, &corner, &ball, kernel_answer(corner, ball, BooleanOp::Cut), 0.1, ""},
      {"the kernel's cut of the crossing box", Op::Cut, &crossing, &ball, kernel_answer(crossing, ball, BooleanOp::Cut),
       0.1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto misplaced =
        misplaced_result_point(c.op, test::solid(*c.a), test::solid(*c.b), test::solid(c.result), c.band);
    EXPECT_EQ(misplaced ? std::string(misplaced->where) : std::string(), c.where);
  }
}

// Which answers the operands' boxes rule out, against a ball of radius 1
// about the origin and a box that one corner dips into: one operand answered
// whole for an intersection or a cut, or alone for a union, where the other
// reaches beyond it; the kernel's own answers pass, and so do vertices beyond
// a box by less than the margin. A ball answered whole for its intersection
// with a box cutting a cap off it keeps its vertices (the poles) within the
// box's box: the boxes tell nothing there (the misplaced point above does).
TEST(ResultBeyondOperandBoxes, OneOperandAnsweredWhereTheOtherReachesBeyondIt) {
  using Op = LadderOperation;
  const auto ball = modeling::make_sphere({0, 0, 0}, 1.0).value();
  const auto corner = box({0.5, 0.5, 0.5}, {2, 2, 2});
  const auto capping = box({-0.9, -2, -2}, {2, 2, 2});
  const auto bulging = box({-0.5, -0.5, -0.5}, {1.05, 0.5, 0.5});  // 0.05 past the ball's box
  const struct {
    const char* name;
    Op op;
    const api::BodyHandle* a;
    const api::BodyHandle* b;
    api::BodyHandle result;
    double margin;
    bool beyond;
  } cases[] = {
      {"the box whole for the intersection", Op::Intersection, &ball, &corner, corner, 1e-6, true},
      {"the kernel's intersection", Op::Intersection, &ball, &corner, kernel_answer(ball, corner, BooleanOp::Intersect),
       1e-6, false},
      {"the ball alone for the union", Op::Union, &ball, &corner, ball, 1e-6, true},
      {"the box alone for the union", Op::Union, &ball, &corner, corner, 1e-6, true},
      {"the kernel's union", Op::Union, &ball, &corner, kernel_answer(ball, corner, BooleanOp::Union), 1e-6, false},
      {"the box whole for the ball less the box", Op::Cut, &ball, &corner, corner, 1e-6, true},
      {"the kernel's cut", Op::Cut, &ball, &corner, kernel_answer(ball, corner, BooleanOp::Cut), 1e-6, false},
      {"the box whole for the box less the ball", Op::Cut, &corner, &ball, corner, 1e-6, false},
      {"the ball whole for its intersection with a capping box", Op::Intersection, &ball, &capping, ball, 1e-6,
       false},
      {"a box 0.05 past the ball within a margin of 0.1", Op::Intersection, &ball, &bulging, bulging, 0.1, false},
      {"the same box beyond a margin of 0.01", Op::Intersection, &ball, &bulging, bulging, 0.01, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result_beyond_operand_boxes(c.op, test::solid(*c.a), test::solid(*c.b), test::solid(c.result),
                                          c.margin),
              c.beyond);
  }
}

}  // namespace
}  // namespace lv::boolean
