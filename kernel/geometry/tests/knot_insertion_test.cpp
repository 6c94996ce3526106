/*
 * Checks that inserting a knot, splitting a curve and extracting Bezier coefficients for a span
 * rewrite a B-spline without moving it. The shape tests keep an untouched original, change a copy,
 * and compare both at sampled parameters within a small tolerance. The rule tests instead compare
 * knots and control points exactly, because the special cases promise particular values and not
 * just a similar curve. Insertion and splitting work in place: a split leaves the front part in
 * its argument and returns the back part, so a test copies its curve before each call.
 */
#include "kernel/geometry/knot_insertion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using testing_support::expect_near;
using testing_support::random_clamped_nurbs;
using testing_support::samples;

using core::Point3;
using core::Vector4;
using Knots = std::vector<double>;

// Bound for comparing two representations of one curve; they should differ only by rounding.
constexpr double kSameShape = 1e-9;

// Seven points and eleven knots give degree 11 - 7 - 1 = 3. The interior has a simple knot at 1
// and a double knot at 2, so insertion is tried against both.
BsplineCurve<Point3> cubic() {
  return *bspline_curve_new(
      KnotVec{{0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3}},
      std::vector<Point3>{{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {4, 0, 2}, {5, 3, 0}, {6, 1, 1}, {7, 0, 0}});
}

TEST(KnotInsertion, KeepsTheShape) {
  const auto original = cubic();
  // Covers both clamped ends, the inside of two spans, the simple knot at 1 and the double knot at
  // 2. Inserting at 2 raises its multiplicity to 3, which equals the degree, so the cubic is still
  // continuous there.
  for (double x : {0.0, 0.5, 1.0, 2.0, 2.7, 3.0}) {
    SCOPED_TRACE(testing::Message() << "x=" << x);
    auto curve = original;
    insert_knot_value(curve, x);
    EXPECT_EQ(curve.knot_vec.size(), original.knot_vec.size() + 1);
    EXPECT_EQ(curve.control_points.size(), original.control_points.size() + 1);
    // One more knot together with one more point leaves the degree, knots - points - 1, unchanged.
    EXPECT_EQ(bspline_curve_degree(curve), 3u);
    EXPECT_TRUE(std::is_sorted(curve.knot_vec.begin(), curve.knot_vec.end()));
    for (double t : samples(0, 3)) {
      expect_near(bspline_curve_subs(curve, t), bspline_curve_subs(original, t), kSameShape);
    }
  }
}

// The points are (x*w, y*w, z*w, w), so insertion has to blend w along with the other components.
// Inserting 0.25 into the single span from 0 to 1 gives the ratio 0.25 for both new inner points:
// weight 0.875 for the first and 0.625 for the second.
TEST(KnotInsertion, BlendsHomogeneousPointsInAllComponents) {
  const NurbsCurve original = *bspline_curve_new(
      KnotVec{{0, 0, 0, 1, 1, 1}},
      std::vector<Vector4>{{1, 0, 0, 1}, {0.5, 0.5, 0, 0.5}, {0, 1, 0, 1}});
  NurbsCurve curve = original;
  insert_knot_value(curve, 0.25);
  // The new inner points carry blended weights, not weight 1.
  EXPECT_DOUBLE_EQ(curve.control_points[1].w, 0.25 * 0.5 + 0.75 * 1.0);
  EXPECT_DOUBLE_EQ(curve.control_points[2].w, 0.25 * 1.0 + 0.75 * 0.5);
  for (double t : samples(0, 1)) {
    expect_near(nurbs_curve_subs(curve, t), nurbs_curve_subs(original, t), kSameShape);
  }
}

// Pins the results where the usual blending formula does not apply or degenerates. In the
// narrow-span case the ratio would be 2e-7 / 5e-7 = 0.4, and blending b with c would give 2.4 per
// coordinate; the expected point is exactly b. For degree 0 at the last knot, the floor index is 2
// while the points end at index 1, so there is nothing to copy and a zero point is appended.
TEST(KnotInsertion, EdgeRules) {
  const Point3 a{1, 1, 1}, b{2, 2, 2}, c{3, 3, 3}, d{4, 4, 4};
  struct Case {
    const char* name;
    BsplineCurve<Point3> curve;
    double x;
    Knots knots;
    std::vector<Point3> points;
  };
  const Case cases[] = {
      {"before the first knot: zero point first, no blending",
       {KnotVec{{0, 0, 1, 1}}, {a, b}}, -1.0, {-1, 0, 0, 1, 1}, {{}, a, b}},
      {"a span of at most the tolerance copies the left neighbour",
       {KnotVec{{0, 0, 0.5, 0.5 + 5e-7, 1, 1}}, {a, b, c, d}}, 0.5 + 2e-7,
       {0, 0, 0.5, 0.5 + 2e-7, 0.5 + 5e-7, 1, 1}, {a, b, b, c, d}},
      {"degree 0 duplicates the point at the floor index",
       {KnotVec{{0, 1, 2}}, {a, b}}, 1.5, {0, 1, 1.5, 2}, {a, b, b}},
      {"degree 0 at the last knot appends the zero point",
       {KnotVec{{0, 1, 2}}, {a, b}}, 2.0, {0, 1, 2, 2}, {a, b, {}}},
      {"an existing knot value goes after its equals",
       {KnotVec{{0, 0, 1, 1}}, {a, b}}, 0.0, {0, 0, 0, 1, 1}, {a, a, b}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto curve = cs.curve;
    insert_knot_value(curve, cs.x);
    // Exact comparison works because the expected knots are written with the same expressions as
    // the inputs, such as 0.5 + 2e-7.
    EXPECT_EQ(curve.knot_vec.knots, cs.knots);
    EXPECT_EQ(curve.control_points, cs.points);
  }
  auto curve = cases[0].curve;
  // NaN compares false with any knot, so no insertion position can be found by ordering; the call
  // must throw.
  EXPECT_THROW(insert_knot_value(curve, std::nan("")), core::KernelFault);
  // Found by fuzzing: a knot vector holding NaN has no knot at or below x, and
  // the insertion index ran past its end.
  BsplineCurve<Vector4> broken{KnotVec{{std::nan("")}}, {}};
  EXPECT_THROW(insert_knot_value(broken, 1.0), core::KernelFault);
  EXPECT_THROW((void)bspline_curve_split(broken, 1.0), core::KernelFault);
}

struct SplitCase {
  const char* name;
  double t;
  Knots front_knots;
  Knots back_knots;
};

// A cut at t needs p + 1 = 3 copies of t, and both parts receive all of them. At t = 0.5 three
// knots are inserted, making 15, and sharing the three copies gives 6 + 12 = 18 knots in the two
// parts. At 3 the copies are already there, so the nine points are only divided, six to the front
// and three to the back.
TEST(BsplineSplit, GeneralRule) {
  // Quadratic with a simple knot at 1, a double knot at 2 and a triple at 3.
  const auto original = *bspline_curve_new(
      KnotVec{{0, 0, 0, 1, 2, 2, 3, 3, 3, 4, 4, 4}},
      std::vector<Point3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 0, 0}, {5, 2, 1}, {6, 1, 0}, {7, 0, 0}, {8, 1, 1}});
  const SplitCase cases[] = {
      {"inside a span: t inserted p + 1 times", 0.5,
       {0, 0, 0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 1, 2, 2, 3, 3, 3, 4, 4, 4}},
      {"simple knot: two more copies", 1.0,
       {0, 0, 0, 1, 1, 1}, {1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 4}},
      {"double knot: one more copy", 2.0,
       {0, 0, 0, 1, 2, 2, 2}, {2, 2, 2, 3, 3, 3, 4, 4, 4}},
      {"multiplicity above the degree: divided by index", 3.0,
       {0, 0, 0, 1, 2, 2, 3, 3, 3}, {3, 3, 3, 4, 4, 4}},
      {"1e-7 after a knot moves onto it", 1.0 + 1e-7,
       {0, 0, 0, 1, 1, 1}, {1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 4}},
      {"1e-7 before a knot stays put", 1.0 - 1e-7,
       {0, 0, 0, 1 - 1e-7, 1 - 1e-7, 1 - 1e-7}, {1 - 1e-7, 1 - 1e-7, 1 - 1e-7, 1, 2, 2, 3, 3, 3, 4, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto front = original;
    const auto back = bspline_curve_split(front, c.t);
    EXPECT_EQ(front.knot_vec.knots, c.front_knots);
    EXPECT_EQ(back.knot_vec.knots, c.back_knots);
    EXPECT_EQ(bspline_curve_degree(front), 2u);
    EXPECT_EQ(bspline_curve_degree(back), 2u);
    // Read the cut from the result and not from the case: with t = 1 + 1e-7 the split happens at
    // 1, and sampling up to t would leave the front part's range.
    const double cut = front.knot_vec.back();
    // The triple knot at 3 makes the original jump there, so the front part
    // is compared up to its end only from the left.
    for (double t : samples(0, cut)) {
      const double from_left = std::min(t, std::nextafter(cut, 0.0));
      expect_near(bspline_curve_subs(front, t), bspline_curve_subs(original, from_left), 1e-8);
    }
    // No left-hand adjustment is needed here, since at a jump the original evaluates to the value
    // on the right, which is where the back part starts.
    for (double t : samples(cut, 4)) {
      expect_near(bspline_curve_subs(back, t), bspline_curve_subs(original, t), kSameShape);
    }
  }
}

// At or outside an end there is nothing to divide: the whole curve stays on one side unchanged,
// and the other side is a degree-0 curve with two knots and one point. Near an end, that curve
// sits on the end knot itself, {0, 0} and not 5e-7, and holds the end control point. Outside the
// range, its knots cover the gap between t and the curve, and its point is zero.
TEST(BsplineSplit, EndRules) {
  const Point3 a{1, 0, 0}, b{2, 1, 0}, c{3, 0, 1};
  const BsplineCurve<Point3> curve{KnotVec{{0, 0, 0, 1, 1, 1}}, {a, b, c}};
  {
    SCOPED_TRACE("within the tolerance of the first knot");
    auto front = curve;
    const auto back = bspline_curve_split(front, 5e-7);
    EXPECT_EQ(back, curve);
    EXPECT_EQ(front, (BsplineCurve<Point3>{KnotVec{{0, 0}}, {a}}));
  }
  {
    SCOPED_TRACE("within the tolerance of the last knot");
    auto front = curve;
    const auto back = bspline_curve_split(front, 1 - 5e-7);
    EXPECT_EQ(front, curve);
    EXPECT_EQ(back, (BsplineCurve<Point3>{KnotVec{{1, 1}}, {c}}));
  }
  {
    SCOPED_TRACE("before the first knot: degree-0 curve at the zero point");
    auto front = curve;
    const auto back = bspline_curve_split(front, -1.0);
    EXPECT_EQ(back, curve);
    EXPECT_EQ(front, (BsplineCurve<Point3>{KnotVec{{-1, 0}}, {Point3{}}}));
  }
  {
    SCOPED_TRACE("beyond the last knot: the mirror rule");
    auto front = curve;
    const auto back = bspline_curve_split(front, 2.0);
    EXPECT_EQ(front, curve);
    EXPECT_EQ(back, (BsplineCurve<Point3>{KnotVec{{1, 2}}, {Point3{}}}));
  }
  {
    SCOPED_TRACE("first and last knots 2e-6 apart: the first-knot rule wins");
    const BsplineCurve<Point3> tiny{KnotVec{{0, 0, 2e-6, 2e-6}}, {a, c}};
    auto front = tiny;
    // The parameter 1e-6 is as close to the last knot as to the first, so the order of the two
    // checks decides the result.
    const auto back = bspline_curve_split(front, 1e-6);
    EXPECT_EQ(back, tiny);
    EXPECT_EQ(front, (BsplineCurve<Point3>{KnotVec{{0, 0}}, {a}}));
  }
  {
    SCOPED_TRACE("zero knot range: the first control point");
    const BsplineCurve<Point3> flat{KnotVec{{1, 1, 1, 1}}, {b, c}};
    auto front = flat;
    const auto back = bspline_curve_split(front, 1.0);
    EXPECT_EQ(back, flat);
    EXPECT_EQ(front, (BsplineCurve<Point3>{KnotVec{{1, 1}}, {b}}));
  }
  auto broken = curve;
  EXPECT_THROW((void)bspline_curve_split(broken, std::nan("")), core::KernelFault);
}

// Random clamped curves split at random parameters: both parts evaluate to
// the original's points.
TEST(BsplineSplit, RandomCurvesKeepTheirPoints) {
  const unsigned seed = 4242;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    // The generator's state carries over between trials, so repeating a failing trial means
    // running the ones before it too.
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    const std::size_t p = 1 + static_cast<std::size_t>(trial % 4);
    Knots interior;
    for (int i = 0; i < 5; ++i) interior.push_back(unit(rng));
    const NurbsCurve original = random_clamped_nurbs(rng, p, interior);
    NurbsCurve front = original;
    // Keeps t between 0.05 and 0.95, clear of the end rules, so both parts are real curves.
    const double t = 0.05 + 0.9 * unit(rng);
    const NurbsCurve back = bspline_curve_split(front, t);
    const double cut = front.knot_vec.back();
    for (double s : samples(0, cut, 20)) {
      expect_near(nurbs_curve_subs(front, s), nurbs_curve_subs(original, s), kSameShape);
    }
    for (double s : samples(cut, 1, 20)) {
      expect_near(nurbs_curve_subs(back, s), nurbs_curve_subs(original, s), kSameShape);
    }
  }
}

// The Bezier points of each nonempty span of random curves (clamped, with
// doubled interior knots, and unclamped over their range) make a Bezier
// piece that evaluates to the curve over the span; a Bezier curve's own
// span gets the identity.
TEST(SpanBezierCoefficients, RandomCurvesKeepTheirSpans) {
  const unsigned seed = 4343;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    const std::size_t p = 1 + static_cast<std::size_t>(trial % 4);
    Knots interior;
    for (int i = 0; i < 4; ++i) interior.push_back(unit(rng));
    // Every third trial doubles a knot (of a degree that stays continuous
    // there); every fourth shifts the vector off its clamped ends.
    if (trial % 3 == 0 && p >= 2) interior.push_back(interior.front());
    NurbsCurve curve = random_clamped_nurbs(rng, p, interior);
    // These trials all have degree 2, because p also comes from trial % 4. The outer knots move by
    // 0.2 and 0.1, so a start of 0, 0, 0 becomes -0.2, -0.1, 0. The knots at index p and at index
    // n stay put, which keeps the curve's range.
    if (trial % 4 == 1) {
      Knots& k = curve.knot_vec.knots;
      for (std::size_t i = 0; i < p; ++i) {
        k[i] -= 0.1 * static_cast<double>(p - i);
        k[k.size() - 1 - i] += 0.1 * static_cast<double>(p - i);
      }
    }
    const Knots& k = curve.knot_vec.knots;
    const std::size_t n = curve.control_points.size();
    std::vector<double> m((p + 1) * (p + 1)), work(m.size());
    // Spans p to n - 1 cover the range on which the curve is defined. A doubled knot leaves an
    // empty span there, which has no Bezier piece and is skipped.
    for (std::size_t span = p; span < n; ++span) {
      if (!(k[span] < k[span + 1])) continue;
      span_bezier_coefficients(curve.knot_vec, span, p, m.data(), work.data());
      std::vector<Vector4> out(p + 1, Vector4{0, 0, 0, 0});
      for (std::size_t row = 0; row <= p; ++row) {
        // The matrix is stored by rows: a row holds the weights of one Bezier point over the p + 1
        // control points that act on this span, starting at index span - p. Summing homogeneous
        // points keeps the combination linear for rational curves.
        for (std::size_t c = 0; c <= p; ++c) out[row] = out[row] + curve.control_points[span - p + c] * m[row * (p + 1) + c];
      }
      // With p + 1 copies of each span end, the piece uses the curve's own parameter, so both can
      // be evaluated at the same s. At the right end the curve may already take its value from the
      // next span, which matches only where it is continuous.
      Knots ends(p + 1, k[span]);
      ends.resize(2 * (p + 1), k[span + 1]);
      const NurbsCurve piece{KnotVec{ends}, out};
      for (double s : samples(k[span], k[span + 1], 10)) {
        expect_near(nurbs_curve_subs(piece, s), nurbs_curve_subs(curve, s), kSameShape);
      }
    }
  }
  // Here the control points already are the Bezier points, so the comparison with the identity is
  // exact, including degree 0 with its 1 by 1 matrix. The range -1.5 to 2.25 shows that the result
  // does not depend on a unit interval.
  for (std::size_t p = 0; p <= 4; ++p) {
    Knots ends(p + 1, -1.5);
    ends.resize(2 * (p + 1), 2.25);
    std::vector<double> m((p + 1) * (p + 1)), work(m.size());
    span_bezier_coefficients(KnotVec{ends}, p, p, m.data(), work.data());
    for (std::size_t row = 0; row <= p; ++row) {
      for (std::size_t c = 0; c <= p; ++c) EXPECT_EQ(m[row * (p + 1) + c], row == c ? 1.0 : 0.0) << p;
    }
  }
}

}  // namespace
}  // namespace lv::geometry
