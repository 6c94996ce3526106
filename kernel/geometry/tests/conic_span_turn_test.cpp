// The turn bound of a quadratic NURBS span against the tangents the curve
// evaluates.

#include "kernel/geometry/conic_span_turn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {
namespace {

double angle_between(const core::Vector3& a, const core::Vector3& b) {
  return std::acos(std::clamp(core::dot(a, b) / (core::magnitude(a) * core::magnitude(b)), -1.0, 1.0));
}

// The angles between consecutive tangents at n + 1 even steps over [t0, t1],
// summed: what the curve's tangent turns through, read from below.
double sampled_turn(const NurbsCurve& curve, double t0, double t1, int n) {
  double sum = 0.0;
  core::Vector3 before = nurbs_curve_der(curve, t0);
  for (int i = 1; i <= n; ++i) {
    const double t = i == n ? t1 : t0 + (t1 - t0) * i / n;
    const core::Vector3 d = nurbs_curve_der(curve, t);
    sum += angle_between(before, d);
    before = d;
  }
  return sum;
}

// A placed circle (double interior knots), an ellipse and a rational
// quadratic with single interior knots and uneven weights: over random spans
// inside a knot interval the bound is the turn the tangents take (to 1e-7,
// the arc cosines' reach beside 1), never less than the angle between any
// two of them; on the circle it is the span's central angle.
TEST(ConicSpanTurn, BoundsTheTurnOfTheTangents) {
  const core::Vector3 a1{2.0, 1.0, -0.5};
  const core::Vector3 a2 = core::cross(core::normalize(core::cross(a1, core::Vector3{0.3, -1, 2})), a1);
  const NurbsCurve circle = conic_arc_nurbs({4, -2, 7}, a1, a2, 0.3, 5.9);
  const NurbsCurve ellipse = conic_arc_nurbs({0, 1, 0}, {3, 0, 0}, {0, 0.5, 0.5}, -1.0, 2.5);
  NurbsCurve uneven;
  uneven.knot_vec.knots = {0, 0, 0, 0.3, 0.7, 1.1, 2, 2, 2};
  const std::vector<std::pair<core::Point3, double>> points{
      {{0, 0, 0}, 1.0}, {{1, 2, 0.5}, 0.4}, {{3, 2.5, -1}, 2.5}, {{4, 0, 0}, 0.8}, {{5, -2, 1}, 1.7}, {{7, -1, 2}, 1.0}};
  for (const auto& [p, w] : points) uneven.control_points.push_back({p.x * w, p.y * w, p.z * w, w});
  const std::uint64_t seed = 47;
  std::mt19937_64 random(seed);
  struct Case {
    const char* name;
    const NurbsCurve* curve;
  };
  for (const Case& c : {Case{"circle", &circle}, Case{"ellipse", &ellipse}, Case{"uneven", &uneven}}) {
    const KnotVec& k = c.curve->knot_vec;
    for (std::size_t j = 2; j + 1 < k.size() - 2; ++j) {
      if (!(k[j] < k[j + 1])) continue;
      for (int i = 0; i < 40; ++i) {
        std::uniform_real_distribution<double> along(k[j], k[j + 1]);
        double t0 = along(random);
        double t1 = i == 0 ? k[j + 1] : along(random);
        if (i == 1) t0 = k[j];
        if (t1 < t0) std::swap(t0, t1);
        if (!(t0 < t1)) continue;
        SCOPED_TRACE(::testing::Message() << c.name << " interval " << j << " span " << t0 << " " << t1 << " seed "
                                          << seed);
        const auto cosine = conic_span_turn_cosine(*c.curve, t0, t1);
        ASSERT_TRUE(cosine);
        const auto bound = std::acos(*cosine);
        const double turn = sampled_turn(*c.curve, t0, t1, 16);
        EXPECT_NEAR(bound, turn, 1e-7);
        EXPECT_LE(angle_between(nurbs_curve_der(*c.curve, t0), nurbs_curve_der(*c.curve, t1)), bound + 1e-7);
        EXPECT_LE(angle_between(nurbs_curve_der(*c.curve, (t0 + t1) / 2), nurbs_curve_der(*c.curve, t1)),
                  bound + 1e-7);
        if (c.curve == &circle) {
          const core::Point3 centre{4, -2, 7};
          const double central = angle_between(nurbs_curve_subs(*c.curve, t0) - centre,
                                               nurbs_curve_subs(*c.curve, t1) - centre);
          EXPECT_NEAR(bound, central, 1e-7);
        }
      }
    }
  }
}

// None where the polygon does not bound the span: across a knot, a weight
// that is not positive, another degree, an empty or reversed span, and legs
// too short against the points' size to be read.
TEST(ConicSpanTurn, NoBoundWhereThePolygonSaysNothing) {
  const NurbsCurve circle = conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0, 3.0);
  ASSERT_TRUE(conic_span_turn_cosine(circle, 0.2, 0.8));
  EXPECT_FALSE(conic_span_turn_cosine(circle, 0.8, 1.2));
  EXPECT_FALSE(conic_span_turn_cosine(circle, 0.5, 0.5));
  EXPECT_FALSE(conic_span_turn_cosine(circle, 0.6, 0.4));
  NurbsCurve negative = circle;
  negative.control_points[1] = negative.control_points[1] * -1.0;
  EXPECT_FALSE(conic_span_turn_cosine(negative, 0.2, 0.8));
  EXPECT_TRUE(conic_span_turn_cosine(negative, 1.2, 1.8));
  NurbsCurve cubic;
  cubic.knot_vec.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  cubic.control_points = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}};
  EXPECT_FALSE(conic_span_turn_cosine(cubic, 0.2, 0.8));
  const NurbsCurve far = conic_arc_nurbs({1e12, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0, 1.0);
  EXPECT_FALSE(conic_span_turn_cosine(far, 0.2, 0.2000001));
}

}  // namespace
}  // namespace lv::geometry
