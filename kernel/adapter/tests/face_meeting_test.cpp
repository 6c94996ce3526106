/*
 * Checks the numeric steps that find where surfaces meet: a common point of several surfaces, the
 * test that two faces can share an edge, the curve fitted through points of such an edge, and the
 * comparison of matrices. Planes are used throughout, so the meeting points are known exactly.
 * Errors are compared as whole strings, including the point and gap they print.
 */
#include "kernel/adapter/face_meeting.hpp"

#include <gtest/gtest.h>

#include <vector>


namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;
using geometry::Surface;

// The plane through p with unit normal n (from its span points).
Surface plane(Point3 p, Vector3 a, Vector3 b) { return geometry::Plane{p, p + a, p + b}; }

// One empty hint per surface; the search fills them in, so each call below gets a fresh set.
std::vector<geometry::SurfaceHint> no_hints(std::size_t n) { return std::vector<geometry::SurfaceHint>(n); }

TEST(MeetMovedFaces, ThreePlanesMeetInTheirCorner) {
  const Surface x = plane({3, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const Surface y = plane({0, -2, 0}, {0, 0, 1}, {1, 0, 0});
  const Surface z = plane({0, 0, 5}, {1, 0, 0}, {0, 1, 0});
  const Surface* all[] = {&x, &y, &z};
  auto hints = no_hints(3);
  const auto p = meet_moved_faces({2.5, -1, 4}, all, hints, 10, 0);
  ASSERT_TRUE(p) << p.error();
  EXPECT_NEAR(core::distance(*p, Point3{3, -2, 5}), 0, 1e-9);
  // After a successful search every surface has a hint.
  for (const auto& h : hints) EXPECT_TRUE(h);
  // No surface: the start point itself.
  EXPECT_EQ(meet_moved_faces({1, 2, 3}, {}, {}, 1, 0), (Point3{1, 2, 3}));
  // Two planes: the damping keeps the system solvable; the point of their
  // line near the start.
  auto two = no_hints(2);
  // Only the planes x = 3 and y = -2 take part, so z is free and stays near the start's 4, checked
  // more loosely than x and y.
  const auto on_line = meet_moved_faces({2.5, -1, 4}, std::span(all, 2), two, 10, 0);
  ASSERT_TRUE(on_line);
  EXPECT_NEAR(on_line->x, 3, 1e-9);
  EXPECT_NEAR(on_line->y, -2, 1e-9);
  EXPECT_NEAR(on_line->z, 4, 1e-6);
}

TEST(MeetMovedFaces, ParallelPlanesDoNotMeet) {
  const Surface a = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const Surface b = plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  const Surface* both[] = {&a, &b};
  auto hints = no_hints(2);
  const auto p = meet_moved_faces({0, 0, 0}, both, hints, 1, 0);
  ASSERT_FALSE(p);
  // The search settles halfway between z = 0 and z = 1, so 0.50 is the distance left to either
  // plane.
  EXPECT_EQ(p.error(), "the moved faces do not meet near (0.000, 0.000, 0.000) (gap 0.50)");
  // The message shows the start point, not the last iterate.
  auto again = no_hints(2);
  EXPECT_EQ(meet_moved_faces({7.25, -1, 30}, both, again, 1, 0).error(),
            "the moved faces do not meet near (7.250, -1.000, 30.000) (gap 0.50)");
}

TEST(MeetFaces, CheckedAgainstEverySurface) {
  const Surface x = plane({3, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const Surface y = plane({0, -2, 0}, {0, 0, 1}, {1, 0, 0});
  const Surface z = plane({0, 0, 5}, {1, 0, 0}, {0, 1, 0});
  const Surface* all[] = {&x, &y, &z};
  // The ids serve to name faces and need not be positions in the list.
  const std::uint32_t ids[] = {4, 5, 6};
  const auto p = meet_faces_at_point({0, 0, 0}, all, ids, 0.5);
  ASSERT_TRUE(p) << p.error();
  EXPECT_NEAR(core::distance(*p, Point3{3, -2, 5}), 0, 1e-9);

  // Two coplanar faces meet everywhere along their plane but not in an edge.
  const Surface flat = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // The same plane z = 0 given by another origin and turned axes, so comparing the defining points
  // would not show that the two coincide.
  const Surface same = plane({5, 5, 0}, {0, 1, 0}, {-1, 0, 0});
  EXPECT_EQ(meet_two_faces({1, 1, 0.5}, flat, same, 2, 9, 10).error(),
            "faces 2 and 9 are tangent or parallel; they cannot be extended to meet in an edge");
  // The plane x = 3 crosses z = 0 at a right angle, so the pair has a proper edge.
  EXPECT_TRUE(meet_two_faces({1, 1, 0.5}, flat, x, 2, 9, 10));
}

TEST(FitEdgeCurve, ThroughPointsOrDegenerate) {
  std::vector<Point3> points;
  // Seventeen points on the parabola y = 0.1 x^2, from (0, 0) to (16, 25.6); the fitted curve must
  // start and end on the outer two.
  for (int i = 0; i <= 16; ++i) points.push_back({static_cast<double>(i), 0.1 * i * i, 0});
  const auto curve = fit_edge_curve(points, points[0], 10);
  ASSERT_TRUE(curve) << curve.error();
  EXPECT_NEAR(core::distance(geometry::bspline_curve_subs(*curve, 0.0), points.front()), 0, 1e-12);
  EXPECT_NEAR(core::distance(geometry::bspline_curve_subs(*curve, 1.0), points.back()), 0, 1e-12);
  const std::vector<Point3> pile(17, Point3{1, 2, 3});
  // The message prints the point passed in, not the piled-up points. 5.125 lies exactly between
  // two roundings and goes to the even digit, 5.12.
  EXPECT_EQ(fit_edge_curve(pile, {4.5, 5.125, 6}, 10).error(), "an edge near (4.50, 5.12, 6.00) degenerates");
}

TEST(SameMatrix, RoundingOnly) {
  const core::Matrix4 a = core::Matrix4::identity();
  core::Matrix4 b = a;
  b.w.x = 1e-13;
  EXPECT_TRUE(same_matrix(a, b));
  // The limit lies between the two values tried: 1e-13 counts as rounding, 1e-12 as a difference.
  b.w.x = 1e-12;
  EXPECT_FALSE(same_matrix(a, b));
  b = a;
  // Comparisons with NaN are false, so a check that only looks for too large a difference would
  // let it through.
  b.z.y = std::nan("");
  EXPECT_FALSE(same_matrix(a, b));
}

}  // namespace
}  // namespace lv::adapter
