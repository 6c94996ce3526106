/*
 * Times region building and profile nesting on generated sketches of about 10,000 lines, as many
 * small loops and as one long loop. The generators give neighbouring lines identical corner
 * values, so the loops close without any tolerance. The region benchmarks share one timed loop,
 * which also checks the number of loops found; the nesting benchmark takes the grid's loops as its
 * input, built before timing starts.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/part/sketch/regions.hpp"

namespace lv::part {
namespace {

LineEntity line(std::string id, Vec2 a, Vec2 b) {
  LineEntity l;
  l.id = std::move(id);
  l.start = a;
  l.end = b;
  return l;
}

// 2,500 separate squares of four lines each: 10,000 segments.
std::vector<SketchEntity> square_grid() {
  std::vector<SketchEntity> e;
  int id = 0;
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 50; ++j) {
      // A pitch of 3 with a side of 2 leaves a gap of 1, so no two squares touch. The last one
      // spans 147 to 149, inside the frame that the nesting benchmark adds.
      const double x = i * 3.0, y = j * 3.0;
      const Vec2 a{x, y}, b{x + 2, y}, c{x + 2, y + 2}, d{x, y + 2};
      e.push_back(line("l" + std::to_string(id++), a, b));
      e.push_back(line("l" + std::to_string(id++), b, c));
      e.push_back(line("l" + std::to_string(id++), c, d));
      e.push_back(line("l" + std::to_string(id++), d, a));
    }
  return e;
}

// One closed polygon of 10,000 lines around a wavy circle.
std::vector<SketchEntity> big_polygon() {
  constexpr int n = 10000;
  std::vector<SketchEntity> e;
  const auto at = [](int k) {
    const double a = 2 * std::numbers::pi * k / n;
    const double r = 100 + 5 * std::sin(37 * a);
    return Vec2{r * std::cos(a), r * std::sin(a)};
  };
  // The modulo makes the last line end on at(0) itself; evaluating the angle 2*pi instead could
  // miss the first point by rounding.
  for (int k = 0; k < n; ++k) e.push_back(line("p" + std::to_string(k), at(k), at((k + 1) % n)));
  return e;
}

// The loop count is compared in each pass, so a wrong result is reported as an error instead of as
// a time.
void run(benchmark::State& state, const std::vector<SketchEntity>& entities, std::size_t loops) {
  for (auto _ : state) {
    auto r = build_sketch_regions(entities, false);
    if (!r || r->loops.size() != loops) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entities.size()));
}

void BM_RegionsSquareGrid(benchmark::State& state) { run(state, square_grid(), 2500); }
void BM_RegionsBigPolygon(benchmark::State& state) { run(state, big_polygon(), 1); }

BENCHMARK(BM_RegionsSquareGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionsBigPolygon)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::part

#include "core/part/sketch/nesting.hpp"

namespace lv::part {
namespace {

// Nesting the 2,500 squares of the grid plus one frame around them all.
void BM_NestSquareGrid(benchmark::State& state) {
  auto loops = build_sketch_regions(square_grid(), false)->loops;
  // The last LineTo repeats the start point and closes the frame. As it surrounds the squares, one
  // region is expected.
  loops.push_back(PathLoop{{-1, -1}, {LineTo{{200, -1}}, LineTo{{200, 200}}, LineTo{{-1, 200}}, LineTo{{-1, -1}}}});
  for (auto _ : state) {
    auto r = nest_profiles(loops);
    if (!r || r->size() != 1) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(loops.size()));
}
BENCHMARK(BM_NestSquareGrid)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::part
