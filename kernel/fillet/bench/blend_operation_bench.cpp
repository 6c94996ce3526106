// The whole curvature-continuous fillet operation on a 100 x 60 x 40 box
// body (argument checks, numbering, pre-passes, builder, full-round pass,
// assembly under the guard): all twelve edges at 5, and one edge. Items are
// new bodies.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kernel/fillet/blend_operation.hpp"
#include "kernel/modeling/primitives.hpp"

namespace {

void fillet_box(benchmark::State& state, std::vector<std::uint32_t> ids) {
  const auto body = lv::modeling::make_box({0, 0, 0}, {100, 60, 40});
  if (!body) throw std::runtime_error(body.error().message);
  for (auto _ : state) {
    auto result = lv::fillet::curvature_continuous_fillet(*body, ids, 5.0);
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CurvatureFilletBoxTwelveEdges(benchmark::State& state) {
  fillet_box(state, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}
void BM_CurvatureFilletBoxOneEdge(benchmark::State& state) { fillet_box(state, {0}); }

}  // namespace

BENCHMARK(BM_CurvatureFilletBoxTwelveEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurvatureFilletBoxOneEdge)->Unit(benchmark::kMillisecond);
