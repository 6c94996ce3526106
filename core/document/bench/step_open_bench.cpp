// Opening a STEP file of many separate solids as the window's open command
// does (the kernel's import, the display meshes encoded, every body's
// summary with its exact volume), beside the kernel's import alone, so
// that what the document adds on top of the import shows; on one core and
// on all. The file: boxes and cylinders in turn on a 14 mm grid, written by
// the kernel's exporter. Each run is cold, as the window's open of a file
// is in a fresh program: the face meshes and other digest memos a run left
// are forgotten before the next (out of the timing).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/document/bench/bench_threads.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/model_open.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"

namespace lv::document {
namespace {

constexpr double kPitch = 14.0;

part::SharedBytes many_bodies_step(const interface::Kernel& kernel, int count) {
  const int side = static_cast<int>(std::ceil(std::sqrt(count)));
  std::vector<api::BodyHandle> bodies;
  for (int i = 0; i < count; ++i) {
    const double x = kPitch * (i % side);
    const double y = kPitch * (i / side);
    const double k = (i * 7) % 5;
    auto body = i % 2 == 0 ? kernel.modeler().make_box({x, y, 0}, {x + 8 + 0.5 * k, y + 6 + 0.5 * ((i * 3) % 4), 5.0 + i % 3})
                           : kernel.modeler().make_cylinder({x + 3, y + 3, 0}, {0, 0, 1}, 3 + 0.25 * k, 6.0 + i % 4);
    bodies.push_back(*body);
  }
  const std::string text = *kernel.modeler().export_step(bodies, "grid");
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

void BM_OpenManyBodyStep(benchmark::State& bench) {
  const auto limit = bench::thread_limit(bench);
  const int count = static_cast<int>(bench.range(1));
  auto state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  const part::SharedBytes bytes = many_bodies_step(*state->kernel, count);
  meshing::forget_face_meshes();
  for (auto _ : bench) {
    auto summary = import_step_model(*state, "/bench/grid.step", bytes, kImportChordTolerance);
    if (!summary || summary->bodies.size() != static_cast<std::size_t>(count)) {
      bench.SkipWithError(summary ? "a body is missing from the summary" : summary.error().message.c_str());
      return;
    }
    bench.PauseTiming();
    (void)close_document(*state, summary->model_id);
    meshing::forget_face_meshes();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations() * count);
}
BENCHMARK(BM_OpenManyBodyStep)->Args({1, 500})->Args({0, 500})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ImportManyBodyStep(benchmark::State& bench) {
  const auto limit = bench::thread_limit(bench);
  const int count = static_cast<int>(bench.range(1));
  const auto kernel = std::make_shared<interface::KernelObject>();
  const part::SharedBytes bytes = many_bodies_step(*kernel, count);
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  meshing::forget_face_meshes();
  for (auto _ : bench) {
    auto imported = kernel->import_model(text, kImportChordTolerance);
    if (!imported) {
      bench.SkipWithError(imported.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(imported->bodies.data());
    bench.PauseTiming();
    imported = {};
    meshing::forget_face_meshes();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations() * count);
}
BENCHMARK(BM_ImportManyBodyStep)->Args({1, 500})->Args({0, 500})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::document
