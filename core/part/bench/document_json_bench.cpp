// The compact text is written for every geometry-cache key and every inline
// assembly component; the value form for every committed edit.

#include <benchmark/benchmark.h>

#include <string>

#include "core/part/document_json.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::part;

// Each round adds two features, a sketch of eight lines and an extrude that refers to it by id, so
// an argument of 10 gives 20 features and 80 lines. The extrude's distance is the expression "h",
// which names the parameter above.
PartDocument sample_part(int features) {
  PartDocument doc = empty_part_document("Bench");
  doc.parameters.push_back(Parameter{.name = "h", .value = Expr(20.0), .unit = "mm"});
  for (int i = 0; i < features; ++i) {
    Sketch sketch;
    sketch.plane.base = BasePlane::XY;
    for (int k = 0; k < 8; ++k) {
      sketch.entities.push_back(LineEntity{.id = "e" + std::to_string(k), .start = {k * 1.5, 0.0}, .end = {k * 1.5, 10.25}});
    }
    doc.features.push_back(Feature{.id = "s" + std::to_string(i), .kind = std::move(sketch)});
    doc.features.push_back(Feature{.id = "f" + std::to_string(i),
                                   .kind = Extrude{.sketch = "s" + std::to_string(i), .distance = Expr("h"),
                                                   .operation = SolidOperation::Add}});
  }
  return doc;
}

void BM_WritePartJsonCompact(benchmark::State& state) {
  const PartDocument doc = sample_part(static_cast<int>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    // Clearing inside the loop keeps the text at one document's length, which the byte count after
    // the loop relies on.
    out.clear();
    write_part_json(doc, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Items are features in the document, twice the benchmark's argument: 400 for Arg(200).
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.features.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_WritePartJsonCompact)->Arg(10)->Arg(200);

void BM_PartDocumentValue(benchmark::State& state) {
  const PartDocument doc = sample_part(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(part_document_value(doc));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.features.size()));
}
BENCHMARK(BM_PartDocumentValue)->Arg(10)->Arg(200);

void BM_ReadPartDocument(benchmark::State& state) {
  // Building the document and its text happens before the loop, so the writer's cost is not timed
  // here.
  const std::string text = part_json(sample_part(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // Parsing the text and reading the document are timed together. The value is used unchecked
    // because the text comes from part_json just above.
    auto value = lv::json::read_raw_json_value(text);
    benchmark::DoNotOptimize(read_part_document(*value));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadPartDocument)->Arg(10)->Arg(200);

}  // namespace
