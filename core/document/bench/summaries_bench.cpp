// Summaries of every open model (the model list the page and AI clients
// ask for) and the direct report of a large part (every part reply).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/document/open_part.hpp"
#include "core/document/registry.hpp"
#include "core/document/replies.hpp"
#include "core/document/summaries.hpp"

namespace lv::document {
namespace {

// The list benchmark covers 100 parts of 50 bodies, 5000 body entries in all; the report benchmark
// writes a single part of 1000 bodies.
constexpr int kParts = 100;
constexpr int kBodiesPerPart = 50;
constexpr int kLargePartBodies = 1000;

// Fills an outcome by hand, without a kernel. Body and style are tied by the same id: for i = 3
// that is "b3", named "Body 4", with a box from x = 3 to 13 and a volume of 6003, beside a feature
// "f3".
std::shared_ptr<part::RegenOutcome> outcome_with(int bodies) {
  auto outcome = std::make_shared<part::RegenOutcome>();
  for (int i = 0; i < bodies; ++i) {
    const std::string id = "b" + std::to_string(i);
    const double x = i;
    outcome->bodies.push_back({.id = id, .name = "Body " + std::to_string(i + 1),
                               .bbox = {{x, 0, 0}, {x + 10, 20, 30}}, .face_count = 6, .edge_count = 12,
                               .triangle_count = 12, .volume = 6000.0 + x});
    outcome->body_styles.push_back({.body_id = id,
                                    .material = part::BodyMaterial{.id = "steel", .name = "Steel", .density = 7.85},
                                    .appearance = part::ResolvedAppearance{}});
    outcome->features.push_back({.id = "f" + std::to_string(i), .ms = 1.25});
  }
  return outcome;
}

void BM_ListModelSummaries(benchmark::State& state) {
  DocumentRegistry registry;
  // One outcome is shared by all the parts through its pointer, so the setup builds 50 bodies and
  // not 5000.
  const auto outcome = outcome_with(kBodiesPerPart);
  for (int i = 0; i < kParts; ++i) {
    std::string id = registry.next_model_id();
    registry.add(std::make_shared<OpenPart>(id, new_part_state(part::empty_part_document("P"), outcome, 1)));
  }
  for (auto _ : state) benchmark::DoNotOptimize(list_model_summaries(registry));
  state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_ListModelSummaries)->Unit(benchmark::kMillisecond);

void BM_DirectPartReport(benchmark::State& state) {
  const auto outcome = outcome_with(kLargePartBodies);
  // The snapshot is taken once, outside the loop, so the time covers only the writing of JSON.
  const part::PartStateSnapshot report = part::part_state_snapshot("m1", 3, *outcome);
  std::string out;
  for (auto _ : state) {
    // Clearing the string normally keeps its capacity, so later iterations do not pay for growing
    // it again.
    out.clear();
    json::JsonWriter w(out);
    write_part_report(w, report);
    benchmark::DoNotOptimize(out.data());
  }
  // Each iteration writes the same text, so the size of the last one times the iterations gives
  // the total.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_DirectPartReport)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::document
