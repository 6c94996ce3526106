// Importing drawings into a sketch: 200,000 lines of a grid-like drawing,
// and 200,000 lines that all share one end point (the welding's crowded
// case). The goal is under a second each.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/dxf/sketch_import.hpp"
#include "core/dxf/tests/dxf_fixture.hpp"

namespace {

using lv::dxf::testing::FixtureWriter;

std::string lines_file(bool shared_end) {
  FixtureWriter w(false);
  w.group(0, "SECTION");
  w.group(2, "HEADER");
  w.group(9, "$INSUNITS");
  w.integer(70, 4);
  w.group(0, "ENDSEC");
  w.group(0, "SECTION");
  w.group(2, "ENTITIES");
  for (int i = 0; i < 200000; ++i) {
    const double x = (i % 500) * 2.0;
    const double y = (i / 500) * 2.0;
    w.group(0, "LINE");
    w.group(8, "0");
    w.real(10, shared_end ? 0.0 : x);
    w.real(20, shared_end ? 0.0 : y);
    // Chains of segments whose ends meet within a rounding error.
    w.real(11, x + 1.5 + 1e-7 * (i % 3));
    w.real(21, y + 0.5);
  }
  w.group(0, "ENDSEC");
  w.group(0, "EOF");
  return std::move(w.text());
}

void import_file(benchmark::State& state, const std::string& text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::size_t entities = 0;
  for (auto _ : state) {
    auto r = lv::dxf::import_dxf_sketch(bytes, {});
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    entities = r->entities.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entities));
  state.counters["entities"] = static_cast<double>(entities);
}

void BM_Import200kLines(benchmark::State& state) {
  static const std::string text = lines_file(false);
  import_file(state, text);
}
BENCHMARK(BM_Import200kLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Import200kLinesSharingOneEnd(benchmark::State& state) {
  static const std::string text = lines_file(true);
  import_file(state, text);
}
BENCHMARK(BM_Import200kLinesSharingOneEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
