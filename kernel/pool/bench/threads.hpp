#pragma once
// The thread switch of the benchmarks that are timed on one core and on all:
// while the benchmark's argument is 1 every job of the worker pool runs on
// the calling thread; with 0 the pool takes every core.

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <optional>

namespace lv::pool::bench {

// One thread while argument `arg` is 1.
inline std::optional<tbb::global_control> one_thread_if_asked(const benchmark::State& state, int arg = 0) {
  std::optional<tbb::global_control> one;
  if (state.range(arg) == 1) one.emplace(tbb::global_control::max_allowed_parallelism, 1);
  return one;
}

// The same for argument 0, and the label says which ("one thread", "all
// cores").
inline std::optional<tbb::global_control> thread_limit(benchmark::State& state) {
  state.SetLabel(state.range(0) == 1 ? "one thread" : "all cores");
  return one_thread_if_asked(state);
}

}  // namespace lv::pool::bench
