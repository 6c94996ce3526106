// Pieces of one ball, each the ball kept inside a box or cut by one, united,
// intersected and cut through the modeler: their faces on the sphere
// overlap in part, and every result is held to the ball's volume inside the
// boxes in closed form.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernel/boolean/tests/ball_in_box.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::interface {
namespace {

using boolean::BooleanOp;
using core::Point3;

const KernelObject kPiecesKernel;
const Modeler& kPieces = kPiecesKernel.modeler();

double volume_of(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) {
    ADD_FAILURE() << body.error().message;
    return -1.0;
  }
  const auto validity = kPieces.check_validity(*body);
  EXPECT_TRUE(validity && validity->valid) << (validity && validity->problem ? *validity->problem : "no report");
  const auto props = kPieces.body_mass_properties(*body);
  return props ? props->volume : -1.0;
}

// A ball of radius r about the origin kept inside the box [lo1, hi1] and a
// copy kept inside [lo2, hi2]: the intersection is the ball inside both
// boxes, the union and the cuts follow by inclusion-exclusion. They agree
// within 1e-5 of the larger piece, as the random runs of such pieces hold
// them: a sliver of a face narrower than a run's coincidence tolerance is
// taken into the face beside it, a few 1e-6 of the ball.
void expect_pieces_of_one_ball(double r, Point3 lo1, Point3 hi1, Point3 lo2, Point3 hi2) {
  const auto ball = kPieces.make_sphere({0, 0, 0}, r).value();
  const auto a = kPieces.boolean(ball, kPieces.make_box(lo1, hi1).value(), BooleanOp::Intersect).value();
  const auto b = kPieces.boolean(ball, kPieces.make_box(lo2, hi2).value(), BooleanOp::Intersect).value();
  const double va = boolean::test::ball_in_box_volume(r, lo1, hi1);
  const double vb = boolean::test::ball_in_box_volume(r, lo2, hi2);
  const Point3 lo{std::max(lo1.x, lo2.x), std::max(lo1.y, lo2.y), std::max(lo1.z, lo2.z)};
  const Point3 hi{std::min(hi1.x, hi2.x), std::min(hi1.y, hi2.y), std::min(hi1.z, hi2.z)};
  const double both = boolean::test::ball_in_box_volume(r, lo, hi);
  const double slack = 1e-5 * std::max(va, vb);
  EXPECT_NEAR(volume_of(kPieces.boolean(a, b, BooleanOp::Intersect)), both, slack) << "intersect";
  EXPECT_NEAR(volume_of(kPieces.boolean(a, b, BooleanOp::Union)), va + vb - both, slack) << "union";
  EXPECT_NEAR(volume_of(kPieces.boolean(a, b, BooleanOp::Cut)), va - both, slack) << "a - b";
  EXPECT_NEAR(volume_of(kPieces.boolean(b, a, BooleanOp::Cut)), vb - both, slack) << "b - a";
}

// The first piece is the ball above the plane z = z0, the second the ball
// beyond x = x0 and below y = y1. The circles z = z0 and x = x0 on the
// sphere cross 0.115 apart at about 4 degrees: the second piece's disc
// x = x0 dips 1.9e-3 below z = z0 and the first's disc z = z0 reaches
// 9.7e-4 beyond x = x0, and the two discs cross along a chord that runs
// within the coincidence tolerance of a run that imprints faces on one
// sphere (ten run tolerances) of both rims. Such a run took the chord for
// the first disc's rim and did not split that disc; the classification then
// read the rim as off the second piece, at two run tolerances, and carried
// the disc's inside status across it to the first piece's cap beyond
// x = x0: the cap came into the intersection and the second piece's disc,
// reached from its own cap below z = z0, went out (the intersection 0.2508
// large, the union and the cut as much small, all reported valid). The
// first disc's sliver beyond x = x0 now goes with the second piece's disc:
// the cut of the second from the first is 1e-4 small.
TEST(BallPieces, DiscsCrossingAlongAChordBesideBothRims) {
  const double r = 1.9100552310504215;
  expect_pieces_of_one_ball(r, {-3, -3, -0.8653941986829787}, {3, 3, 3}, {-1.7017945668286345, -3, -3},
                            {3, 1.171248912845182, 3});
  // The same pieces as the random run drew them, kept inside boxes on all
  // sides.
  expect_pieces_of_one_ball(r, {-2.4524690900185067, -1.2377006115187672, -0.8653941986829787},
                            {1.3426870818832723, 1.9560092654155363, 1.811983829311175},
                            {-1.7017945668286345, -2.0689388964753492, -1.930261841669789},
                            {1.8824789413917633, 1.171248912845182, 2.4246213340483265});
}

}  // namespace
}  // namespace lv::interface
