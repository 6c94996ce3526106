// A new drawing of each realistic part (the part files of the regeneration
// benchmarks): the part opened and regenerated once, then new_drawing as
// the window's and the MCP server's command runs it (front, top, right and
// iso views projected with an empty projection cache, laid out,
// dimensioned and regenerated), the body's measurements taken again for
// each. The kernel's memory of face meshes stays from one drawing to the
// next, as in the program, so a first drawing's figure is a run of one
// drawing (--benchmark_min_time=0.01). Goal: under a second. Argument 1
// runs the worker pool on one thread, 0 on all cores.
// LV_BENCH_SVG_DIR=<folder> writes each drawing's sheets there as SVG
// ({part}_{sheet}.svg), so that two builds' drawings can be compared byte
// for byte.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/document/bench/bench_threads.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/registry.hpp"
#include "core/drawing/export/svg_writer.hpp"
#include "core/drawing/source/source_bodies.hpp"
#include "core/part/part_file.hpp"
#include "kernel/interface/kernel_interface.hpp"

#ifndef LV_REAL_PARTS_DIR
#error "LV_REAL_PARTS_DIR names the folder of the benchmark parts"
#endif

namespace lv::document {
namespace {

constexpr const char* kParts[] = {"cover.lvcad", "bracket.lvcad", "shaft.lvcad", "housing.lvcad", "plate.lvcad"};

void BM_NewDrawingOfRealPart(benchmark::State& bench) {
  const auto limit = bench::thread_limit(bench);
  const char* name = kParts[bench.range(1)];
  const std::filesystem::path path = std::filesystem::path(LV_REAL_PARTS_DIR) / name;
  auto file = part::open_part_file(path);
  if (!file) throw std::runtime_error(path.string() + ": " + file.error());
  auto state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  auto id = load_part_document(*state, std::move(file->document), path, false, {}, std::nullopt);
  if (!id) {
    bench.SkipWithError(id.error().message.c_str());
    return;
  }
  {
    const auto open = *part_document_by_id(state->registry, *id);
    const std::unique_lock gate(open->edit_gate);  // the background check is done
  }
  for (auto _ : bench) {
    bench.PauseTiming();
    state->measurement_cache.clear();
    bench.ResumeTiming();
    auto drawing = new_drawing_document(*state, {.source = *id});
    if (!drawing) {
      bench.SkipWithError(drawing.error().message.c_str());
      return;
    }
    if (const char* dir = std::getenv("LV_BENCH_SVG_DIR")) {
      int k = 0;
      for (const auto& sheet : drawing->sheets) {
        std::ofstream(fmt::format("{}/{}_{}.svg", dir, name, k++)) << drawing::exporting::write_drawing_svg(sheet, "t");
      }
    }
    benchmark::DoNotOptimize(drawing);
  }
  bench.SetLabel(fmt::format("{} {}", name, bench.range(0) == 1 ? "one thread" : "all cores"));
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_NewDrawingOfRealPart)->ArgsProduct({{1, 0}, {0, 1, 2, 3, 4}})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::document
