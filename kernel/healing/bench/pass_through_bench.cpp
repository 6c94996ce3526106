// The healing of imported shells, per face on one core: plates whose holes
// have closed circle rims and band walls (every wall gets a seam and is
// split in two), and a sheet of quads with a T-junction on every other
// vertex of its row boundaries (every wide cell's edge is cut). The
// pipeline as a whole, and its phases beside it.

#include <benchmark/benchmark.h>

#include <chrono>

#include "kernel/healing/coincident_faces.hpp"
#include "kernel/healing/pass_through.hpp"
#include "kernel/healing/split_closed_edges.hpp"
#include "kernel/healing/split_closed_faces.hpp"
#include "kernel/healing/tests/healing_shells.hpp"

namespace {

using namespace lv::healing;
using namespace lv::healing::testing;

CompressedShell plate(std::int64_t holes) {
  // A square grid of holes, as near as the count allows.
  std::size_t nx = 1;
  while ((nx + 1) * (nx + 1) <= static_cast<std::size_t>(holes)) ++nx;
  const std::size_t ny = static_cast<std::size_t>(holes) / nx;
  return plate_with_closed_rim_holes(nx, ny);
}

void run_pipeline(benchmark::State& state, const CompressedShell& shell) {
  const double scale = shell_scale(shell);
  for (auto _ : state) {
    state.PauseTiming();
    CompressedShell copy = shell;
    state.ResumeTiming();
    auto healed = split_pass_through_edges(std::move(copy), scale);
    if (!healed) state.SkipWithError(healed.error().message.c_str());
    benchmark::DoNotOptimize(healed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(shell.faces.size()));
  state.counters["faces"] = static_cast<double>(shell.faces.size());
}

// The pipeline's steps one by one, their seconds per run as counters.
void run_phases(benchmark::State& state, const CompressedShell& shell) {
  using Clock = std::chrono::steady_clock;
  const double scale = shell_scale(shell);
  const double tol = edge_tolerance(scale);
  double collapse = 0, edges = 0, pass_through = 0, faces = 0, extract = 0;
  const auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  for (auto _ : state) {
    CompressedShell s = shell;
    const auto t0 = Clock::now();
    collapse_coincident_two_edge_faces(s, coincidence_tolerance(scale));
    const auto t1 = Clock::now();
    split_closed_edges(s);
    const auto t2 = Clock::now();
    split_edges_at_pass_through_vertices(s, tol);
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(split_closed_faces(s, tol));
    const auto t4 = Clock::now();
    auto extracted = lv::topology::extract_shell(std::move(s));
    const auto t5 = Clock::now();
    if (!extracted) state.SkipWithError("extraction failed");
    collapse += seconds(t0, t1);
    edges += seconds(t1, t2);
    pass_through += seconds(t2, t3);
    faces += seconds(t3, t4);
    extract += seconds(t4, t5);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["collapse_s"] = collapse / n;
  state.counters["closed_edges_s"] = edges / n;
  state.counters["pass_through_s"] = pass_through / n;
  state.counters["closed_faces_s"] = faces / n;
  state.counters["extract_s"] = extract / n;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(shell.faces.size()));
}

void BM_PlateHoles(benchmark::State& state) { run_pipeline(state, plate(state.range(0))); }
void BM_PlateHolesPhases(benchmark::State& state) { run_phases(state, plate(state.range(0))); }
void BM_TJunctionQuads(benchmark::State& state) { run_pipeline(state, t_junction_quads(100, 133)); }
void BM_TJunctionQuadsPhases(benchmark::State& state) { run_phases(state, t_junction_quads(100, 133)); }

BENCHMARK(BM_PlateHoles)->Arg(100)->Arg(400)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateHolesPhases)->Arg(100)->Arg(400)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TJunctionQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TJunctionQuadsPhases)->Unit(benchmark::kMillisecond);

}  // namespace
