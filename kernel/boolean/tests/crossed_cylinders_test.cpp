#include "kernel/boolean/crossed_cylinders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/body.hpp"

// Its own namespace: the module's tests may be compiled as one unit.
namespace lv::boolean::crossed_cylinders_test {

using core::Point3;
using core::Vector3;

constexpr double kRadius = 10.0;
constexpr double kReach = 1e-9;

// How far p lies from the cylinder.
double off(const geometry::CircularExtrusion& c, Point3 p) {
  const Vector3 w = p - c.centre;
  return std::abs(core::magnitude(w - c.axis * core::dot(w, c.axis)) - c.radius);
}

// A cylinder of radius 10 about z (its bottom circle about the origin) and
// its copy turned about the line through (4, -6, 0) along (1, 1, 0): the
// line lies in the bottom's plane, 7.07 from the axis, and is left in
// place by the turn. The copy's bottom rim crosses the first cylinder
// where it meets that line, and at the points a radius from the copy's
// bottom centre along the line (square to both axes: the flanks of the
// long ellipse); there the rim lies within the turn squared times the
// radius of the first cylinder over a long stretch.
struct Turned {
  Point3 through{4, -6, 0};
  Vector3 line = core::normalize(Vector3{1, 1, 0});
  geometry::CircularExtrusion first{{0, 0, 0}, {0, 0, 1}, kRadius};
  geometry::CircularExtrusion second;
  explicit Turned(double angle) {
    const core::Matrix4 m = modeling::rotation_about_axis(through, line, angle);
    second = {core::transform_point(m, first.centre), core::normalize(core::transform_vector(m, first.axis)), kRadius};
  }
};

TEST(CrossedCylinders, CopyTurnedAboutALineAcrossItsAxis) {
  for (const double angle : {1e-3, 1e-5, 1e-6, 1e-7}) {
    SCOPED_TRACE(testing::Message() << "turned " << angle);
    const Turned t(angle);
    const auto c = crossed_cylinders(t.first, t.second, kReach, kGrazingSine);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->sine, std::sin(angle), 1e-9 * angle);
    // The axes meet where the turn moves the first axis's foot on the line.
    EXPECT_NEAR(off({t.first.centre, t.first.axis, 0.0}, c->meeting), 0.0, 1e-12);
    EXPECT_NEAR(off({t.second.centre, t.second.axis, 0.0}, c->meeting), 0.0, 1e-12);
    // Along the line from the centre: (4 - 6) / 2 along it, 7.07 across.
    const double along = std::sqrt(kRadius * kRadius - 50.0);
    const Point3 foot = t.through + t.line * core::dot(Point3{0, 0, 0} - t.through, t.line);
    const std::vector<Point3> expected{foot + t.line * along, foot - t.line * along,
                                       t.second.centre + t.line * kRadius, t.second.centre - t.line * kRadius};
    const auto crossings = circle_crossings(*c, t.second.centre, t.second.axis, kRadius);
    ASSERT_EQ(crossings.size(), 4u);
    for (const CircleCrossing& x : crossings) {
      EXPECT_NEAR(off(t.first, x.point), 0.0, 1e-9);
      EXPECT_NEAR(off(t.second, x.point), 0.0, 1e-9);
      EXPECT_NEAR(core::dot(x.point - t.second.centre, t.second.axis), 0.0, 1e-12);
      double nearest = 1e300;
      for (const Point3& e : expected) nearest = std::min(nearest, core::distance(e, x.point));
      // Where the plane meets the rim's at half the turn, the crossing
      // lies within its reach; the flanks' crossings within the turn
      // squared times the line's distance from the axis of the points
      // above (the copy's centre moves off the first axis by that).
      EXPECT_LE(nearest, std::max(10 * angle * angle, x.reach)) << x.point.x << " " << x.point.y << " " << x.point.z;
    }
  }
}

// Parallel axes, axes at a larger angle, radii or axes apart by more than
// the reach: not crossed so.
TEST(CrossedCylinders, OtherPairsAreNone) {
  const geometry::CircularExtrusion a{{0, 0, 0}, {0, 0, 1}, kRadius};
  const Turned t(1e-6);
  const struct {
    const char* what;
    geometry::CircularExtrusion b;
  } cases[] = {
      {"parallel", {{1e-3, 0, 0}, {0, 0, 1}, kRadius}},
      {"steep", Turned(0.1).second},
      {"radius", {t.second.centre, t.second.axis, kRadius + 1e-8}},
      {"skew", {t.second.centre + t.line * 1e-8, t.second.axis, kRadius}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(crossed_cylinders(a, c.b, kReach, kGrazingSine)) << c.what;
  }
  EXPECT_TRUE(crossed_cylinders(a, t.second, kReach, kGrazingSine));
}

// The rims of the turned copy's bottom cap: each of its four arcs is read
// as a circle of the copy's side, and the four crossings lie on the arcs
// that may hold them: the two where the line leaves the cap lie at the
// arcs' shared vertices (at 0 and 270 degrees), placed within their reach
// (0.07) on either side, and both arcs there take them.
TEST(CrossedCylinders, RimsOfATurnedCap) {
  const double angle = 1e-6;
  const Turned t(angle);
  const auto body = modeling::transform_body(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRadius, 10).value(),
                                             modeling::rotation_about_axis(t.through, t.line, angle))
                        .value();
  const std::vector<BooleanFace> faces = boolean_faces(gather_boolean_faces(*topology::solid_of(body).value()));
  std::optional<CrossedRims> rims;
  for (const BooleanFace& f : faces) {
    const auto plane = geometry::surface_plane(f.surface());
    if (!plane || std::abs(core::dot(plane->o - t.second.centre, t.second.axis)) > 1e-9) continue;
    rims = crossed_rims(f.boundaries, t.first, t.second.axis, kReach, kGrazingSine);
  }
  ASSERT_TRUE(rims);
  EXPECT_EQ(rims->circles.size(), 4u);
  std::vector<Point3> distinct;
  for (const CircleCrossing& x : rims->crossings) {
    EXPECT_NEAR(off(t.first, x.point), 0.0, 1e-9);
    EXPECT_TRUE(rims->near(x.point, 1e-9));
    const bool seen = std::any_of(distinct.begin(), distinct.end(),
                                  [&](const Point3& p) { return core::distance(p, x.point) <= x.reach + 1e-9; });
    if (!seen) distinct.push_back(x.point);
  }
  EXPECT_EQ(distinct.size(), 4u);
  EXPECT_EQ(rims->crossings.size(), 6u);
  for (const Point3 vertex : {Point3{10, 0, 0}, Point3{0, -10, 0}}) {
    EXPECT_EQ(std::count_if(rims->crossings.begin(), rims->crossings.end(),
                            [&](const CircleCrossing& x) { return core::distance(x.point, vertex) <= x.reach; }),
              2);
  }
  EXPECT_FALSE(rims->near({0, 0, 0}, 1.0));
}

}  // namespace lv::boolean::crossed_cylinders_test
