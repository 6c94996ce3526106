#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/loop_status.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

// The circle of the plane z = 1 (normal +z) and the cylinder of radius 2
// about the z axis (normal outward): led counter-clockwise about +z, the
// plane's normal turned across the tangent points inward, against the
// cylinder's normal.
TEST(IntersectionCurveStatus, SideFromTheTripleProduct) {
  const IntersectionCurve ccw = test::plane_cylinder_curve(1.0, 2.0, 16);
  ASSERT_GT(core::dot(geometry::surface_normal(ccw.surface1, 0.5, 0.0), Vector3{1, 0, 0}), 0.0);
  EXPECT_EQ(intersection_curve_status(ccw), LoopStatus::And);
  IntersectionCurve cw = ccw;
  std::reverse(cw.leader.points.begin(), cw.leader.points.end());
  EXPECT_EQ(intersection_curve_status(cw), LoopStatus::Or);
  // An even number of points: probed in the middle segment.
  IntersectionCurve even = test::plane_cylinder_curve(1.0, 2.0, 5, std::numbers::pi);
  EXPECT_EQ(intersection_curve_status(even), LoopStatus::And);
}

TEST(IntersectionCurveStatus, UndecidedCases) {
  // One leader point: no tangent, a zero product, no decision.
  IntersectionCurve single = test::plane_cylinder_curve(1.0, 2.0, 16);
  single.leader.points.resize(1);
  EXPECT_EQ(intersection_curve_status(single), std::nullopt);
  // Surfaces that never meet.
  const IntersectionCurve apart{test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}),
                                PolylineCurve{{{0, 0, 0.5}, {1, 0, 0.5}}}};
  EXPECT_EQ(intersection_curve_status(apart), std::nullopt);
}

// Two pieces of one ball share their sphere: along a curve of it (a stretch
// joining a curve's end across a gap below the tolerance to a vertex of the
// other piece's rim) the two normals agree, and the triple product is
// rounding alone, whatever its sign. Circles about the off-centre ball's
// axis and a great circle tilted across it, led either way.
TEST(IntersectionCurveStatus, TangentSurfacesDecideNothing) {
  const Point3 c{-3.4961620599716037, 1.25, 0.75};
  const double r = 5.823116843533476;
  const geometry::Surface ball = test::sphere(c, r);
  std::vector<std::vector<Point3>> leaders;
  for (const double z : {-4.1, -0.869, 0.3, 2.5, 5.2}) {
    const double rho = std::sqrt(r * r - z * z);
    std::vector<Point3> p = test::circle_points({c.x, c.y, c.z + z}, rho, 7, 1.3);
    leaders.push_back(p);
    std::reverse(p.begin(), p.end());
    leaders.push_back(std::move(p));
  }
  std::vector<Point3> tilted;
  for (int i = 0; i <= 6; ++i) {
    const double t = 0.21 * i;
    tilted.push_back(c + Vector3{std::cos(t), 0.6 * std::sin(t), 0.8 * std::sin(t)} * r);
  }
  leaders.push_back(tilted);
  for (const std::vector<Point3>& p : leaders) {
    SCOPED_TRACE(testing::Message() << "from " << p.front().x << " " << p.front().y << " " << p.front().z);
    EXPECT_EQ(intersection_curve_status(IntersectionCurve{ball, ball, PolylineCurve{p}}), std::nullopt);
  }
}

// Box B = [0, 10]^3 (the operand whose loops are marked) and a face X of the
// other operand through B's edge from (0, 0, 10) to (10, 0, 10), in the
// plane y + z = 10. With X's normal (0, 1, 1) the other operand lies where
// y + z < 10: B's top face next to the edge is outside it (Or), B's front
// face y = 0 inside it (And).
struct TouchedEdge {
  test::OperandStores b{test::faces_of(*modeling::make_box({0, 0, 0}, {10, 10, 10}))};
  geometry::Surface x = test::plane({0, 0, 10}, {10, 0, 0}, {0, 10, -10});
  std::vector<Point3> polyline{{0, 0, 10}, {5, 0, 10}, {10, 0, 10}};

  // Face index of B's top (5) and front (1) faces, and their status.
  [[nodiscard]] std::vector<LoopStatus> statuses() const {
    std::vector<LoopStatus> out;
    for (const auto& loops : b.geometric) out.push_back(loops.empty() ? LoopStatus::Unknown : loops[0].status);
    return out;
  }
  void mark(bool x_orientation, std::vector<Point3> p) {
    const FaceSide first{x, x_orientation};
    const FaceSide second{b.faces[5].surface(), b.faces[5].orientation};
    mark_touched_loops(p, 1, 1, first, second, b.geometric, b.faces);
  }
};

TEST(MarkTouchedLoops, StatusFromTheCrossedFacesNormal) {
  ASSERT_GT(core::dot(geometry::surface_normal(TouchedEdge{}.x, 0.5, 0.5), Vector3{0, 1, 1}), 0.0);
  struct Case {
    bool x_orientation;
    LoopStatus top;
    LoopStatus front;
  };
  for (const Case c : {Case{true, LoopStatus::Or, LoopStatus::And}, Case{false, LoopStatus::And, LoopStatus::Or}}) {
    SCOPED_TRACE(c.x_orientation);
    TouchedEdge t;
    t.mark(c.x_orientation, t.polyline);
    const auto s = t.statuses();
    EXPECT_EQ(s[5], c.top);
    EXPECT_EQ(s[1], c.front);
    for (const std::size_t other : {0u, 2u, 3u, 4u}) EXPECT_EQ(s[other], LoopStatus::Unknown);
  }
}

TEST(MarkTouchedLoops, EdgeCases) {
  {
    SCOPED_TRACE("a decided status stays");
    TouchedEdge t;
    t.b.geometric[5][0].status = LoopStatus::And;
    t.mark(true, t.polyline);
    EXPECT_EQ(t.statuses()[5], LoopStatus::And);
    EXPECT_EQ(t.statuses()[1], LoopStatus::And);
  }
  {
    SCOPED_TRACE("a polyline running the other way matches too");
    TouchedEdge t;
    std::vector<Point3> reversed(t.polyline.rbegin(), t.polyline.rend());
    t.mark(true, reversed);
    EXPECT_EQ(t.statuses()[5], LoopStatus::Or);
    EXPECT_EQ(t.statuses()[1], LoopStatus::And);
  }
  {
    SCOPED_TRACE("an end 9.999999999999999e-05 away does not match");
    TouchedEdge t;
    t.polyline.front() = Point3{-9.999999999999999e-05, 0, 10};
    t.mark(true, t.polyline);
    EXPECT_EQ(t.statuses()[5], LoopStatus::Unknown);
    t.polyline.front() = Point3{-9e-05, 0, 10};
    t.mark(true, t.polyline);
    EXPECT_EQ(t.statuses()[5], LoopStatus::Or);
  }
  {
    SCOPED_TRACE("a face tangent to X decides nothing");
    TouchedEdge t;
    t.x = test::plane({0, 0, 10}, {10, 0, 0}, {0, 10, 0});
    t.mark(true, t.polyline);
    EXPECT_EQ(t.statuses()[5], LoopStatus::Unknown);
    EXPECT_EQ(t.statuses()[1], LoopStatus::And);
  }
  {
    SCOPED_TRACE("only the first matching loop of a face");
    TouchedEdge t;
    t.b.geometric[5].push_back(t.b.geometric[5][0]);
    t.mark(true, t.polyline);
    EXPECT_EQ(t.b.geometric[5][0].status, LoopStatus::Or);
    EXPECT_EQ(t.b.geometric[5][1].status, LoopStatus::Unknown);
  }
  {
    SCOPED_TRACE("a probe off the selected face changes nothing");
    TouchedEdge t;
    t.mark(true, {{0, 0, 30}, {10, 0, 30}});
    for (const auto s : t.statuses()) EXPECT_EQ(s, LoopStatus::Unknown);
  }
}

}  // namespace
}  // namespace lv::boolean
