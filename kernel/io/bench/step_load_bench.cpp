// Loading a STEP file: the whole load (decoding check, nesting pre-scan,
// parse, unit pass and dispatch into the typed tables) and the parse alone,
// both in bytes per second over a generated file of about 100 MB. Each load
// builds its model in memory the process has just given back, as an import
// does.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "kernel/io/bench/bench_file.hpp"
#include "kernel/io/bench/process_cpu.hpp"
#include "kernel/io/bench/step_bench_file.hpp"
#include "kernel/io/step_load.hpp"
#include "kernel/io/step_parser.hpp"

namespace {

constexpr std::size_t kFileBytes = std::size_t{100} << 20;

const std::string& file() {
  static const std::string text = lv::io::bench::generate_step_file(kFileBytes);
  return text;
}

void BM_StepLoad(benchmark::State& state) {
  const std::string& text = file();
  std::size_t entities = 0;
  for (auto _ : state) {
    auto model = lv::io::load_step(text);
    // Dropping the model is not part of the load.
    state.PauseTiming();
    if (!model) {
      state.SkipWithError("the generated file did not load");
      break;
    }
    entities = model->cartesian_point.size();
    { auto drop = std::move(*model); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["points"] = static_cast<double>(entities);
}
BENCHMARK(BM_StepLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file named by LV_STEP_BENCH_FILE (skipped without it) loaded: parsed
// and resolved into the typed tables, beside another system's parse; the
// counter process_cpu_ms is the processor time of a load.
void BM_StepLoadFile(benchmark::State& state) {
  const std::optional<std::string> file = lv::bench::bench_file_text(state);
  if (!file) return;
  const std::string& text = *file;
  double cpu_ms = 0.0;
  for (auto _ : state) {
    const double cpu0 = lv::bench::process_cpu_ms();
    auto model = lv::io::load_step(text);
    cpu_ms += lv::bench::process_cpu_ms() - cpu0;
    if (!model) {
      state.SkipWithError("the file does not load");
      return;
    }
    benchmark::DoNotOptimize(&*model);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["process_cpu_ms"] = cpu_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StepLoadFile)->Unit(benchmark::kMillisecond);

class CountingSink final : public lv::io::ExchangeSink {
 public:
  void instance(std::size_t, const lv::io::EntityInstance& i) override { count += i.records.size(); }
  std::size_t count = 0;
};

void BM_StepParse(benchmark::State& state) {
  const std::string& text = file();
  for (auto _ : state) {
    CountingSink sink;
    auto sections = lv::io::parse_exchange_structure(text, sink);
    if (!sections) state.SkipWithError("the generated file did not parse");
    benchmark::DoNotOptimize(sink.count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StepParse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
