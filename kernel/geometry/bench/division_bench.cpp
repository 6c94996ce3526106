// Adaptive parameter divisions: a degree-3 NURBS curve with 50 control points
// at tolerance 0.001, and a bicubic B-spline surface of 12 x 12 control
// points at tolerances 0.01 and 0.001. One item is one whole division, so
// the time per iteration reads as microseconds per call; the point and cell
// counters show the size of the results.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/surface_division.hpp"

namespace {

using lv::core::Point3;
using lv::core::Vector4;
using namespace lv::geometry;

// A clamped curve of degree 3 has three more control points than spans, so the builders below ask
// for the control point count less the degree: 50 - 3 = 47 spans for the curve and 12 - 3 = 9 for
// each direction of the surface.
constexpr std::size_t kDegree = 3;
constexpr std::size_t kCurvePoints = 50;
constexpr std::size_t kNet = 12;

NurbsCurve wavy_nurbs_curve() {
  std::vector<Vector4> pts;
  for (std::size_t i = 0; i < kCurvePoints; ++i) {
    const double a = 0.3 * static_cast<double>(i);
    // Weights stay between 0.75 and 1.25, so the curve is truly rational and its denominator never
    // comes near zero.
    const double w = 1.0 + 0.25 * std::sin(1.7 * a);
    // Homogeneous form: the position is multiplied by its weight, and the fourth component holds
    // the weight itself.
    pts.push_back(Vector4{std::cos(a) * (2.0 + 0.02 * i), std::sin(a) * 2.0, 0.1 * static_cast<double>(i), 1.0} * w);
    pts.back().w = w;
  }
  return bspline_curve_new_or_panic(uniform_knot_vector(kDegree, kCurvePoints - kDegree), std::move(pts));
}

BsplineSurface<Point3> bicubic_surface() {
  std::vector<std::vector<Point3>> net(kNet);
  for (std::size_t i = 0; i < kNet; ++i) {
    for (std::size_t j = 0; j < kNet; ++j) {
      const double x = static_cast<double>(i);
      const double y = static_cast<double>(j);
      net[i].push_back({x, y, std::sin(0.7 * x) * std::cos(0.5 * y) * 1.5});
    }
  }
  const KnotVec k = uniform_knot_vector(kDegree, kNet - kDegree);
  return bspline_surface_new_or_panic<Point3>({k, k}, std::move(net));
}

void BM_NurbsCurveDivision(benchmark::State& state) {
  const NurbsCurve curve = wavy_nurbs_curve();
  const auto eval = [&](double t) { return nurbs_curve_subs(curve, t); };
  // Declared outside the loop so the counter can be set after timing; each iteration divides the
  // same curve, so the last count stands for all of them.
  std::size_t points = 0;
  for (auto _ : state) {
    auto d = parameter_division<Point3>(eval, {0.0, 1.0}, 0.001);
    points = d.parameters.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NurbsCurveDivision)->Unit(benchmark::kMicrosecond);

void BM_BicubicSurfaceDivision(benchmark::State& state) {
  const BsplineSurface<Point3> surface = bicubic_surface();
  // The derivative of order (0, 0) is the surface point, returned as a vector and converted
  // because the division works on points.
  const auto eval = [&](double u, double v) { return lv::core::to_point(bspline_surface_der_mn(surface, 0, 0, u, v)); };
  // Benchmark arguments are integers, so they select the tolerance: 0 gives 0.01 and 1 gives
  // 0.001.
  const double tol = state.range(0) == 0 ? 0.01 : 0.001;
  std::size_t cells = 0;
  for (auto _ : state) {
    auto grid = surface_parameter_division(eval, {{0.0, 1.0}, {0.0, 1.0}}, tol);
    // Grid lines bound the cells, so 5 by 4 parameters make 4 * 3 = 12 cells.
    cells = (grid.first.size() - 1) * (grid.second.size() - 1);
    benchmark::DoNotOptimize(grid);
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BicubicSurfaceDivision)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
