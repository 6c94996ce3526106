// The inside test of a face's domain, in queries per second: the full scan
// against the grid index, on a plate of 400 x 200 with 200 round holes
// (the kind of face whose every query the full scan pays for every hole).

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/domain_index.hpp"
#include "kernel/meshing/tests/domain_fixtures.hpp"

namespace lv::meshing {
namespace {

BoundaryLoops perforated_plate() { return testing::perforated_domain(400, 200, 20, 10, 4, 45, 50); }

std::vector<std::pair<double, double>> query_points() {
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 100; ++j) out.emplace_back(1.0 + i * 1.993, 1.0 + j * 1.987);
  }
  return out;
}

void BM_DomainFullScan(benchmark::State& state) {
  const BoundaryLoops domain = perforated_plate();
  const auto points = query_points();
  for (auto _ : state) {
    std::size_t inside = 0;
    for (const auto& [u, v] : points) inside += loops_contain_point(domain, u, v);
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
}
BENCHMARK(BM_DomainFullScan)->Unit(benchmark::kMillisecond);

void BM_DomainIndex(benchmark::State& state) {
  const BoundaryLoops domain = perforated_plate();
  DomainIndex index(domain);
  const auto points = query_points();
  for (auto _ : state) {
    std::size_t inside = 0;
    for (const auto& [u, v] : points) inside += index.contains(u, v);
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
}
BENCHMARK(BM_DomainIndex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::meshing
