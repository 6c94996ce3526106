// STEP export of Boolean results, on one core (argument 1) and on all cores
// (argument 0): the random cases 29, 43 and 45 of the STEP differential test
// (a box with tori, crossing at grazing angles), each result made once
// outside the timed loop, every export cold (the remembered recognitions
// of its faces forgotten before each, outside the timing, as a fresh
// result's faces are met for the first time). Their intersection edges are fitted within the
// writer's tolerance, on the faces' surfaces and in each face's parameters,
// which is most of the time. LV_STEP_BENCH_WRITE_DIR keeps each case's file
// (as boolean_result_<seed>.step) for another system's reader to be timed
// on.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/geometry/digest_memo.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/interface/tests/random_step_cases.hpp"
#include "kernel/pool/bench/threads.hpp"

namespace lv::interface {
namespace {

const KernelObject kKernel;
const Modeler& kModeler = kKernel.modeler();

api::BodyHandle result_of(std::uint64_t seed) {
  const random_cases::Case c = random_cases::case_of(kModeler, seed, true);
  return random_cases::value(kModeler.boolean(c.a.body, c.b.body, c.op));
}

void BM_StepExportBooleanResult(benchmark::State& state) {
  const auto seed = static_cast<std::uint64_t>(state.range(1));
  const std::vector<api::BodyHandle> bodies{result_of(seed)};
  const auto limit = pool::bench::thread_limit(state);
  std::size_t bytes = 0;
  std::string last;
  for (auto _ : state) {
    state.PauseTiming();
    geometry::forget_digest_memos();
    state.ResumeTiming();
    auto text = kModeler.export_step(bodies, "bench");
    if (!text) {
      state.SkipWithError(text.error().message.c_str());
      return;
    }
    bytes += text->size();
    benchmark::DoNotOptimize(text->data());
    last = std::move(*text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  if (const char* dir = std::getenv("LV_STEP_BENCH_WRITE_DIR")) {
    std::ofstream(std::filesystem::path(dir) / fmt::format("boolean_result_{}.step", seed), std::ios::binary) << last;
  }
}
BENCHMARK(BM_StepExportBooleanResult)
    ->ArgsProduct({{1, 0}, {29, 43, 45}})
    ->ArgNames({"one_thread", "seed"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::interface
