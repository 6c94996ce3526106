#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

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

}  // namespace
