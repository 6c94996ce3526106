/*
 * Builds boxes, cylinders and balls and checks them as closed solids: the element counts, the
 * position of faces, seams and poles, and volume and centroid against the exact formulas. The
 * refusal tables fix the error kind and the exact message, and with them the order in which the
 * makers test their arguments. A result reaches the checks through its body handle, which is
 * unwrapped to the solid whose first boundary holds the faces.
 */
#include "kernel/modeling/primitives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/profile_edges.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;
using testing::expect_near;

using lv::core::kNaN;
using lv::core::kInf;
using lv::core::kPi;

// Unwraps a maker's result to the solid behind the handle. It throws on an error because the
// ASSERT macros need a function returning void; GoogleTest then reports the exception with the
// kernel's message. Callers keep the body in a local for as long as they use the reference.
const topology::Solid& solid_of(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *topology::solid_of(*body).value();
}

TEST(Box, FacesInTheFixedOrder) {
  const auto body = make_box({0, 0, 0}, {10, 20, 30});
  const auto& s = solid_of(body);
  ASSERT_EQ(s.boundaries.size(), 1u);
  const auto& faces = s.boundaries[0].faces;
  // The counts are faces, edges and vertices; a closed solid without holes must satisfy 6 - 12 + 8
  // = 2.
  EXPECT_EQ(testing::count_elements(s), (testing::ElementCounts{6, 12, 8}));
  EXPECT_EQ(topology::shell_condition(faces), topology::ShellCondition::Closed);
  struct Expected { Vector3 normal; Point3 on_face; };
  // The points are the centres of the six sides, from the bottom round to the top. Code that picks
  // box faces by index depends on this order.
  const Expected expected[] = {{{0, 0, -1}, {5, 10, 0}},  {{0, -1, 0}, {5, 0, 15}}, {{1, 0, 0}, {10, 10, 15}},
                               {{0, 1, 0}, {5, 20, 15}}, {{-1, 0, 0}, {0, 10, 15}}, {{0, 0, 1}, {5, 10, 30}}};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(faces[i].orientation);
    EXPECT_EQ(faces[i].id, 0u);
    expect_near(*face_plane_normal(faces[i]), expected[i].normal, 0.0);
    const auto plane = std::get<geometry::Plane>(faces[i].surface());
    // The plane's origin may lie anywhere on the side, so the check takes just its offset along
    // the normal, which must be exactly zero.
    EXPECT_EQ(core::dot(plane.o - expected[i].on_face, expected[i].normal), 0.0);
    // Each face has a surface cell of its own.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(faces[i].identity(), faces[j].identity());
  }
  testing::expect_valid(*body);
  testing::expect_watertight(*body);
  testing::expect_mass(*body, 6000.0, {5, 10, 15}, 1e-9);
}

TEST(Box, Refusals) {
  struct Case { const char* name; Point3 a, b; const char* message; };
  // The message prints the size b - a, so (10, 20, 30) to the origin gives [-10.0, -20.0, -30.0].
  // The range test on finite corners comes before the size test: the "lost size" row has an x size
  // of 1e300 - 1e300 = 0, yet the corner is reported. Infinite and NaN corners are reported
  // through the size instead.
  const Case cases[] = {
      {"reversed corners", {10, 20, 30}, {0, 0, 0}, "box size must be positive (got [-10.0, -20.0, -30.0])"},
      {"flat", {0, 0, 0}, {2, 0, 3}, "box size must be positive (got [2.0, 0.0, 3.0])"},
      {"9e-7 thin", {0, 0, 0}, {1, 9e-7, 1}, "box size must be positive (got [1.0, 9e-7, 1.0])"},
      {"infinite corner", {0, 0, 0}, {kInf, 1, 1}, "box size must be positive (got [inf, 1.0, 1.0])"},
      {"NaN corner", {kNaN, 0, 0}, {1, 1, 1}, "box size must be positive (got [NaN, 1.0, 1.0])"},
      {"both infinite", {-kInf, 0, 0}, {kInf, 1, 1}, "box size must be positive (got [inf, 1.0, 1.0])"},
      // Finite corners beyond the modelling range are named as such.
      {"far corner", {0, 0, 0}, {1, 1, 2e6}, "box corner 2000000.0 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {"lost size", {1e300, 0, 0}, {1e300, 1, 1}, "box corner 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = make_box(c.a, c.b);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, api::KernelErrorKind::InvalidArgument);
  }
  // The limit itself is allowed for a box side, unlike a cylinder's or ball's radius, where 1e-6
  // is refused.
  EXPECT_TRUE(make_box({0, 0, 0}, {1e-6, 1e-6, 1e-6}).has_value());
}

TEST(Cylinder, SeamAndExtent) {
  struct Case {
    const char* name;
    Point3 base;
    Vector3 axis;
    double radius, height;
    Point3 seam_start, seam_end;
    double z_mid;
  };
  // The axis gives a direction and its length is ignored: (0, 0, 2) with height 10 ends at z = 10.
  // A negative height builds against the axis, so a base at z = 100 with height -10 ends at z =
  // 90. Equal seam points, as in the slanted row, switch the seam check off.
  const Case cases[] = {
      {"up z", {0, 0, 0}, {0, 0, 2}, 5, 10, {5, 0, 0}, {5, 0, 10}, 5},
      {"down z", {0, 0, 0}, {0, 0, 2}, 5, -10, {5, 0, 0}, {5, 0, -10}, -5},
      {"down z, far", {0, 0, 100}, {0, 0, 2}, 5, -10, {5, 0, 100}, {5, 0, 90}, 95},
      {"along x", {1, 2, 3}, {1, 0, 0}, 2, 4, {1, 4, 3}, {5, 4, 3}, 3},
      {"slanted", {0, 0, 0}, {1, 1, 1}, 1, 3, {0, 0, 0}, {0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = make_cylinder(c.base, c.axis, c.radius, c.height);
    const auto& s = solid_of(body);
    const auto& faces = s.boundaries[0].faces;
    // The circle is cut into quarters: four side faces and two discs, 4 + 4 + 4 edges and 4 + 4
    // vertices.
    EXPECT_EQ(testing::count_elements(s), (testing::ElementCounts{6, 12, 8}));
    EXPECT_EQ(topology::shell_condition(faces), topology::ShellCondition::Closed);
    if (c.seam_start != c.seam_end) {
      // The first seam: the vertical edge at the circle's start point.
      bool found = false;
      // The sign of the height changes the place of the side face that holds the first seam: index
      // 1 when building along the axis, index 4 against it.
      for (const auto& e : faces[c.height > 0 ? 1 : 4].boundaries[0].edges) {
        // The curve is kept in a local because get_if returns a pointer into it.
        const geometry::Curve curve = e.curve();
        const auto* line = std::get_if<geometry::Line>(&curve);
        if (line && line->p0 == c.seam_start) {
          expect_near(line->p1, c.seam_end, 1e-14);
          found = true;
        }
      }
      EXPECT_TRUE(found);
    }
    testing::expect_valid(*body);
    testing::expect_watertight(*body);
    const double volume = kPi * c.radius * c.radius * std::fabs(c.height);
    // The signed height moves the centroid the right way: base z = 100 and height -10 give 100 - 5
    // = 95. The volume takes the absolute height, here pi * 25 * 10, about 785.4.
    testing::expect_mass(*body, volume, c.base + core::normalize(c.axis) * (c.height / 2), 5e-4);
  }
}

TEST(Cylinder, Refusals) {
  struct Case { const char* name; Point3 base; Vector3 axis; double r, h; const char* message; };
  // Both limits are strict, and the height is compared by its absolute value, so 1e-6 and -1e-6
  // are both refused. A bad base or axis shares the radius and height message, which then shows
  // acceptable values such as r=2, h=3.
  const Case cases[] = {
      {"radius 1e-6", {0, 0, 0}, {0, 0, 1}, 1e-6, 1, "cylinder radius and height must be positive (r=0.000001, h=1)"},
      {"height 1e-6", {0, 0, 0}, {0, 0, 1}, 1, 1e-6, "cylinder radius and height must be positive (r=1, h=0.000001)"},
      {"height -1e-6", {0, 0, 0}, {0, 0, 1}, 1, -1e-6, "cylinder radius and height must be positive (r=1, h=-0.000001)"},
      {"NaN height", {0, 0, 0}, {0, 0, 1}, 2, kNaN, "cylinder radius and height must be positive (r=2, h=NaN)"},
      {"infinite radius", {0, 0, 0}, {0, 0, 1}, kInf, 1, "cylinder radius and height must be positive (r=inf, h=1)"},
      {"base not finite", {kNaN, 0, 0}, {0, 0, 1}, 2, 3, "cylinder radius and height must be positive (r=2, h=3)"},
      {"axis not finite", {0, 0, 0}, {0, kInf, 1}, 2, 3, "cylinder radius and height must be positive (r=2, h=3)"},
      {"zero axis", {0, 0, 0}, {0, 0, 0}, 2, 3, "cylinder radius and height must be positive (r=2, h=3)"},
      {"axis too short to normalise", {0, 0, 0}, {1e-320, 0, 0}, 2, 3,
       "cylinder radius and height must be positive (r=2, h=3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = make_cylinder(c.base, c.axis, c.r, c.h);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, api::KernelErrorKind::InvalidArgument);
  }
  // A base so far out that the disc's plane could not be fitted: refused by
  // the modelling range before.
  const auto far = make_cylinder({1e308, 1e308, 0}, {0, 0, 1}, 1, 1);
  ASSERT_FALSE(far.has_value());
  EXPECT_EQ(far.error().message, "cylinder base 1e308 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)");
}

}  // namespace
}  // namespace lv::modeling

namespace lv::modeling {
namespace {

TEST(Sphere, FourLunesOnATiltedFrame) {
  const auto body = make_sphere({0, 0, 0}, 10);
  const auto& s = *topology::solid_of(body.value()).value();
  ASSERT_EQ(s.boundaries.size(), 1u);
  const auto& faces = s.boundaries[0].faces;
  // Four lunes meet along four meridians that all join the two poles, so the counts give 4 - 4 + 2
  // = 2.
  EXPECT_EQ(testing::count_elements(s), (testing::ElementCounts{4, 4, 2}));
  EXPECT_EQ(topology::shell_condition(faces), topology::ShellCondition::Closed);
  // The first edge of the first lune runs from pole to pole. The pole lies at distance 10 from the
  // centre but off the z axis, and these digits pin that tilt.
  const auto north = faces[0].boundaries[0].edges[0].front().point();
  testing::expect_near(north, {1.9557108316146984, 3.0732598782516696, 9.312908721974755}, 1e-14, "north pole");
  testing::expect_near(faces[0].boundaries[0].edges[0].back().point(),
                       {-1.9557108316146973, -3.0732598782516696, -9.312908721974755}, 1e-14, "south pole");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::holds_alternative<geometry::SphericalSurface>(faces[i].surface()));
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(faces[i].identity(), faces[j].identity());
  }
  testing::expect_valid(*body);
  // The second centre, away from the origin, shows up any step that leaves the centre out. The
  // expected volume is 4/3 * pi * 15.625, about 65.45.
  for (const Point3 centre : {Point3{0, 0, 0}, Point3{3, -4, 5}}) {
    const auto ball = make_sphere(centre, 2.5);
    testing::expect_valid(*ball);
    testing::expect_watertight(*ball);
    testing::expect_mass(*ball, 4.0 / 3.0 * kPi * 2.5 * 2.5 * 2.5, centre, 5e-4);
  }
}

// The same balls with every lune stored turned over, its surface's
// parameters exchanged (the orientation flag clear). The display
// tessellation passes each boundary point's neighbour as the search hint in
// the surface's order; it must still close the lunes and measure the ball.
TEST(Sphere, LunesOverExchangedSurfaces) {
  const double r = 2.5;
  for (const Point3 centre : {Point3{0, 0, 0}, Point3{3, -4, 5}}) {
    SCOPED_TRACE(centre.x);
    const auto ball = make_sphere(centre, r);
    ASSERT_TRUE(ball.has_value());
    const api::BodyHandle body = testing::faces_turned_over(*ball);
    for (const auto& f : topology::solid_of(body).value()->boundaries[0].faces) {
      // This guards the setup: if the helper left the flags set, the checks below would pass on
      // ordinary lunes and prove nothing about exchanged parameters.
      ASSERT_FALSE(std::get<geometry::SphericalSurface>(f.surface()).orientation);
    }
    testing::expect_valid(body);
    testing::expect_watertight(body);
    testing::expect_mass(body, 4.0 / 3.0 * kPi * r * r * r, centre, 5e-4);
  }
}

TEST(Sphere, Refusals) {
  struct Case { Point3 centre; double r; const char* message; };
  // A centre that is not finite is reported with the radius message, even though the radius of 3
  // is acceptable.
  const Case cases[] = {
      {{0, 0, 0}, 1e-6, "sphere radius must be positive (got 0.000001)"},
      {{0, 0, 0}, 0, "sphere radius must be positive (got 0)"},
      {{0, 0, 0}, -5, "sphere radius must be positive (got -5)"},
      {{0, 0, 0}, kNaN, "sphere radius must be positive (got NaN)"},
      {{0, 0, 0}, kInf, "sphere radius must be positive (got inf)"},
      {{kInf, 0, 0}, 3, "sphere radius must be positive (got 3)"},
      {{0, kNaN, 0}, 3, "sphere radius must be positive (got 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = make_sphere(c.centre, c.r);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, api::KernelErrorKind::InvalidArgument);
  }
  // A ball too small for the precision at its centre: its centre lies
  // beyond the modelling range.
  const auto lost = make_sphere({-4, -4, 3.9e43}, 1.75);
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().message, "sphere center 3.9e43 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)");
  // The range includes its end, 1e6. Doubles there are about 1.2e-10 apart, still far finer than
  // the radius of 2e-6.
  EXPECT_TRUE(make_sphere({1e6, 0, 0}, 2e-6).has_value());
  // So large that the meridians' chords would overflow: refused, never a
  // ball of infinite points.
  const auto huge = make_sphere({1.5e308, 0, 0}, 1e308);
  // The centre is out of range too, but the radius is tested first and so is the one named. Twice
  // 1e308 exceeds the largest double, about 1.8e308.
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message, "sphere radius 1e308 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)");
}

}  // namespace
}  // namespace lv::modeling
