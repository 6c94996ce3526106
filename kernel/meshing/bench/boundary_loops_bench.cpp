#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kernel/meshing/boundary_loops.hpp"

namespace {

using lv::meshing::BoundaryLoop;
using lv::meshing::BoundaryLoops;

BoundaryLoop circle(double cu, double cv, double r, int n, bool clockwise) {
  BoundaryLoop loop;
  for (int k = 0; k < n; ++k) {
    const double t = 6.283185307179586 * (clockwise ? n - k : k) / n;
    const double u = cu + r * std::cos(t), v = cv + r * std::sin(t);
    loop.push_back({u, v, u, v, 0.0});
  }
  return loop;
}

// The inside test over a 100 x 100 parameter grid against a domain of 4000
// boundary points (an outer circle and two holes); items are queries.
void BM_LoopsContainPointGrid(benchmark::State& state) {
  const BoundaryLoops domain(std::vector<BoundaryLoop>{circle(0, 0, 1, 2000, false),
                                                       circle(0.4, 0, 0.2, 1000, true),
                                                       circle(-0.4, 0, 0.2, 1000, true)});
  std::vector<std::pair<double, double>> queries;
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) queries.emplace_back(-1 + 0.02 * i, -1 + 0.02 * j);
  }
  (void)loops_contain_point(domain, 0, 0);  // build the chunk index outside the loop
  for (auto _ : state) {
    int inside = 0;
    for (const auto& [u, v] : queries) inside += loops_contain_point(domain, u, v) ? 1 : 0;
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * queries.size()));
}
BENCHMARK(BM_LoopsContainPointGrid)->Unit(benchmark::kMillisecond);

}  // namespace
