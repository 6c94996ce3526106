// STEP import of a solid whose intersection edges lie on B-spline faces
// but keep off them by a little, as other systems write such edges: a loft
// of circles (radii 4, 6, 4 over a height of 8; its side a B-spline net)
// cut by blind radial holes, exported by this kernel's writer, and the
// inner control points of every spline edge then moved by a fixed fraction
// of the model's size (0: the file as written, within 1e-9; 1e-8 to 1e-6:
// as other writers' fits keep off their faces). The body is made and its
// file written once; each iteration imports the file on the calling
// thread, cold (what the kernel remembers of faces and curves by their
// content forgotten before it, outside the timing). The counters give the
// exact bodies read, their volume and the written body's. LV_STEP_BENCH_WRITE_DIR keeps each
// file (as loft_holes_<holes>_<offset>.step) for another system's reader to
// be timed on; core/part/regen/bench/compare/real_parts_occt.cpp writes
// OCCT's own Boolean of the same loft and holes (BM_OcctStepWriteLoftHoles),
// a file of another system for BM_StepImportFile
// (kernel/adapter/bench/step_import_bench.cpp).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <oneapi/tbb/global_control.h>

#include "kernel/interface/kernel_interface.hpp"
#include "kernel/interface/tests/loft_holes.hpp"
#include "kernel/interface/tests/step_offset_edges.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"

namespace lv::interface {
namespace {

const KernelObject kKernel;
const Modeler& kModeler = kKernel.modeler();

template <typename T>
T must(std::expected<T, api::KernelError> v) {
  if (!v) throw std::runtime_error(v.error().message);
  return std::move(*v);
}

void BM_StepImportOffsetEdges(benchmark::State& state) {
  const int holes = static_cast<int>(state.range(0));
  const double offset = std::pow(10.0, -static_cast<double>(state.range(1)));
  const double relative = state.range(1) == 0 ? 0.0 : offset;
  const api::BodyHandle body = step_fixtures::loft_with_radial_holes(kModeler, holes);
  const std::string written = must(kModeler.export_step(std::vector{body}, "loft"));
  const std::string text = testing::offset_spline_edges(written, relative);
  if (const char* dir = std::getenv("LV_STEP_BENCH_WRITE_DIR")) {
    std::ofstream(std::filesystem::path(dir) / fmt::format("loft_holes_{}_{}.step", holes, state.range(1)),
                  std::ios::binary)
        << text;
  }
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  std::vector<adapter::ImportedBody> last;
  for (auto _ : state) {
    state.PauseTiming();
    meshing::forget_face_meshes();
    last.clear();
    state.ResumeTiming();
    auto imported = kKernel.import_step(text);
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
    last = std::move(imported->bodies);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  double volume = 0.0;
  std::size_t exact = 0;
  for (const adapter::ImportedBody& b : last) {
    if (!b.exact) continue;
    ++exact;
    if (const auto mass = kModeler.body_mass_properties(b.body)) volume += mass->volume;
  }
  state.counters["exact"] = static_cast<double>(exact);
  state.counters["volume"] = volume;
  state.counters["body_volume"] = must(kModeler.body_mass_properties(body)).volume;
}
// Arguments: holes, and the offset as a power of ten below the size (0: none).
BENCHMARK(BM_StepImportOffsetEdges)
    ->ArgsProduct({{1, 8, 24}, {0, 8, 7, 6}})
    ->ArgNames({"holes", "offset_exp"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::interface
