// Booleans of bodies that share a curved face and have another pair of
// curved faces nearly concentric or coaxial, closer than the depth the
// contact probes push their samples to: balls with cavities a hair apart
// in radius or centre, a shell cut by a box, tubes and plates whose bores
// differ by a hair, against the solid they were cut from or a piece of it
// or one another, as built,
// the second turned about the shared centre or axis, and both turned off
// the coordinate axes. Every operation is a valid solid (or nothing where
// nothing is left) of the closed form's volume: ball, shell, cap, lens,
// cylinder and tube volumes, the union and the cuts by inclusion-exclusion.
// Cavities and bores of one radius off centre cross at a grazing angle and
// take their crossing in closed form; bores down to 1e-5 off axis, whose
// rims cross on the shared end faces at that angle, match theirs within a
// small share of the crescent between the bores. Where faces bound a band
// too thin for the gap's rung to close (a tube 1e-4 thin against a piece
// of a rod of its radius), a finer rung follows. A rod less a bore a hair
// narrower leaves the tube between them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ball_in_box.hpp"
#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

// A namespace of its own: the suite's files are compiled together.
namespace lv::boolean::nearly_concentric {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;

// The ball's radius and its cavity's; the cylinder's radius, its bore's and
// its length. With these the contact probes push their samples about 0.2
// (balls) and 0.1 (cylinders) into their own bodies.
constexpr double kBall = 10.0;
constexpr double kCavity = 6.0;
constexpr double kRod = 5.0;
constexpr double kBore = 3.0;
constexpr double kLength = 10.0;
// The radii (or centres, or axes) of the nearly coincident faces differ by
// these: from what the finest rungs just tell apart to just under the
// probes' depth, and one beyond it. At 1e-4 no rung of the ladder tells
// the faces apart and one at a quarter of the gap runs: between spheres
// its meshes take millions of polygons (6 M, some 7 s an operation; the
// nested faces' pairs are not traced, their meshes lying apart). The
// cavities off centre, whose spheres cross, run at 1e-4 as built only.
constexpr double kGaps[] = {1e-3, 0.01, 0.05, 0.15};
constexpr double kFineGaps[] = {1e-4, 1e-3, 0.01, 0.05, 0.15};
constexpr double kFinestGap[] = {1e-4};
// Bores of one radius off axis, down to where the rims' crossing angle on
// the end faces (the gap over the radius) is some 3e-6.
constexpr double kOffAxisGaps[] = {1e-5, 3e-5, 1e-4, 1e-3, 0.01, 0.05, 0.15};
// Volumes within this share of the larger operand, as in the other
// differential tests: the thinnest band asked for (the ball less a cavity
// 1e-4 under its sphere) is 3e-5 of the ball, the bands between cavities or
// bores 1e-3 apart 1.4e-4 and 3.7e-4 of theirs.
constexpr double kRelativeVolume = 1e-5;
// Bodies whose bores lie off axis differ by a crescent 2 r L times the gap
// (6e-4 at 1e-5): their volumes are held to this share of the larger
// operand, some 1e-4 of the thinnest crescent.
constexpr double kOffAxisVolume = 1e-10;

double ball_volume(double r) { return 4.0 / 3.0 * kPi * r * r * r; }

// The area of a disc of radius q beyond the chord at distance c from its
// centre (0 for c >= q).
double segment_area(double q, double c) {
  if (c >= q) return 0.0;
  return q * q * std::acos(c / q) - c * std::sqrt(q * q - c * c);
}

// The area two discs of radius q whose centres lie d apart have in common.
double disc_lens_area(double q, double d) {
  if (d >= 2 * q) return 0.0;
  return 2 * q * q * std::acos(d / (2 * q)) - 0.5 * d * std::sqrt(4 * q * q - d * d);
}

api::BodyHandle made(const api::BodyHandle& a, const api::BodyHandle& b, BooleanOp op) {
  const auto r = boolean(a, b, op);
  if (!r) throw std::runtime_error("operand: " + r.error().message);
  return *r;
}

api::BodyHandle ball(Point3 c, double r) { return modeling::make_sphere(c, r).value(); }
// The solid cylinder about z from z0 to z1.
api::BodyHandle rod(Point3 c, double r, double z0, double z1) {
  return modeling::make_cylinder({c.x, c.y, z0}, {0, 0, 1}, r, z1 - z0).value();
}
// The rod from 0 to the length less a bore of radius q about the axis
// through c, the bore running out at both ends.
api::BodyHandle tube(Point3 c, double q) {
  return made(rod({0, 0, 0}, kRod, 0, kLength), rod(c, q, -1, kLength + 1), BooleanOp::Cut);
}

struct Case {
  std::string text;
  api::BodyHandle a;
  api::BodyHandle b;
  double a_volume;
  double b_volume;
  double both;  // the intersection's
};

// How the second operand is placed: as built, turned about the shared
// centre or axis (its faces' seams and poles elsewhere), or both operands
// turned off the coordinate axes together.
enum class Placement { AsBuilt, SecondTurned, BothTurned };

core::Matrix4 placement_turn(bool cylinders, double angle) {
  return cylinders ? modeling::rotation_about_axis({0, 0, 0}, {0, 0, 1}, angle)
                   : modeling::rotation_about_axis({0, 0, 0}, core::normalize(Vector3{1, 2, 3}), angle);
}

// The rows of one family of cases, for each gap and placement.
using Family = Case (*)(double gap);

// A ball against the ball less a cavity the gap under its sphere.
Case ball_and_thin_shell(double g) {
  const api::BodyHandle whole = ball({0, 0, 0}, kBall);
  const double shell = ball_volume(kBall) - ball_volume(kBall - g);
  return {"the ball and the ball less a cavity the gap under its sphere", whole,
          made(whole, ball({0, 0, 0}, kBall - g), BooleanOp::Cut), ball_volume(kBall), shell, shell};
}

// Shells of one ball whose concentric cavities differ by the gap.
Case shells_cavities_apart(double g) {
  const api::BodyHandle whole = ball({0, 0, 0}, kBall);
  const double outer = ball_volume(kBall);
  return {"shells whose cavities differ by the gap", made(whole, ball({0, 0, 0}, kCavity), BooleanOp::Cut),
          made(whole, ball({0, 0, 0}, kCavity + g), BooleanOp::Cut), outer - ball_volume(kCavity),
          outer - ball_volume(kCavity + g), outer - ball_volume(kCavity + g)};
}

// The ball less a concentric cavity, less everything above z = 3 (the
// plane crosses the cavity), against the ball less a cavity the gap
// larger or smaller.
Case cut_shell(double other) {
  const api::BodyHandle whole = ball({0, 0, 0}, kBall);
  const Point3 lo{-2 * kBall, -2 * kBall, 3};
  const Point3 hi{2 * kBall, 2 * kBall, 2 * kBall};
  const auto below = [&](double q) { return ball_volume(q) - test::ball_in_box_volume(q, lo, hi); };
  const double inner = std::max(kCavity, other);
  return {fmt::format("the ball less a cavity below a plane, against the ball less a cavity {} its radius",
                      other > kCavity ? "the gap over" : "the gap under"),
          made(made(whole, ball({0, 0, 0}, kCavity), BooleanOp::Cut), test::box(lo, hi), BooleanOp::Cut),
          made(whole, ball({0, 0, 0}, other), BooleanOp::Cut), below(kBall) - below(kCavity),
          ball_volume(kBall) - ball_volume(other), below(kBall) - below(inner)};
}
Case cut_shell_larger_cavity(double g) { return cut_shell(kCavity + g); }
Case cut_shell_smaller_cavity(double g) { return cut_shell(kCavity - g); }

// Shells of one ball whose cavities of one radius lie the gap apart.
Case cavities_off_centre(double g) {
  const api::BodyHandle whole = ball({0, 0, 0}, kBall);
  const Vector3 off = core::normalize(Vector3{1, -2, 2}) * g;
  const double each = ball_volume(kBall) - ball_volume(kCavity);
  return {"shells whose cavities' centres lie the gap apart", made(whole, ball({0, 0, 0}, kCavity), BooleanOp::Cut),
          made(whole, ball(Point3{0, 0, 0} + off, kCavity), BooleanOp::Cut), each, each,
          ball_volume(kBall) - 2 * ball_volume(kCavity) + test::lens_volume(kCavity, kCavity, g)};
}

// A tube whose bore is the gap under the rod's radius, against the rod
// kept beyond the plane x = 1 (the plane crosses the tube's wall).
Case thin_tube_and_rod_piece(double g) {
  const api::BodyHandle whole = rod({0, 0, 0}, kRod, 0, kLength);
  const Point3 lo{1, -2 * kRod, -1};
  const Point3 hi{2 * kRod, 2 * kRod, kLength + 1};
  return {"a tube the gap thin and a piece of the rod beyond a plane", tube({0, 0, 0}, kRod - g),
          made(whole, test::box(lo, hi), BooleanOp::Intersect), kPi * (kRod * kRod - (kRod - g) * (kRod - g)) * kLength,
          segment_area(kRod, 1) * kLength, (segment_area(kRod, 1) - segment_area(kRod - g, 1)) * kLength};
}

// The same tube against a shorter rod of the same radius inside its length.
Case thin_tube_and_short_rod(double g) {
  const double ring = kPi * (kRod * kRod - (kRod - g) * (kRod - g));
  return {"a tube the gap thin and a shorter rod", tube({0, 0, 0}, kRod - g), rod({0, 0, 0}, kRod, 2, 8),
          ring * kLength, kPi * kRod * kRod * 6, ring * 6};
}

// Tubes of one rod whose bores differ by the gap.
Case tubes_bores_apart(double g) {
  const double solid = kPi * kRod * kRod * kLength;
  const double wider_bore = solid - kPi * (kBore + g) * (kBore + g) * kLength;
  return {"tubes whose bores differ by the gap", tube({0, 0, 0}, kBore), tube({0, 0, 0}, kBore + g),
          solid - kPi * kBore * kBore * kLength, wider_bore, wider_bore};
}

// Tubes of one rod whose bores of one radius lie the gap apart.
Case tubes_bores_off_axis(double g) {
  const double each = kPi * (kRod * kRod - kBore * kBore) * kLength;
  const double lens = disc_lens_area(kBore, g);
  return {"tubes whose bores' axes lie the gap apart", tube({0, 0, 0}, kBore), tube({g * 0.6, -g * 0.8, 0}, kBore),
          each, each, (kPi * kRod * kRod - 2 * kPi * kBore * kBore + lens) * kLength};
}

// Plates (a square about the axis, 2 kRod wide, kLength thick) whose bores
// of one radius lie the gap apart.
Case plates_bores_off_axis(double g) {
  const api::BodyHandle plate = test::box({-kRod, -kRod, 0}, {kRod, kRod, kLength});
  const auto bored = [&](Point3 c) { return made(plate, rod(c, kBore, -1, kLength + 1), BooleanOp::Cut); };
  const double each = (4 * kRod * kRod - kPi * kBore * kBore) * kLength;
  const double lens = disc_lens_area(kBore, g);
  return {"plates whose bores' axes lie the gap apart", bored({0, 0, 0}), bored({g * 0.6, -g * 0.8, 0}), each, each,
          (4 * kRod * kRod - 2 * kPi * kBore * kBore + lens) * kLength};
}

struct FamilyRow {
  Family family;
  bool cylinders;
  std::span<const double> gaps;
  // Gaps run as built only.
  std::span<const double> built_only_gaps{};
  // The volumes' slack, a share of the larger operand.
  double volume_share = kRelativeVolume;
  // The second operand's turn about the shared centre or axis (a plate's
  // square turned onto itself).
  double turn = 0.7;
};

using test::Outcome;

Outcome run(const api::BodyHandle& a, const api::BodyHandle& b, BooleanOp op) {
  return test::boolean_outcome(a, b, op);
}

// Every operation of each case of the family, at each gap and placement.
void expect_closed_forms(const FamilyRow& row) {
  std::vector<std::pair<double, bool>> gaps;  // and whether turned too
  for (const double g : row.built_only_gaps) gaps.emplace_back(g, false);
  for (const double g : row.gaps) gaps.emplace_back(g, true);
  for (const auto& [g, turned] : gaps) {
    for (const Placement placement : {Placement::AsBuilt, Placement::SecondTurned, Placement::BothTurned}) {
      if (placement != Placement::AsBuilt && !turned) continue;
      Case c = row.family(g);
      const core::Matrix4 turn = placement_turn(row.cylinders, row.turn);
      const core::Matrix4 off_axes = modeling::rotation_about_axis({0, 0, 0}, core::normalize(Vector3{3, -1, 2}), 1.1);
      if (placement != Placement::AsBuilt) c.b = modeling::transform_body(c.b, turn).value();
      if (placement == Placement::BothTurned) {
        c.a = modeling::transform_body(c.a, off_axes).value();
        c.b = modeling::transform_body(c.b, off_axes).value();
      }
      SCOPED_TRACE(testing::Message() << c.text << ", gap " << g
                                      << (placement == Placement::AsBuilt        ? ""
                                          : placement == Placement::SecondTurned ? ", the second turned"
                                                                                 : ", both turned off the axes"));
      const double slack = row.volume_share * std::max(c.a_volume, c.b_volume);
      const struct {
        const api::BodyHandle* a;
        const api::BodyHandle* b;
        BooleanOp op;
        double volume;
      } runs[] = {
          {&c.a, &c.b, BooleanOp::Union, c.a_volume + c.b_volume - c.both},
          {&c.a, &c.b, BooleanOp::Intersect, c.both},
          {&c.a, &c.b, BooleanOp::Cut, c.a_volume - c.both},
          {&c.b, &c.a, BooleanOp::Cut, c.b_volume - c.both},
      };
      for (const auto& r : runs) {
        const std::string what = fmt::format("{}{}", boolean_op_word(r.op), r.a == &c.a ? "" : " (second less first)");
        const Outcome o = run(*r.a, *r.b, r.op);
        EXPECT_TRUE(o.volume) << what << ": " << o.problem;
        if (o.volume) {
          EXPECT_NEAR(*o.volume, r.volume, slack) << what;
        }
      }
    }
  }
}

// Every face of a tube whose bore is a hair under the rod's radius.
TEST(NearlyConcentricFaces, RodLessBoreAHairNarrower) {
  for (const double g : {1e-4, 2e-5}) {
    SCOPED_TRACE(testing::Message() << "gap " << g);
    const Outcome o = run(rod({0, 0, 0}, kRod, 0, kLength), rod({0, 0, 0}, kRod - g, -1, kLength + 1), BooleanOp::Cut);
    ASSERT_TRUE(o.volume) << o.problem;
    EXPECT_NEAR(*o.volume, kPi * (kRod * kRod - (kRod - g) * (kRod - g)) * kLength, 1e-9);
  }
}

TEST(NearlyConcentricFaces, BallAndThinShell) { expect_closed_forms({ball_and_thin_shell, false, kFineGaps}); }
TEST(NearlyConcentricFaces, ShellsCavitiesApart) { expect_closed_forms({shells_cavities_apart, false, kFineGaps}); }
TEST(NearlyConcentricFaces, CutShellLargerCavity) { expect_closed_forms({cut_shell_larger_cavity, false, kFineGaps}); }
TEST(NearlyConcentricFaces, CutShellSmallerCavity) { expect_closed_forms({cut_shell_smaller_cavity, false, kGaps}); }
TEST(NearlyConcentricFaces, CavitiesOffCentre) {
  expect_closed_forms({cavities_off_centre, false, kGaps, kFinestGap});
}
TEST(NearlyConcentricFaces, ThinTubeAndRodPiece) {
  expect_closed_forms({thin_tube_and_rod_piece, true, kFineGaps});
}
TEST(NearlyConcentricFaces, ThinTubeAndShortRod) {
  expect_closed_forms({thin_tube_and_short_rod, true, kFineGaps});
}
TEST(NearlyConcentricFaces, TubesBoresApart) { expect_closed_forms({tubes_bores_apart, true, kFineGaps}); }
TEST(NearlyConcentricFaces, BoresOffAxis) {
  for (const Family family : {tubes_bores_off_axis, plates_bores_off_axis}) {
    expect_closed_forms({family, true, kOffAxisGaps, {}, kOffAxisVolume, family == plates_bores_off_axis ? kPi / 2 : 0.7});
  }
}

}  // namespace
}  // namespace lv::boolean::nearly_concentric
