#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kernel/pool/bench/threads.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace {

// Overhead of a parallel step with cheap jobs (token install, order keeping).
void BM_ParallelMapSmallJobs(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<double> input(n);
  for (size_t i = 0; i < n; ++i) input[i] = static_cast<double>(i);
  for (auto _ : state) {
    auto out = lv::pool::parallel_map(input, [](double v) { return std::sqrt(v); });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ParallelMapSmallJobs)->Arg(1000)->Arg(100000);

double spin(std::size_t rounds, double seed) {
  double s = seed;
  for (std::size_t k = 0; k < rounds; ++k) s = std::sqrt(s + 1.0 + static_cast<double>(k));
  return s;
}

// A regeneration's pattern: serial work, then a step of a few jobs, again
// and again. Arguments: one thread (1) or all cores (0), jobs per step,
// rounds of work per job (a round is a few nanoseconds) and rounds of serial
// work between steps. Short steps should cost no more on all cores than on
// one thread; long ones should gain.
void BM_StepsBetweenSerialWork(benchmark::State& state) {
  const auto limit = lv::pool::bench::thread_limit(state);
  const auto jobs = static_cast<std::size_t>(state.range(1));
  const auto rounds = static_cast<std::size_t>(state.range(2));
  const auto serial = static_cast<std::size_t>(state.range(3));
  double acc = 0.0;
  for (auto _ : state) {
    const auto out = lv::pool::parallel_map_index(jobs, [&](std::size_t i) { return spin(rounds, static_cast<double>(i)); });
    acc += out[0] + spin(serial, acc);
  }
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepsBetweenSerialWork)
    ->ArgsProduct({{1, 0}, {2, 16}, {25, 2500, 250000}, {2500}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
