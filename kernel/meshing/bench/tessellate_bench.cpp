// Body tessellation end to end, in triangles per second: a sphere and a
// torus of radius 100 and a plate with 200 round holes, each on one thread
// (argument 1) and on all cores of the worker pool (argument 0).

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <optional>

#include "kernel/meshing/tessellate.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

void run(benchmark::State& state, const api::BodyHandle& body, double tolerance) {
  // Argument 1 keeps every pool job on the calling thread. Rates are taken
  // over wall time, so that the two runs compare.
  std::optional<tbb::global_control> one_thread;
  if (state.range(0) == 1) one_thread.emplace(tbb::global_control::max_allowed_parallelism, 1);
  state.SetLabel(state.range(0) == 1 ? "one thread" : "all cores");
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto mesh = tessellate_body(body, tolerance);
    if (!mesh) {
      state.SkipWithError(mesh.error().message.c_str());
      return;
    }
    triangles += mesh->triangle_count();
    benchmark::DoNotOptimize(mesh);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(triangles));
}

void BM_TessellateSphere(benchmark::State& state) {
  const auto body = testing::solid_body({testing::sphere_shell(100)});
  run(state, body, 0.01);
}
BENCHMARK(BM_TessellateSphere)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TessellateTorus(benchmark::State& state) {
  const auto body = testing::solid_body({testing::torus_shell(100, 30)});
  run(state, body, 0.01);
}
BENCHMARK(BM_TessellateTorus)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TessellatePlateWith200Holes(benchmark::State& state) {
  const auto body = testing::solid_body({testing::perforated_plate_shell(400, 200, 10, 20, 10, 4)});
  run(state, body, 0.01);
}
BENCHMARK(BM_TessellatePlateWith200Holes)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::meshing
