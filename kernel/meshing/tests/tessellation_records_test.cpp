/*
 * Exercises the small records the tessellation works with: which parameter directions of a surface
 * are angles, the default settings, when a face mesh counts as empty, how a shell's faces merge
 * into one mesh, and how normals are turned to match the polygon winding. The meshes are built by
 * hand from a few literal points, so the expected indices and signs can be worked out on paper.
 * The tests share no state and can run in any order.
 */
#include "kernel/meshing/tessellation_records.hpp"

#include <gtest/gtest.h>

#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/mesh/mesh_ops.hpp"

namespace lv::meshing {
namespace {

using namespace lv::geometry;

// A reversed surface swaps its two parameters, so the flags swap with them: {false, true} becomes
// {true, false}. The torus has both flags set, so a swap would not show there.
TEST(SurfaceAngleDirections, FollowTheSurfaceKindAndOrientation) {
  RevolutionSurface revolution{
      RevolvedCurve{Line{{1, 0, 0}, {1, 0, 1}}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
  SphericalSurface sphere{Sphere{{0, 0, 0}, 1.0}};
  struct Case {
    const char* name;
    Surface surface;
    AngleDirections expected;
  };
  // Takes the surface by value, so the unflipped one stays usable for its own case.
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
  // The limit is optional; dereferencing it relies on the default holding a value, about 0.2094
  // radians.
  EXPECT_DOUBLE_EQ(*p.angle_limit, 12.0 * 3.141592653589793 / 180.0);
  EXPECT_EQ(p.post_filter, 0);
  EXPECT_EQ(p.search_iterations, 100u);
  EXPECT_DOUBLE_EQ(p.filter_max_corner_angle, 175.0 * 3.141592653589793 / 180.0);
}

// Vertex data alone does not make a mesh non-empty: three positions, uvs and normals still count
// as empty until a polygon uses them.
TEST(FaceMesh, WithoutPolygonsItCountsAsEmpty) {
  FaceMesh mesh;
  mesh.positions.resize(3);
  mesh.uvs.resize(3);
  mesh.normals.resize(3);
  EXPECT_TRUE(mesh.has_no_faces());
  mesh.polygons.push_back({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
  EXPECT_FALSE(mesh.has_no_faces());
}

TEST(MeshedShell, MergesIntoOneMeshHonouringFaceOrientation) {
  FaceMesh triangle;
  triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const auto corner = [](std::uint32_t i) {
    return lv::mesh::StandardVertex{i, std::nullopt, std::nullopt};
  };
  triangle.triangles.push_back({corner(0), corner(1), corner(2)});
  MeshedShell shell;
  shell.faces.push_back({{}, true, std::make_shared<FaceMeshSlot>(triangle)});
  // An empty slot adds neither triangles nor positions, so the next face's indices start at 3.
  shell.faces.push_back({{}, false, std::make_shared<FaceMeshSlot>()});  // not meshed
  shell.faces.push_back({{}, false, std::make_shared<FaceMeshSlot>(triangle)});
  const FaceMesh merged = lv::mesh::mesh_of_faces(shell.faces);
  ASSERT_EQ(merged.triangles.size(), 2u);
  // The third face's corners 0, 1, 2 move up by the first face's three positions to 3, 4, 5, and
  // its false orientation reverses them to 5, 4, 3.
  EXPECT_EQ(merged.triangles[1][0].pos, 5u);  // reversed and re-based
  EXPECT_EQ(merged.triangles[1][2].pos, 3u);
}


TEST(OrientMeshNormals, TurnsTheNormalsToTheWindingOfAllPolygons) {
  // A unit square in z = 0, counter-clockwise seen from +z, as one kind of
  // polygon per case; the normals start pointing down and must be turned up.
  // A corner without a normal adds nothing; a mesh whose terms cancel, or
  // that has no polygon, keeps its normals.
  const auto corner = [](std::uint32_t i, bool normal = true) {
    return lv::mesh::StandardVertex{i, i, normal ? std::optional<std::uint32_t>(i) : std::nullopt};
  };
  const auto square = [] {
    FaceMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.normals.assign(4, {0, 0, -1});
    return m;
  };
  struct Case {
    const char* name;
    FaceMesh mesh;
    // 1 when the normals must be turned, -1 when they must stay as they started.
    double expected_z;
  };
  std::vector<Case> cases;
  {
    FaceMesh m = square();
    m.triangles = {{corner(0), corner(1), corner(2)}, {corner(0), corner(2), corner(3)}};
    cases.push_back({"triangles", m, 1});
  }
  {
    FaceMesh m = square();
    m.quads = {{corner(0), corner(1), corner(2), corner(3)}};
    cases.push_back({"quad", m, 1});
  }
  {
    FaceMesh m = square();
    m.polygons = {{corner(0), corner(1), corner(2), corner(3)}};
    cases.push_back({"polygon", m, 1});
  }
  {
    FaceMesh m = square();
    // The mesh still holds four normals, but no corner refers to one, so nothing votes for a turn.
    m.quads = {{corner(0, false), corner(1, false), corner(2, false), corner(3, false)}};
    cases.push_back({"quad without normals", m, -1});
  }
  {
    // Two opposite triangles of equal area: the sum is 0, nothing turns.
    FaceMesh m = square();
    m.triangles = {{corner(0), corner(1), corner(2)}, {corner(0), corner(2), corner(1)}};
    cases.push_back({"cancelling", m, -1});
  }
  {
    FaceMesh m = square();
    // Clockwise from +z, this winding already faces down like the normals.
    m.quads = {{corner(3), corner(2), corner(1), corner(0)}};
    cases.push_back({"clockwise quad", m, -1});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    orient_mesh_normals(c.mesh);
    for (const auto& n : c.mesh.normals) EXPECT_EQ(n.z, c.expected_z);
  }
}

}  // namespace
}  // namespace lv::meshing
