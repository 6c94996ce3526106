// Reading and writing large assembly files: 10,000 components (every tenth
// embedding a small part) and 20,000 mates. Rates are bytes of file text.

#include <benchmark/benchmark.h>

#include <string>

#include "core/assembly/assembly_file.hpp"
#include "core/assembly/document.hpp"
#include "core/part/document.hpp"

namespace {

using namespace lv::assembly;
namespace part = lv::part;

// Builds the document in memory from fixed formulas, so each run measures the same input. Ids
// count from 1 while the loops count from 0.
AssemblyDocument large_assembly() {
  // Read just to obtain one embedded part source. Changes to this text must keep it readable, as
  // the loop below takes its first component without testing the result.
  const auto block = read_assembly_document(std::string_view(R"({"schema":"lumovessa.assembly/1","name":"t","components":[{"source":{"part":{
      "schema":"lumovessa.part/1","name":"Block","parameters":[{"name":"w","value":20,"unit":"mm"}],
      "features":[{"id":"f1","type":"box","size":["w",10,5.5]},{"id":"f2","type":"box","size":[1,2,3],"operation":"cut"}]}}}]})"));
  AssemblyDocument doc{.name = "Large"};
  doc.parameters = {part::Parameter{.name = "gap", .value = 2.5, .unit = "mm"}};
  constexpr int kComponents = 10000;
  constexpr int kMates = 20000;
  for (int i = 0; i < kComponents; ++i) {
    Component c{.id = "c" + std::to_string(i + 1), .name = "Part " + std::to_string(i)};
    if (i % 10 == 0) {
      c.source = block->components.at(0).source;
    } else {
      // Multiples of ten are embedded, so i % 50 yields 45 different paths here, each used by 200
      // components.
      c.source = PathSource{"parts/part_" + std::to_string(i % 50) + ".lvcad"};
    }
    // Component 9 lands at x = 112.5 and y = 2 * 3.25 = 6.5. The fractions make the number code
    // handle more than whole values.
    c.transform.position = {i * 12.5, (i % 7) * 3.25, 0.0};
    if (i % 3 == 0) c.transform.rotation = std::array<double, 3>{0.0, 90.0, i * 0.5};
    c.fixed = i == 0;
    doc.components.push_back(std::move(c));
  }
  for (int i = 0; i < kMates; ++i) {
    const std::string a = "c" + std::to_string(i % kComponents + 1);
    // Neighbours are joined in a ring: the mate at i = 9999 joins c10000 to c1. The second 10,000
    // mates repeat the same pairs.
    const std::string b = "c" + std::to_string((i + 1) % kComponents + 1);
    Mate m{.id = "m" + std::to_string(i + 1), .type = i % 2 == 0 ? MateKind::Coincident : MateKind::Distance};
    // The near point mixes plain numbers with the parameter name "gap", so both forms of an
    // expression are read and written.
    m.a = MateRef{.component = a, .face = part::FaceSelector{.near = std::vector<part::ExprPoint3>{{1.5, 0, "gap"}}}};
    m.b = MateRef{.component = b, .plane = part::BasePlane::XY};
    if (m.type == MateKind::Distance) m.value = part::Expr(i * 0.25);
    doc.mates.push_back(std::move(m));
  }
  return doc;
}

// Built on the first call and shared afterwards. The benchmarks call it before their timing loop,
// which keeps the building out of the measured time.
const AssemblyDocument& sample() {
  static const AssemblyDocument doc = large_assembly();
  return doc;
}

const std::string& sample_text() {
  // Without a base folder the source paths are stored as they are. The result is dereferenced
  // directly, which relies on the sample holding finite numbers only.
  static const std::string text = *serialize_assembly_file(sample(), std::nullopt);
  return text;
}

void BM_ReadAssemblyDocument(benchmark::State& state) {
  const std::string& text = sample_text();
  for (auto _ : state) {
    auto doc = read_assembly_document(std::string_view(text));
    if (!doc) state.SkipWithError("the sample did not read");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadAssemblyDocument)->Unit(benchmark::kMillisecond);

void BM_WriteAssemblyDocument(benchmark::State& state) {
  const AssemblyDocument& doc = sample();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string per pass, so the growth of the buffer is part of the measured time.
    std::string out;
    write_assembly_document_text(doc, out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteAssemblyDocument)->Unit(benchmark::kMillisecond);

// The file text as a save makes it: the copy, the path rewriting and the
// check for numbers without a JSON form included.
void BM_SerializeAssemblyFile(benchmark::State& state) {
  const AssemblyDocument& doc = sample();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The sample's paths are relative and keep their text, so the folder itself is the one path
    // made canonical in each pass.
    auto text = serialize_assembly_file(doc, std::string("/tmp"));
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SerializeAssemblyFile)->Unit(benchmark::kMillisecond);

}  // namespace
