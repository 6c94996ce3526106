// Building the check model of a 100,000-triangle body: a torus (R 50, r 10)
// split into 8 faces with the 8 circles between them as edges, so that the
// fits, the edge adjacency and the hierarchy all run. Items are triangles.
// The all-core run builds one model per thread.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/tests/check_meshes.hpp"

namespace {

const lv::check::CheckBodyInput& body() {
  static const lv::check::CheckBodyInput input = [] {
    constexpr int kFaces = 8;
    constexpr int kRing = 250;
    constexpr int kTube = 200;
    lv::check::CheckBodyInput in;
    in.body_id = "b1";
    in.mesh = lv::check::testing::torus_mesh(50, 10, kRing, kTube, kFaces);
    for (int f = 0; f < kFaces; ++f) {
      const double u = 2 * std::numbers::pi * (kRing * f / kFaces) / kRing;
      const auto start = static_cast<std::uint32_t>(in.mesh.edge_points.size() / 3);
      for (int j = 0; j <= kTube; ++j) {
        const double v = 2 * std::numbers::pi * j / kTube;
        in.mesh.edge_points.push_back(static_cast<float>((50 + 10 * std::cos(v)) * std::cos(u)));
        in.mesh.edge_points.push_back(static_cast<float>((50 + 10 * std::cos(v)) * std::sin(u)));
        in.mesh.edge_points.push_back(static_cast<float>(10 * std::sin(v)));
      }
      in.mesh.edge_ranges.push_back({start, kTube + 1});
      in.mesh.edge_ids.push_back(static_cast<std::uint32_t>(f));
    }
    return in;
  }();
  return input;
}

void BM_BuildCheckModel(benchmark::State& state) {
  const lv::check::CheckBodyInput& input = body();
  for (auto _ : state) benchmark::DoNotOptimize(lv::check::build_check_model(input));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.mesh.indices.size() / 3));
}
BENCHMARK(BM_BuildCheckModel)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

}  // namespace
