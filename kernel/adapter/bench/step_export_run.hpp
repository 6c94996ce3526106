// The timed loop of the STEP export benchmarks: one body exported on the
// calling thread, its bytes counted, the file's size in kilobytes as a
// counter, and with LV_STEP_BENCH_WRITE_DIR the last file written there (as
// <name>.step), so that another system's reader and writer can be timed on
// the same file.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/adapter/step_export.hpp"

namespace lv::adapter::bench {

inline void run_export(benchmark::State& state, const api::BodyHandle& body, std::string_view name) {
  const std::vector<api::BodyHandle> bodies{body};
  std::size_t bytes = 0;
  std::string last;
  for (auto _ : state) {
    auto text = export_step(bodies, "bench");
    if (!text) {
      state.SkipWithError(text.error().message.c_str());
      return;
    }
    bytes += text->size();
    benchmark::DoNotOptimize(text->data());
    last = std::move(*text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["file_kb"] = static_cast<double>(last.size()) / 1000.0;
  if (const char* dir = std::getenv("LV_STEP_BENCH_WRITE_DIR")) {
    std::ofstream(std::filesystem::path(dir) / (std::string(name) + ".step"), std::ios::binary) << last;
  }
}

}  // namespace lv::adapter::bench
