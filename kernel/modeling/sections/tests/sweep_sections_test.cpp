/*
 * Checks build_sweep, which carries a planar profile along lines, arcs or a helix and returns skin
 * sections with break flags and parameters. Each section holds a transform that places the
 * original profile, so the tests move known profile points through it and compare positions. The
 * last argument chooses "fixed" orientation when true and "frenet" when false. Bad paths and
 * profiles are compared by their whole error text.
 */
#include "kernel/modeling/sections/sweep_sections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/sections/tests/section_test_support.hpp"

namespace lv::sections {
namespace {

using core::Matrix4;
using core::Point3;
using core::Vector3;
using testing::circle;
using testing::expect_point;
using testing::profile_at;
using testing::rectangle;

using lv::core::kPi;

// A line stores only its end and begins where the previous segment ended, so the order of the
// points is the path.
path::Segments lines(Point3 start, std::vector<Point3> to) {
  path::Segments p{{}, start};
  for (const auto& t : to) p.segments.push_back(path::Line{t});
  return p;
}

std::vector<std::size_t> break_indices(const SkinInput& in) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < in.breaks.size(); ++i) {
    if (in.breaks[i]) out.push_back(i);
  }
  return out;
}

// A profile point placed by section k's transform.
Point3 placed(const SkinInput& in, std::size_t k, Point3 q) { return core::transform_point(in.sections[k].transform, q); }

TEST(BuildSweep, PathRefusals) {
  const PlanarProfile square = profile_at(0, rectangle(-1, -1, 2, 2));
  struct Case {
    path::Segments p;
    const char* text;
  };
  // The arc in the fourth case has its centre at (5, 0, 5), so it leaves (0, 0, 10) along (1, 0,
  // 1), 45 degrees off the line before it. The next path turns by 179.5 degrees, which already
  // counts as reversing. The last one has square corners between lines, which are allowed inside a
  // path, but it also has one at its closing point, which is not.
  const Case cases[] = {
      {lines({0, 0, 0}, {}), "sweep path has no segments"},
      {lines({0, 0, 0}, {{0, 0, 10}, {0, 0, 10}}), "path segment 1 has zero length (or is a degenerate arc)"},
      {path::Segments{{path::Line{{0, 0, 10}}, path::Arc{{0, 0, 15}, {0, 0, 20}}}, {0, 0, 0}},
       "path segment 1 has zero length (or is a degenerate arc)"},
      {path::Segments{{path::Line{{0, 0, 10}}, path::Arc{{5, 0, 5 + std::sqrt(50.0)}, {10, 0, 10}}}, {0, 0, 0}},
       "path segments 0 and 1 meet at a 45.0° corner; corners are only allowed between two lines (make the arc "
       "tangent)"},
      {lines({0, 0, 0}, {{0, 0, 10}, {std::sin(179.5 * kPi / 180) * 10, 0, 10 + std::cos(179.5 * kPi / 180) * 10}}),
       "path segments 0 and 1 reverse direction"},
      {lines({0, 0, 0}, {{0, 0, 10}, {10, 0, 10}, {10, 0, 0}, {0, 0, 0}}),
       "a closed path must join tangentially at its start"},
  };
  for (const auto& c : cases) {
    const auto r = build_sweep(square, c.p, false);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
  // The path is fine, but every side of this rectangle has zero length; the profile's error comes
  // through unchanged.
  const auto flat = build_sweep(profile_at(0, rectangle(0, 0, 0, 0)), lines({0, 0, 0}, {{0, 0, 1}}), false);
  EXPECT_EQ(flat.error(), "profile path must enclose an area");
}

TEST(BuildSweep, FrenetCornerIsMitred) {
  const PlanarProfile square = profile_at(0, rectangle(-1, -1, 2, 2));
  const auto r = build_sweep(square, lines({0, 0, 0}, {{0, 0, 30}, {20, 0, 30}}), false);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->sections.size(), 3u);
  // Two lines give three sections, at the start, the corner and the end, and the skin breaks at
  // each.
  EXPECT_EQ(break_indices(*r), (std::vector<std::size_t>{0, 1, 2}));
  // Parameters are distances along the path: 30, then 30 + 20.
  EXPECT_EQ(r->params, (std::vector<double>{0, 30, 50}));
  // At the corner the profile lies in the mitre plane x + ... = 45 degrees:
  // the corner (1, 1) of the square goes to (1, 1, 29) ... moved along z onto
  // the plane z - 30 = -(x - 0) (normal (1, 0, -1)/sqrt 2 through (0, 0, 30)).
  expect_point(placed(*r, 1, {1, 1, 0}), {1, 1, 29}, 1e-12);
  // On the outside of the bend the point travels further, to z = 30 + 1, while the inside point
  // above stops at 29.
  expect_point(placed(*r, 1, {-1, 1, 0}), {-1, 1, 31}, 1e-12);
  // After the corner the profile is square to the second line.
  expect_point(placed(*r, 2, {1, 1, 0}), {20, 1, 29}, 1e-12);
  // The turn from +z to +x takes the profile's x axis to -z and leaves y alone, so x = -1 ends up
  // at z = 30 + 1.
  expect_point(placed(*r, 2, {-1, -1, 0}), {20, -1, 31}, 1e-12);

  // "fixed" only translates, and refuses the second line, which runs in the
  // profile's plane.
  const auto fixed = build_sweep(square, lines({0, 0, 0}, {{0, 0, 30}, {20, 0, 30}}), true);
  EXPECT_EQ(fixed.error(),
            "with orientation \"fixed\" the path must not run parallel to the profile plane (at [0.0, 0.0, 30.0])");
  const auto fixed_ok = build_sweep(square, lines({0, 0, 0}, {{0, 0, 30}, {20, 0, 40}}), true);
  ASSERT_TRUE(fixed_ok.has_value()) << fixed_ok.error();
  // The second line now climbs by 10 and crosses the profile plane. The profile is moved by (20,
  // 0, 40) without turning.
  expect_point(placed(*fixed_ok, 2, {1, 1, 0}), {21, 1, 40}, 1e-12);
}

TEST(BuildSweep, ArcsAddASectionPerFifteenDegrees) {
  const PlanarProfile ring = profile_at(0, circle(0, 0, 1));
  struct Case {
    double degrees;
    std::size_t added;
  };
  // The number of steps is the angle over 15 degrees, rounded up: 90 gives 6, 20 gives 2 and 180
  // gives 12.
  for (const Case c : {Case{90, 6}, Case{20, 2}, Case{180, 12}}) {
    SCOPED_TRACE(c.degrees);
    const double w = c.degrees * kPi / 180;
    // An arc of radius 10 about (10, 0, 0) leaving the origin along +z.
    const auto at = [](double t) { return Point3{10 - 10 * std::cos(t), 0, 10 * std::sin(t)}; };
    const auto r = build_sweep(ring, path::Segments{{path::Arc{at(w / 2), at(w)}}, {0, 0, 0}}, false);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->sections.size(), 1 + c.added);
    // Sections inside an arc only guide the shape; the skin breaks at the arc's two ends.
    EXPECT_EQ(break_indices(*r), (std::vector<std::size_t>{0, c.added}));
    // The parameter is the length along the arc, radius times angle, and not the sum of the
    // chords.
    EXPECT_NEAR(r->params.back(), 10 * w, 1e-9);
    // The profile's centre follows the arc, turned with it.
    expect_point(placed(*r, c.added, {0, 0, 0}), at(w), 1e-9);
    // The profile's x axis turns with the path: after 90 degrees it points to -z.
    expect_point(placed(*r, c.added, {1, 0, 0}), at(w) + Vector3{std::cos(w), 0, -std::sin(w)}, 1e-9);
  }
}

TEST(BuildSweep, ClosedCircleOfTwoHalfArcs) {
  const PlanarProfile ring = profile_at(0, circle(0, 0, 1));
  // The second arc arrives at the origin along +z, the direction in which the first one left, so
  // the closed path joins tangentially and is accepted.
  const path::Segments loop{{path::Arc{{10, 0, 10}, {20, 0, 0}}, path::Arc{{10, 0, -10}, {0, 0, 0}}}, {0, 0, 0}};
  const auto r = build_sweep(ring, loop, false);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->closed);
  // Each half circle adds 180 / 15 = 12 sections to the first one. The last repeats the first in
  // place of being left out, and the joint at 12 breaks although it is smooth.
  EXPECT_EQ(r->sections.size(), 25u);
  EXPECT_EQ(break_indices(*r), (std::vector<std::size_t>{0, 12, 24}));
  // After a full turn the profile must be back where it began, so the last transform is nearly the
  // identity.
  EXPECT_LT(deviation_from_identity(r->sections.back().transform), 1e-9);
}

TEST(BuildSweep, HelixSectionsAndRefusals) {
  // The profile stands in the xz plane around (10, 0, 0), the point where the helix of radius 10
  // starts, with its own y axis along the helix axis.
  const PlanarProfile small = PlanarProfile{{}, circle(0, 0, 1), PlaneFrame{{10, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  const auto helix = [](double turns, double radius = 10, double pitch = 5) {
    return path::Helix{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, radius, pitch, turns, false};
  };
  struct Case {
    double turns;
    std::size_t sections;
    std::vector<std::size_t> breaks;
  };
  // A turn has 360 / 15 = 24 steps, and the skin breaks after each whole turn and at the end: 2.5
  // turns give 60 steps with breaks at 24, 48 and 60. For 0.05 turns the 18 degrees round up to 2
  // steps.
  for (const Case& c : {Case{0.5, 13, {0, 12}}, Case{2.5, 61, {0, 24, 48, 60}}, Case{0.05, 3, {0, 2}}}) {
    SCOPED_TRACE(c.turns);
    const auto r = build_sweep(small, helix(c.turns), false);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->sections.size(), c.sections);
    EXPECT_EQ(break_indices(*r), c.breaks);
    // Unrolled, one turn is the hypotenuse of a right triangle with the circumference and the
    // pitch as its legs.
    EXPECT_NEAR(r->params.back(), c.turns * std::hypot(2 * kPi * 10, 5.0), 1e-9);
    const double theta = 2 * kPi * c.turns;
    expect_point(placed(*r, c.sections - 1, {10, 0, 0}),
                 {10 * std::cos(theta), 10 * std::sin(theta), 5 * c.turns}, 1e-9);
  }
  // Left-handed: the other way round, the same rise.
  path::Helix left = helix(0.25);
  left.left_handed = true;
  const auto l = build_sweep(small, left, false);
  ASSERT_TRUE(l.has_value()) << l.error();
  // A quarter turn to the right would end at y = 10; the left-handed one ends at -10, and both
  // rise by 5 / 4.
  expect_point(placed(*l, l->sections.size() - 1, {10, 0, 0}), {0, -10, 1.25}, 1e-9);

  struct Refusal {
    path::Helix h;
    PlanarProfile profile;
    const char* text;
  };
  PlanarProfile tall = small;
  // The rectangle's y runs along the helix axis, so it is 12 tall. The table below tries it with
  // pitch 10 and with pitch 12, where consecutive turns would just touch; that is refused as well.
  tall.outer = rectangle(-1, -6, 2, 12);
  PlanarProfile wide = small;
  // The rectangle starts at x = -10 from an origin at x = 10, so its edge lies exactly on the
  // axis, which already counts as reaching it.
  wide.outer = rectangle(-10, -1, 2, 2);
  path::Helix no_axis = helix(1);
  no_axis.axis = {0, 0, 0};
  path::Helix start_on_axis = helix(1);
  start_on_axis.start_direction = {0, 0, 2};
  const Refusal refusals[] = {
      {helix(1, 0), small, "helix radius, pitch and turns must be positive (r=0, pitch=5, turns=1)"},
      {helix(std::nan("")), small, "helix radius, pitch and turns must be positive (r=10, pitch=5, turns=NaN)"},
      {helix(250), small, "at most 200 helix turns (got 250)"},
      {no_axis, small, "helix axis must be non-zero"},
      {start_on_axis, small, "helix start direction must not be along the axis"},
      {helix(1, 10, 10), tall,
       "the profile is 12.000 tall along the helix axis but the pitch is 10.000; consecutive turns would overlap"},
      {helix(1, 10, 12), tall,
       "the profile is 12.000 tall along the helix axis but the pitch is 12.000; consecutive turns would overlap"},
      {helix(1), wide, "the profile reaches the helix axis; make the helix radius larger than the profile"},
  };
  for (const auto& c : refusals) {
    const auto r = build_sweep(c.profile, c.h, false);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
  // The limit of 200 turns is inclusive.
  EXPECT_TRUE(build_sweep(small, helix(200, 10, 5), false).has_value());
  // "fixed" along a helix whose tangent lies in the profile plane.
  const PlanarProfile flat{{}, circle(0, 0, 1), PlaneFrame{{10, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  // After 0.1 turns the tangent has swung by 36 degrees and still crosses the profile plane.
  EXPECT_TRUE(build_sweep(flat, helix(0.1), true).has_value());
  // The tangent lies across the plane at both ends of this half turn but is parallel to the path's
  // crossing-free direction after 90 degrees, so looking at the two ends alone would miss it.
  const auto parallel = build_sweep(flat, helix(0.5), true);
  EXPECT_EQ(parallel.error(), "with orientation \"fixed\" the helix runs parallel to the profile plane; use \"frenet\"");
}

TEST(BuildSweep, SmallestRotation) {
  const Vector3 x{1, 0, 0};
  const Vector3 y{0, 1, 0};
  expect_point(core::to_point(smallest_rotation(x, y) * x), {0, 1, 0}, 1e-15);
  // Equal vectors must give the exact identity, hence the zero tolerance; their cross product
  // offers no axis to turn about.
  expect_point(core::to_point(smallest_rotation(x, x) * y), {0, 1, 0}, 0.0);
  // Opposite: a half turn about a perpendicular of a.
  expect_point(core::to_point(smallest_rotation(x, -x) * x), {-1, 0, 0}, 1e-15);
  // The result is the largest difference of any single entry, without its sign: 2 from the move in
  // y, not a sum with the 0.5.
  EXPECT_EQ(deviation_from_identity(Matrix4::from_translation({0, -2, 0.5})), 2.0);
}

}  // namespace
}  // namespace lv::sections
