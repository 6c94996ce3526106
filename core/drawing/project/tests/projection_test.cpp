/*
 * Projects a block with a hole in front, top, right, isometric and section views, and checks the
 * drawn curves, edge records, axes and bounds against the solid's known dimensions. The kernel
 * body is built once for the suite and only read by the fixture's tests. Drawn lines are put into
 * a fixed order and then sampled to see whether together they cover an expected segment, so the
 * checks do not depend on how the projection splits a line. The last test needs no kernel body: it
 * takes an empty scene and then bare edges.
 */
#include "core/drawing/project/projection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/drawing/project/tests/bodies.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::drawing::project {
namespace {

using namespace testing;
using lv::core::kInf;
// For values that should be exact up to rounding. The hole's sides are allowed 1e-4 and sampled
// coverage 1e-3.
constexpr double kTol = 1e-6;

struct Line {
  double x1, y1, x2, y2;
  bool visible;
};

// The drawn lines of a view, each with its ends in ascending order.
std::vector<Line> lines_of(const ViewProjection& v) {
  std::vector<Line> out;
  for (const auto& c : v.curves) {
    // Arcs, circles and polylines are left out, so a test that expects nothing but lines must also
    // compare the number of curves.
    if (const auto* l = std::get_if<LineCurve>(&c.geometry)) {
      Line line{l->x1, l->y1, l->x2, l->y2, c.visible != 0};
      // Ordered by x, then by y: a line from (100, 20) to (0, 20) becomes (0, 20) to (100, 20),
      // and an upright line runs from its lower end.
      if (std::tie(line.x2, line.y2) < std::tie(line.x1, line.y1)) {
        std::swap(line.x1, line.x2);
        std::swap(line.y1, line.y2);
      }
      out.push_back(line);
    }
  }
  return out;
}

// Whether the union of drawn lines of the given visibility covers the
// segment from a to b.
bool covers(const std::vector<Line>& lines, bool visible, double x1, double y1, double x2, double y2) {
  const int kSamples = 50;
  for (int i = 0; i <= kSamples; ++i) {
    // Samples sit at the middles of 51 equal parts, so the ends themselves are not tested. On a
    // segment 100 long they run from about 0.98 to 99.02.
    const double t = (i + 0.5) / (kSamples + 1);
    const double px = x1 + (x2 - x1) * t;
    const double py = y1 + (y2 - y1) * t;
    bool hit = false;
    for (const Line& l : lines) {
      if (l.visible != visible) continue;
      const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
      const double len2 = dx * dx + dy * dy;
      // Clamping measures to the nearest point of the drawn segment, not of its endless line, so a
      // collinear line that stops short does not count.
      const double u = std::clamp(((px - l.x1) * dx + (py - l.y1) * dy) / len2, 0.0, 1.0);
      if (std::hypot(l.x1 + dx * u - px, l.y1 + dy * u - py) < 1e-3) hit = true;
    }
    if (!hit) return false;
  }
  return true;
}

class BlockViews : public ::testing::Test {
 protected:
  // The suite owns the scene through a raw pointer: made before its first test and deleted after
  // its last. A test that changed it would affect those that run later.
  static void SetUpTestSuite() { scene_ = new ProjectionScene(scene_of({scene_body(block_with_hole())})); }
  static void TearDownTestSuite() { delete scene_; }
  static ProjectionScene* scene_;
};
ProjectionScene* BlockViews::scene_ = nullptr;

TEST_F(BlockViews, Front) {
  const ViewProjection v = project_model_edges(*scene_, kFront, std::nullopt);
  const auto lines = lines_of(v);
  EXPECT_TRUE(covers(lines, true, 0, 0, 100, 0));
  EXPECT_TRUE(covers(lines, true, 0, 20, 100, 20));
  EXPECT_TRUE(covers(lines, true, 0, 0, 0, 20));
  EXPECT_TRUE(covers(lines, true, 100, 0, 100, 20));
  // The hole has radius 5 about x = 50, so its sides are at 45 and 55, hidden behind the front
  // face.
  EXPECT_TRUE(covers(lines, false, 45, 0, 45, 20));
  EXPECT_TRUE(covers(lines, false, 55, 0, 55, 20));
  // Nothing else: every drawn line lies on the outline or the hole's sides.
  for (const Line& l : lines) {
    const bool outline = (l.y1 == l.y2 && (std::fabs(l.y1) < kTol || std::fabs(l.y1 - 20) < kTol)) ||
                         (l.x1 == l.x2 && (std::fabs(l.x1) < kTol || std::fabs(l.x1 - 100) < kTol));
    const bool side = std::fabs(l.x1 - l.x2) < kTol && (std::fabs(l.x1 - 45) < 1e-4 || std::fabs(l.x1 - 55) < 1e-4);
    // An outline line must be visible. Any other line must be a side of the hole and hidden, so a
    // stray line fails whichever way it is drawn.
    EXPECT_TRUE(outline ? l.visible : side && !l.visible) << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
  }
  // No curve was skipped by lines_of, so the view consists of straight lines alone.
  EXPECT_EQ(lines.size(), v.curves.size());
  EXPECT_NEAR(v.bounds[0], 0, kTol);
  EXPECT_NEAR(v.bounds[1], 0, kTol);
  EXPECT_NEAR(v.bounds[2], 100, kTol);
  EXPECT_NEAR(v.bounds[3], 20, kTol);
  ASSERT_EQ(v.axes.size(), 1u);
  const ProjectedAxis& axis = v.axes[0];
  EXPECT_EQ(axis.is_mark, 0);
  EXPECT_NEAR(axis.start.x, 50, kTol);
  EXPECT_NEAR(axis.end.x, 50, kTol);
  // The axis may run either way, so its ends are compared by minimum and maximum.
  EXPECT_NEAR(std::min(axis.start.y, axis.end.y), 0, kTol);
  EXPECT_NEAR(std::max(axis.start.y, axis.end.y), 20, kTol);
  EXPECT_NEAR(axis.length, 20, kTol);
  EXPECT_EQ(axis.hole, 1);
  EXPECT_EQ(axis.through, 1);
  EXPECT_EQ(axis.full, 1);
  EXPECT_FALSE(axis.circle_id.has_value());
  // Edges along y are seen end-on: degenerate and not drawn.
  int end_on = 0;
  for (const ProjectedEdge& e : v.edges) {
    if (e.shape != kEntryDegenerate) continue;
    ++end_on;
    EXPECT_EQ(e.drawn, 0) << e.id;
  }
  // The block has four such edges. They stay in the edge records although no curve shows them.
  EXPECT_EQ(end_on, 4);
}

TEST_F(BlockViews, Top) {
  const ViewProjection v = project_model_edges(*scene_, kTop, std::nullopt);
  const auto lines = lines_of(v);
  EXPECT_TRUE(covers(lines, true, 0, 0, 100, 0));
  EXPECT_TRUE(covers(lines, true, 0, 50, 100, 50));
  EXPECT_TRUE(covers(lines, true, 0, 0, 0, 50));
  EXPECT_TRUE(covers(lines, true, 100, 0, 100, 50));
  int circles = 0;
  for (const auto& c : v.curves) {
    EXPECT_EQ(c.visible, 1) << c.id;
    if (const auto* circle = std::get_if<CircleCurve>(&c.geometry)) {
      ++circles;
      EXPECT_NEAR(circle->radius, 5, kTol);
      EXPECT_NEAR(circle->cx, 50, kTol);
      EXPECT_NEAR(circle->cy, 25, kTol);
    }
  }
  // The upper rim's four quarter edges are drawn as one full circle. The lower rim lies exactly
  // behind it and adds no hidden curve.
  EXPECT_EQ(circles, 1);
  int rims = 0;
  for (const ProjectedEdge& e : v.edges) {
    if (e.shape != kEntryCircle && e.shape != kEntryArc) continue;
    ++rims;
    EXPECT_NEAR(e.hole_diameter, 10, kTol);
    // Both rims report the whole hole, so the depth is the block's thickness of 20 on each quarter
    // edge.
    EXPECT_NEAR(e.hole_depth, 20, kTol);
    EXPECT_EQ(e.hole_kind, 1);
  }
  EXPECT_EQ(rims, 8);  // both rims, each of four quarter edges
  ASSERT_EQ(v.axes.size(), 1u);
  // Seen end-on, the axis is a centre mark, and it names a rim edge that must be one of the
  // visible ones.
  EXPECT_EQ(v.axes[0].is_mark, 1);
  ASSERT_TRUE(v.axes[0].circle_id.has_value());
  const auto rim = std::find_if(v.edges.begin(), v.edges.end(),
                                [&](const ProjectedEdge& e) { return e.id == *v.axes[0].circle_id; });
  ASSERT_NE(rim, v.edges.end());
  EXPECT_EQ(rim->visible, 1);
}

TEST_F(BlockViews, Right) {
  const ViewProjection v = project_model_edges(*scene_, kRight, std::nullopt);
  const auto lines = lines_of(v);
  EXPECT_TRUE(covers(lines, true, 0, 0, 50, 0));
  EXPECT_TRUE(covers(lines, true, 0, 20, 50, 20));
  // Across this view runs y, where the hole spans 25 - 5 to 25 + 5.
  EXPECT_TRUE(covers(lines, false, 20, 0, 20, 20));
  EXPECT_TRUE(covers(lines, false, 30, 0, 30, 20));
  EXPECT_NEAR(v.bounds[2], 50, kTol);
}

TEST_F(BlockViews, SameResultTwiceAndInSections) {
  const ViewFrame iso = iso_frame();
  EXPECT_EQ(project_model_edges(*scene_, iso, std::nullopt), project_model_edges(*scene_, iso, std::nullopt));
  // A section plane in front of the model leaves it whole; one behind it
  // leaves nothing but an empty outline list.
  const ViewProjection whole = project_model_edges(*scene_, kFront, std::nullopt);
  // The front view looks along +y and the block fills y from 0 to 50, so y = -10 lies before it
  // and y = 60 beyond it.
  const ViewProjection front_cut = project_model_edges(*scene_, kFront, core::Point3{0, -10, 0});
  EXPECT_EQ(front_cut.curves, whole.curves);
  ASSERT_TRUE(front_cut.section_loops.has_value());
  EXPECT_TRUE(front_cut.section_loops->empty());
  const ViewProjection behind = project_model_edges(*scene_, kFront, core::Point3{0, 60, 0});
  EXPECT_TRUE(behind.curves.empty());
  ASSERT_TRUE(behind.section_loops.has_value());
  EXPECT_TRUE(behind.section_loops->empty());
  // Cut through the hole's axis: the two sides of the hole are visible now,
  // the axis line keeps its whole length, marks lose `full`.
  const ViewProjection mid = project_model_edges(*scene_, kFront, core::Point3{0, 25 - 1e-7, 0});
  ASSERT_TRUE(mid.section_loops.has_value());
  EXPECT_EQ(mid.section_loops->size(), 2u);  // the cut face is split by the hole
  EXPECT_TRUE(covers(lines_of(mid), true, 45, 0, 45, 20));
  ASSERT_EQ(mid.axes.size(), 1u);
  EXPECT_NEAR(mid.axes[0].length, 20, kTol);
  const ViewProjection top_cut = project_model_edges(*scene_, kTop, core::Point3{0, 0, 10});
  ASSERT_EQ(top_cut.axes.size(), 1u);
  EXPECT_EQ(top_cut.axes[0].full, 0);
  // The length is that of the whole cylinder, not the 10 left below the cut.
  EXPECT_NEAR(top_cut.axes[0].length, 20, kTol);
  // A ring cut: the section across the hole's axis hides what lies behind
  // the cut face between its loops, not inside the inner one.
  ASSERT_TRUE(top_cut.section_loops.has_value());
  EXPECT_EQ(top_cut.section_loops->size(), 2u);
}

TEST(ViewProjection, EmptySourceAndNoTriangles) {
  const ViewProjection empty = project_model_edges(ProjectionScene{}, kFront, std::nullopt);
  EXPECT_TRUE(empty.curves.empty());
  EXPECT_TRUE(empty.edges.empty());
  EXPECT_TRUE(empty.axes.empty());
  EXPECT_FALSE(empty.section_loops.has_value());
  // Bounds are least x, least y, greatest x, greatest y. With nothing drawn they stay inverted, so
  // any point would replace them.
  EXPECT_EQ(empty.bounds, (std::array<double, 4>{kInf, kInf, -kInf, -kInf}));

  // Edges without faces: nothing hides them.
  BodyMeasurements m;
  m.edges.push_back(line_edge({0, 0, 0}, {10, 0, 0}));
  m.edges.push_back(line_edge({0, 5, 0}, {10, 5, 0}, 1));
  const ViewProjection v = project_model_edges(scene_of({body_of(m)}), kTop, std::nullopt);
  ASSERT_EQ(v.curves.size(), 2u);
  for (const auto& c : v.curves) EXPECT_EQ(c.visible, 1);
}

}  // namespace
}  // namespace lv::drawing::project
