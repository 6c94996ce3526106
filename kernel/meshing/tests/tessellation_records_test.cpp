#include "kernel/meshing/tessellation_records.hpp"

#include <gtest/gtest.h>

#include "kernel/geometry/sphere_torus.hpp"

namespace lv::meshing {
namespace {

using namespace lv::geometry;

TEST(SurfaceAngleDirections, FollowTheSurfaceKindAndOrientation) {
  RevolutionSurface revolution{
      RevolvedCurve{Line{{1, 0, 0}, {1, 0, 1}}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
  SphericalSurface sphere{Sphere{{0, 0, 0}, 1.0}};
  struct Case {
    const char* name;
    Surface surface;
    AngleDirections expected;
  };
  const auto flipped = [](auto s) {
    s.orientation = false;
    return s;
  };
  const Case cases[] = {
      {"plane", Plane{}, {false, false}},
      {"revolution", revolution, {false, true}},
      {"revolution, reversed", flipped(revolution), {true, false}},
      {"sphere", sphere, {false, true}},
      {"sphere, reversed", flipped(sphere), {true, false}},
      {"torus", ToroidalSurface{Torus{{0, 0, 0}, 2.0, 0.5}}, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(surface_angle_directions(c.surface), c.expected);
  }
}

TEST(TessellationParams, DisplayDefaults) {
  const TessellationParams p;
  EXPECT_DOUBLE_EQ(*p.angle_limit, 12.0 * 3.141592653589793 / 180.0);
  EXPECT_EQ(p.post_filter, 0);
  EXPECT_EQ(p.search_iterations, 100u);
  EXPECT_DOUBLE_EQ(p.filter_max_corner_angle, 175.0 * 3.141592653589793 / 180.0);
}

TEST(FaceMesh, WithoutPolygonsItCountsAsEmpty) {
  FaceMesh mesh;
  mesh.positions.resize(3);
  mesh.uvs.resize(3);
  mesh.normals.resize(3);
  EXPECT_TRUE(mesh.has_no_faces());
  mesh.polygons.push_back({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
  EXPECT_FALSE(mesh.has_no_faces());
}

}  // namespace
}  // namespace lv::meshing
