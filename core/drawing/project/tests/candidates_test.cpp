#include "core/drawing/project/candidates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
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

// A circle of radius r in 256 segments thinned to every k-th point: its
// chords stray r (1 - cos(pi k / 256)) from the points they skip and are
// 2 r sin(pi k / 256) long.
TEST(CurveCandidates, ThinnedCurvePoints) {
  struct Case {
    double radius;
    double chord;
    double spacing;
    int segments;  // of the 256-segment circle
    std::size_t kept;
  };
  const Case cases[] = {
      {2.0, 0.0072, 0.9, 256, 65},   // k 8 strays 0.0096: k 4
      {15.0, 0.0072, 0.9, 256, 129},  // k 4 strays 0.018: k 2
      {2.0, 1.0, 0.9, 256, 17},      // k 32 chords are 1.53 long: k 16
      {0.1, 1.0, 1.0, 256, 9},       // never under 8 segments
      {0.1, 1.0, 1.0, 100, 26},      // 100, 50, 25 segments: 25 is odd
      {2.0, 0.0, 0.9, 256, 257},     // no tolerance: every point
  };
  for (const Case& c : cases) {
    const auto circle = circle_edge({1, 2, 3}, c.radius, 0, 360, c.segments).points;
    const auto thin = thin_curve_points(circle, c.chord, c.spacing);
    ASSERT_EQ(thin.size(), c.kept) << c.radius << " " << c.chord << " " << c.segments;
    const std::size_t step = (circle.size() - 1) / (thin.size() - 1);
    for (std::size_t i = 0; i < thin.size(); ++i) EXPECT_EQ(thin[i], circle[i * step]);
    // Every point left out lies within the tolerance of the thinned line.
    for (std::size_t i = 0; i < circle.size(); ++i) {
      const std::size_t j = std::min(i / step, thin.size() - 2);
      const core::Vector3 ab = thin[j + 1] - thin[j];
      const double t = std::clamp(core::dot(circle[i] - thin[j], ab) / core::magnitude2(ab), 0.0, 1.0);
      EXPECT_LE(core::distance(circle[i], thin[j] + ab * t), c.chord + 1e-12);
    }
  }
  // A point that is not a number is never skipped over.
  auto circle = circle_edge({0, 0, 0}, 0.1, 0, 360, 256).points;
  circle[100].x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(thin_curve_points(circle, 1.0, 1.0).size(), 257u);
}

// Curved edges are thinned to the scene's deviation; the circle fit and
// the depth read the whole polyline.
TEST(CurveCandidates, CurvedEdgesThinnedToTheDeviation) {
  BodyMeasurements m;
  m.tolerance = 0.0072;  // as a 360 mm body's measurements
  m.edges.push_back(line_edge({0, 0, 0}, {300, 200, 0}, 0));
  m.edges.push_back(circle_edge({16, 16, 10}, 2, 0, 360, 256, {0, 0, 1}, 1));
  // Half a circle tilted from the view: an ellipse's arc, nearer at one end.
  const core::Vector3 tilted = core::normalize(core::Vector3{0, std::sin(1.0), std::cos(1.0)});
  const auto arc = circle_edge({40, 40, 0}, 2, 0, 180, 256, tilted, 2);
  m.edges.push_back(arc);
  const auto c = candidates_of(m, kTop);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].points.size(), 401u);
  EXPECT_EQ(c[1].shape, CandidateShape::Circular);
  EXPECT_EQ(c[1].points.size(), 65u);
  EXPECT_EQ(c[1].center, (core::Point2{16, 16}));
  EXPECT_EQ(c[2].shape, CandidateShape::Polyline);
  EXPECT_LT(c[2].points.size(), arc.points.size());
  double depth = 0.0;
  for (const core::Point3& p : arc.points) depth += view_depth(kTop, p);
  EXPECT_DOUBLE_EQ(c[2].depth, depth / static_cast<double>(arc.points.size()));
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
