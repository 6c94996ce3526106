/*
 * Checks the queries that work on any sketch curve: flattening to samples, length, bounds, closest
 * parameter and cutting out a piece. Expected values come from closed formulas where the curve has
 * one, and otherwise from evaluating the same curve with curve_point_at or bezier_segment_point.
 * Chains give each segment an equal share of the parameter range, which the cut positions below
 * rely on.
 */
#include "core/part/sketch/curve_query.hpp"
#include "kernel/core/math_constants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lv::part {
namespace {

using lv::core::kPi;

TEST(CurveQuery, FlattenSampleCounts) {
  struct Case {
    SketchCurve curve;
    double tol;
    std::size_t samples;
  };
  // For the first case the step is 2 acos(1 - 0.01 / 10), about 0.0895, and 2 pi divided by it is
  // 70.2, rounded up to 71 pieces and so 72 samples. With tolerance 1e-30 the cosine rounds to 1
  // and the step to zero, so the cap is what bounds the work. Two rounds of halving give 4 pieces
  // and 5 samples.
  const Case cases[] = {
      {ArcCurve{10, 0, 2 * kPi, {0, 0}}, 0.01, 72},            // step 2 acos(0.999), 71 pieces
      {ArcCurve{10, 0, 2 * kPi, {0, 0}}, 1e-30, 4097},         // capped at 4096 pieces
      {ArcCurve{10, 0, 1e-6, {0, 0}}, 0.01, 3},                // at least 2 pieces
      {LineCurve{{0, 0}, {5, 5}}, 0.01, 2},
      {EllipseCurve{0, 1e-3, {0, 0}, {4, 0}, {0, 2}}, 0.01, 5},  // at least 4 pieces
      // A straight cubic still divides twice.
      {BezierChain{{{homog({0, 0}), homog({1, 0}), homog({2, 0}), homog({3, 0})}}}, 0.01, 5},
      // Control points or a tolerance that are not numbers stop the
      // division as early as a straight piece does.
      {BezierChain{{{homog({0, 0}), homog({NAN, 0}), homog({2, 5}), homog({3, 0})}}}, 0.01, 5},
      {BezierChain{{{homog({0, 0}), homog({1, 4}), homog({2, 5}), homog({3, 0})}}}, NAN, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.curve.index() << " tol " << c.tol);
    const auto s = curve_flatten(c.curve, c.tol);
    // This must stop the test on a mismatch, since front and back below need a sample to read. The
    // end parameters are compared exactly, not within a tolerance.
    ASSERT_EQ(s.size(), c.samples);
    EXPECT_EQ(s.front().t, 0.0);
    EXPECT_EQ(s.back().t, 1.0);
  }
  // The circle's first and last samples coincide.
  const auto circle = curve_flatten(ArcCurve{10, 0, 2 * kPi, {0, 0}}, 0.01);
  EXPECT_NEAR(circle.front().p.x, circle.back().p.x, 1e-12);
  EXPECT_NEAR(circle.front().p.y, circle.back().p.y, 1e-12);
}

TEST(CurveQuery, FlattenedChainStaysWithinTolerance) {
  const SketchCurve c = BezierChain{{{homog({0, 0}), homog({0, 10}), homog({10, 10}), homog({10, 0})},
                                     {homog({10, 0}), homog({15, -5}, 2), homog({20, 0})}}};
  const double tol = 1e-3;
  const auto s = curve_flatten(c, tol);
  for (std::size_t i = 1; i < s.size(); ++i) {
    // Strictly rising parameters also mean that the joint at t = 0.5 appears once, not as the end
    // of one segment and again as the start of the next.
    EXPECT_LT(s[i - 1].t, s[i].t);
    const Vec2 mid = curve_point_at(c, (s[i - 1].t + s[i].t) / 2);
    // The deviation is tested halfway between samples in parameter, with 1 percent of slack on the
    // tolerance. The second segment has a middle weight of 2, so rational pieces are covered too.
    EXPECT_LE(point_segment_distance(mid, s[i - 1].p, s[i].p), tol * 1.01);
  }
}

TEST(CurveQuery, ArcLengthAndBounds) {
  EXPECT_DOUBLE_EQ(curve_arc_length(ArcCurve{2, 0, kPi, {0, 0}}), 2 * kPi);
  const SketchCurve ellipse = EllipseCurve{0, 2 * kPi, {0, 0}, {3, 0}, {0, 3}};  // a circle in disguise
  const double len = curve_arc_length(ellipse);
  // The true length is 6 pi. The result must fall short of it by less than 1e-3, as a sum of
  // chords does, while the circular arc above is held to radius times sweep.
  EXPECT_LT(len, 6 * kPi);
  EXPECT_NEAR(len, 6 * kPi, 1e-3);
  // The quarter arc runs from (1, 0) to (0, 1), so its box ends at 0; the box of the whole circle
  // would reach -1.
  const Bounds2 b = curve_bounds(ArcCurve{1, 0, kPi / 2, {0, 0}});
  EXPECT_NEAR(b.min_x, 0, 1e-12);
  EXPECT_NEAR(b.min_y, 0, 1e-12);
  EXPECT_NEAR(b.max_x, 1, 1e-12);
  EXPECT_NEAR(b.max_y, 1, 1e-12);
}

TEST(CurveQuery, ClosestParam) {
  const SketchCurve circle = ArcCurve{5, 0, 2 * kPi, {1, 1}};
  // Every point of the circle is equally near its centre, so no particular parameter can be
  // expected and just the distance is checked.
  const auto centre = curve_closest_param(circle, {1, 1});
  EXPECT_NEAR(centre.distance, 5.0, 1e-12);
  const SketchCurve chain = BezierChain{{{homog({0, 0}), homog({0, 10}), homog({10, 10}), homog({10, 0})}}};
  for (double t : {0.0, 0.13, 0.5, 0.77, 1.0}) {
    // The x coordinate of this cubic rises throughout, so each point has one parameter and t can
    // be recovered.
    const auto r = curve_closest_param(chain, curve_point_at(chain, t));
    EXPECT_NEAR(r.t, t, 1e-7);
    EXPECT_NEAR(r.distance, 0.0, 1e-7);
  }
}

TEST(CurveQuery, SplitPieces) {
  // A circle from three quarters round to one quarter: a half circle.
  const auto half = std::get<ArcCurve>(split_curve_at(ArcCurve{1, 0, 2 * kPi, {0, 0}}, 0.75, 0.25));
  EXPECT_DOUBLE_EQ(half.start_angle, 1.5 * kPi);
  EXPECT_DOUBLE_EQ(half.sweep, kPi);
  // A line runs backwards.
  EXPECT_EQ(std::get<LineCurve>(split_curve_at(LineCurve{{0, 0}, {4, 0}}, 0.75, 0.25)),
            (LineCurve{{3, 0}, {1, 0}}));

  // The joints lie at t = 1/3 and 2/3. A cut from 0.1 to 0.9 therefore gives the end of the first
  // segment, the whole second and the start of the third. Wrapping does not depend on closed ends:
  // this chain runs from (0, 0) to (6, 0) and still wraps.
  const SketchCurve chain = BezierChain{{{homog({0, 0}), homog({1, 2}), homog({2, 0})},
                                         {homog({2, 0}), homog({3, -2}), homog({4, 0})},
                                         {homog({4, 0}), homog({5, 2}), homog({6, 0})}}};
  // A cut on a joint ends the previous segment instead of adding a sliver.
  const auto first_two = std::get<BezierChain>(split_curve_at(chain, 0.0, 2.0 / 3.0));
  EXPECT_EQ(first_two.segments.size(), 2u);
  const auto piece = std::get<BezierChain>(split_curve_at(chain, 0.1, 0.9));
  ASSERT_EQ(piece.segments.size(), 3u);
  const Vec2 start = dehomog(piece.segments.front().front()), expected = curve_point_at(chain, 0.1);
  EXPECT_NEAR(start.x, expected.x, 1e-12);
  EXPECT_NEAR(start.y, expected.y, 1e-12);
  // Wrapping: [0.9, 1] then [0, 0.1].
  EXPECT_EQ(std::get<BezierChain>(split_curve_at(chain, 0.9, 0.1)).segments.size(), 2u);
  // a == b: one zero-length piece.
  const auto zero = std::get<BezierChain>(split_curve_at(chain, 0.4, 0.4));
  ASSERT_EQ(zero.segments.size(), 1u);
  for (const auto& h : zero.segments[0]) EXPECT_EQ(h, zero.segments[0][0]);
}

TEST(CurveQuery, BezierSplitHalvesShareThePoint) {
  const BezierSegment seg{homog({0, 0}), homog({1, 3}, 2), homog({4, 3}), homog({5, 0})};
  const auto h = bezier_split(seg, 0.3);
  EXPECT_EQ(h.left.size(), 4u);
  EXPECT_EQ(h.left.back(), h.right.front());
  // The left half covers 0 to 0.3 of the original, so its middle is at 0.15. Likewise the middle
  // of 0.2 to 0.6 is 0.4.
  const Vec2 a = bezier_segment_point(h.left, 0.5), b = bezier_segment_point(seg, 0.15);
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  const auto sub = bezier_subsegment(seg, 0.2, 0.6);
  const Vec2 c = bezier_segment_point(sub, 0.5), d = bezier_segment_point(seg, 0.4);
  EXPECT_NEAR(c.x, d.x, 1e-12);
  EXPECT_NEAR(c.y, d.y, 1e-12);
}

}  // namespace
}  // namespace lv::part
