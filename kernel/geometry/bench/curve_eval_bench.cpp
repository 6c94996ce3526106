// Evaluation of B-spline and NURBS curves of degree 3 with 100 control points:
// point with first and second derivatives at parameters spread over the
// range. Items are evaluated points, so the rate reads as points per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace {

using lv::core::Point3;
using lv::core::Vector3;
using lv::core::Vector4;
using namespace lv::geometry;

constexpr std::size_t kDegree = 3;
constexpr std::size_t kControlPoints = 100;
constexpr int kParameters = 1024;

KnotVec knots() { return uniform_knot_vector(kDegree, kControlPoints - kDegree); }

std::vector<Point3> points() {
  std::vector<Point3> out;
  for (std::size_t i = 0; i < kControlPoints; ++i) {
    const double a = 0.1 * static_cast<double>(i);
    out.push_back({std::cos(a) * (1.0 + 0.01 * i), std::sin(a), 0.05 * static_cast<double>(i)});
  }
  return out;
}

std::vector<double> parameters() {
  std::vector<double> out;
  // An irrational stride visits the spans in no particular order.
  for (int i = 0; i < kParameters; ++i) out.push_back(std::fmod(0.6180339887498949 * i, 1.0));
  return out;
}

void BM_BasisFunctions(benchmark::State& state) {
  const KnotVec k = knots();
  const auto ts = parameters();
  for (auto _ : state) {
    for (double t : ts) benchmark::DoNotOptimize(bspline_basis_functions_or_panic(k, kDegree, 0, t));
  }
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_BasisFunctions);

void BM_BsplinePoint(benchmark::State& state) {
  const BsplineCurve<Point3> curve = *bspline_curve_new(knots(), points());
  const auto ts = parameters();
  for (auto _ : state) {
    for (double t : ts) benchmark::DoNotOptimize(bspline_curve_subs(curve, t));
  }
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_BsplinePoint);

// Point, first and second derivative by three separate calls.
void BM_BsplinePointDer1Der2(benchmark::State& state) {
  const BsplineCurve<Point3> curve = *bspline_curve_new(knots(), points());
  const auto ts = parameters();
  for (auto _ : state) {
    for (double t : ts) {
      benchmark::DoNotOptimize(bspline_curve_subs(curve, t));
      benchmark::DoNotOptimize(bspline_curve_der_n(curve, 1, t));
      benchmark::DoNotOptimize(bspline_curve_der_n(curve, 2, t));
    }
  }
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_BsplinePointDer1Der2);

// The same values from one shared basis triangle per parameter.
void BM_BsplineDersInOneCall(benchmark::State& state) {
  const BsplineCurve<Point3> curve = *bspline_curve_new(knots(), points());
  const auto ts = parameters();
  for (auto _ : state) {
    for (double t : ts) benchmark::DoNotOptimize(bspline_curve_ders<3>(curve, t));
  }
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_BsplineDersInOneCall);

// Parameters in increasing order, as a tessellation visits them.
void BM_BsplineDersInOneCallAscending(benchmark::State& state) {
  const BsplineCurve<Point3> curve = *bspline_curve_new(knots(), points());
  auto ts = parameters();
  std::sort(ts.begin(), ts.end());
  for (auto _ : state) {
    for (double t : ts) benchmark::DoNotOptimize(bspline_curve_ders<3>(curve, t));
  }
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_BsplineDersInOneCallAscending);

void BM_NurbsPointDer1Der2(benchmark::State& state) {
  std::vector<Vector4> homogeneous;
  double w = 1.0;
  for (const Point3& p : points()) {
    homogeneous.push_back(lv::core::to_homogeneous(p, w));
    w = w == 1.0 ? 0.7 : 1.0;
  }
  const NurbsCurve curve = *bspline_curve_new(knots(), std::move(homogeneous));
  const auto ts = parameters();
  for (auto _ : state) {
    for (double t : ts) benchmark::DoNotOptimize(nurbs_curve_ders2(curve, t));
  }
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_NurbsPointDer1Der2);

}  // namespace
