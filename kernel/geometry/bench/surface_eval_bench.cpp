// Evaluation of surfaces over 20 x 20 control points: the point with its two
// first partial derivatives at parameters spread over the domain. Items are
// evaluated points, so the rate reads as points per second (its inverse as
// nanoseconds per point).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace {

using lv::core::Point3;
using lv::core::Vector3;
using lv::core::Vector4;
using namespace lv::geometry;

constexpr std::size_t kDegree = 3;
constexpr std::size_t kNet = 20;
constexpr int kParameters = 1024;

Point3 height(std::size_t i, std::size_t j) {
  const double s = static_cast<double>(i);
  const double t = static_cast<double>(j);
  return {s, t, std::sin(0.4 * s) * std::cos(0.3 * t)};
}

BsplineSurface<Point3> bicubic() {
  std::vector<std::vector<Point3>> net(kNet);
  for (std::size_t i = 0; i < kNet; ++i) {
    for (std::size_t j = 0; j < kNet; ++j) net[i].push_back(height(i, j));
  }
  const KnotVec k = uniform_knot_vector(kDegree, kNet - kDegree);
  return bspline_surface_new_or_panic<Point3>({k, k}, std::move(net));
}

NurbsSurface rational() {
  const auto b = bicubic();
  NurbsSurface s{b.knot_vecs, {}};
  for (std::size_t i = 0; i < kNet; ++i) {
    std::vector<Vector4> row;
    for (std::size_t j = 0; j < kNet; ++j) {
      row.push_back(lv::core::to_homogeneous(b.control_points[i][j], 1.0 + 0.2 * std::sin(double(i + 2 * j))));
    }
    s.control_points.push_back(std::move(row));
  }
  return s;
}

// Parameters in [lo, hi]^2; an irrational stride visits the spans in no
// particular order.
std::vector<std::pair<double, double>> parameters(double lo, double hi) {
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < kParameters; ++i) {
    const double a = std::fmod(0.6180339887498949 * i, 1.0);
    const double b = std::fmod(0.4142135623730951 * i, 1.0);
    out.push_back({lo + a * (hi - lo), lo + b * (hi - lo)});
  }
  return out;
}

template <class Eval>
void run(benchmark::State& state, const std::vector<std::pair<double, double>>& params, const Eval& eval) {
  for (auto _ : state) {
    for (const auto& [u, v] : params) benchmark::DoNotOptimize(eval(u, v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(params.size()));
}

void BM_BsplineSurfacePointAndFirstDers(benchmark::State& state) {
  const auto s = bicubic();
  run(state, parameters(0, 1), [&](double u, double v) { return bspline_surface_ders(s, 1, u, v).array[1][0]; });
}
BENCHMARK(BM_BsplineSurfacePointAndFirstDers);

void BM_NurbsSurfacePointAndFirstDers(benchmark::State& state) {
  const Surface s = rational();
  run(state, parameters(0, 1), [&](double u, double v) { return surface_ders(s, 1, u, v).array[0][1]; });
}
BENCHMARK(BM_NurbsSurfacePointAndFirstDers);

void BM_TsplineSurfacePointAndFirstDers(benchmark::State& state) {
  const Surface s = lv::geometry::test::tspline_grid(kNet, 1.0);
  (void)surface_subs(s, 5, 5);  // infer the local knot vectors outside the timing
  run(state, parameters(2, double(kNet) - 3), [&](double u, double v) {
    return std::array{surface_subs(s, u, v), lv::core::to_point(surface_uder(s, u, v)),
                      lv::core::to_point(surface_vder(s, u, v))};
  });
}
BENCHMARK(BM_TsplineSurfacePointAndFirstDers);

}  // namespace
