/*
 * Tests points and derivatives of rational curves in space and in the plane. Control points are
 * homogeneous, so evaluation sums them with the basis functions and then divides by the summed
 * weight; derivatives follow from the sums of the lower orders by the quotient rule. The results
 * are held against three references: the geometry of a circle, central differences, and a plain
 * summation that must agree bit for bit. The remaining tests cover the differing parameter ranges
 * of plain and rational curves and a knot vector of zero length.
 */
#include "kernel/geometry/nurbs_curve.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/geometry/basis.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using core::Vector2;
using core::Vector3;
using core::Vector4;

// The cosine of 45 degrees: the middle weight that makes a quadratic with these end points an
// exact quarter circle.
constexpr double kArcWeight = 0.7071067811865476;

// The arc from (1, 0, 0) to (0, 1, 0) over [0, 1]. The middle entry is the corner (1, 1, 0)
// already multiplied by its weight. The result is dereferenced unchecked, so the knots and points
// must stay a valid pair.
NurbsCurve quarter_arc() {
  return *bspline_curve_new(KnotVec{{0, 0, 0, 1, 1, 1}},
                            std::vector<Vector4>{{1, 0, 0, 1},
                                                 {kArcWeight, kArcWeight, 0, kArcWeight},
                                                 {0, 1, 0, 1}});
}

TEST(NurbsCurve, QuarterCircleLiesOnTheCircle) {
  const NurbsCurve c = quarter_arc();
  const Point3 mid = nurbs_curve_subs(c, 0.5);
  EXPECT_NEAR(mid.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(mid.y, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(mid.z, 0.0);
  // The step 0.125 is exact in binary, so the loop reaches t = 1 itself and takes both ends in.
  for (double t = 0.0; t <= 1.0; t += 0.125) {
    const auto d = nurbs_curve_ders2(c, t);
    const Vector3 radius = core::to_vector(d.point);
    EXPECT_NEAR(core::magnitude(radius), 1.0, 1e-14);
    // Tangent perpendicular to the radius; for a circle |C'|^2 + C.C'' = 0.
    EXPECT_NEAR(core::dot(radius, d.der), 0.0, 1e-13);
    EXPECT_NEAR(core::magnitude2(d.der) + core::dot(radius, d.der2), 0.0, 1e-12);
    // The combined evaluation equals the separate ones bit for bit.
    EXPECT_EQ(d.point, nurbs_curve_subs(c, t));
    EXPECT_EQ(d.der, nurbs_curve_der(c, t));
    EXPECT_EQ(d.der2, nurbs_curve_der2(c, t));
  }
}

// The homogeneous sum of one order, the basis values times the control
// points added plainly in order from zero (zero above the degree).
template <class H>
H plain_homogeneous_sum(const BsplineCurve<H>& c, std::size_t p, std::size_t order, double t) {
  H sum{};
  if (order > p) return sum;
  const auto b = bspline_basis_functions(c.knot_vec, p, order, t);
  EXPECT_TRUE(b.has_value());
  // The basis values belong to consecutive control points from b->start on. The second condition
  // ends the sum at the last control point when that window reaches past it.
  for (std::size_t j = 0; j < b->values.size() && b->start + j < c.control_points.size(); ++j) {
    const H& q = c.control_points[b->start + j];
    // The order of the additions matters: floating-point addition is not associative, and the
    // callers compare the outcome bit for bit.
    for (std::size_t k = 0; k < H::kDim; ++k) sum[k] = sum[k] + b->values[j] * q[k];
  }
  return sum;
}

// Compares bit patterns because == would be wrong in two ways here: it takes 0 and -0 as equal,
// and it takes a NaN as unequal to the same NaN, which a vanishing weight sum can produce.
template <class V>
bool bitwise_equal(const V& a, const V& b) {
  for (std::size_t k = 0; k < V::kDim; ++k) {
    if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) return false;
  }
  return true;
}

// The first and second derivatives against the quotients of the orders'
// plain sums, bitwise, in space and in the plane: degrees 1 to 4, clamped,
// unclamped and doubled knots, at knots, between them and beyond the range,
// and a weight that vanishes at one control point.
TEST(NurbsCurve, DerivativesAreTheQuotientsOfThePlainSums) {
  const std::vector<std::vector<double>> knot_lists = {
      {0, 0, 0.3, 0.5, 1, 1},
      {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
      {0, 0, 0, 0, 0.4, 0.7, 1, 1, 1, 1},
      {0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1},
      {0, 1, 2, 3, 4, 5, 6},
  };
  for (const auto& knots : knot_lists) {
    for (const std::size_t p : {1U, 2U, 3U, 4U}) {
      if (knots.size() < p + 2) continue;
      // Twelve knots at degree 2 give 9 control points. The tightest pairing, six knots at degree
      // 4, still gives one.
      const std::size_t count = knots.size() - p - 1;
      NurbsCurve space{KnotVec{knots}, {}};
      NurbsCurve2D plane{KnotVec{knots}, {}};
      for (std::size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i);
        // Apart from the zero at index 1 the weights stay between 0.7 and 1.3, so they vary
        // without changing sign.
        const double w = i == 1 ? 0.0 : 1.0 + 0.3 * std::sin(2.1 * x);
        space.control_points.push_back({x * 0.7 - 1.0, std::sin(1.3 * x), 0.1 * x * x, w});
        plane.control_points.push_back({std::cos(x), x - 0.5, w});
      }
      // Most lists end at 1, so 2.5 and 6 lie beyond them but inside the list from 0 to 6, where 6
      // is the last knot; -0.3 and 7.5 are outside all of them.
      for (const double t : {-0.3, 0.0, 0.25, 0.61, 1.0, 2.5, 6.0, 7.5}) {
        SCOPED_TRACE(testing::Message() << "knots " << knots.size() << " degree " << p << " t " << t);
        const auto check = [&](const auto& c) {
          const auto a0 = plain_homogeneous_sum(c, p, 0, t);
          const auto a1 = plain_homogeneous_sum(c, p, 1, t);
          const auto a2 = plain_homogeneous_sum(c, p, 2, t);
          EXPECT_TRUE(bitwise_equal(nurbs_curve_der(c, t), detail::rational_der(a0, a1)));
          EXPECT_TRUE(bitwise_equal(nurbs_curve_der2(c, t), detail::rational_der2(a0, a1, a2)));
          // The evaluated point is turned into a vector first, since bitwise_equal takes two
          // arguments of one type.
          EXPECT_TRUE(bitwise_equal(core::to_vector(nurbs_curve_subs(c, t)), detail::rational_point(a0)));
          // The combined evaluation is checked against the same sums, so it cannot differ from the
          // separate functions even in the last bit.
          const auto all = nurbs_curve_ders2(c, t);
          EXPECT_TRUE(bitwise_equal(core::to_vector(all.point), detail::rational_point(a0)));
          EXPECT_TRUE(bitwise_equal(all.der, detail::rational_der(a0, a1)));
          EXPECT_TRUE(bitwise_equal(all.der2, detail::rational_der2(a0, a1, a2)));
        };
        check(space);
        check(plane);
      }
    }
  }
}

TEST(NurbsCurve, DerivativesMatchCentralDifferences) {
  const NurbsCurve c = *bspline_curve_new(
      KnotVec{{0, 0, 0, 0.4, 1, 1, 1}},
      std::vector<Vector4>{{0, 0, 0, 1}, {2, 2, 0, 2}, {1.5, 0, 1.5, 0.5}, {3, 1, 0, 1}});
  const double h = 1e-5;
  // The samples keep well away from the knot at 0.4, where the second derivative of a quadratic
  // may jump; a difference taken across it would mix two pieces.
  for (double t : {0.1, 0.55, 0.9}) {
    const Vector3 fd1 = (nurbs_curve_subs(c, t + h) - nurbs_curve_subs(c, t - h)) / (2 * h);
    // Differencing the first derivative divides by h once. A second difference of points would
    // divide by h squared and magnify rounding far more.
    const Vector3 fd2 = (nurbs_curve_der(c, t + h) - nurbs_curve_der(c, t - h)) / (2 * h);
    const Vector3 d1 = nurbs_curve_der(c, t);
    const Vector3 d2 = nurbs_curve_der2(c, t);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(d1[i], fd1[i], 1e-6) << "t=" << t;
      EXPECT_NEAR(d2[i], fd2[i], 1e-4) << "t=" << t;
    }
  }
}

TEST(NurbsCurve, UnitWeightsEvaluateLikeTheBsplineButOverTheWholeKnotSpan) {
  const KnotVec knots{{0, 1, 2, 3, 4, 5}};
  const std::vector<Point3> points{{0, 0, 0}, {1, 2, 0}, {2, 0, 1}};
  const BsplineCurve<Point3> plain{knots, points};
  NurbsCurve rational{knots, {}};
  for (const auto& p : points) rational.control_points.push_back(core::to_homogeneous(p));
  // Six knots and three points mean degree 2. The plain curve is limited to [knots[2], knots[3]] =
  // [2, 3], where its basis functions sum to one, while the rational one reports all of [0, 5].
  EXPECT_EQ(nurbs_curve_parameter_range(rational), (std::pair{0.0, 5.0}));
  EXPECT_EQ(bspline_curve_parameter_range(plain), (std::pair{2.0, 3.0}));
  // Only the shared range is compared. There the unit weights sum to one, so the division changes
  // nothing beyond rounding.
  for (double t : {2.0, 2.5, 3.0}) {
    const Point3 a = nurbs_curve_subs(rational, t);
    const Point3 b = bspline_curve_subs(plain, t);
    EXPECT_NEAR(a.x, b.x, 1e-15);
    EXPECT_NEAR(a.y, b.y, 1e-15);
    EXPECT_NEAR(a.z, b.z, 1e-15);
  }
  // At the first and last knot of an unclamped vector no basis function is
  // active: the rational front and back have weight 0 and are not finite.
  EXPECT_TRUE(std::isnan(nurbs_curve_front(rational).x));
  EXPECT_TRUE(std::isnan(nurbs_curve_back(rational).x));
  // With clamped knots the end basis function is one, so front and back are the end control
  // points.
  EXPECT_EQ(nurbs_curve_front(quarter_arc()), (Point3{1, 0, 0}));
  EXPECT_EQ(nurbs_curve_back(quarter_arc()), (Point3{0, 1, 0}));
}

TEST(NurbsCurve, ZeroKnotRangeIsTheFirstPointDividedByItsWeight) {
  const NurbsCurve c{KnotVec{{1, 1, 1, 1}}, {{2, 4, 6, 2}, {1, 1, 1, 1}}};
  // (2, 4, 6) divided by the weight 2 is (1, 2, 3). The parameter 0.3 lies outside the single knot
  // value 1 and has no influence, and the derivatives are zero instead of a division by the empty
  // range.
  EXPECT_EQ(nurbs_curve_subs(c, 0.3), (Point3{1, 2, 3}));
  EXPECT_EQ(nurbs_curve_der(c, 0.3), Vector3{});
  EXPECT_EQ(nurbs_curve_der2(c, 0.3), Vector3{});
}

TEST(NurbsCurve, PlanarRationalCurve) {
  // In the plane the weight is the third component, so a Vector3 holds (w x, w y, w).
  const NurbsCurve2D c = *bspline_curve_new(
      KnotVec{{0, 0, 0, 1, 1, 1}},
      std::vector<Vector3>{{1, 0, 1}, {kArcWeight, kArcWeight, kArcWeight}, {0, 1, 1}});
  const Point2 mid = nurbs_curve_subs(c, 0.5);
  EXPECT_NEAR(mid.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(mid.y, std::sqrt(0.5), 1e-15);
  const Vector2 d = nurbs_curve_der(c, 0.5);
  // Halfway round, the radius points along (1, 1), so the tangent at right angles to it has
  // opposite x and y.
  EXPECT_NEAR(d.x, -d.y, 1e-14);
}

}  // namespace
}  // namespace lv::geometry
