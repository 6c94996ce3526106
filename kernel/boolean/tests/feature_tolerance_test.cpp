// The run tolerance bounded by the operands' smallest curved loop, and the
// small hole it was made for.

#include "kernel/boolean/feature_tolerance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using test::faces_of;

using lv::core::kPi;
const double kRimOfHundredth = 2.0 * std::sqrt(2.0) * 0.01;  // the box of a circle of radius 0.01

api::BodyHandle plate() { return modeling::make_box({0, 0, 0}, {100, 80, 10}).value(); }
api::BodyHandle pin(double r) { return modeling::make_cylinder({50, 40, -1}, {0, 0, 1}, r, 12).value(); }

// A 10 x 10 x 10 block with one vertical edge rounded to radius 0.01: a
// short arc in large loops.
api::BodyHandle block_with_a_small_round() {
  namespace profile = sections::profile;
  constexpr double r = 0.01;
  const double c = r * (1 - std::sqrt(0.5));
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const profile::Segments outline{{r, 0},
                                  {profile::Line{{10, 0}}, profile::Line{{10, 10}}, profile::Line{{0, 10}},
                                   profile::Line{{0, r}}, profile::Arc{{c, c}, {r, 0}}}};
  const auto face = modeling::face_from_profile(xy, outline, {}).value();
  return modeling::extrude(face, {0, 0, 10}).value();
}

TEST(FeatureTolerance, SmallestCurvedLoop) {
  const auto box = faces_of(plate());
  // Straight edges only: nothing bounds the run.
  EXPECT_FALSE(smallest_curved_loop(box, box));
  // The pin's end discs, not its tall side (whose loops reach along it).
  const auto small = smallest_curved_loop(box, faces_of(pin(0.01)));
  ASSERT_TRUE(small);
  EXPECT_NEAR(*small, kRimOfHundredth, 1e-9);
  // Either operand may hold it.
  EXPECT_EQ(smallest_curved_loop(faces_of(pin(0.01)), box), small);
  // A small round on a large block sits in loops of the block's size.
  const auto rounded = smallest_curved_loop(faces_of(block_with_a_small_round()), box);
  ASSERT_TRUE(rounded);
  EXPECT_GT(*rounded, 9.9);
}

// A prism 10 tall on a square of side 1e-3 whose top side bows out by
// `bow`: an arc through the side's middle raised that much.
constexpr double kSquareSide = 1e-3;
api::BodyHandle prism_with_a_bowed_side(double bow) {
  namespace profile = sections::profile;
  constexpr double s = kSquareSide;
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const profile::Segments outline{
      {0, 0}, {profile::Line{{s, 0}}, profile::Line{{s, s}}, profile::Arc{{s / 2, s + bow}, {0, s}}, profile::Line{{0, 0}}}};
  const auto face = modeling::face_from_profile(xy, outline, {}).value();
  return modeling::extrude(face, {0, 0, 10}).value();
}

// A small loop bounds the run by the share of its extent its chords ask
// for only where its curved edges stray from the segments between their
// ends by more than that share; otherwise by a quarter of its width (twice
// its area over its extent, the extent itself for a square), which
// keeps a sliver of a large ball's face (arcs of a large radius across it)
// wider than the run's tolerance, without tightening the run a hundred
// times for every face of both operands. The prism's sides reach along its
// height.
TEST(FeatureTolerance, SmallLoopBoundsByItsChordsWhereItsArcsBowVisibly) {
  const auto box = faces_of(plate());
  struct Case {
    double bow;
    bool bows;
  };
  const Case cases[] = {
      {1e-8, false},            // an arc of radius 12.5 across the square
      {1e-5, false},            // below a fiftieth of the loop's extent (2.8e-5)
      {1e-4, true},             // above it
      {kSquareSide / 2, true},  // a half circle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bow " << c.bow);
    const auto prism = faces_of(prism_with_a_bowed_side(c.bow));
    // The box of the end's vertices and the arc's samples, its apex among them.
    const double extent = std::hypot(kSquareSide, kSquareSide + c.bow);
    // A flat loop's width: the square and the arc's segment over it (its
    // samples' polygon holds it to a few ten-thousandths of the square).
    const double width = 2.0 * (kSquareSide * kSquareSide + 2.0 / 3.0 * kSquareSide * c.bow) / extent;
    const double share = c.bows ? kCurvedLoopShare : kFlatLoopShare;
    const double bound = c.bows ? kCurvedLoopShare * extent : kFlatLoopShare * std::min(extent, width);
    const double near = c.bows ? 1e-15 : 5e-4 * bound;
    const auto small = smallest_curved_loop(box, prism);
    ASSERT_TRUE(small);
    EXPECT_NEAR(*small * kCurvedLoopShare, share * extent, 1e-15);
    EXPECT_NEAR(feature_bounded_tolerance(box, prism, 1e-3), bound, near);
    // A tolerance below the width is not tightened for a flat loop.
    EXPECT_NEAR(feature_bounded_tolerance(box, prism, 1e-4), c.bows ? bound : 1e-4, near);
  }
}

// A prism 10 tall on a wedge `length` long and `width` wide at its blunt
// end, whose long side from the tip bows out by kWedgeBow of its length (an
// arc of a large radius): its ends are loops as long as the wedge but only
// that wide.
constexpr double kWedgeBow = 1e-5;
api::BodyHandle prism_on_a_wedge(double length, double width) {
  namespace profile = sections::profile;
  const double side = std::hypot(length, width);
  const double bow = kWedgeBow * side;
  // The long side's middle, raised off it.
  const core::Point2 through{length / 2 - bow * width / side, width / 2 + bow * length / side};
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const profile::Segments outline{
      {0, 0}, {profile::Line{{length, 0}}, profile::Line{{length, width}}, profile::Arc{through, {0, 0}}}};
  const auto face = modeling::face_from_profile(xy, outline, {}).value();
  return modeling::extrude(face, {0, 0, 10}).value();
}

// A flat loop that bounds the run is bounded by its width, not its
// length (its extent): a ball's seam
// cutting off the corner where a box's edge, nearly tangent to the ball,
// pierces it leaves such a wedge of the sphere, 3.4e-4 long and under 9e-5
// wide, and a run at a quarter of its length took the seam's two ends for
// one point and folded the wedge away, off the box's top (every rung of a
// union keeping it was refused).
TEST(FeatureTolerance, FlatWedgeBoundsByItsWidth) {
  const auto box = faces_of(plate());
  struct Case {
    double length;
    double width;
  };
  // The last is narrower than the tightening limit lets the run go.
  for (const Case& c : {Case{1e-2, 5e-4}, Case{1e-2, 2e-3}, Case{0.5, 0.02}, Case{1e-2, 1e-4}}) {
    SCOPED_TRACE(testing::Message() << "wedge " << c.length << " x " << c.width);
    const auto wedge = faces_of(prism_on_a_wedge(c.length, c.width));
    const double extent = std::hypot(c.length, c.width);
    // Twice the area (the triangle and the arc's segment) over the extent.
    const double width = (c.length * c.width + 4.0 / 3.0 * kWedgeBow * extent * extent) / extent;
    // A run its extent bounds (at half of what it asks).
    const double tol = 2.0 * kFlatLoopShare * extent;
    EXPECT_NEAR(feature_bounded_tolerance(box, wedge, tol), std::max(kFlatLoopShare * width, tol / kMostTightening),
                1e-4 * width);
    // A run finer than its extent asks is left alone, however narrow the
    // loop.
    const double fine = 0.99 * kFlatLoopShare * extent;
    EXPECT_EQ(feature_bounded_tolerance(box, wedge, fine), fine);
  }
}

TEST(FeatureTolerance, BoundedByTheSmallestLoopAndTheTighteningLimit) {
  const auto box = faces_of(plate());
  const auto hole = faces_of(pin(0.01));
  struct Case {
    double tol;
    double bounded;
  };
  const Case cases[] = {
      {1e-3, kCurvedLoopShare * kRimOfHundredth},  // the loop's share
      {1e-4, 1e-4},                                // already finer
      {0.1, 0.1 / kMostTightening},                // never more than a hundred times finer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tol " << c.tol);
    EXPECT_NEAR(feature_bounded_tolerance(box, hole, c.tol), c.bounded, 1e-12);
  }
  EXPECT_EQ(feature_bounded_tolerance(box, box, 0.1), 0.1);
}

// The tool the hole feature makes for a Ø0.02 through hole: from the top
// face down the plate's reach. The run at the plate's tolerance divided the
// rim's quarter circles from chords across the hole for 27 s, and a coarser
// step returned the plate uncut as a success.
TEST(FeatureTolerance, SmallThroughHoleInALargePlate) {
  constexpr double reach = 134.4523257866513;
  constexpr double r = 0.01;
  const auto tool = modeling::make_cylinder({50, 40, 10 - reach}, {0, 0, 1}, r, reach).value();
  const auto cut = boolean(plate(), tool, BooleanOp::Cut);
  ASSERT_TRUE(cut) << cut.error().message;
  const auto report = adapter::check_solid_validity(test::solid(*cut));
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto props = adapter::body_mass_properties(*cut);
  ASSERT_TRUE(props);
  // The rim's points hold to the kernel's precision on the model's size (a
  // few millionths of a millimetre): a thousandth of the hole's volume.
  const double hole = kPi * r * r * 10;
  EXPECT_NEAR(80000 - props->volume, hole, 1e-3 * hole);
  const auto box = adapter::shells_bounding_box(test::solid(*cut).boundaries);
  ASSERT_TRUE(box);
  test::expect_near(box->min, {0, 0, 0}, 1e-9, "min");
  test::expect_near(box->max, {100, 80, 10}, 1e-9, "max");
}

}  // namespace
}  // namespace lv::boolean
