/*
 * Measures how many numbers per second two double-to-text functions handle, both on the same 4096
 * values.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "kernel/core/number_format.hpp"

namespace {

std::vector<double> sample_values() {
  // The fixed seed gives each run the same values, so timings stay comparable.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(-500.0, 500.0);
  std::vector<double> values(4096);
  for (auto& v : values) v = coord(rng);
  // Zero, a whole number and a tiny magnitude, which the random draw would hardly ever produce.
  values[0] = 0.0;
  values[1] = 100.0;
  values[2] = 1e-7;
  return values;
}

// The JSON writer's hot path: numbers appended to one growing text.
void BM_AppendJsonNumber(benchmark::State& state) {
  const auto values = sample_values();
  std::string out;
  for (auto _ : state) {
    // Clearing normally keeps the capacity, so later passes time the formatting rather than the
    // growth of the text.
    out.clear();
    for (double v : values) {
      lv::core::append_json_number(out, v);
      out += ',';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_AppendJsonNumber);

void BM_FormatDebug(benchmark::State& state) {
  const auto values = sample_values();
  for (auto _ : state) {
    for (double v : values) benchmark::DoNotOptimize(lv::core::format_debug(v));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_FormatDebug);

}  // namespace
