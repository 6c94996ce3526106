#include "kernel/analysis/edge_continuity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kernel/analysis/surface_analysis.hpp"
#include "kernel/analysis/tests/analysis_bodies.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::analysis {
namespace {

using core::Point3;
using core::Vector3;

SurfaceAnalysisOptions stations(std::uint32_t n) {
  SurfaceAnalysisOptions o;
  o.samples_per_edge = n;
  return o;
}

PreparedFaces prepared(const api::BodyHandle& body) {
  auto p = prepare_body_faces(body, std::nullopt);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message);
  return std::move(*p);
}

// Where the flat sides of an extruded slot run into its half-round ends the
// faces meet tangentially: one point, one normal, the plane's curvature 0
// across the edge and the round end's 1/4.
TEST(EdgeContinuity, TangentLineArcEdgesOfASlot) {
  const PreparedFaces p = prepared(testing::extruded_slot());
  std::size_t checked = 0;
  for (std::uint32_t e = 0; e < p.table.edges.size(); ++e) {
    const auto& uses = p.table.edge_faces[e];
    ASSERT_EQ(uses.size(), 2u);
    const bool plane0 = p.contexts[uses[0]]->planar;
    const bool plane1 = p.contexts[uses[1]]->planar;
    const geometry::Curve curve = p.table.edges[e].curve();
    const Vector3 along = geometry::curve_back(curve) - geometry::curve_front(curve);
    // The vertical edges between a flat side and a round end.
    if (plane0 == plane1 || std::abs(along.z) < 1) continue;
    const EdgeAnalysis a = analyze_edge(e, p.table, p.contexts, stations(7));
    SCOPED_TRACE(::testing::Message() << "edge " << e);
    EXPECT_EQ(a.faces, uses);
    EXPECT_NEAR(a.length, 6.0, 1e-9);
    ASSERT_EQ(a.samples.size(), 7u);
    for (const EdgeSample& s : a.samples) {
      ASSERT_EQ(s.sides.size(), 2u);
      EXPECT_EQ(s.sides[0].face, uses[0]);
      EXPECT_EQ(s.sides[1].face, uses[1]);
      testing::expect_near(s.sides[0].normal, s.sides[1].normal, 1e-9);
      testing::expect_near(s.sides[0].point, s.point, 1e-9);
      testing::expect_near(s.sides[1].point, s.point, 1e-9);
      EXPECT_NEAR(s.sides[0].distance, 0.0, 1e-9);
      EXPECT_NEAR(s.sides[1].distance, 0.0, 1e-9);
      EXPECT_NEAR(s.sides[plane0 ? 0 : 1].normal_curvature, 0.0, 1e-9);
      EXPECT_NEAR(s.sides[plane0 ? 1 : 0].normal_curvature, 0.25, 1e-9);
      EXPECT_NEAR(std::abs(s.tangent.z), 1.0, 1e-12);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 4u);
}

// The seam of a cylinder side that closes on itself: both sides belong to
// the one face and sit at the two ends of its angle range, so they compare
// the surface across the seam (here: the same point and normal).
TEST(EdgeContinuity, SeamSidesAtBothSeamParameters) {
  const PreparedFaces p = prepared(testing::solid_body({testing::seam_cylinder_shell(3, 5)}));
  const auto seam = std::find(p.table.edge_faces.begin(), p.table.edge_faces.end(), std::vector<std::uint32_t>{0, 0});
  ASSERT_NE(seam, p.table.edge_faces.end());
  const auto e = static_cast<std::uint32_t>(seam - p.table.edge_faces.begin());
  const EdgeAnalysis a = analyze_edge(e, p.table, p.contexts, stations(5));
  EXPECT_EQ(a.faces, (std::vector<std::uint32_t>{0, 0}));
  ASSERT_EQ(a.samples.size(), 5u);
  const FaceAnalysisContext& side = *p.contexts[0];
  for (const EdgeSample& s : a.samples) {
    ASSERT_EQ(s.sides.size(), 2u);
    for (const EdgeSide& side_sample : s.sides) {
      EXPECT_EQ(side_sample.face, 0u);
      testing::expect_near(side_sample.point, s.point, 1e-9);
      testing::expect_near(side_sample.normal, {1, 0, 0}, 1e-9);
      EXPECT_NEAR(side_sample.normal_curvature, 1.0 / 3, 1e-9);
    }
  }
  // The two sides really are evaluated at v = 0 and v = 2 pi: nudging the
  // angle shows it through the frames.
  const auto view = face_view(side);
  const auto at0 = modeling::face_surface_frame(view, {0.5, 0.0});
  const auto at1 = modeling::face_surface_frame(view, {0.5, 2 * testing::kPi});
  ASSERT_TRUE(at0 && at1);
  testing::expect_near(at0->point, at1->point, 1e-12);
}

TEST(EdgeContinuity, StationsStayInsideTheEnds) {
  const PreparedFaces p = prepared(testing::box({0, 0, 0}, {1, 2, 3}));
  for (const std::uint32_t n : {0u, 1u, 2u}) {
    const EdgeAnalysis a = analyze_edge(0, p.table, p.contexts, stations(n));
    ASSERT_EQ(a.samples.size(), 2u);
    EXPECT_EQ(a.samples[0].fraction, 0.01);
    EXPECT_EQ(a.samples[1].fraction, 0.99);
  }
  const EdgeAnalysis five = analyze_edge(0, p.table, p.contexts, stations(5));
  ASSERT_EQ(five.samples.size(), 5u);
  EXPECT_DOUBLE_EQ(five.samples[2].fraction, 0.5);
  const geometry::Curve curve = p.table.edges[0].curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  testing::expect_near(five.samples[1].point, geometry::curve_subs(curve, t0 + (t1 - t0) * 0.255), 1e-12);
  // A box edge: perpendicular planes, flat across the edge.
  for (const EdgeSample& s : five.samples) {
    ASSERT_EQ(s.sides.size(), 2u);
    EXPECT_NEAR(core::dot(s.sides[0].normal, s.sides[1].normal), 0.0, 1e-12);
    EXPECT_EQ(s.sides[0].normal_curvature, 0.0);
  }
}

// Edges with one or three face uses are measured but not sampled.
TEST(EdgeContinuity, BoundaryAndNonManifoldEdges) {
  PreparedFaces p = prepared(testing::box({0, 0, 0}, {1, 2, 3}));
  p.table.edge_faces[0].pop_back();
  p.table.edge_faces[1].push_back(5);
  for (const std::uint32_t e : {0u, 1u}) {
    const EdgeAnalysis a = analyze_edge(e, p.table, p.contexts, stations(8));
    EXPECT_EQ(a.faces, p.table.edge_faces[e]);
    EXPECT_TRUE(a.samples.empty());
    const geometry::Curve curve = p.table.edges[e].curve();
    EXPECT_NEAR(a.length, core::distance(geometry::curve_front(curve), geometry::curve_back(curve)), 1e-12);
  }
}

// The top of a box lifted by half a unit: its edges lie on the sides but
// half a unit from the top. The distances keep the first projections; the
// refinement then pulls the side's point up onto the top's (the side's
// plane runs on), within the drift limit of 4 x 0.5 of the station.
TEST(EdgeContinuity, DistancesToFacesThatMissTheEdge) {
  topology::Shell shell = adapter::testing::cuboid_shell(2, 2, 2);
  const topology::Face& top = shell.faces[1];
  shell.faces[1] = topology::Face::try_new(top.boundaries, geometry::Plane{{0, 0, 2.5}, {1, 0, 2.5}, {0, 1, 2.5}},
                                           top.orientation)
                       .value();
  const PreparedFaces p = prepared(testing::solid_body({shell}));
  std::size_t checked = 0;
  for (std::uint32_t e = 0; e < p.table.edges.size(); ++e) {
    const auto& uses = p.table.edge_faces[e];
    if (uses[0] != 1 && uses[1] != 1) continue;
    const EdgeAnalysis a = analyze_edge(e, p.table, p.contexts, stations(3));
    for (const EdgeSample& s : a.samples) {
      ASSERT_EQ(s.sides.size(), 2u);
      for (const EdgeSide& side : s.sides) {
        EXPECT_NEAR(side.distance, side.face == 1 ? 0.5 : 0.0, 1e-9);
        EXPECT_LE(core::distance(side.point, s.point), 4 * 0.5 + 1e-9);
      }
      testing::expect_near(s.sides[0].point, s.sides[1].point, 1e-9);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 4u);
}

}  // namespace
}  // namespace lv::analysis
