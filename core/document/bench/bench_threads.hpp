#pragma once
// The thread setting of the editing benchmarks: argument 1 runs the
// kernel's worker pool on one thread, 0 on all cores; the label says which.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <optional>

namespace lv::document::bench {

inline std::optional<tbb::global_control> thread_limit(benchmark::State& state) {
  std::optional<tbb::global_control> one;
  if (state.range(0) == 1) one.emplace(tbb::global_control::max_allowed_parallelism, 1);
  state.SetLabel(state.range(0) == 1 ? "one thread" : "all cores");
  return one;
}

}  // namespace lv::document::bench
