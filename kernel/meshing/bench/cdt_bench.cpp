#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernel/meshing/cdt.hpp"

namespace {

using lv::meshing::CdtPoint;
using lv::meshing::ConstrainedTriangulation;

std::vector<CdtPoint> random_points(std::size_t n) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<CdtPoint> pts(n);
  for (auto& p : pts) p = {unit(rng), unit(rng)};
  return pts;
}

// Random points inserted in random order; items are output triangles.
void BM_CdtRandomPoints(benchmark::State& state) {
  const auto pts = random_points(static_cast<std::size_t>(state.range(0)));
  std::size_t triangles = 0;
  for (auto _ : state) {
    ConstrainedTriangulation cdt;
    for (const auto& p : pts) benchmark::DoNotOptimize(cdt.insert(p.u, p.v));
    triangles += cdt.face_count() - 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(triangles));
}
BENCHMARK(BM_CdtRandomPoints)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A parameter grid inserted row by row, as the tessellation inserts its grid
// points: exactly cocircular cells throughout.
void BM_CdtGridRows(benchmark::State& state) {
  const auto side = static_cast<int>(state.range(0));
  std::size_t triangles = 0;
  for (auto _ : state) {
    ConstrainedTriangulation cdt;
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) benchmark::DoNotOptimize(cdt.insert(i * 0.01, j * 0.013));
    }
    triangles += cdt.face_count() - 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(triangles));
}
BENCHMARK(BM_CdtGridRows)->Arg(100)->Unit(benchmark::kMillisecond);

// A star-shaped polygon of n vertices with wavy radius, its sides as
// constraints, and n random interior points.
void BM_CdtConstrainedPolygon(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<CdtPoint> outline(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
    const double r = 1.0 + 0.3 * std::sin(37.0 * t);
    outline[i] = {r * std::cos(t), r * std::sin(t)};
  }
  auto inner = random_points(n);
  for (auto& p : inner) p = {(p.u - 0.5) * 1.2, (p.v - 0.5) * 1.2};
  std::size_t triangles = 0;
  for (auto _ : state) {
    ConstrainedTriangulation cdt;
    std::vector<lv::meshing::CdtVertex> handles;
    handles.reserve(n);
    for (const auto& p : outline) handles.push_back(*cdt.insert(p.u, p.v));
    for (const auto& p : inner) benchmark::DoNotOptimize(cdt.insert(p.u, p.v));
    for (std::size_t i = 0; i < n; ++i) {
      const auto a = handles[i], b = handles[(i + 1) % n];
      if (cdt.can_add_constraint(a, b)) benchmark::DoNotOptimize(cdt.add_constraint(a, b));
    }
    triangles += cdt.face_count() - 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(triangles));
}
BENCHMARK(BM_CdtConstrainedPolygon)->Arg(10000)->Unit(benchmark::kMillisecond);

// A plate of 400 x 200 with 200 round holes of 32 points each (the boundary
// of a perforated face), the holes' sides as constraints: nearly
// cocircular points throughout.
void BM_CdtPerforatedPlate(benchmark::State& state) {
  std::vector<std::vector<CdtPoint>> loops{{{0, 0}, {400, 0}, {400, 200}, {0, 200}}};
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 10; ++j) {
      std::vector<CdtPoint> hole;
      for (int k = 0; k < 32; ++k) {
        const double t = -6.283185307179586 * k / 32.0;
        hole.push_back({20.0 * i + 10 + 4 * std::cos(t), 20.0 * j + 10 + 4 * std::sin(t)});
      }
      loops.push_back(hole);
    }
  }
  std::size_t triangles = 0;
  for (auto _ : state) {
    ConstrainedTriangulation cdt;
    std::vector<std::vector<lv::meshing::CdtVertex>> handles;
    for (const auto& loop : loops) {
      handles.emplace_back();
      for (const auto& p : loop) handles.back().push_back(*cdt.insert(p.u, p.v));
    }
    for (const auto& loop : handles) {
      for (std::size_t i = 0; i < loop.size(); ++i) {
        benchmark::DoNotOptimize(cdt.try_add_constraint(loop[i], loop[(i + 1) % loop.size()]));
      }
    }
    triangles += cdt.face_count() - 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(triangles));
}
BENCHMARK(BM_CdtPerforatedPlate)->Unit(benchmark::kMillisecond);

// The outline of a thin face (a band 1e-7 wide on a copy magnified until
// it is 1 across): two sides of n + 1 points each, 1 apart and 1/n along,
// their sides as constraints in loop order. Its Delaunay triangles span the
// band, far longer than the points are apart.
void BM_CdtThinOutline(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::vector<CdtPoint> outline;
  for (int k = 0; k <= n; ++k) outline.push_back({static_cast<double>(k) / n, 0.0});
  for (int k = n; k >= 0; --k) outline.push_back({static_cast<double>(k) / n, 1.0});
  std::size_t triangles = 0;
  for (auto _ : state) {
    ConstrainedTriangulation cdt;
    std::vector<lv::meshing::CdtVertex> handles;
    handles.reserve(outline.size());
    for (const auto& p : outline) handles.push_back(*cdt.insert(p.u, p.v));
    for (std::size_t i = 0; i < handles.size(); ++i) {
      benchmark::DoNotOptimize(cdt.try_add_constraint(handles[i], handles[(i + 1) % handles.size()]));
    }
    triangles += cdt.face_count() - 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(triangles));
}
BENCHMARK(BM_CdtThinOutline)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace
