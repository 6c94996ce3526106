#pragma once
// The file the STEP benchmarks read from outside: LV_STEP_BENCH_FILE names
// it, and a benchmark run without it is skipped with that reason.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

namespace lv::bench {

inline std::optional<std::string> bench_file_text(benchmark::State& state) {
  const char* path = std::getenv("LV_STEP_BENCH_FILE");
  if (path == nullptr) {
    state.SkipWithError("LV_STEP_BENCH_FILE names no file");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace lv::bench
