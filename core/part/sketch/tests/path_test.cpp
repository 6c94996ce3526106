#include "core/part/sketch/path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/part/sketch/curve_query.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using lv::core::kPi;

void expect_near(Vec2 a, Vec2 b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

TEST(Path, NonFiniteSweepGivesOnePiece) {
  EXPECT_EQ(curve_to_arc_path(ArcCurve{1, 0, NAN, {0, 0}}, 1e-3).size(), 1u);
  EXPECT_EQ(curve_to_arc_path(ArcCurve{1, 0, INFINITY, {0, 0}}, 1e-3).size(), 4096u);
}

TEST(Path, CircleAndArcPieces) {
  const auto circle = curve_to_arc_path(ArcCurve{2, 0, 2 * kPi, {0, 0}}, 1e-3);
  ASSERT_EQ(circle.size(), 2u);
  expect_near(std::get<ArcThrough>(circle[0]).through, {0, 2});
  expect_near(std::get<ArcThrough>(circle[1]).through, {0, -2});
  expect_near(std::get<ArcThrough>(circle[1]).to, {2, 0});
  // 270 degrees: two pieces of 135.
  const auto arc = curve_to_arc_path(ArcCurve{1, 0, 1.5 * kPi, {0, 0}}, 1e-3);
  ASSERT_EQ(arc.size(), 2u);
  const double a = 0.375 * kPi;
  expect_near(std::get<ArcThrough>(arc[0]).through, {std::cos(a), std::sin(a)});
}

// Walks the steps and checks every curve sample lies within tol of the path
// and that consecutive arcs meet with a common tangent.
void check_biarcs(const SketchCurve& curve, const std::vector<PathSegment>& steps, double tol) {
  ASSERT_FALSE(steps.empty());
  std::vector<Vec2> starts;
  Vec2 cur = curve_point_at(curve, 0.0);
  for (const auto& s : steps) {
    starts.push_back(cur);
    cur = segment_end(s);
  }
  expect_near(cur, curve_point_at(curve, 1.0), 1e-9);
  for (const auto& sample : curve_flatten(curve, tol / 10)) {
    double best = INFINITY;
    for (std::size_t i = 0; i < steps.size(); ++i) best = std::min(best, segment_distance(steps[i], starts[i], sample.p));
    EXPECT_LE(best, tol * 1.05) << "t=" << sample.t;
  }
  const auto tangent_out = [](Vec2 s, const ArcThrough& a, bool at_end) {
    // Tangent of the circle through s, a.through, a.to at s or at a.to.
    const Vec2 p = at_end ? a.to : s;
    const double d = 2 * (a.to.x * (s.y - a.through.y) + a.through.x * (a.to.y - s.y) + s.x * (a.through.y - a.to.y));
    const double s2 = dot(s, s), t2 = dot(a.through, a.through), e2 = dot(a.to, a.to);
    const Vec2 m{(s2 * (a.through.y - a.to.y) + t2 * (a.to.y - s.y) + e2 * (s.y - a.through.y)) / d,
                 (s2 * (a.to.x - a.through.x) + t2 * (s.x - a.to.x) + e2 * (a.through.x - s.x)) / d};
    const Vec2 r = p - m;
    return Vec2{-r.y, r.x} / norm(r);
  };
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const auto* a = std::get_if<ArcThrough>(&steps[i - 1]);
    const auto* b = std::get_if<ArcThrough>(&steps[i]);
    if (a == nullptr || b == nullptr) continue;
    const Vec2 ta = tangent_out(starts[i - 1], *a, true), tb = tangent_out(starts[i], *b, false);
    EXPECT_NEAR(std::fabs(cross(ta, tb)), 0.0, 1e-6) << "joint " << i;
  }
}

TEST(Path, EllipseBiarcsStayWithinToleranceAndTangent) {
  const SketchCurve ellipse = EllipseCurve{0, 2 * kPi, {1, 2}, {10, 0}, {0, 3}};
  const auto steps = curve_to_arc_path(ellipse, 1e-3);
  EXPECT_GE(steps.size(), 16u);
  for (const auto& s : steps) EXPECT_TRUE(std::holds_alternative<ArcThrough>(s) || std::holds_alternative<LineTo>(s));
  check_biarcs(ellipse, steps, 1e-3);
}

TEST(Path, BezierConversions) {
  const SketchCurve quad = BezierChain{{{homog({0, 0}), homog({3, 3}), homog({6, 0})}}};
  const auto exact = curve_to_path(quad, 1e-3);
  ASSERT_EQ(exact.size(), 1u);
  const auto& cubic = std::get<CubicTo>(exact[0]);
  expect_near(cubic.c1, {2, 2});
  expect_near(cubic.c2, {4, 2});
  // A rational conic has no exact cubic: arcs instead.
  const SketchCurve conic = BezierChain{{{homog({0, 0}), homog({3, 3}, 3), homog({6, 0})}}};
  const auto arcs = curve_to_path(conic, 1e-4);
  for (const auto& s : arcs) EXPECT_FALSE(std::holds_alternative<CubicTo>(s));
  check_biarcs(conic, arcs, 1e-4);
  // Straight control points: a single line.
  const SketchCurve straight = BezierChain{{{homog({0, 0}), homog({1, 1}), homog({2, 2}), homog({3, 3})}}};
  EXPECT_EQ(curve_to_arc_path(straight, 1e-3), (std::vector<PathSegment>{LineTo{{3, 3}}}));
  // A closed cubic loop: nothing from the arc path (its chord is too short),
  // one cubic from the exact path.
  const SketchCurve loop = BezierChain{{{homog({0, 0}), homog({5, 5}), homog({-5, 5}), homog({0, 0})}}};
  EXPECT_TRUE(curve_to_arc_path(loop, 1e-3).empty());
  EXPECT_EQ(curve_to_path(loop, 1e-3).size(), 1u);
}

TEST(Path, ArcFromTangent) {
  EXPECT_EQ(arc_from_tangent({0, 0}, {1, 0}, {5, 0}), (PathSegment{LineTo{{5, 0}}}));
  // Quarter circle to the left.
  const auto left = std::get<ArcThrough>(arc_from_tangent({0, 0}, {1, 0}, {1, 1}));
  expect_near(left.through, {std::sin(kPi / 4), 1 - std::cos(kPi / 4)});
  // End behind the start: the large arc that turns back.
  const auto back = std::get<ArcThrough>(arc_from_tangent({0, 0}, {1, 0}, {-1, 1}));
  EXPECT_GT(back.through.x, 0.0);
}

TEST(Path, SegmentDistance) {
  EXPECT_DOUBLE_EQ(segment_distance(LineTo{{10, 0}}, {0, 0}, {5, 3}), 3.0);
  EXPECT_DOUBLE_EQ(segment_distance(LineTo{{10, 0}}, {0, 0}, {-4, 3}), 5.0);
  // Upper half circle of radius 1 counter-clockwise from (1, 0).
  const ArcThrough upper{{0, 1}, {-1, 0}};
  EXPECT_NEAR(segment_distance(upper, {1, 0}, {0, 3}), 2.0, 1e-12);
  EXPECT_NEAR(segment_distance(upper, {1, 0}, {0, -3}), std::hypot(1.0, 3.0), 1e-12);  // outside: nearest end
  // The same half circle run clockwise (through the bottom).
  const ArcThrough lower{{0, -1}, {-1, 0}};
  EXPECT_NEAR(segment_distance(lower, {1, 0}, {0, -3}), 2.0, 1e-12);
  EXPECT_NEAR(segment_distance(CubicTo{{0, 0}, {10, 0}, {10, 0}}, {0, 0}, {5, 1}), 1.0, 1e-12);
}

TEST(Path, Polygons) {
  EXPECT_EQ(path_polygon(CircleLoop{{0, 0}, 1}).size(), 64u);
  PathLoop square{{0, 0}, {LineTo{{1, 0}}, LineTo{{1, 1}}, LineTo{{0, 1}}, LineTo{{0, 0}}}};
  EXPECT_EQ(path_polygon(square), (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  PathLoop disc{{1, 0}, {ArcThrough{{0, 1}, {-1, 0}}, ArcThrough{{0, -1}, {1, 0}}}};
  const auto pts = path_polygon(disc);
  EXPECT_EQ(pts.size(), 48u);
  for (const auto p : pts) EXPECT_NEAR(norm(p), 1.0, 1e-12);
}

}  // namespace
}  // namespace lv::part
