#include "kernel/geometry/derivatives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using core::KernelFault;
using core::Vector2;
using core::Vector3;
using core::Vector4;
using testing_support::expect_near;
using testing_support::fault_text;

TEST(CurveDerivatives, CreationCollectionAndBounds) {
  const CurveDerivatives<Vector3> fresh(3);
  EXPECT_EQ(fresh.size(), 4U);
  for (const auto& v : fresh.array) EXPECT_EQ(v, Vector3{});
  EXPECT_THROW(CurveDerivatives<Vector3>(32), KernelFault);
  EXPECT_THROW((void)fresh[4], KernelFault);

  std::vector<Vector2> values(32);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = {double(k), -double(k)};
  const auto full = CurveDerivatives<Vector2>::collect(values);
  EXPECT_EQ(full.max_order, 31U);
  EXPECT_EQ(full[31], (Vector2{31, -31}));
  values.emplace_back();
  EXPECT_EQ(fault_text([&] { (void)CurveDerivatives<Vector2>::collect(values); }), "too long iterator");

  // A max order set out of range by hand is caught on reading.
  CurveDerivatives<Vector2> bad;
  bad.max_order = 40;
  EXPECT_THROW((void)bad.active(), KernelFault);
  EXPECT_THROW((void)bad[35], KernelFault);
}

TEST(CurveDerivatives, ToArrayTakesTheFirstSlots) {
  const auto d = CurveDerivatives<Vector3>::collect({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
  const auto first3 = d.to_array<3>();
  EXPECT_EQ(first3[2], (Vector3{0, 0, 1}));
  const auto all4 = d.to_array<4>();
  EXPECT_EQ(all4[3], (Vector3{1, 1, 1}));
  const auto short_one = CurveDerivatives<Vector3>::collect({{1, 0, 0}, {0, 1, 0}});
  EXPECT_EQ(fault_text([&] { (void)short_one.to_array<3>(); }),
            "length of the returned array is longer than given CurveDerivatives");
}

TEST(SurfaceDerivatives, RowsFormATriangle) {
  SurfaceDerivatives<Vector3> s(3);
  EXPECT_EQ(s[0].size(), 4U);
  EXPECT_EQ(s[3].size(), 1U);
  s[1][2] = {1, 2, 3};
  EXPECT_EQ(s.at(1, 2), (Vector3{1, 2, 3}));
  EXPECT_EQ(fault_text([&] { (void)s[4]; }), "the index must be no more than 3.");
  EXPECT_THROW((void)s.at(2, 2), KernelFault);
  const SurfaceDerivatives<Vector4> two(2);
  EXPECT_EQ(two[2].size(), 1U);
  EXPECT_EQ(fault_text([&] { (void)two[3]; }), "the index must be no more than 2.");
}

TEST(SurfaceDerivatives, ValuesOfEveryOrderCopyMoveAndCompare) {
  // Orders up to 3 keep their slots inside the array, higher ones on the
  // heap: both behave as one value.
  for (const std::size_t order : {0U, 1U, 3U, 4U, 31U}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    SurfaceDerivatives<Vector4> a(order);
    for (std::size_t i = 0; i <= order; ++i) {
      for (std::size_t j = 0; i + j <= order; ++j) {
        EXPECT_EQ(a.at(i, j), Vector4{});
        a.at(i, j) = {double(i), double(j), double(i * j), 1.0};
      }
    }
    SurfaceDerivatives<Vector4> copy = a;
    EXPECT_EQ(copy, a);
    copy.at(order, 0).w = 2.0;
    EXPECT_NE(copy, a);
    EXPECT_EQ(a.at(order, 0).w, 1.0);
    SurfaceDerivatives<Vector4> moved = std::move(copy);
    EXPECT_EQ(moved.at(order, 0).w, 2.0);
    copy = moved;
    EXPECT_EQ(copy, moved);
    moved = SurfaceDerivatives<Vector4>(order);
    EXPECT_EQ(moved.at(order, 0), Vector4{});
    EXPECT_EQ(copy.at(order, 0).w, 2.0);
    EXPECT_EQ(a[order].size(), 1U);
  }
  EXPECT_NE(SurfaceDerivatives<Vector3>(1), SurfaceDerivatives<Vector3>(2));
  // A max order raised by hand past the slots made for it is a fault on
  // reading, not a read beyond them.
  SurfaceDerivatives<Vector3> raised(1);
  raised.max_order = 5;
  EXPECT_THROW((void)raised[0], KernelFault);
  EXPECT_THROW((void)raised.at(0, 0), KernelFault);
}

// Homogeneous derivatives of the quarter circle as a rational quadratic
// Bezier curve: (1, 0) w 1, (1, 1) w 1/sqrt 2, (0, 1) w 1.
CurveDerivatives<Vector4> quarter_circle(double t) {
  const double w1 = std::sqrt(0.5);
  const Vector4 p0{1, 0, 0, 1};
  const Vector4 p1{w1, w1, 0, w1};
  const Vector4 p2{0, 1, 0, 1};
  const double s = 1 - t;
  CurveDerivatives<Vector4> d(3);
  d.array[0] = p0 * (s * s) + p1 * (2 * t * s) + p2 * (t * t);
  d.array[1] = p0 * (-2 * s) + p1 * (2 - 4 * t) + p2 * (2 * t);
  d.array[2] = p0 * 2.0 + p1 * -4.0 + p2 * 2.0;
  return d;  // the third derivative of a quadratic is zero
}

TEST(RationalDerivatives, QuarterCircleAgainstTheQuotient) {
  const double h = 1e-5;
  for (const double t : {0.0, 0.3, 0.75}) {
    SCOPED_TRACE(t);
    const auto c = rational_curve_ders(quarter_circle(t));
    EXPECT_NEAR(core::magnitude(c[0]), 1.0, 1e-15);
    // The tangent of a circle is perpendicular to the radius.
    EXPECT_NEAR(core::dot(c[0], c[1]), 0.0, 1e-15);
    const auto point = [](double u) { return core::to_vector(core::to_point(quarter_circle(u)[0])); };
    expect_near(c[1], (point(t + h) - point(t - h)) / (2 * h), 1e-9);
    expect_near(c[2], (point(t + h) - point(t) * 2.0 + point(t - h)) / (h * h), 1e-4);
    // |C'|^2 constant on a circle: C'.C'' = 0 is not true for a non-arc-length
    // parameter, but C.C'' = -|C'|^2 is.
    EXPECT_NEAR(core::dot(c[0], c[2]), -core::magnitude2(c[1]), 1e-13);
    // The closed forms for two and three entries agree with the recurrence.
    const auto homogeneous = quarter_circle(t);
    const auto h_ders = homogeneous.active();
    EXPECT_EQ(rat_der_last(h_ders.first(1)), c[0]);
    expect_near(rat_der_last(h_ders.first(2)), c[1], 1e-15);
    expect_near(rat_der_last(h_ders.first(3)), c[2], 1e-14);
  }
}

TEST(RationalDerivatives, WorkedValuesAndUnitWeights) {
  // (t, 0, 0, 1 + t) at t = 0.
  const auto c = rational_curve_ders(CurveDerivatives<Vector4>::collect({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 0}}));
  EXPECT_EQ(c[0], (Vector3{0, 0, 0}));
  EXPECT_EQ(c[1], (Vector3{1, 0, 0}));
  EXPECT_EQ(c[2], (Vector3{-2, 0, 0}));
  // Weight 1 with zero weight derivatives: the spatial parts unchanged.
  const auto plain = rational_curve_ders(
      CurveDerivatives<Vector4>::collect({{1, 2, 3, 1}, {4, 5, 6, 0}, {7, 8, 9, 0}, {-1, -2, -3, 0}}));
  EXPECT_EQ(plain[3], (Vector3{-1, -2, -3}));
  EXPECT_EQ(plain[1], (Vector3{4, 5, 6}));
  // The planar form: (x*w, y*w, w).
  const auto planar = rational_curve_ders(CurveDerivatives<Vector3>::collect({{2, 4, 2}, {1, 0, 1}}));
  EXPECT_EQ(planar[0], (Vector2{1, 2}));
  EXPECT_EQ(planar[1], (Vector2{0, -1}));
}

TEST(RationalDerivatives, GeneralPathMatchesTheArrayForm) {
  const unsigned seed = 7;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (const std::size_t len : {4U, 5U, 12U, 32U, 40U}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " entries " << len);
    std::vector<Vector4> ders(len);
    for (auto& d : ders) d = {dist(rng), dist(rng), dist(rng), dist(rng)};
    ders[0].w = 2.0 + dist(rng);
    std::vector<Vector3> evals(len);
    rat_ders_into(ders, evals);
    EXPECT_EQ(rat_der_last(ders), evals.back());
    if (len <= kDerivativeSlots) {
      const auto arr = rational_curve_ders(CurveDerivatives<Vector4>::collect(ders));
      for (std::size_t k = 0; k < len; ++k) EXPECT_EQ(arr[k], evals[k]);
    }
  }
  // Long lists step their binomials in wider words; the shared orders agree.
  std::vector<Vector4> long_ders(70);
  for (auto& d : long_ders) d = {dist(rng), dist(rng), dist(rng), dist(rng)};
  long_ders[0].w = 1.0;
  std::vector<Vector3> long_evals(70);
  std::vector<Vector3> prefix_evals(40);
  rat_ders_into(long_ders, long_evals);
  rat_ders_into(std::span<const Vector4>(long_ders).first(40), prefix_evals);
  for (std::size_t k = 0; k < 40; ++k) EXPECT_EQ(long_evals[k], prefix_evals[k]) << k;

  std::vector<Vector4> ders(3, Vector4{1, 1, 1, 1});
  std::vector<Vector3> evals(2);
  EXPECT_EQ(fault_text([&] { rat_ders_into(ders, evals); }), "evals must be no shorter than ders.");
}

// Homogeneous partials of the rational surface A(u, v) = P(u, v) * w(u, v)
// with polynomial P and w, evaluated exactly.
struct RationalPatch {
  // P = (u + 2v, u*v, u^2 - v), w = 1 + 0.5u + 0.25v + 0.1uv + 0.2u^2.
  static Vector4 partial(double u, double v, std::size_t i, std::size_t j) {
    // A = P * w; expand into monomials u^a v^b with coefficients per component.
    // Evaluate derivatives numerically exactly through the monomial form.
    double out[4] = {0, 0, 0, 0};
    for (const auto& m : monomials()) {
      if (m.a < i || m.b < j) continue;
      double coef = m.c;
      for (std::size_t q = 0; q < i; ++q) coef *= double(m.a - q);
      for (std::size_t q = 0; q < j; ++q) coef *= double(m.b - q);
      out[m.comp] += coef * std::pow(u, double(m.a - i)) * std::pow(v, double(m.b - j));
    }
    return {out[0], out[1], out[2], out[3]};
  }
  struct Mono {
    std::size_t comp, a, b;
    double c;
  };
  static std::vector<Mono> monomials() {
    // w terms
    const Mono w[] = {{3, 0, 0, 1}, {3, 1, 0, 0.5}, {3, 0, 1, 0.25}, {3, 1, 1, 0.1}, {3, 2, 0, 0.2}};
    const Mono p[] = {{0, 1, 0, 1}, {0, 0, 1, 2}, {1, 1, 1, 1}, {2, 2, 0, 1}, {2, 0, 1, -1}};
    std::vector<Mono> out(std::begin(w), std::end(w));
    for (const auto& pm : p)
      for (const auto& wm : w) out.push_back({pm.comp, pm.a + wm.a, pm.b + wm.b, pm.c * wm.c});
    return out;
  }
  static Vector3 point(double u, double v) { return core::to_vector(core::to_point(partial(u, v, 0, 0))); }
};

TEST(RationalDerivatives, SurfacePartialsAgainstDifferences) {
  const double u = 0.4;
  const double v = -0.3;
  SurfaceDerivatives<Vector4> a(5);
  for (std::size_t i = 0; i <= 5; ++i)
    for (std::size_t j = 0; i + j <= 5; ++j) a.array[i][j] = RationalPatch::partial(u, v, i, j);
  const double h = 1e-4;
  const auto p = [](double x, double y) { return RationalPatch::point(x, y); };
  expect_near(surface_rat_der(a, 0, 0), p(u, v), 1e-15);
  expect_near(surface_rat_der(a, 1, 0), (p(u + h, v) - p(u - h, v)) / (2 * h), 1e-7);
  expect_near(surface_rat_der(a, 0, 1), (p(u, v + h) - p(u, v - h)) / (2 * h), 1e-7);
  expect_near(surface_rat_der(a, 1, 1),
              (p(u + h, v + h) - p(u + h, v - h) - p(u - h, v + h) + p(u - h, v - h)) / (4 * h * h), 1e-6);
  expect_near(surface_rat_der(a, 2, 0), (p(u + h, v) - p(u, v) * 2.0 + p(u - h, v)) / (h * h), 1e-5);
  // The general recursion, differentiated once more numerically from a
  // lower closed form.
  const auto ders_at = [&](double x, double y) {
    SurfaceDerivatives<Vector4> b(5);
    for (std::size_t i = 0; i <= 5; ++i)
      for (std::size_t j = 0; i + j <= 5; ++j) b.array[i][j] = RationalPatch::partial(x, y, i, j);
    return b;
  };
  expect_near(surface_rat_der(a, 2, 1),
              (surface_rat_der(ders_at(u, v + h), 2, 0) - surface_rat_der(ders_at(u, v - h), 2, 0)) / (2 * h),
              1e-6);
  expect_near(surface_rat_der(a, 1, 2),
              (surface_rat_der(ders_at(u + h, v), 0, 2) - surface_rat_der(ders_at(u - h, v), 0, 2)) / (2 * h),
              1e-6);
  expect_near(surface_rat_der(a, 2, 2),
              (surface_rat_der(ders_at(u + h, v), 1, 2) - surface_rat_der(ders_at(u - h, v), 1, 2)) / (2 * h),
              1e-5);
  // The rows form gives the same values as the array form.
  std::vector<std::vector<Vector4>> rows(3, std::vector<Vector4>(3));
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) rows[i][j] = a.array[i][j];
  std::vector<std::span<const Vector4>> views(rows.begin(), rows.end());
  EXPECT_EQ(surface_rat_der<Vector4>(views), surface_rat_der(a, 2, 2));
  EXPECT_EQ(surface_rat_der<Vector4>({}), Vector3{});
  EXPECT_EQ(fault_text([&] { (void)surface_rat_der(a, 3, 3); }), "the index must be no more than 5.");
}

TEST(DotDerivative, LeibnizRule) {
  // f = (t, t^2, 0), g = (1, t, t^3) at t = 2: f.g = t + t^3, derivatives
  // 10, 13, 12, 6, 0.
  const auto f = CurveDerivatives<Vector3>::collect({{2, 4, 0}, {1, 4, 0}, {0, 2, 0}, {0, 0, 0}, {0, 0, 0}});
  const auto g = CurveDerivatives<Vector3>::collect({{1, 2, 8}, {0, 1, 12}, {0, 0, 12}, {0, 0, 6}, {0, 0, 0}});
  const double expected[] = {10, 13, 12, 6, 0};
  for (std::size_t n = 0; n < 5; ++n) EXPECT_DOUBLE_EQ(dot_derivative(f, g, n), expected[n]) << n;
  EXPECT_THROW((void)dot_derivative(f, g, 5), KernelFault);
}

}  // namespace
}  // namespace lv::geometry
