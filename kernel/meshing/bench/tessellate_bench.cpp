// Body tessellation end to end, in triangles per second: a sphere and a
// torus of radius 100 and a plate with 200 round holes.

#include <benchmark/benchmark.h>

#include "kernel/meshing/tessellate.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

void run(benchmark::State& state, const api::BodyHandle& body, double tolerance) {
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
BENCHMARK(BM_TessellateSphere)->Unit(benchmark::kMillisecond);

void BM_TessellateTorus(benchmark::State& state) {
  const auto body = testing::solid_body({testing::torus_shell(100, 30)});
  run(state, body, 0.01);
}
BENCHMARK(BM_TessellateTorus)->Unit(benchmark::kMillisecond);

void BM_TessellatePlateWith200Holes(benchmark::State& state) {
  const auto body = testing::solid_body({testing::perforated_plate_shell(400, 200, 10, 20, 10, 4)});
  run(state, body, 0.01);
}
BENCHMARK(BM_TessellatePlateWith200Holes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::meshing
