#include "kernel/analysis/face_context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "kernel/analysis/surface_analysis.hpp"
#include "kernel/analysis/tests/analysis_bodies.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::analysis {
namespace {

using core::Point3;
using testing::kPi;

PreparedFaces prepared_faces(const api::BodyHandle& body) {
  auto p = prepare_body_faces(body, std::nullopt);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message);
  return std::move(*p);
}

// The mesh's parameters and positions carried over, its triangles indexing
// both.
void expect_consistent_mesh(const FaceAnalysisContext& c) {
  ASSERT_FALSE(c.triangles.empty());
  ASSERT_EQ(c.uv.size(), c.points.size());
  ASSERT_TRUE(c.uv_box.has_value());
  for (const auto& [u, v] : c.uv) {
    EXPECT_GE(u, c.uv_box->ustart);
    EXPECT_LE(u, c.uv_box->uend);
    EXPECT_GE(v, c.uv_box->vstart);
    EXPECT_LE(v, c.uv_box->vend);
  }
  for (std::size_t k = 0; k < c.uv.size(); k += 7) {
    testing::expect_near(geometry::surface_subs(c.surface, c.uv[k].first, c.uv[k].second), c.points[k], 1e-6);
  }
  for (const auto& t : c.triangles) {
    for (const std::size_t i : t) EXPECT_LT(i, c.uv.size());
  }
}

TEST(FaceAnalysisContext, PlanarFace) {
  const PreparedFaces p = prepared_faces(testing::box({0, 0, 0}, {2, 3, 4}));
  ASSERT_EQ(p.contexts.size(), 6u);
  for (const auto& context : p.contexts) {
    ASSERT_TRUE(context.has_value());
    EXPECT_TRUE(context->planar);
    EXPECT_FALSE(context->domain.has_value());
    EXPECT_FALSE(context->closed_u || context->closed_v);
    EXPECT_TRUE(context->grid_points.empty());
    EXPECT_EQ(context->median_area_element, 0.0);
    expect_consistent_mesh(*context);
  }
}

// The side of a cylinder as one face on a surface of revolution: its angle
// runs over the whole turn and closes, the seam's points come twice (once
// per side of the seam), and the grid covers the face.
TEST(FaceAnalysisContext, RevolutionClosingOnItsSeam) {
  const PreparedFaces p = prepared_faces(testing::solid_body({testing::seam_cylinder_shell(3, 5)}));
  const FaceAnalysisContext& side = p.contexts.at(0).value();
  expect_consistent_mesh(side);
  ASSERT_TRUE(side.domain.has_value());
  EXPECT_LE(side.domain->vstart, 0.0);
  EXPECT_GE(side.domain->vend, 2 * kPi);
  EXPECT_FALSE(side.closed_u);
  EXPECT_TRUE(side.closed_v);
  EXPECT_DOUBLE_EQ(side.v_period, 2 * kPi);
  std::set<std::tuple<double, double, double>> positions;
  for (const Point3& q : side.points) positions.insert({q.x, q.y, q.z});
  EXPECT_LT(positions.size(), side.points.size());
  EXPECT_EQ(side.grid_points.size(), 121u);
  // |S_u x S_v| = height x radius everywhere.
  EXPECT_NEAR(side.median_area_element, 5 * 3, 1e-9);
}

// The four sides of a constructed cylinder are each a quarter: bounded in
// both directions and closed in neither.
TEST(FaceAnalysisContext, QuarterFacesOfACylinderAreOpen) {
  const PreparedFaces p = prepared_faces(testing::cylinder(5, 8));
  std::size_t curved = 0;
  for (const auto& context : p.contexts) {
    if (context->planar) continue;
    ++curved;
    ASSERT_TRUE(context->domain.has_value());
    EXPECT_FALSE(context->closed_u);
    EXPECT_FALSE(context->closed_v);
    expect_consistent_mesh(*context);
  }
  EXPECT_EQ(curved, 4u);
}

TEST(FaceAnalysisContext, SplineFaceWithoutMesh) {
  const geometry::Surface patch =
      testing::spline_patch({0, 0, 0, 0, 2, 2, 2, 2}, {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}});
  const FaceAnalysisContext c = prepare_face_analysis(patch, true, nullptr);
  EXPECT_FALSE(c.uv_box.has_value());
  EXPECT_TRUE(c.uv.empty() && c.triangles.empty());
  ASSERT_TRUE(c.domain.has_value());
  EXPECT_EQ(*c.domain, (ParameterBox{0, 2, 0, 1}));
  ASSERT_EQ(c.grid_parameters.size(), 121u);
  EXPECT_EQ(c.grid_parameters.front(), (modeling::ParameterPair{0, 0}));
  EXPECT_EQ(c.grid_parameters[11], (modeling::ParameterPair{0.2, 0}));
  EXPECT_EQ(c.grid_parameters.back(), (modeling::ParameterPair{2, 1}));
  EXPECT_GT(c.median_area_element, 0.0);
}

// A corner without parameter coordinates, or with an index beyond the
// lists, drops its triangle; the others keep theirs with the mesh's winding.
TEST(FaceAnalysisContext, CornersWithoutParametersDropTheirTriangle) {
  const geometry::Surface patch =
      testing::spline_patch({0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}});
  mesh::IndexedMesh m = testing::grid_mesh(patch, 0, 1, 0, 1, 1, 1);
  ASSERT_EQ(m.triangles.size(), 2u);
  m.triangles[0][1].uv.reset();
  m.quads.push_back({m.triangles[1][0], m.triangles[1][1], m.triangles[1][2], m.triangles[1][2]});
  m.quads.back()[3].uv = 99;
  const FaceAnalysisContext c = prepare_face_analysis(patch, true, &m);
  ASSERT_EQ(c.triangles.size(), 2u);
  // The kept triangle, then the quad's first half (0, 1, 2); its second
  // half reaches the corner out of range.
  EXPECT_EQ(c.triangles[0], (std::array<std::size_t, 3>{0, 1, 2}));
  EXPECT_EQ(c.triangles[1], (std::array<std::size_t, 3>{0, 1, 2}));
  EXPECT_EQ(c.uv.size(), 3u);
  EXPECT_EQ(*c.uv_box, (ParameterBox{0, 1, 0, 1}));
}

// Over a lune of a sphere of radius 10 the area element r^2 sin(theta)
// vanishes on the 22 entries at the poles, a minority of the 121: sorted,
// each value of sin(i pi / 10) comes 22 times (11 at i = 5), so the median,
// the 61st smallest, is 100 sin(pi / 5).
TEST(FaceAnalysisContext, MedianAreaElementAcrossPoles) {
  const geometry::Surface ball = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 10}};
  const mesh::IndexedMesh m = testing::grid_mesh(ball, 0, kPi, 0, kPi / 2, 8, 8);
  const FaceAnalysisContext c = prepare_face_analysis(ball, true, &m);
  ASSERT_EQ(c.grid_points.size(), 121u);
  EXPECT_NEAR(c.median_area_element, 100 * std::sin(kPi / 5), 1e-9);
  EXPECT_TRUE(c.closed_v);
  EXPECT_FALSE(c.closed_u);
}

}  // namespace
}  // namespace lv::analysis
