// The inside test of a face's domain, in queries per second: the full scan
// against the grid index, on a plate of 400 x 200 with 200 round holes
// (the kind of face whose every query the full scan pays for every hole).

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/domain_index.hpp"

namespace lv::meshing {
namespace {

BoundaryLoop circle(double cu, double cv, double r, int n, bool clockwise) {
  BoundaryLoop loop;
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * k / n * (clockwise ? -1.0 : 1.0);
    loop.push_back({cu + r * std::cos(a), cv + r * std::sin(a), 0, 0, 0});
  }
  return loop;
}

BoundaryLoops perforated_plate() {
  BoundaryLoop outer;
  const double corners[5][2] = {{0, 0}, {400, 0}, {400, 200}, {0, 200}, {0, 0}};
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < 50; ++k) {
      const double t = k / 50.0;
      outer.push_back({corners[s][0] + t * (corners[s + 1][0] - corners[s][0]),
                       corners[s][1] + t * (corners[s + 1][1] - corners[s][1]), 0, 0, 0});
    }
  }
  std::vector<BoundaryLoop> loops{outer};
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 10; ++j) loops.push_back(circle(20 * i + 10, 20 * j + 10, 4, 45, true));
  }
  return BoundaryLoops(std::move(loops));
}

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
