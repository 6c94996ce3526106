#include "kernel/mesh/mesh_volume.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cmath>
#include <random>

#include "kernel/core/fault.hpp"
#include "kernel/mesh/mesh_ops.hpp"
#include "kernel/mesh/tests/test_meshes.hpp"

namespace lv::mesh {
namespace {

using lv::core::Point3;
using lv::core::Vector3;
using testing::corner;

// The L-shaped prism {[0,2]x[0,1] U [0,1]x[0,2]} x [0,1], outward, built
// from two hexagon polygons and six side quads.
IndexedMesh l_prism() {
  const double outline[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  IndexedMesh m;
  for (double z : {0.0, 1.0}) {
    for (const auto& p : outline) m.positions.push_back({p[0], p[1], z});
  }
  MeshPolygon bottom, top;
  for (std::uint32_t i = 0; i < 6; ++i) {
    top.push_back(corner(6 + i));
    bottom.push_back(corner((6 - i) % 6));
  }
  m.polygons = {bottom, top};
  for (std::uint32_t i = 0; i < 6; ++i) {
    const std::uint32_t j = (i + 1) % 6;
    m.quads.push_back({corner(i), corner(j), corner(6 + j), corner(6 + i)});
  }
  return m;
}

bool inside_l(const Point3& p) {
  const bool in_xy =
      (p.x > 0 && p.x < 2 && p.y > 0 && p.y < 1) || (p.x > 0 && p.x < 1 && p.y > 0 && p.y < 2);
  return in_xy && p.z > 0 && p.z < 1;
}

TEST(MeshVolume, ClosedMeshesGiveTheirVolumeAndReversedTheNegative) {
  IndexedMesh cube = testing::unit_cube_triangles();
  EXPECT_DOUBLE_EQ(mesh_volume(cube), 1.0);
  reverse_mesh_faces(cube);
  EXPECT_DOUBLE_EQ(mesh_volume(cube), -1.0);
  EXPECT_EQ(mesh_volume(IndexedMesh{}), 0.0);
  EXPECT_DOUBLE_EQ(mesh_volume(l_prism()), 3.0);
}

TEST(FaceMeshIntegrals, VolumeAreaAndMomentOfClosedMeshes) {
  // The L prism's centroid: (3 squares' centres) / 3 at height 0.5.
  struct Case { const char* name; IndexedMesh mesh; bool orientation; double volume; double area; Vector3 moment; };
  const Case cases[] = {
      {"cube", testing::unit_cube_triangles(), true, 1.0, 6.0, {0.5, 0.5, 0.5}},
      {"cube used reversed", testing::unit_cube_triangles(), false, -1.0, 6.0, {-0.5, -0.5, -0.5}},
      {"L prism of quads and polygons", l_prism(), true, 3.0, 14.0, {2.5, 2.5, 1.5}},
      {"empty", IndexedMesh{}, true, 0.0, 0.0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MeshMassProperties m = face_mesh_integrals(c.mesh, c.orientation);
    EXPECT_NEAR(m.volume, c.volume, 1e-12);
    EXPECT_NEAR(m.area, c.area, 1e-12);
    EXPECT_NEAR(m.moment.x, c.moment.x, 1e-12);
    EXPECT_NEAR(m.moment.y, c.moment.y, 1e-12);
    EXPECT_NEAR(m.moment.z, c.moment.z, 1e-12);
  }
}

TEST(RayCrossingCount, CubeCases) {
  const IndexedMesh cube = testing::unit_cube_triangles();
  struct Case {
    const char* name;
    Point3 origin;
    Vector3 direction;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"from inside", {0.5, 0.3, 0.4}, {1, 0, 0}, 1},
      {"from inside, backwards", {0.5, 0.3, 0.4}, {-1, 0, 0}, 1},
      {"outside, pointing away", {2.1, 0.3, 0.4}, {1, 0, 0}, 0},
      {"outside, through the cube", {-1.0, 0.3, 0.4}, {1, 0, 0}, 0},
      {"outside, aimed at a shared edge", {-1.0, 0.3, 0.3}, {1, 0, 0}, 0},
      {"in the plane of the y = 0 face", {-1.0, 0.0, 0.5}, {1, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ray_crossing_count(cube, c.origin, c.direction), c.expected);
  }
}

// Rays through the edges and corners the triangles share count once: the
// crossing is watertight. Every face diagonal passes through the face's
// centre, so a ray from the cube's centre along an axis meets only a
// diagonal; rays to an edge's middle or to a corner meet only edges or
// corners; a ray through the cube along an edge's line enters and leaves on
// edges. Each is checked from both sides and against the reversed mesh.
TEST(RayCrossingCount, EdgesAndCornersCountOnce) {
  const IndexedMesh cube = testing::unit_cube_triangles();
  IndexedMesh reversed = cube;
  reverse_mesh_faces(reversed);
  struct Case {
    const char* name;
    Point3 origin;
    Vector3 direction;
    std::int64_t expected;
  };
  const Point3 centre{0.5, 0.5, 0.5};
  const Case cases[] = {
      {"centre along +x, a face diagonal", centre, {1, 0, 0}, 1},
      {"centre along -y", centre, {0, -1, 0}, 1},
      {"centre along +z", centre, {0, 0, 1}, 1},
      {"centre to an edge's middle", centre, {1, 1, 0}, 1},
      {"centre to another edge's middle", centre, {0, -1, 1}, 1},
      {"centre to a corner", centre, {1, 1, 1}, 1},
      {"centre to the opposite corner", centre, {-1, -1, -1}, 1},
      {"through the cube along the face diagonals", {0.5, 0.5, -1.0}, {0, 0, 1}, 0},
      {"through the cube corner to corner", {-1.0, -1.0, -1.0}, {1, 1, 1}, 0},
      {"through two edges", {2.0, 2.0, 0.25}, {-1, -1, 0}, 0},
      {"inside, through a corner from a point off the centre", {0.75, 0.75, 0.75}, {1, 1, 1}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ray_crossing_count(cube, c.origin, c.direction), c.expected);
    EXPECT_EQ(ray_crossing_count(reversed, c.origin, c.direction), -c.expected);
  }
}

TEST(RayCrossingCount, ShortFacesAreIgnored) {
  IndexedMesh m = testing::unit_cube_triangles();
  m.polygons.push_back({corner(0), corner(7)});
  EXPECT_EQ(ray_crossing_count(m, {0.5, 0.3, 0.4}, {0, 0, 1}), 1);
  EXPECT_EQ(face_ray_crossings(m.positions, {0.5, 0.3, 0.4}, {0, 0, 1}, 5, m.polygons[0]), 5);
}

TEST(RayCrossingCount, CornerBeyondThePositionsIsAFault) {
  IndexedMesh m = testing::unit_cube_triangles();
  m.triangles.push_back({corner(0), corner(1), corner(static_cast<std::uint32_t>(m.positions.size()))});
  EXPECT_THROW(ray_crossing_count(m, {0.5, 0.3, 0.4}, {0, 0, 1}), lv::core::KernelFault);
}

TEST(RayCrossingCount, AgreesWithBruteForceOnAConcaveMesh) {
  const unsigned seed = 7;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> coord(-0.5, 2.5), dir(-1.0, 1.0);
  const IndexedMesh mesh = l_prism();
  IndexedMesh reversed = mesh;
  reverse_mesh_faces(reversed);
  for (int i = 0; i < 2000; ++i) {
    const Point3 p{coord(rng), coord(rng), coord(rng) * 0.5};
    const Vector3 d{dir(rng), dir(rng), dir(rng)};
    const std::int64_t expected = inside_l(p) ? 1 : 0;
    ASSERT_EQ(ray_crossing_count(mesh, p, d), expected) << p.x << " " << p.y << " " << p.z;
    ASSERT_EQ(ray_crossing_count(reversed, p, d), -expected);
  }
}

// A ray clear of a mesh's ray box crosses none of its faces; rays that run
// along the box's sides, start on it or point along an axis are among the
// cases, and the box is clear of a fair share of them.
TEST(RayBox, ARayClearOfTheBoxCrossesNothing) {
  const unsigned seed = 11;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> coord(-1.0, 3.0), dir(-1.0, 1.0);
  const IndexedMesh mesh = l_prism();
  const RayBox box = ray_box(mesh);
  ASSERT_TRUE(box.usable);
  int clear = 0;
  for (int i = 0; i < 4000; ++i) {
    Point3 p{coord(rng), coord(rng), coord(rng)};
    Vector3 d{dir(rng), dir(rng), dir(rng)};
    if (i % 4 == 1) d.x = 0.0;
    if (i % 8 == 2) p.z = 0.0;  // on the bottom face's plane
    if (i % 8 == 3) p.x = std::nextafter(box.hi.x, 1e9);
    if (!ray_clear_of(box, p, d)) continue;
    ++clear;
    ASSERT_EQ(ray_crossing_count(mesh, p, d), 0) << p.x << " " << p.y << " " << p.z;
  }
  EXPECT_GT(clear, 1000);
  // Inside, or aimed at the mesh: never clear.
  EXPECT_FALSE(ray_clear_of(box, {0.5, 0.5, 0.25}, {0, 0, 1}));
  EXPECT_FALSE(ray_clear_of(box, {-5, 0.5, 0.25}, {1, 0, 0}));
  EXPECT_TRUE(ray_clear_of(box, {-5, 0.5, 0.25}, {-1, 0, 0}));
}

TEST(RayBox, MeshesItCannotBoundAreAlwaysCounted) {
  IndexedMesh beyond = testing::unit_cube_triangles();
  beyond.triangles.push_back({corner(0), corner(1), corner(static_cast<std::uint32_t>(beyond.positions.size()))});
  EXPECT_FALSE(ray_box(beyond).usable);
  EXPECT_FALSE(ray_clear_of(ray_box(beyond), {-5, 0, 0}, {-1, 0, 0}));
  IndexedMesh open = testing::unit_cube_triangles();
  open.positions.front().x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(ray_box(open).usable);
  EXPECT_TRUE(ray_clear_of(ray_box(IndexedMesh{}), {0, 0, 0}, {1, 0, 0}));
}

// The unit cube's sides each divided into n x n cells, as triangles (and
// the top side as quads), outward.
IndexedMesh divided_cube(std::uint32_t n) {
  IndexedMesh m;
  const auto side = [&](Point3 o, Vector3 u, Vector3 v, bool quads) {
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    for (std::uint32_t j = 0; j <= n; ++j) {
      for (std::uint32_t i = 0; i <= n; ++i) {
        m.positions.push_back(o + u * (static_cast<double>(i) / n) + v * (static_cast<double>(j) / n));
      }
    }
    for (std::uint32_t j = 0; j < n; ++j) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t k = base + j * (n + 1) + i;
        if (quads) {
          m.quads.push_back({corner(k), corner(k + 1), corner(k + n + 2), corner(k + n + 1)});
        } else {
          m.triangles.push_back({corner(k), corner(k + 1), corner(k + n + 2)});
          m.triangles.push_back({corner(k), corner(k + n + 2), corner(k + n + 1)});
        }
      }
    }
  };
  side({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, false);  // bottom, normal -z
  side({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, true);   // top
  side({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, false);  // front, normal -y
  side({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, false);  // back
  side({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, false);  // left, normal -x
  side({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false);  // right
  return m;
}

// The tree counts as ray_crossing_count does: rays from inside and
// outside, from points on the cells' lines (through edges and corners the
// faces share), along axes and in general directions, against the mesh and
// its reverse, with an L-shaped prism's polygons added to the faces.
TEST(RayCrossingTree, CountsAsEveryFaceDoes) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> coord(-0.5, 1.5), dir(-1.0, 1.0);
  std::uniform_int_distribution<int> cell(-2, 12);
  IndexedMesh cube = divided_cube(10);
  IndexedMesh with_prism = cube;
  const IndexedMesh prism = l_prism();
  const auto offset = static_cast<std::uint32_t>(with_prism.positions.size());
  for (const Point3& p : prism.positions) with_prism.positions.push_back({p.x + 3, p.y, p.z});
  for (MeshPolygon polygon : prism.polygons) {
    for (StandardVertex& v : polygon) v.pos += offset;
    with_prism.polygons.push_back(polygon);
  }
  IndexedMesh reversed = cube;
  reverse_mesh_faces(reversed);
  int inside = 0;
  for (const IndexedMesh* mesh : {&cube, &reversed, &with_prism}) {
    const RayCrossingTree tree(*mesh);
    for (int i = 0; i < 3000; ++i) {
      Point3 p{coord(rng), coord(rng), coord(rng)};
      Vector3 d{dir(rng), dir(rng), dir(rng)};
      if (i % 3 == 0) p = {cell(rng) / 10.0, cell(rng) / 10.0, p.z};
      if (i % 5 == 0) d = {0, 0, i % 10 == 0 ? 1.0 : -1.0};
      if (i % 7 == 0) d = {1, 1, 0};
      const std::int64_t expected = ray_crossing_count(*mesh, p, d);
      if (expected != 0) ++inside;
      ASSERT_EQ(tree.count(*mesh, p, d), expected) << p.x << " " << p.y << " " << p.z;
    }
  }
  EXPECT_GT(inside, 1000);
}

TEST(RayCrossingTree, MeshesRayBoxCannotBoundAreCountedFaceByFace) {
  IndexedMesh open = divided_cube(10);
  open.positions[5].x = std::numeric_limits<double>::quiet_NaN();
  const RayCrossingTree open_tree(open);
  for (const Point3& p : {Point3{0.5, 0.5, 0.5}, Point3{0.05, 0.3, 0.4}, Point3{-1, 0.5, 0.5}}) {
    EXPECT_EQ(open_tree.count(open, p, {0, 0, -1}), ray_crossing_count(open, p, {0, 0, -1}));
  }
  IndexedMesh beyond = divided_cube(10);
  beyond.triangles.push_back({corner(0), corner(1), corner(static_cast<std::uint32_t>(beyond.positions.size()))});
  const RayCrossingTree beyond_tree(beyond);
  EXPECT_THROW((void)beyond_tree.count(beyond, {0.5, 0.3, 0.4}, {0, 0, 1}), lv::core::KernelFault);
  const RayCrossingTree empty_tree(IndexedMesh{});
  EXPECT_EQ(empty_tree.count(IndexedMesh{}, {0, 0, 0}, {1, 0, 0}), 0);
}

}  // namespace
}  // namespace lv::mesh
