// STEP import from bytes to exact bodies (and, by the model import, to display
// meshes as well): files written by the exporter from
// a grid of construction primitives (boxes, cylinders and spheres, one
// shell each), imported with their layout; the counter is the time per face
// of the file (goal: at most 1 ms).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/model_import.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/modeling/primitives.hpp"

namespace lv::adapter {
namespace {

struct GridFile {
  std::string text;
  std::size_t faces = 0;
};

// n boxes, n cylinders and n spheres side by side.
GridFile primitive_grid(int n) {
  std::vector<api::BodyHandle> bodies;
  GridFile out;
  for (int i = 0; i < n; ++i) {
    const double x = 10.0 * i;
    bodies.push_back(*modeling::make_box({x, 0, 0}, {x + 4, 3, 2}));
    bodies.push_back(*modeling::make_cylinder({x, 10, 0}, {0, 0, 1}, 2.0, 5.0));
    bodies.push_back(*modeling::make_sphere({x, 20, 0}, 3.0));
    out.faces += 6 + 6 + 4;
  }
  out.text = *export_step(bodies, "grid");
  return out;
}

void BM_StepImportPrimitiveGrid(benchmark::State& state) {
  const GridFile file = primitive_grid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto imported = import_step_flagged(file.text);
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
  }
  state.counters["faces"] = static_cast<double>(file.faces);
  state.counters["time_per_face"] = benchmark::Counter(static_cast<double>(file.faces),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(file.text.size() * state.iterations()));
}
BENCHMARK(BM_StepImportPrimitiveGrid)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// The model import: exact bodies plus a display mesh of each at 0.01.
void BM_ModelImportPrimitiveGrid(benchmark::State& state) {
  const GridFile file = primitive_grid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto imported = import_model(file.text, 0.01);
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
  }
  state.counters["faces"] = static_cast<double>(file.faces);
  state.counters["time_per_face"] = benchmark::Counter(static_cast<double>(file.faces),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelImportPrimitiveGrid)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter
