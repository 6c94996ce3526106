/*
 * Builds solids by sweeping a profile along lines, arcs and a helix, and by tapered extrusion, and
 * compares each with a volume known in closed form. The shared check also wants a valid body, a
 * closed display mesh and an exact face count, so a change in how sides are split shows up here.
 * Refused input is matched by its message, including the prefix of the operation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/swept_solid.hpp"
#include "kernel/modeling/tests/swept_test_support.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using testing::circle;
using testing::expect_swept_solid;
using testing::profile_at;
using testing::rectangle;
using testing::surface_kinds;

using lv::core::kPi;
// Tolerances are relative to the volume; paths with arcs or a helix get the wider one.
constexpr double kSweepFlat = 5e-4;
constexpr double kSweepAroundArcs = 1e-2;

// Each target starts where the previous line ended. An empty list gives a path with no segments,
// which the failure test relies on.
sections::path::Segments lines(Point3 start, std::vector<Point3> to) {
  sections::path::Segments p{{}, start};
  for (const auto& t : to) p.segments.push_back(sections::path::Line{t});
  return p;
}

TEST(Sweep, CircleAlongALineIsACylinder) {
  const auto body = sweep(profile_at(0, circle(0, 0, 3)), lines({0, 0, 0}, {{0, 0, 12}}), false);
  // Six faces: two caps and four sides, the circle being split into four.
  expect_swept_solid(body, kPi * 9 * 12, kSweepFlat, 6);
  EXPECT_EQ(surface_kinds(*body)["revolution"], 4u);
}

TEST(Sweep, SquareAroundACornerIsMitred) {
  const double a = 2.0;
  const auto body = sweep(profile_at(0, rectangle(-1, -1, a, a)), lines({0, 0, 0}, {{0, 0, 30}, {20, 0, 30}}), false);
  // The mitre plane passes through the centre of the square, so what the outer side gains the
  // inner side loses, and the volume is area times path length: 4 * 50 = 200. Two legs of four
  // sides plus two caps make 10 faces.
  expect_swept_solid(body, a * a * (30 + 20), kSweepFlat, 10);
  EXPECT_EQ(surface_kinds(*body), (std::map<std::string, std::size_t>{{"plane", 10}}));

  // A fixed profile keeps facing z, so the second leg, along x, would slide it within its own
  // plane and enclose nothing.
  const auto fixed = sweep(profile_at(0, rectangle(-1, -1, a, a)), lines({0, 0, 0}, {{0, 0, 30}, {20, 0, 30}}), true);
  ASSERT_FALSE(fixed.has_value());
  EXPECT_EQ(fixed.error().message,
            "sweep: with orientation \"fixed\" the path must not run parallel to the profile plane (at [0.0, 0.0, 30.0])");
}

TEST(Sweep, CircleAroundATorus) {
  const double big = 10.0;
  const double small = 2.0;
  // Two half circles about (10, 0, 0), each given by a point on the way and its end. The path
  // leaves the origin along z, square to the profile, and closes, so there are no caps: 2 * 4 = 8
  // faces.
  const sections::path::Segments ring{
      {sections::path::Arc{{big, 0, big}, {2 * big, 0, 0}}, sections::path::Arc{{big, 0, -big}, {0, 0, 0}}}, {0, 0, 0}};
  const auto body = sweep(profile_at(0, circle(0, 0, small)), ring, false);
  expect_swept_solid(body, 2 * kPi * kPi * big * small * small, kSweepAroundArcs, 8);
}

TEST(Sweep, CircleAlongAHelix) {
  // A circle in a plane through the helix axis, its centre 10 from the axis.
  const double rho = 10.0;
  const double r = 1.5;
  const sections::PlanarProfile profile{{}, circle(0, 0, r), sections::PlaneFrame{{rho, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  const sections::path::Helix helix{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, rho, 5.0, 2.5, false};
  const auto body = sweep(profile, helix, false);
  // The profile's plane holds the axis, so the climb only slides the circle within that plane and
  // adds no volume. What remains is Pappus' rule, centre circle times area, for 2.5 turns.
  expect_swept_solid(body, 2 * kPi * rho * kPi * r * r * 2.5, kSweepAroundArcs, 14);
}

TEST(Sweep, PathFailuresCarryTheSweepPrefix) {
  const auto r = sweep(profile_at(0, circle(0, 0, 1)), lines({0, 0, 0}, {}), false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "sweep: sweep path has no segments");
  const auto turns = sweep(profile_at(0, circle(0, 0, 1)),
                           sections::path::Helix{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10, 5, 250, false}, false);
  EXPECT_EQ(turns.error().message, "sweep: at most 200 helix turns (got 250)");
}

TEST(ExtrudeWithDraft, TaperedSquaresAreFrustums) {
  const double h = 10.0;
  const double angle = 5.0;
  // Each side moves in by 10 * tan(5 degrees) = 0.875, so the width drops by twice that, from 20
  // to about 18.25.
  const double shrink = h * std::tan(angle * kPi / 180);
  const double a0 = 20 * 20;
  const double a1 = (20 - 2 * shrink) * (20 - 2 * shrink);
  const auto body = extrude_with_draft(profile_at(0, rectangle(-10, -10, 20, 20)), 0, h, angle);
  expect_swept_solid(body, h / 3 * (a0 + a1 + std::sqrt(a0 * a1)), kSweepFlat, 6);
  EXPECT_EQ(surface_kinds(*body), (std::map<std::string, std::size_t>{{"plane", 6}}));

  // Across the profile plane: sections at -5, 0 and 10, two rows of sides.
  const double below = 5 * std::tan(angle * kPi / 180);
  // The square narrows below the profile plane too, so the solid is widest at height 0 and its
  // volume is the sum of two frustums.
  const double a_below = (20 - 2 * below) * (20 - 2 * below);
  const auto across = extrude_with_draft(profile_at(0, rectangle(-10, -10, 20, 20)), -5, h, angle);
  expect_swept_solid(across,
                     h / 3 * (a0 + a1 + std::sqrt(a0 * a1)) + 5.0 / 3 * (a0 + a_below + std::sqrt(a0 * a_below)),
                     kSweepFlat, 10);
}

// The angle limit itself is refused. In the last case 45 degrees over 5 moves each side in by 5,
// which leaves a 10 wide square with no width.
TEST(ExtrudeWithDraft, RefusalsCarryTheirPrefix) {
  struct Case {
    double start;
    double end;
    double angle;
    const char* text;
  };
  const Case cases[] = {
      {0, 1, 89, "tapered extrude: draft angle must be between -89 and 89 degrees (got 89)"},
      {1, 1, 0, "tapered extrude: invalid extrude range 1..1"},
      {0, 5, 45, "tapered extrude: draft at distance 5.000: segment 0 vanishes; the draft or offset is too large"},
  };
  for (const auto& c : cases) {
    const auto r = extrude_with_draft(profile_at(0, rectangle(0, 0, 10, 10)), c.start, c.end, c.angle);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.text);
    EXPECT_EQ(r.error().kind, api::KernelErrorKind::InvalidArgument);
  }
  // A steep angle is accepted as long as the profile survives: 0.01 * tan(88.9 degrees) is about
  // 0.52, well under the 5 available.
  EXPECT_TRUE(extrude_with_draft(profile_at(0, rectangle(0, 0, 10, 10)), 0, 0.01, 88.9).has_value());
}

}  // namespace
}  // namespace lv::modeling
