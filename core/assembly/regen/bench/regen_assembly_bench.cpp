// One warm regeneration of an assembly of 100 components drawn from 10
// embedded parts, stacked by 99 coincident mates on a fixed base (plus one
// "fixed" mate): sources come from the component cache, so the time is
// naming, mate preparation, the solve and the write-back.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/assembly/regen/tests/regen_fixture.hpp"

namespace lv::assembly {
namespace {

std::string stacked_assembly() {
  std::string components;
  std::string mates;
  for (int k = 0; k < 100; ++k) {
    const int part = k % 10;
    const double height = 5.0 + part;
    const std::string source =
        testing::embedded(fmt::format("part{}", part), testing::box_feature(10, 10, height));
    components += fmt::format(R"({}{{"id": "c{}", "source": {}, "transform": {{"position": [{}, {}, {}]}}}})",
                              k == 0 ? "" : ", ", k + 1, source, 0.3 * (k % 3), 0.2 * (k % 5), 16.0 * k);
    if (k == 0) {
      mates += R"({"id": "m1", "type": "fixed", "a": {"component": "c1"}})";
      continue;
    }
    const double below = 5.0 + (k - 1) % 10;
    mates += fmt::format(
        R"(, {{"id": "m{}", "type": "coincident", "a": {{"component": "c{}", "face": {{"near": [[5, 5, 0]]}}}},
                                                  "b": {{"component": "c{}", "face": {{"near": [[5, 5, {}]]}}}}}})",
        k + 1, k + 1, k, below);
  }
  return fmt::format(R"({{"schema": "lumovessa.assembly/1", "name": "Stack", "components": [{}], "mates": [{}]}})",
                     components, mates);
}

void BM_RegenAssemblyWarm(benchmark::State& state) {
  testing::Loader loader;
  const AssemblyDocument doc = testing::assembly_of(stacked_assembly());
  auto warm = loader.run(doc);  // loads the ten parts once
  if (!warm || warm->mates.size() != 100) {
    state.SkipWithError("the assembly did not regenerate");
    return;
  }
  for (auto _ : state) {
    auto result = loader.run(doc);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegenAssemblyWarm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::assembly
