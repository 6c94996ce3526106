// The hashed ray's direction, in queries per second: on scattered points,
// and on the points of a parameter grid taken whole for every query or with
// each row's and column's coordinate hash formed once.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernel/mesh/point_in_polygon.hpp"

namespace lv::mesh {
namespace {

constexpr int kGridSide = 200;

// Row-major: point i * kGridSide + j is (u_i, v_j).
std::vector<lv::core::Point2> grid_points() {
  std::vector<lv::core::Point2> out;
  for (int i = 0; i < kGridSide; ++i) {
    for (int j = 0; j < kGridSide; ++j) out.push_back({400.0 * i / (kGridSide - 1), 200.0 * j / (kGridSide - 1)});
  }
  return out;
}

std::vector<lv::core::Point2> scattered_points() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 400.0), v(0.0, 200.0);
  std::vector<lv::core::Point2> out(40000);
  for (auto& p : out) p = {u(rng), v(rng)};
  return out;
}

template <class Direction>
void run(benchmark::State& state, const std::vector<lv::core::Point2>& points, Direction direction) {
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& p : points) {
      const lv::core::Vector2 d = direction(p.x, p.y);
      sum += d.x + d.y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
}

void BM_RayDirectionScattered(benchmark::State& state) { run(state, scattered_points(), hashed_ray_direction); }
BENCHMARK(BM_RayDirectionScattered);

void BM_RayDirectionGrid(benchmark::State& state) { run(state, grid_points(), hashed_ray_direction); }
BENCHMARK(BM_RayDirectionGrid);

void BM_RayDirectionGridSharedHashes(benchmark::State& state) {
  const auto points = grid_points();
  for (auto _ : state) {
    // One hash per row and per column, as a grid's caller forms them.
    std::vector<double> hu(kGridSide), hv(kGridSide);
    for (int i = 0; i < kGridSide; ++i) hu[i] = hashed_ray_coordinate(points[i * kGridSide].x);
    for (int j = 0; j < kGridSide; ++j) hv[j] = hashed_ray_coordinate(points[j].y);
    double sum = 0.0;
    for (int i = 0; i < kGridSide; ++i) {
      for (int j = 0; j < kGridSide; ++j) {
        const lv::core::Vector2 d = hashed_ray_direction_of_hashes(hu[i], hv[j]);
        sum += d.x + d.y;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
}
BENCHMARK(BM_RayDirectionGridSharedHashes);

}  // namespace
}  // namespace lv::mesh
