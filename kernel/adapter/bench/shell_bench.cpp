// Shell and draft on one core and on all cores: the 10 mm cube with its top
// open (1 thick), the 40 x 30 x 20 block with corners of radius 5 with its
// top open (2 thick), a repeated shell answered from the memo, and a 5 degree
// draft of the cube's four sides. Each shell call that must not hit the memo
// uses a thickness one step of the last bit away from the previous one (also
// across runs and repetitions).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/adapter/bench/bench_bodies.hpp"
#include "kernel/adapter/draft.hpp"
#include "kernel/adapter/shell.hpp"
#include "kernel/adapter/tests/shell_fixtures.hpp"

namespace lv::adapter::bench {
namespace {

// `last` is the thickness of the benchmark's previous call, kept across its
// runs and repetitions so that no later run meets a thickness still in the
// memo; a repeat (no `last`) starts from a stored result.
void run_shell(benchmark::State& state, const api::BodyHandle& body, const std::vector<std::uint32_t>& open,
               double thickness, double* last) {
  const auto limit = thread_limit(state);
  double t = thickness;
  if (last == nullptr) (void)shell(body, open, t);
  for (auto _ : state) {
    if (last != nullptr) t = *last = std::nextafter(std::max(*last, thickness), 2 * thickness);
    auto hollow = shell(last != nullptr ? fresh_copy(body) : body, open, t);
    if (!hollow) {
      state.SkipWithError(hollow.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(hollow);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ShellCube(benchmark::State& state) {
  static const api::BodyHandle cube = testing::box({0, 0, 0}, {10, 10, 10});
  static double last = 0.0;
  run_shell(state, cube, {5}, 1.0, &last);
}
BENCHMARK(BM_ShellCube)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ShellRoundedBlock(benchmark::State& state) {
  static const api::BodyHandle block = testing::rounded_block();
  static const std::vector<std::uint32_t> lid = testing::planar_faces_at(block, 20);
  static double last = 0.0;
  run_shell(state, block, lid, 2.0, &last);
}
BENCHMARK(BM_ShellRoundedBlock)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ShellMemoHit(benchmark::State& state) {
  static const api::BodyHandle block = testing::rounded_block();
  static const std::vector<std::uint32_t> lid = testing::planar_faces_at(block, 20);
  run_shell(state, block, lid, 2.0, nullptr);
}
BENCHMARK(BM_ShellMemoHit)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DraftCubeSides(benchmark::State& state) {
  static const api::BodyHandle cube = testing::box({0, 0, 0}, {10, 10, 10});
  const auto limit = thread_limit(state);
  const std::vector<std::uint32_t> sides{1, 2, 3, 4};
  for (auto _ : state) {
    auto drafted = draft(cube, sides, {0, 0, 1}, 5.0, {0, 0, 0});
    if (!drafted) {
      state.SkipWithError(drafted.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(drafted);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DraftCubeSides)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter::bench
