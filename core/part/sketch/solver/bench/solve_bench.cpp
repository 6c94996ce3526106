// Sketches of 200 entities and 400 constraints. Goal: one solve under 50 ms.
//  - 50 rectangles of 4 lines (corners joined, sides horizontal and
//    vertical; 400 constraints) with width and height dimensioned, started
//    slightly off their solution: many small independent groups.
//  - one closed chain of 200 lines (200 coincidences, 200 lengths), a
//    single coupled group of 800 unknowns: the dense worst case.
// And one closed staircase of 2 * steps lines (each joined to the next and
// held horizontal or vertical, 4 * steps - 1 constraints): one connected
// group of 8 * steps unknowns, up to 10,000 constraints. Goal: bounded
// memory (the peak resident size is reported) and time well under the
// cubic growth of a dense analysis.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <string>

#include "core/part/sketch/solver/sketch_solve.hpp"

namespace {

using namespace lv::part;

Sketch rectangles(int count) {
  Sketch s;
  for (int r = 0; r < count; ++r) {
    const std::string k = "r" + std::to_string(r) + "_";
    const double x = 50.0 * (r % 10), y = 50.0 * (r / 10), w = 20.0 + r % 7, h = 10.0 + r % 5;
    const Vec2 c[] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    for (int i = 0; i < 4; ++i) {
      LineEntity l;
      l.id = k + std::to_string(i);
      // Off by a little so that every solve iterates.
      l.start = {c[i].x + 0.3 * (i + 1), c[i].y - 0.2 * i};
      l.end = {c[(i + 1) % 4].x - 0.1 * i, c[(i + 1) % 4].y + 0.25};
      s.entities.push_back(l);
    }
    for (int i = 0; i < 4; ++i)
      s.constraints.push_back(
          {std::nullopt, ConstraintKind::Coincident, {k + std::to_string(i) + ".end", k + std::to_string((i + 1) % 4) + ".start"}});
    s.constraints.push_back({std::nullopt, ConstraintKind::Horizontal, {k + "0"}});
    s.constraints.push_back({std::nullopt, ConstraintKind::Horizontal, {k + "2"}});
    s.constraints.push_back({std::nullopt, ConstraintKind::Vertical, {k + "1"}});
    s.constraints.push_back({std::nullopt, ConstraintKind::Vertical, {k + "3"}});
    SketchDimension wd;
    wd.type = DimensionKind::Length;
    wd.refs = {k + "0"};
    wd.value = w;
    s.dimensions.push_back(wd);
    wd.refs = {k + "1"};
    wd.value = h;
    s.dimensions.push_back(wd);
  }
  return s;
}

void run_solves(benchmark::State& state, const Sketch& s) {
  const ParameterScope scope;
  std::size_t iterations = 0;
  bool solved = false;
  for (auto _ : state) {
    auto r = lv::part::solver::solve_sketch_in_solver(s.entities, s.constraints, s.dimensions, scope);
    benchmark::DoNotOptimize(r);
    if (r) iterations = r->report.iterations, solved = r->report.solved;
  }
  state.counters["lm_iterations"] = static_cast<double>(iterations);
  state.counters["solved"] = solved ? 1.0 : 0.0;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.entities.size()));
  state.counters["entities"] = static_cast<double>(s.entities.size());
  state.counters["constraints"] = static_cast<double>(s.constraints.size() + s.dimensions.size());
}

void BM_SolveRectangles(benchmark::State& state) { run_solves(state, rectangles(50)); }
BENCHMARK(BM_SolveRectangles)->Unit(benchmark::kMillisecond);

Sketch chain(int count) {
  Sketch s;
  const double step = 2.0 * 3.141592653589793 / count, radius = 100.0;
  const auto corner = [&](int i) { return Vec2{radius * std::cos(step * i), radius * std::sin(step * i)}; };
  for (int i = 0; i < count; ++i) {
    LineEntity l;
    l.id = "l" + std::to_string(i);
    l.start = corner(i);
    l.end = corner(i + 1) + Vec2{0.2, -0.1};
    s.entities.push_back(l);
    s.constraints.push_back({std::nullopt, ConstraintKind::Coincident,
                             {l.id + ".end", "l" + std::to_string((i + 1) % count) + ".start"}});
    SketchDimension d;
    d.type = DimensionKind::Length;
    d.refs = {l.id};
    d.value = dist(corner(i), corner(i + 1)) * 1.01;
    s.dimensions.push_back(d);
  }
  return s;
}

void BM_SolveClosedChain(benchmark::State& state) { run_solves(state, chain(200)); }
BENCHMARK(BM_SolveClosedChain)->Unit(benchmark::kMillisecond);

// Lines of a staircase corner to corner, the last closing it back to the
// first (neither horizontal nor vertical), started off their joins.
Sketch staircase(int steps) {
  Sketch s;
  const int lines = 2 * steps;
  const auto corner = [](int i) { return Vec2{static_cast<double>((i + 1) / 2), static_cast<double>(i / 2)}; };
  for (int i = 0; i < lines; ++i) {
    LineEntity l;
    l.id = "l" + std::to_string(i);
    l.start = corner(i) + Vec2{0.01, 0.0};
    l.end = corner((i + 1) % lines) + Vec2{0.0, 0.01};
    s.entities.push_back(l);
    s.constraints.push_back({std::nullopt, ConstraintKind::Coincident,
                             {l.id + ".end", "l" + std::to_string((i + 1) % lines) + ".start"}});
    if (i + 1 < lines)
      s.constraints.push_back({std::nullopt, i % 2 == 0 ? ConstraintKind::Horizontal : ConstraintKind::Vertical, {l.id}});
  }
  return s;
}

void BM_SolveStaircase(benchmark::State& state) {
  run_solves(state, staircase(static_cast<int>(state.range(0))));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SolveStaircase)->Arg(250)->Arg(1250)->Arg(2500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
