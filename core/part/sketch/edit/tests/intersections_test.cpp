#include "core/part/sketch/edit/intersections.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "core/part/sketch/edit/tests/edit_fixture.hpp"
#include "core/part/sketch/spline.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using namespace edit_test;
using lv::core::kPi;

TEST(IntersectCurves, PairsOfCurves) {
  const double tol = 1e-5;
  const SketchCurve ab = LineCurve{{0, 0}, {10, 0}};
  const SketchCurve cross_line = LineCurve{{2, -4}, {2, 4}};
  const SketchCurve end_touch = LineCurve{{10, 0}, {10, 5}};
  const SketchCurve parallel = LineCurve{{0, 1}, {10, 1}};
  const SketchCurve collinear = LineCurve{{5, 0}, {15, 0}};
  const SketchCurve circle = ArcCurve{3, 0.1, 2 * kPi, {5, 0}};
  // Just outside the circle, closer than 10 * tol: the polylines do not cross.
  const SketchCurve grazing = LineCurve{{0, 3 + 2 * tol}, {10, 3 + 2 * tol}};
  // Crossing exactly at the joint of two polyline segments.
  const SketchCurve kinked = BezierChain{{{homog({5, -5}), homog({5, 0})}, {homog({5, 0}), homog({5, 5})}}};

  struct Case {
    const char* name;
    SketchCurve a, b;
    std::vector<CurveCrossing> expected;
  };
  const Case cases[] = {
      {"interior crossing", ab, cross_line, {{0.2, 0.5}}},
      {"meeting at an end", ab, end_touch, {{1.0, 0.0}}},
      {"parallel", ab, parallel, {}},
      {"collinear overlap", ab, collinear, {}},
      {"grazing", grazing, circle, {}},
      {"found twice, reported once", ab, kinked, {{0.5, 0.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = intersect_curves(c.a, c.b, tol);
    ASSERT_EQ(r.size(), c.expected.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_NEAR(r[i].t_a, c.expected[i].t_a, 1e-12);
      EXPECT_NEAR(r[i].t_b, c.expected[i].t_b, 1e-12);
    }
  }

  // A line through the centre meets the circle twice, refined onto it.
  const SketchCurve through = LineCurve{{-5, 0.5}, {15, 0.5}};
  const auto two = intersect_curves(through, circle, tol);
  ASSERT_EQ(two.size(), 2u);
  for (const auto& x : two) EXPECT_LT(dist(curve_point_at(through, x.t_a), curve_point_at(circle, x.t_b)), 1e-12);
  EXPECT_NEAR(dist(curve_point_at(circle, two[0].t_b), {5, 0}), 3.0, 1e-12);
}

TEST(IntersectCurves, ManyCrossingsWithALongPolyline) {
  // A zig-zag spline through (i, +-1) against a huge, flat arc near y = 0
  // (flattened into thousands of segments): one crossing per zig.
  std::vector<Vec2> points;
  for (int i = 0; i <= 40; ++i) points.push_back({double(i), i % 2 == 0 ? 1.0 : -1.0});
  const auto zigzag = fit_spline_curve(points, false, std::nullopt, std::nullopt);
  ASSERT_TRUE(zigzag.has_value());
  const SketchCurve a = *zigzag;
  const SketchCurve b = ArcCurve{1000, 0, 2 * kPi, {20, -1000}};
  const auto xs = intersect_curves(a, b, 1e-5);
  ASSERT_EQ(xs.size(), 40u);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    EXPECT_LT(dist(curve_point_at(a, xs[i].t_a), curve_point_at(b, xs[i].t_b)), 1e-9);
    if (i > 0) {
      EXPECT_GT(xs[i].t_a, xs[i - 1].t_a);  // found along A
    }
  }
}

TEST(SketchIntersections, OneCurveAgainstTheSketch) {
  TextEntity text;
  text.id = "t1";
  text.text = "X";
  text.at = {4, -1};
  text.height = 3;
  auto ctx = make_edit_context(
      {line("l1", {0, 0}, {30, 0}), line("l2", {20, -5}, {20, 5}), point("p1", {5, 0}), text,
       SlotEntity{"sl1", {10, 0}, {14, 0}, 2}, line("l3", {20, -5}, {20, 6}), line("l1", {3, -1}, {3, 1})},
      {}, {});
  const auto curve = pick_curve(ctx, "l1");
  ASSERT_TRUE(curve.has_value());
  const auto xs = sketch_intersections(ctx, "l1", *curve);
  // The slot's outline is crossed twice (its caps); l3 crosses where l2 does
  // and is dropped; the second l1 is the picked id and is skipped; the point
  // and the text count for nothing.
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(xs[0].id, "sl1");
  EXPECT_NEAR(xs[0].t, 9.0 / 30.0, 1e-12);
  EXPECT_EQ(xs[1].id, "sl1");
  EXPECT_NEAR(xs[1].t, 15.0 / 30.0, 1e-12);
  EXPECT_EQ(xs[2].id, "l2");
  EXPECT_NEAR(xs[2].t, 20.0 / 30.0, 1e-12);
}

TEST(SketchIntersections, CurvesFarLargerThanTheSketchStayCheap) {
  // Once broke the fuzzer: an ellipse offset by 1.3e8 mm becomes a spline
  // that would flatten into tens of millions of samples at the sketch's
  // tolerance; extending an arc must still only look near the arc.
  const Sketch2 s{{EllipseEntity{"e1", {30, 0}, {36, 0}, 2}, arc("a1", {10, 0}, {15, 0}, {10, 5}),
                   line("l1", {0, 0}, {20, 0})}};
  const auto r = run_ok(s, R"([["offset", ["e1"], 133333315], ["extend", "a1", [10, 6]]])");
  expect_near(get<ArcEntity>(r.entities, "a1").end, {5, 0}, 1e-9);
  EXPECT_EQ(r.created, (std::vector<std::string>{"s1"}));

  // Also from the fuzzer: a spline offset twice, the second time by 5.6e25.
  SplineEntity s1{"s1", {{0, 0}, {5, 4}, {10, -2}, {15, 1}}};
  s1.start_tangent = Vec2{1, 1};
  const Sketch2 t{{s1, arc("a1", {10, 0}, {15, 0}, {10, 5}), line("l1", {0, 0}, {20, 0})}};
  const auto u = run(t, R"([["offset", ["s1"], 1.5], ["offset", ["s2"], -55555555555555555555555550.6, [3, 3]],
                             ["extend", "a1", [10, 6]]])");
  ASSERT_TRUE(u.has_value()) << u.error();
  EXPECT_NEAR(dist(get<ArcEntity>(u->entities, "a1").end, {10, 0}), 5.0, 1e-9);
}

}  // namespace
}  // namespace lv::part
