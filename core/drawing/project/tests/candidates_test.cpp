#include "core/drawing/project/candidates.hpp"

#include <gtest/gtest.h>

#include <map>
#include <numbers>

#include "core/drawing/project/tests/bodies.hpp"

namespace lv::drawing::project {
namespace {

using namespace testing;

std::vector<CurveCandidate> candidates_of(const BodyMeasurements& m, const ViewFrame& frame,
                                          std::vector<std::uint8_t> smooth = {},
                                          std::optional<double> offset = std::nullopt) {
  const ProjectionScene scene = scene_of({body_of(m, "b0", std::move(smooth))});
  return build_candidates(scene, frame, projection_tolerances(scene.diagonal, scene.tolerance), offset);
}

TEST(CurveCandidates, EdgeShapesAndSamples) {
  // A long edge stretches the model to about 100 mm; 0.1 mm is far below
  // 8 spacings of 0.25 mm.
  BodyMeasurements straight;
  straight.edges.push_back(line_edge({0, 0, 0}, {100, 0, 0}, 0));
  straight.edges.push_back(line_edge({0, 0, 0}, {0.1, 0, 0}, 1));
  const auto s = candidates_of(straight, kTop);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].points.size(), 401u);
  EXPECT_EQ(s[0].points.back(), (core::Point3{100, 0, 0}));
  EXPECT_EQ(s[0].shape, CandidateShape::Straight);
  EXPECT_EQ(s[1].points.size(), 9u);

  BodyMeasurements m;
  m.edges.push_back(line_edge({0, 0, 0}, {100, 0, 0}, 0));
  m.edges.push_back(line_edge({0, 1, 0}, {0.1, 1, 0}, 1));
  // A face-on circle drawn with only 8 segments keeps its exact centre.
  m.edges.push_back(circle_edge({50, 10, 0}, 5, 0, 360, 8, {0, 0, 1}, 2));
  // A circular arc tilted 60 degrees from the view projects to an ellipse.
  const core::Vector3 tilted = core::normalize(core::Vector3{0, std::sin(1.0), std::cos(1.0)});
  m.edges.push_back(circle_edge({20, 20, 0}, 10, 0, 180, 32, tilted, 3));
  const auto c = candidates_of(m, kTop);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[2].shape, CandidateShape::Circular);
  EXPECT_EQ(c[2].center, (core::Point2{50, 10}));
  EXPECT_EQ(c[2].radius, 5.0);
  EXPECT_EQ(c[3].shape, CandidateShape::Polyline);
  const auto probes = probes_of(c[3]);
  EXPECT_EQ(std::vector<core::Point3>(probes.begin(), probes.end()), c[3].points);
  EXPECT_EQ(c[0].cls, CurveClass::Edge);
  EXPECT_DOUBLE_EQ(c[0].depth, 0.0);
}

TEST(CurveCandidates, CylinderSilhouettesAndSeams) {
  BodyMeasurements m;
  m.faces.push_back(cylinder_strip({0, 0, 0}, 5, 0, std::numbers::pi, 24, 10, false, 0));
  m.faces.push_back(cylinder_strip({0, 0, 0}, 5, std::numbers::pi, 2 * std::numbers::pi, 24, 10, false, 1));
  m.edges.push_back(line_edge({5, 0, 0}, {5, 0, 10}, 0));   // seam at angle 0
  m.edges.push_back(line_edge({0, 5, 0}, {0, 5, 10}, 1));   // a seam at 90 degrees
  m.edges.push_back(line_edge({8, 0, 0}, {8, 0, 10}, 2));   // smooth, on no cylinder
  // Side-on, looking along +y: the outline is at x = +-5; the seam at
  // angle 0 lies on it and is drawn as a silhouette, the one at 90 degrees
  // faces the viewer and is left out; the other smooth edge is tangent.
  const auto side = candidates_of(m, kFront, {1, 1, 1});
  std::vector<const CurveCandidate*> silhouettes;
  for (const auto& c : side) {
    if (c.id.find(":s") != std::string::npos) silhouettes.push_back(&c);
  }
  ASSERT_EQ(silhouettes.size(), 2u);
  for (const CurveCandidate* s : silhouettes) {
    EXPECT_EQ(s->points.size(), 65u);
    EXPECT_NEAR(std::fabs(s->points[0].x), 5.0, 1e-12);
    EXPECT_NEAR(s->points.front().z, 0.0, 1e-9);
    EXPECT_NEAR(s->points.back().z, 10.0, 1e-9);
    EXPECT_EQ(s->shape, CandidateShape::Straight);
    EXPECT_EQ(s->cls, CurveClass::Silhouette);
  }
  EXPECT_EQ(side[0].id, "b0:e0");
  EXPECT_EQ(side[0].cls, CurveClass::Silhouette);
  EXPECT_EQ(side[1].id, "b0:e2");
  EXPECT_EQ(side[1].cls, CurveClass::Tangent);
  // End-on: no silhouettes, and the seams are not drawn.
  const auto end_on = candidates_of(m, kTop, {1, 1, 1});
  for (const auto& c : end_on) {
    EXPECT_EQ(c.id.find(":s"), std::string::npos) << c.id;
    EXPECT_NE(c.id, "b0:e0");
  }
}

TEST(CurveCandidates, CutAtThePlane) {
  BodyMeasurements m;
  m.edges.push_back(line_edge({0, 0, 0}, {0, 100, 0}, 0));  // crosses y = 50 once
  m.edges.push_back(line_edge({10, 0, 0}, {10, 40, 0}, 1));  // wholly in front
  // A circle in the plane x = 20 about (20, 50, 0), starting and ending
  // behind y = 50, comes forward once: two pieces of one id.
  m.edges.push_back(circle_edge({20, 50, 0}, 10, 190, 550, 64, {1, 0, 0}, 2));
  const auto c = candidates_of(m, kFront, {}, 50.0);
  std::map<std::string, int> pieces;
  for (const auto& p : c) ++pieces[p.id];
  EXPECT_EQ(pieces["b0:e0"], 1);
  EXPECT_EQ(pieces.count("b0:e1"), 0u);
  EXPECT_EQ(pieces["b0:e2"], 2);
  EXPECT_NEAR(c[0].points.front().y, 50.0, 1e-9);
}

}  // namespace
}  // namespace lv::drawing::project
