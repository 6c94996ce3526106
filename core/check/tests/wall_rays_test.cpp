#include "core/check/wall_rays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/check/tests/check_meshes.hpp"
#include "core/check/triangle_ops.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;
using testing::MeshBuilder;

CheckModel build(const api::MeshBuffers& mesh) {
  CheckBodyInput input;
  input.mesh = mesh;
  return build_check_model(input);
}

// A 2 mm plate, 40 x 40, each face a 4 x 4 grid.
const CheckModel& plate() {
  static const CheckModel m = build(testing::box_mesh({-20, -20, 0}, {20, 20, 2}, 4));
  return m;
}

TEST(WallRays, PlateFromTheTopCentre) {
  const CheckModel& m = plate();
  for (const bool section : {false, true}) {
    SCOPED_TRACE(section);
    const WallRay ray = cast_wall_ray(m, {0, 0, 2}, {0, 0, 1}, section);
    EXPECT_EQ(ray.kind, WallKind::Facing);
    EXPECT_NEAR(ray.thickness, 2, 1e-12);
    EXPECT_EQ(ray.opposite_face, 4u);  // the bottom face
    // The side rays meet the bottom at 2 / cos 25 and count 2; the midpoint
    // lies 1 from both faces.
    EXPECT_NEAR(ray.section, 2, 1e-12);
  }
  // A ray leaning 30 degrees still hits the bottom, as a plain hit.
  const double a = std::numbers::pi / 6;
  const WallRay lean = cast_wall_ray(m, {0, 0, 2}, {std::sin(a), 0, std::cos(a)}, false);
  EXPECT_EQ(lean.kind, WallKind::Hit);
  EXPECT_NEAR(lean.thickness, 2 / std::cos(a), 1e-12);
  // Out of the side face: the far side face at 40.
  const WallRay across = cast_wall_ray(m, {20, 0, 1}, {1, 0, 0}, true);
  EXPECT_NEAR(across.thickness, 40, 1e-12);
  EXPECT_NEAR(across.section, 2, 1e-9);  // the midpoint lies 1 from top and bottom
}

TEST(WallRays, RejectedAndSkippedWalls) {
  // The ray from (0, 0, 10) downward first meets a wall whose normal lies
  // 70 degrees from the ray, then at z = 0 a wall whose normal runs along it,
  // as the far side of a plate's does.
  MeshBuilder b;
  const double tilt = 70 * std::numbers::pi / 180;
  const Vector3 n{std::sin(tilt), 0, std::cos(tilt)};
  const Vector3 along = core::cross(n, Vector3{0, 1, 0});
  b.grid_face(0, Point3{0, 0, 5} - along * 3 - Vector3{0, 3, 0}, along * 6, {0, 6, 0}, 1, 1);
  b.grid_face(1, {-5, -5, 0}, {0, 10, 0}, {10, 0, 0}, 1, 1);
  const CheckModel tilted = build(b.mesh());
  ASSERT_NEAR(core::dot(triangle_normal(tilted, 0), Vector3{0, 0, -1}), std::cos(tilt), 1e-6);
  ASSERT_EQ(triangle_normal(tilted, 2), (Vector3{0, 0, -1}));
  EXPECT_EQ(cast_wall_ray(tilted, {0, 0, 10}, {0, 0, 1}, false).kind, WallKind::None);

  // A wall closer than the skip distance (1e-5 of the diagonal) is passed.
  MeshBuilder near;
  near.grid_face(0, {-5, -5, -1e-6}, {10, 0, 0}, {0, 10, 0}, 1, 1);
  near.grid_face(1, {-5, -5, -3}, {0, 10, 0}, {10, 0, 0}, 1, 1);
  const WallRay past = cast_wall_ray(build(near.mesh()), {0, 0, 0}, {0, 0, 1}, false);
  EXPECT_EQ(past.kind, WallKind::Facing);
  EXPECT_NEAR(past.thickness, 3, 1e-6);
  EXPECT_EQ(past.opposite_face, 1u);

  // Nothing to hit.
  EXPECT_EQ(cast_wall_ray(build({}), {0, 0, 0}, {0, 0, 1}, true), WallRay{});
  EXPECT_EQ(cast_wall_ray(plate(), {0, 0, 2}, {0, 0, -1}, false).kind, WallKind::None);
}

TEST(WallRays, Samplers) {
  // The plate plus a zero-area triangle, a vertex used by no triangle and a
  // vertex with a zero normal.
  api::MeshBuffers mesh = testing::box_mesh({-20, -20, 0}, {20, 20, 2}, 4);
  const auto v = static_cast<std::uint32_t>(mesh.positions.size() / 3);
  for (const float c : {0.f, 0.f, 1.f, 1.f, 0.f, 1.f, 2.f, 0.f, 1.f, 5.f, 5.f, 5.f}) mesh.positions.push_back(c);
  for (const float c : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f}) mesh.normals.push_back(c);
  mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + 2});  // collinear
  mesh.face_ranges.push_back({static_cast<std::uint32_t>(mesh.indices.size()) - 3, 3});
  mesh.face_ids.push_back(6);
  const CheckModel m = build(mesh);
  const std::size_t triangles = m.triangles.size();

  const std::vector<ThicknessSample> tri = sample_triangle_walls(m, true, 0, triangles);
  ASSERT_EQ(tri.size(), triangles);
  EXPECT_EQ(tri.back().kind, WallKind::None);
  const ThicknessSample& top = tri[5 * 32];  // the first triangle of the top face
  EXPECT_EQ(top.kind, WallKind::Facing);
  EXPECT_EQ(top.source_face, 5u);
  EXPECT_EQ(top.opposite_face, 4u);
  EXPECT_NEAR(top.thickness, 2, 1e-12);
  EXPECT_EQ(top.weight, triangle_area(m, 5 * 32));
  EXPECT_EQ(top.point, triangle_centroid(m, 5 * 32));

  std::vector<std::optional<std::uint32_t>> first(m.vertices.size());
  for (std::uint32_t t = static_cast<std::uint32_t>(triangles); t-- > 0;) {
    for (const std::uint32_t i : m.triangles[t]) first[i] = t;
  }
  const WallSampler sampler{m, first, 0.002 * m.diagonal, false};
  const std::vector<ThicknessSample> vert = sample_vertex_walls(sampler, 0, m.vertices.size());
  ASSERT_EQ(vert.size(), m.vertices.size());
  EXPECT_EQ(vert[v + 2].kind, WallKind::None);  // zero normal
  EXPECT_EQ(vert[v + 3].kind, WallKind::None);  // no triangle
  std::size_t hits = 0;
  for (const ThicknessSample& s : vert) {
    EXPECT_EQ(s.weight, 0.0);
    if (s.kind == WallKind::None) continue;
    ++hits;
    // Every start lies on the plate's surface, moved off the vertex.
    EXPECT_GE(s.point.z, -1e-12);
    EXPECT_LE(s.point.z, 2 + 1e-12);
  }
  EXPECT_GT(hits, m.vertices.size() / 2);

  // Chunks: [k s, min(N, (k + 1) s)).
  const std::size_t n = m.vertices.size();
  const std::size_t size = 64;
  std::vector<ThicknessSample> joined;
  for (std::size_t k = 0; k * size < n; ++k) {
    const auto chunk = vertex_wall_chunk(sampler, k, size, n);
    EXPECT_EQ(chunk.size(), std::min(size, n - k * size));
    joined.insert(joined.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(joined, vert);
  EXPECT_TRUE(vertex_wall_chunk(sampler, (n + size - 1) / size, size, n).empty());
  EXPECT_TRUE(triangle_wall_chunk(sampler, 1000, size, triangles).empty());
  EXPECT_EQ(triangle_wall_chunk(sampler, 0, 10, triangles), sample_triangle_walls(m, false, 0, 10));
  EXPECT_THROW((void)sample_vertex_walls(sampler, 0, n + 1), std::out_of_range);
}

}  // namespace
}  // namespace lv::check
