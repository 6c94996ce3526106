// The timed loop of the STEP export benchmarks: the bodies exported together
// on the calling thread, their bytes counted, the file's size in kilobytes
// and the processor time of an export (process_cpu_ms) as counters, and with
// LV_STEP_BENCH_WRITE_DIR the last file written there (as <name>.step), so
// that another system's reader and writer can be timed on the same file.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "kernel/adapter/step_export.hpp"
#include "kernel/io/bench/process_cpu.hpp"

namespace lv::adapter::bench {

// The loop around one export call (export_once() gives the text or an
// error).
template <typename ExportOnce>
void run_timed_export(benchmark::State& state, std::string_view name, ExportOnce export_once) {
  std::size_t bytes = 0;
  std::string last;
  double cpu_ms = 0.0;
  for (auto _ : state) {
    const double cpu0 = lv::bench::process_cpu_ms();
    auto text = export_once();
    cpu_ms += lv::bench::process_cpu_ms() - cpu0;
    if (!text) {
      state.SkipWithError(text.error().message.c_str());
      return;
    }
    bytes += text->size();
    benchmark::DoNotOptimize(text->data());
    last = std::move(*text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["process_cpu_ms"] = cpu_ms / static_cast<double>(state.iterations());
  state.counters["file_kb"] = static_cast<double>(last.size()) / 1000.0;
  if (const char* dir = std::getenv("LV_STEP_BENCH_WRITE_DIR")) {
    std::ofstream(std::filesystem::path(dir) / (std::string(name) + ".step"), std::ios::binary) << last;
  }
}

inline void run_export(benchmark::State& state, std::span<const api::BodyHandle> bodies, std::string_view name) {
  run_timed_export(state, name, [&] { return export_step(bodies, "bench"); });
}

inline void run_export(benchmark::State& state, std::span<const StepExportItem> items, std::string_view name) {
  run_timed_export(state, name, [&] { return export_step_copies(items, "bench"); });
}

inline void run_export(benchmark::State& state, const api::BodyHandle& body, std::string_view name) {
  run_export(state, std::span<const api::BodyHandle>(&body, 1), name);
}

}  // namespace lv::adapter::bench
