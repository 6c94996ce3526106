#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/surface_symmetry.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector3;
using Kind = SurfaceSymmetry::Kind;

SurfaceSymmetry line(Point3 p, Vector3 d) { return {Kind::AboutLine, p, core::normalize(d)}; }
SurfaceSymmetry centre(Point3 p) { return {Kind::ThroughCentre, p, {}}; }
SurfaceSymmetry normal(Point3 p, Vector3 d) { return {Kind::AlongNormal, p, core::normalize(d)}; }

// The axis two symmetries share, in either order: one line for a plane
// across an axis, a ball on it, two balls, two surfaces about one line;
// none for two planes, two balls about one centre, an axis moved or tilted
// by 1e-9.
TEST(SurfaceSymmetry, CommonAxisOfEachPair) {
  const Vector3 z{0, 0, 1};
  const Vector3 tilted{1e-9, 0, 1};
  struct Case {
    const char* name;
    SurfaceSymmetry a;
    SurfaceSymmetry b;
    std::optional<Vector3> direction;  // none: no common axis
    Point3 through{};
  };
  const Case cases[] = {
      {"one line twice", line({1, 2, 3}, z), line({1, 2, -7}, -z), z, {1, 2, 0}},
      {"parallel lines apart", line({1, 2, 3}, z), line({1, 2 + 1e-9, 3}, z), std::nullopt},
      {"tilted lines", line({1, 2, 3}, z), line({1, 2, 3}, tilted), std::nullopt},
      {"ball on the line", line({1, 2, 3}, z), centre({1, 2, 40}), z, {1, 2, 0}},
      {"ball off the line", line({1, 2, 3}, z), centre({1 + 1e-9, 2, 40}), std::nullopt},
      {"plane across the line", line({1, 2, 3}, z), normal({5, 5, 5}, -z), z, {1, 2, 0}},
      {"plane at a slant", line({1, 2, 3}, z), normal({5, 5, 5}, tilted), std::nullopt},
      {"ball and plane", centre({1, 2, 3}), normal({5, 5, 5}, {0, 1, 0}), Vector3{0, 1, 0}, {1, 0, 3}},
      {"two balls", centre({1, 2, 3}), centre({1, 2, 8}), z, {1, 2, 0}},
      {"two balls about one centre", centre({1, 2, 3}), centre({1, 2, 3}), std::nullopt},
      {"two planes", normal({0, 0, 0}, z), normal({0, 0, 1}, z), std::nullopt},
  };
  for (const Case& c : cases) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (swapped ? " swapped" : ""));
      const auto axis = swapped ? common_axis(c.b, c.a, 10.0) : common_axis(c.a, c.b, 10.0);
      ASSERT_EQ(axis.has_value(), c.direction.has_value());
      if (!axis) continue;
      EXPECT_NEAR(core::magnitude(core::cross(axis->direction, *c.direction)), 0.0, 1e-15);
      const Vector3 w = c.through - axis->point;
      EXPECT_NEAR(core::magnitude(w - axis->direction * core::dot(w, axis->direction)), 0.0, 1e-14);
    }
  }
}

// A plane through an axis, in either order; not one beside it, at a slant
// or across it.
TEST(SurfaceSymmetry, PlaneThroughAnAxis) {
  const SurfaceSymmetry axis = line({1, 2, 3}, {0, 0, 1});
  struct Case {
    const char* name;
    SurfaceSymmetry plane;
    bool through;
  };
  const Case cases[] = {
      {"through", normal({1, 7, -4}, {1, 0, 0}), true},
      {"beside", normal({1 + 1e-9, 7, -4}, {1, 0, 0}), false},
      {"at a slant", normal({1, 2, 3}, {1, 0, 1e-9}), false},
      {"across", normal({1, 2, 3}, {0, 0, 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plane_through_axis(c.plane, axis, 10.0), c.through);
    EXPECT_EQ(plane_through_axis(axis, c.plane, 10.0), c.through);
  }
  EXPECT_FALSE(plane_through_axis(centre({1, 2, 3}), normal({1, 2, 3}, {1, 0, 0}), 10.0));
}

// A turned torus's axis is its placement's z; a ball under a placement that
// stretches it has no turns; a plane's normal follows its sides.
TEST(SurfaceSymmetry, ReadFromPlacedSurfaces) {
  const Vector3 k = core::normalize(Vector3{1, 2, 3});
  core::Matrix4 turn = core::Matrix4::from_matrix3(core::rotation(k, 0.7));
  turn.w = {4, 5, 6, 1};
  const auto torus = surface_symmetry(ToroidalSurface{Torus{{0, 0, 0}, 5, 1}, turn, true});
  ASSERT_TRUE(torus);
  EXPECT_EQ(torus->kind, Kind::AboutLine);
  const Vector3 z = core::transform_vector(turn, {0, 0, 1});
  EXPECT_NEAR(core::magnitude(core::cross(torus->direction, z)), 0.0, 1e-15);
  EXPECT_NEAR(core::distance(torus->point, {4, 5, 6}), 0.0, 1e-15);

  EXPECT_FALSE(surface_symmetry(SphericalSurface{Sphere{{0, 0, 0}, 2}, core::Matrix4::from_nonuniform_scale(1, 1, 2), true}));
  const auto ball = surface_symmetry(SphericalSurface{Sphere{{1, 0, 0}, 2}, turn, true});
  ASSERT_TRUE(ball);
  EXPECT_EQ(ball->kind, Kind::ThroughCentre);
  EXPECT_NEAR(core::distance(ball->point, core::transform_point(turn, {1, 0, 0})), 0.0, 1e-15);

  const auto plane = surface_symmetry(Plane{{0, 0, 1}, {0, 1, 1}, {1, 0, 1}});
  ASSERT_TRUE(plane);
  EXPECT_EQ(plane->kind, Kind::AlongNormal);
  EXPECT_NEAR(plane->direction.z, -1.0, 1e-15);
}

}  // namespace
}  // namespace lv::geometry
