/*
 * Times lettering in two stages: text to curves alone, then region building and nesting of the
 * same text. Both count bytes of text as items, so their rates can be compared directly.
 */
#include <benchmark/benchmark.h>

#include "core/part/sketch/nesting.hpp"
#include "core/part/sketch/regions.hpp"
#include "core/part/sketch/text.hpp"

namespace lv::part {
namespace {

TextEntity line_of_text() {
  TextEntity t;
  t.id = "t";
  t.height = 5;
  t.text = "The quick brown fox jumps over the lazy dog 0123456789 ";
  // Doubles the 55 characters to 110; the trailing space keeps the two copies apart.
  t.text += t.text;
  return t;
}

void BM_TextToCurves(benchmark::State& state) {
  const TextEntity t = line_of_text();
  for (auto _ : state) benchmark::DoNotOptimize(text_to_curves(t));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.text.size()));
}

// Lettering as a profile: outlines to arc paths, then nesting.
void BM_TextRegionsAndNesting(benchmark::State& state) {
  const std::vector<SketchEntity> entities{line_of_text()};
  for (auto _ : state) {
    auto r = build_sketch_regions(entities, false);
    if (!r) state.SkipWithError("regions failed");
    // The loops can be moved out because r is built anew in each pass, while the entities stay
    // outside the timed loop.
    auto regions = nest_profiles(std::move(r->loops));
    if (!regions) state.SkipWithError(regions.error().c_str());
    benchmark::DoNotOptimize(regions);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(line_of_text().text.size()));
}

BENCHMARK(BM_TextToCurves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextRegionsAndNesting)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::part
