// Interpolation of sampled points: a curve through 1,025 points (goal under
// 20 ms) and a bicubic surface through 257 x 257 points (under 50 ms).

#include <benchmark/benchmark.h>

#include <cmath>

#include "kernel/geometry/sample_interpolation.hpp"

namespace lv::geometry {
namespace {

// The parameters and points are built before the timed loop, so the time covers only
// interpolate_curve and the check of its result.
void BM_InterpolateCurve1025(benchmark::State& state) {
  std::vector<double> params;
  std::vector<core::Point3> points;
  for (int i = 0; i < 1025; ++i) {
    // Dividing by 1024, one less than the number of points, takes t from exactly 0 to exactly 1 in
    // equal steps.
    const double t = i / 1024.0;
    params.push_back(t);
    points.push_back({std::cos(6 * t), std::sin(6 * t), t * t});
  }
  for (auto _ : state) {
    auto curve = interpolate_curve(params, points);
    if (!curve) {
      state.SkipWithError(curve.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(curve);
  }
  state.SetItemsProcessed(state.iterations() * 1025);
}
BENCHMARK(BM_InterpolateCurve1025)->Unit(benchmark::kMillisecond);

void BM_InterpolateSurface257(benchmark::State& state) {
  std::vector<FlaggedParameter> us, vs;
  for (int i = 0; i < 257; ++i) {
    // Only u = 128/256 = 0.5 carries the flag; no v parameter does.
    us.push_back({i / 256.0, i == 128});
    vs.push_back({i / 256.0, false});
  }
  std::vector<std::vector<core::Point3>> grid;
  for (const auto& u : us) {
    std::vector<core::Point3> row;
    // The outer index follows u and the inner one v, so grid[i][j] is the point at us[i], vs[j],
    // with x and y equal to the parameters.
    for (const auto& v : vs) row.push_back({u.value, v.value, std::sin(3 * u.value) * std::cos(2 * v.value)});
    grid.push_back(std::move(row));
  }
  for (auto _ : state) {
    auto surface = interpolate_surface(us, vs, grid);
    if (!surface) {
      state.SkipWithError(surface.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(surface);
  }
  // Items are grid points, 257 x 257 = 66,049 per iteration, so the rate is points per second.
  state.SetItemsProcessed(state.iterations() * 257 * 257);
}
BENCHMARK(BM_InterpolateSurface257)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::geometry
