/*
 * Checks construction, evaluation and derivatives of B-spline curves. Expected values are worked
 * out by hand, taken from central differences, or summed from basis values that must agree bit for
 * bit. Throughout, the degree follows from the counts as knots minus points minus one. Some tests
 * initialise the curve struct directly, which bypasses the checks of bspline_curve_new and allows
 * states that function refuses.
 */
#include "kernel/geometry/bspline_curve.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

// The cases also fix which check wins. An empty point list is reported even when the knot vector
// is empty too. Two knots for two points leave no degree, since 2 - 2 - 1 is negative. The last
// case has valid counts for degree 1, but its knot range of 5e-7 counts as zero although it is not
// exactly zero.
TEST(BsplineCurve, ConstructionChecksInOrder) {
  struct Case {
    std::vector<double> knots;
    std::size_t points;
    GeometryError error;
  };
  const Case cases[] = {
      {{0, 0, 1, 1}, 0, EmptyControlPoints{}},
      {{}, 0, EmptyControlPoints{}},
      {{0, 1}, 2, TooShortKnotVector{2, 2}},
      {{0, 0, 0.0000005, 0.0000005}, 2, ZeroRange{}},
  };
  for (const auto& c : cases) {
    const auto curve = bspline_curve_new(KnotVec{c.knots}, std::vector<Point3>(c.points));
    ASSERT_FALSE(curve.has_value());
    EXPECT_EQ(curve.error(), c.error);
  }
  // Degree 0 with one more knot than points.
  const auto step = bspline_curve_new(KnotVec{{0, 1, 2}}, std::vector<Point3>{{0, 0, 0}, {1, 0, 0}});
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(bspline_curve_degree(*step), 0u);
  // The parameter 1.5 lies in the second knot span, [1, 2), so a degree 0 curve yields the second
  // control point with no blending.
  EXPECT_EQ(bspline_curve_subs(*step, 1.5), (Point3{1, 0, 0}));

  try {
    (void)bspline_curve_new_or_panic(KnotVec{{0, 1}}, std::vector<Point3>{{}, {}});
    // The message is compared only inside the handler, so a call that returns normally has to be
    // failed explicitly here.
    FAIL() << "expected a fault";
  } catch (const core::KernelFault& e) {
    EXPECT_STREQ(e.what(),
                 "The knot vector must be more than the control points.\nthe length of knot_vec: "
                 "2\nthe number of control points: 2");
  }
}

TEST(BsplineCurve, LinearSegment) {
  const Point3 a{1, 2, 3};
  const Point3 b{3, 6, -1};
  const auto curve = *bspline_curve_new(KnotVec{{0, 0, 1, 1}}, std::vector<Point3>{a, b});
  EXPECT_EQ(bspline_curve_degree(curve), 1u);
  EXPECT_EQ(bspline_curve_parameter_range(curve), (std::pair{0.0, 1.0}));
  EXPECT_EQ(bspline_curve_subs(curve, 0.5), (Point3{2, 4, 1}));
  // The tangent of a degree 1 curve is constant, so both ends of the range must give exactly the
  // same vector as the inside.
  for (double t : {0.0, 0.3, 1.0}) EXPECT_EQ(bspline_curve_der_n(curve, 1, t), b - a);
  // An order above the degree is valid input and gives the zero vector.
  EXPECT_EQ(bspline_curve_der_n(curve, 2, 0.3), Vector3{});
  EXPECT_EQ(bspline_curve_front(curve), a);
  EXPECT_EQ(bspline_curve_back(curve), b);
}

TEST(BsplineCurve, UnclampedRangeStartsAtKnotOfTheDegree) {
  // Six knots and three points give degree 6 - 3 - 1 = 2, so the range runs from knots[2] = 2 to
  // knots[3] = 3. Outside it fewer than three basis functions are non-zero and they no longer sum
  // to one.
  const auto curve = *bspline_curve_new(KnotVec{{0, 1, 2, 3, 4, 5}},
                                        std::vector<Point2>{{0, 0}, {1, 2}, {2, 0}});
  EXPECT_EQ(bspline_curve_degree(curve), 2u);
  EXPECT_EQ(bspline_curve_parameter_range(curve), (std::pair{2.0, 3.0}));
  // At t = 2 the uniform quadratic basis is (0.5, 0.5, 0).
  EXPECT_EQ(bspline_curve_front(curve), (Point2{0.5, 1.0}));
  // At t = 3 the basis is (0, 0.5, 0.5), giving 0.5 * (1, 2) + 0.5 * (2, 0) = (1.5, 1). An
  // unclamped curve therefore need not end at its last control point.
  EXPECT_EQ(bspline_curve_back(curve), (Point2{1.5, 1.0}));
}

TEST(BsplineCurve, ZeroKnotRangeIsItsFirstControlPoint) {
  // Initialised directly because bspline_curve_new reports ZeroRange for such knots. All knot
  // differences are zero, so there is no span to blend over, and the result must not depend on t.
  const BsplineCurve<Point3> curve{KnotVec{{2, 2, 2, 2}}, {{1, 2, 3}, {4, 5, 6}}};
  for (double t : {-1.0, 2.0, 7.0}) {
    EXPECT_EQ(bspline_curve_subs(curve, t), (Point3{1, 2, 3}));
    EXPECT_EQ(bspline_curve_der_n(curve, 1, t), Vector3{});
    EXPECT_EQ(bspline_curve_der_n(curve, 2, t), Vector3{});
  }
  // Without points there is no first one to fall back on, and the value-initialised point is
  // expected instead.
  const BsplineCurve<Point3> no_points{KnotVec{{2, 2}}, {}};
  EXPECT_EQ(bspline_curve_subs(no_points, 0.0), Point3{});
}

// A cubic with interior knots against the de Boor evaluation written out by
// hand at one parameter, and derivatives against central differences.
TEST(BsplineCurve, CubicPointAndDerivatives) {
  const auto curve = *bspline_curve_new(
      KnotVec{{0, 0, 0, 0, 1, 2, 2, 2, 2}},
      std::vector<Point3>{{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {4, 0, 2}, {5, 3, 0}});
  // Span [1, 2): t = 1.5, de Boor by hand.
  const double t = 1.5;
  // Blends linearly from a at s = 0 to b at s = 1, the single operation that de Boor's scheme
  // repeats.
  const auto lerp = [](Point3 a, Point3 b, double s) { return a + (b - a) * s; };
  // The span [1, 2) lies between knots 4 and 5, so a cubic uses control points 1 to 4 there and
  // point 0 has no influence.
  const Point3 p1{1, 2, 0}, p2{2, -1, 1}, p3{4, 0, 2}, p4{5, 3, 0};
  // Level 1 alphas (t - u_i) / (u_{i+3} - u_i) for i = 2, 3, 4.
  const Point3 q2 = lerp(p1, p2, (t - 0) / (2 - 0));
  const Point3 q3 = lerp(p2, p3, (t - 0) / (2 - 0));
  const Point3 q4 = lerp(p3, p4, (t - 1) / (2 - 1));
  // Each further level divides by a knot difference one index shorter: 0.75 and 0.5 here, then 0.5
  // for the final point.
  const Point3 r3 = lerp(q2, q3, (t - 0) / (2 - 0));
  const Point3 r4 = lerp(q3, q4, (t - 1) / (2 - 1));
  const Point3 s4 = lerp(r3, r4, (t - 1) / (2 - 1));
  const Point3 got = bspline_curve_subs(curve, t);
  EXPECT_NEAR(got.x, s4.x, 1e-14);
  EXPECT_NEAR(got.y, s4.y, 1e-14);
  EXPECT_NEAR(got.z, s4.z, 1e-14);

  const double h = 1e-5;
  // These parameters stay further than h from the knots 0, 1 and 2, so both samples of a
  // difference fall in one polynomial piece.
  for (double s : {0.3, 1.5, 1.9}) {
    const Vector3 d1 = bspline_curve_der_n(curve, 1, s);
    const Vector3 fd1 = (bspline_curve_subs(curve, s + h) - bspline_curve_subs(curve, s - h)) / (2 * h);
    const Vector3 d2 = bspline_curve_der_n(curve, 2, s);
    // Differencing the first derivative avoids a second difference of points, whose rounding error
    // would be divided by h squared.
    const Vector3 fd2 = (bspline_curve_der_n(curve, 1, s + h) - bspline_curve_der_n(curve, 1, s - h)) / (2 * h);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(d1[i], fd1[i], 1e-6);
      EXPECT_NEAR(d2[i], fd2[i], 1e-5);
    }
    // The one-call evaluation of several orders is bit-identical.
    const auto all = bspline_curve_ders<4>(curve, s);
    // Order 0 of bspline_curve_der_n is the point itself, expressed as a vector.
    for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(all[r], bspline_curve_der_n(curve, r, s));
  }
}

// Points and derivatives against the basis values summed plainly, in
// order, bitwise: degrees 1 to 5 and 7 (the degrees the evaluation unrolls
// and one it does not), clamped and unclamped knots (whose runs near the
// ends are cut short), at knots and beyond the range.
TEST(BsplineCurve, SumsEqualPlainSumsOfTheBasisValues) {
  struct Case {
    const char* name;
    std::vector<double> knots;
  };
  const Case cases[] = {
      {"linear", {0, 0, 0.3, 0.5, 1, 1}},
      {"quarter arc", {0, 0, 0, 1, 1, 1}},
      {"quadratic", {0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1}},
      {"cubic", {0, 0, 0, 0, 0.4, 0.7, 1, 1, 1, 1}},
      {"quartic", {0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1}},
      {"unclamped quadratic", {0, 1, 2, 3, 4, 5, 6}},
      {"degree 7", {0, 0, 0, 0, 0, 0, 0, 0, 0.3, 0.55, 0.8, 1, 1, 1, 1, 1, 1, 1, 1}},
      // Other systems fit edges at degrees 6 and 8, with inner knots or as
      // one Bezier span (whose rows the entry point forms as Bernstein rows).
      {"degree 6 Bezier", {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {"degree 8", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.4, 0.7, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"degree 8 Bezier", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  // Comparing bit patterns tells 0.0 from -0.0, which an ordinary comparison of doubles treats as
  // equal.
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  for (const Case& c : cases) {
    // Each knot vector is tried with all these degrees, not just the one its name suggests, so
    // many curves have ends that are not clamped for their degree.
    for (const std::size_t p : {1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U}) {
      // At least one control point must remain: six knots allow degree 4 with one point, while
      // degree 5 would leave none.
      if (c.knots.size() < p + 2) continue;
      const std::size_t count = c.knots.size() - p - 1;
      std::vector<Point3> points;
      for (std::size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i);
        points.push_back({x * 0.7 - 1.0, std::sin(1.3 * x), 0.1 * x * x});
      }
      const BsplineCurve<Point3> curve{KnotVec{c.knots}, points};
      // Two plane curves of the same knots, evaluated with the curve from
      // its triangle (as a file's parameter-space curves along their edge).
      std::vector<Point2> flat_a, flat_b;
      for (const Point3& q : points) {
        flat_a.push_back({q.x + 0.5 * q.z, q.y - 2.0});
        flat_b.push_back({std::cos(q.y) * q.x, q.z + 0.25});
      }
      const BsplineCurve<Point2> plane_a{KnotVec{c.knots}, flat_a};
      const BsplineCurve<Point2> plane_b{KnotVec{c.knots}, flat_b};
      const std::array<const BsplineCurve<Point2>*, 2> planes{&plane_a, &plane_b};
      // The values cover parameters before the first knot, on knots, inside spans and past the
      // last knot of every case.
      for (const double t : {-0.3, 0.0, 0.25, 0.61, 1.0, 2.5, 6.0, 7.5}) {
        const auto all = bspline_curve_ders<4>(curve, t);
        const auto two = bspline_curve_ders<2>(curve, t);
        const auto three = bspline_curve_ders<3>(curve, t);
        // Here n is the highest derivative order, so n + 1 entries of ders are filled and compared
        // with the evaluation that returns the same number of orders.
        for (const std::size_t n : {1U, 2U}) {
          SCOPED_TRACE(testing::Message() << c.name << " degree " << p << " t " << t << " with plane curves, n " << n);
          std::array<Vector3, 3> ders;
          std::array<core::Vector2, 2> at;
          detail::bspline_sums_with_points(curve, n, t, ders.data(), planes, at.data());
          for (std::size_t r = 0; r <= n; ++r) {
            for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(bits(ders[r][i]), bits(n == 1 ? two[r][i] : three[r][i]));
          }
          for (std::size_t k = 0; k < 2; ++k) {
            const Point2 own = bspline_curve_subs(*planes[k], t);
            EXPECT_EQ(bits(at[k].x), bits(own.x)) << "plane curve " << k;
            EXPECT_EQ(bits(at[k].y), bits(own.y)) << "plane curve " << k;
          }
        }
        for (std::size_t r = 0; r < 4; ++r) {
          SCOPED_TRACE(testing::Message() << c.name << " degree " << p << " t " << t << " order " << r);
          // For orders above the degree this stays at positive zero, and the bitwise comparison
          // demands that same zero.
          Vector3 want{};
          if (r <= p) {
            const auto b = bspline_basis_functions(curve.knot_vec, p, r, t);
            ASSERT_TRUE(b.has_value());
            // Floating-point addition is not associative, so the terms are added in ascending
            // index order from zero. The second bound drops basis values that have no control
            // point.
            for (std::size_t j = 0; j < b->values.size() && b->start + j < points.size(); ++j) {
              const Point3& q = points[b->start + j];
              const double f = b->values[j];
              want = {want.x + f * q.x, want.y + f * q.y, want.z + f * q.z};
            }
          }
          const Vector3 one = bspline_curve_der_n(curve, r, t);
          if (r == 0) {
            // The point from the basis row kept elsewhere (an interpolation's).
            const Point3 from_row =
                bspline_curve_subs_with_row(curve, t, *bspline_basis_functions(curve.knot_vec, p, 0, t));
            const Point3 own = bspline_curve_subs(curve, t);
            EXPECT_EQ(bits(from_row.x), bits(own.x));
            EXPECT_EQ(bits(from_row.y), bits(own.y));
            EXPECT_EQ(bits(from_row.z), bits(own.z));
          }
          for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(bits(one[i]), bits(want[i])) << "component " << i;
            EXPECT_EQ(bits(all[r][i]), bits(want[i])) << "component " << i << " of the one-call evaluation";
            if (r < 2) {
              EXPECT_EQ(bits(two[r][i]), bits(want[i])) << "component " << i << " of the point and tangent";
            }
            if (r < 3) {
              EXPECT_EQ(bits(three[r][i]), bits(want[i])) << "component " << i << " up to the second order";
            }
          }
        }
      }
    }
  }
}

// With two knots for three points, or no knots for one point, knots minus points minus one is
// negative. The curves are initialised directly, so evaluation itself has to detect this and raise
// a fault.
TEST(BsplineCurve, BrokenCurvesFaultInsteadOfReadingOutOfRange) {
  const BsplineCurve<Point3> too_few_knots{KnotVec{{0, 1}}, {{}, {}, {}}};
  EXPECT_THROW((void)bspline_curve_parameter_range(too_few_knots), core::KernelFault);
  EXPECT_THROW((void)bspline_curve_subs(too_few_knots, 0.5), core::KernelFault);
  const BsplineCurve<Point3> no_knots{KnotVec{}, {{}}};
  EXPECT_THROW((void)bspline_curve_subs(no_knots, 0.5), core::KernelFault);
}

}  // namespace
}  // namespace lv::geometry
