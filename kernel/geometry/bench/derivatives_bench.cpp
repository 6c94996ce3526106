// Derivatives of a surface along a parameter curve and rational derivative
// conversion: the inner steps of parameter-curve and intersection-curve
// evaluation.

#include <benchmark/benchmark.h>

#include <cmath>

#include "kernel/geometry/composite_derivatives.hpp"
#include "kernel/geometry/derivatives.hpp"

namespace {

using lv::core::Vector2;
using lv::core::Vector3;
using lv::core::Vector4;
using lv::geometry::CurveDerivatives;
using lv::geometry::SurfaceDerivatives;

SurfaceDerivatives<Vector3> sample_surface(std::size_t order) {
  SurfaceDerivatives<Vector3> s(order);
  for (std::size_t i = 0; i <= order; ++i)
    for (std::size_t j = 0; i + j <= order; ++j)
      s.array[i][j] = {std::sin(double(i + 1)), std::cos(double(j + 2)), double(i) - 0.5 * double(j)};
  return s;
}

CurveDerivatives<Vector2> sample_curve(std::size_t order) {
  CurveDerivatives<Vector2> c(order);
  for (std::size_t k = 0; k <= order; ++k) c.array[k] = {1.0 / double(k + 1), 0.3 * double(k)};
  return c;
}

// One composite derivative of the given order.
void BM_CompositeDer(benchmark::State& state) {
  const auto order = static_cast<std::size_t>(state.range(0));
  const auto s = sample_surface(order);
  const auto c = sample_curve(order);
  for (auto _ : state) {
    benchmark::DoNotOptimize(lv::geometry::composite_der(s, c, order));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompositeDer)->Arg(1)->Arg(2)->Arg(3)->Arg(6);

// Point, first and second derivative of a curve on a surface, including the
// creation of the surface array as an evaluator does it per point.
void BM_CompositeDersOrder2WithArray(benchmark::State& state) {
  const auto c = sample_curve(2);
  const auto filled = sample_surface(2);
  for (auto _ : state) {
    SurfaceDerivatives<Vector3> s(2);
    s.array[0][0] = filled.array[0][0];
    s.array[1][0] = filled.array[1][0];
    s.array[0][1] = filled.array[0][1];
    s.array[2][0] = filled.array[2][0];
    s.array[1][1] = filled.array[1][1];
    s.array[0][2] = filled.array[0][2];
    benchmark::DoNotOptimize(lv::geometry::composite_ders(s, c, 2));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompositeDersOrder2WithArray);

// Euclidean point, first and second derivative of a rational curve.
void BM_RationalCurveDersOrder2(benchmark::State& state) {
  const auto h = CurveDerivatives<Vector4>::collect({{0.5, 0.25, 1.0, 0.8}, {1.0, -0.5, 0.2, 0.1}, {0.3, 0.0, -1.0, -0.2}});
  for (auto _ : state) {
    benchmark::DoNotOptimize(lv::geometry::rational_curve_ders(h));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RationalCurveDersOrder2);

}  // namespace
