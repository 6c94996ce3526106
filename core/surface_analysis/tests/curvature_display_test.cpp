/*
 * Checks how curvature is prepared for display: combs worked out from an edge's stored polyline,
 * combs handed on from the kernel, and one scalar per mesh vertex with its statistics. The meshes
 * are built by hand, through add_edge for edges and vertices for a bare vertex count, so the
 * expected numbers can be worked out on paper. Only the arc, whose points are rounded to float, is
 * compared within a tolerance.
 */
#include "core/surface_analysis/curvature_display.hpp"
#include "kernel/core/math_constants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace lv::surface_analysis {
namespace {

using lv::core::kNaN;

// Adds an edge polyline to the mesh.
void add_edge(api::MeshBuffers& mesh, std::uint32_t id, const std::vector<core::Point3>& points) {
  // The range start counts points, not floats, hence the division by 3. It has to be taken before
  // the points are appended, or the range would begin behind its own points.
  mesh.edge_ranges.push_back({static_cast<std::uint32_t>(mesh.edge_points.size() / 3),
                              static_cast<std::uint32_t>(points.size())});
  mesh.edge_ids.push_back(id);
  for (const core::Point3& p : points) {
    mesh.edge_points.insert(mesh.edge_points.end(),
                            {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  }
}

void expect_near(core::Vector3 a, core::Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
  EXPECT_NEAR(a.z, b.z, 1e-6);
}

TEST(MeshCombs, CurvatureAndTeethFromThePolyline) {
  api::MeshBuffers mesh;
  // The three points lie at 0°, 30° and 60° on a circle of radius 10 about the origin, so the
  // curvature is 1/10 and the middle point looks to the centre along (-cos 30°, -sin 30°, 0).
  const double a = std::numbers::pi / 6;
  add_edge(mesh, 5, {{10, 0, 0}, {10 * std::cos(a), 10 * std::sin(a), 0}, {10 * std::cos(2 * a), 10 * std::sin(2 * a), 0}});
  add_edge(mesh, 6, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
  add_edge(mesh, 7, {{0, 0, 0}, {1, 0, 0}});
  add_edge(mesh, 5, {{0, 0, 0}});  // a later edge with the same id is not used
  // The request order differs from the mesh order; the combs come back in the order asked for.
  const std::uint32_t ids[] = {7, 5, 6};
  const auto combs = curvature_comb_samples("b1", mesh, ids);
  ASSERT_TRUE(combs.has_value());
  ASSERT_EQ(combs->size(), 3u);

  const CurvatureComb& two = (*combs)[0];
  EXPECT_EQ(two.body_id, "b1");
  EXPECT_EQ(two.edge_id, 7u);
  // Two points do not fix a circle, so both ends get curvature 0 and a zero tooth.
  EXPECT_EQ(two.curvature, (std::vector<double>{0, 0}));
  EXPECT_EQ(two.dirs, (std::vector<core::Vector3>{{0, 0, 0}, {0, 0, 0}}));

  const CurvatureComb& arc = (*combs)[1];
  ASSERT_EQ(arc.points.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(arc.curvature[i], 0.1, 1e-6);
    // Every tooth points at the centre from the middle point (the ends copy it).
    expect_near(arc.dirs[i], {-std::cos(a), -std::sin(a), 0});
  }

  const CurvatureComb& straight = (*combs)[2];
  EXPECT_EQ(straight.curvature, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(straight.dirs[1], (core::Vector3{0, 0, 0}));
}

TEST(MeshCombs, UnknownEdgeDropsEverythingAndShortBuffersLoseTheirPoints) {
  api::MeshBuffers mesh;
  add_edge(mesh, 5, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  // The range now claims 5 points where the buffer holds 3. The comb is cut to those 3 and the
  // call still succeeds.
  mesh.edge_ranges[0].count = 5;  // two points past the buffer
  const std::uint32_t good[] = {5};
  const auto combs = curvature_comb_samples("b1", mesh, good);
  ASSERT_TRUE(combs.has_value());
  EXPECT_EQ(combs->at(0).points.size(), 3u);

  // Edge 5 is valid, yet the unknown 99 fails the whole call, so a caller gets no partial list.
  const std::uint32_t ids[] = {5, 99};
  const auto missing = curvature_comb_samples("b1", mesh, ids);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), document::not_found("no edge 99 on body 'b1'"));
}

TEST(KernelCombs, TaggedWithTheBody) {
  const analysis::CurvatureComb comb{.points = {{1, 2, 3}}, .normals = {{0, 0, 1}}, .curvatures = {0.5}, .edge_id = 4};
  const std::vector<CurvatureComb> tagged = tag_kernel_combs("b3", std::span(&comb, 1));
  ASSERT_EQ(tagged.size(), 1u);
  EXPECT_EQ(tagged[0], (CurvatureComb{.body_id = "b3", .edge_id = 4, .points = {{1, 2, 3}}, .dirs = {{0, 0, 1}},
                                      .curvature = {0.5}}));
}

api::MeshBuffers vertices(std::size_t n) {
  api::MeshBuffers mesh;
  mesh.positions.assign(3 * n, 0.0f);
  return mesh;
}

TEST(CurvatureField, RangeAndPercentiles) {
  std::vector<PrincipalCurvatures> pairs;
  // Given out of order, so that the statistics come from the sorted values.
  for (int i = 20; i >= 0; --i) pairs.push_back({i, i});
  // The 21 values span 20 equal steps, so 5 % falls on 1 and 95 % on 19. The sorting must not
  // reach the stored values: the first vertex keeps its 20.
  const CurvatureField f = curvature_field_values("b1", vertices(21), pairs, CurvatureKind::Max, true);
  EXPECT_EQ(f.min, 0);
  EXPECT_EQ(f.max, 20);
  EXPECT_EQ(f.p5, 1);
  EXPECT_EQ(f.p95, 19);
  EXPECT_EQ(f.unknown, 0u);
  EXPECT_TRUE(f.exact);
  EXPECT_EQ(f.values.front(), 20.0f);

  const PrincipalCurvatures one[] = {{0.5, 0.25}};
  const CurvatureField single = curvature_field_values("b1", vertices(1), one, CurvatureKind::Mean, false);
  EXPECT_EQ(single.values, std::vector<float>{0.375f});
  for (const double s : {single.min, single.max, single.p5, single.p95}) EXPECT_EQ(s, 0.375);

  // The vertex count decides the length of the result: one pair is supplied for no vertices, and
  // nothing is stored.
  const CurvatureField empty = curvature_field_values("b1", vertices(0), one, CurvatureKind::Mean, false);
  EXPECT_TRUE(empty.values.empty());
  EXPECT_EQ(empty.max, 0);
}

TEST(CurvatureField, KindsOfAPair) {
  struct Case {
    CurvatureKind kind;
    PrincipalCurvatures pair;
    float value;
  };
  // With 0.5 and -0.25 the product is -0.125 and the mean 0.125. Where the second curvature is
  // NaN, the first one alone gives the value and the vertex does not count as unknown.
  const Case cases[] = {
      {CurvatureKind::Gaussian, {0.5, -0.25}, -0.125f}, {CurvatureKind::Mean, {0.5, -0.25}, 0.125f},
      {CurvatureKind::Max, {0.5, -0.25}, 0.5f},         {CurvatureKind::Min, {0.5, -0.25}, -0.25f},
      {CurvatureKind::MaxAbs, {0.5, -0.75}, 0.75f},     {CurvatureKind::Max, {0.5, kNaN}, 0.5f},
      {CurvatureKind::Min, {-0.5, kNaN}, -0.5f},        {CurvatureKind::MaxAbs, {-0.5, kNaN}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(curvature_kind_word(c.kind));
    const CurvatureField f = curvature_field_values("b1", vertices(1), std::span(&c.pair, 1), c.kind, true);
    EXPECT_EQ(f.values, std::vector<float>{c.value});
    EXPECT_EQ(f.unknown, 0u);
  }
}

TEST(CurvatureField, GapsFilledFromTheirFaces) {
  api::MeshBuffers mesh = vertices(5);
  // Face 10 names vertices 0, 1, 3; face 11 names 1, 2, 4 and 4 again;
  // face 12's range runs past the index list.
  mesh.indices = {0, 1, 3, 1, 2, 4, 4};
  mesh.face_ranges = {{0, 3}, {3, 4}, {5, 9}};
  mesh.face_ids = {10, 11, 12};
  const std::vector<PrincipalCurvatures> pairs{{1, 1}, {2, 2}, {6, 6}};
  // Three pairs for five vertices leave 3 and 4 open. Vertex 3 takes the mean of its neighbours in
  // face 10, (1 + 2) / 2 = 1.5, and vertex 4 that of face 11, (2 + 6) / 2 = 4. Filled vertices
  // still count as unknown.
  const CurvatureField f = curvature_field_values("b1", mesh, pairs, CurvatureKind::Mean, false);
  EXPECT_EQ(f.unknown, 2u);
  EXPECT_EQ(f.values, (std::vector<float>{1, 2, 6, 1.5f, 4}));
  EXPECT_EQ(f.min, 1);
  EXPECT_EQ(f.max, 6);

  // A vertex no face names becomes 0.
  mesh.positions.resize(18);
  EXPECT_EQ(curvature_field_values("b1", mesh, pairs, CurvatureKind::Mean, false).values.back(), 0.0f);
}

}  // namespace
}  // namespace lv::surface_analysis
