// A plate with through holes of about 1,000 faces, made by one extrude of a
// profile with holes and measured once outside the timing: the scene build,
// hidden-line views of it, and four views at once against one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/drawing/project/bench/plate.hpp"
#include "core/drawing/project/projection.hpp"
#include "core/drawing/project/scene.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::drawing::project {
namespace {

using bench::Plate;
using bench::the_plate;

ViewFrame frame_of(int view) {
  switch (view) {
    case 0:
      return {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    case 1:
      return {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
    case 2:
      return {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    default: {
      const core::Vector3 d = core::normalize(core::Vector3{-1, 1, -1});
      const core::Vector3 r = core::normalize(core::Vector3{1, 1, 0});
      return {d, r, core::cross(r, d)};
    }
  }
}

void BM_Scene(benchmark::State& state) {
  const Plate& p = the_plate();
  for (auto _ : state) {
    auto scene = project_view_edges(p.bodies, 0.0);
    benchmark::DoNotOptimize(scene);
  }
  state.counters["faces"] = static_cast<double>(p.bodies[0].measurements->faces.size());
  state.counters["triangles"] = static_cast<double>(p.scene->triangles.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scene)->Unit(benchmark::kMillisecond);

// Arg: 0 front, 1 top, 3 iso.
void BM_View(benchmark::State& state) {
  const Plate& p = the_plate();
  const ViewFrame frame = frame_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto view = project_model_edges(*p.scene, frame, std::nullopt);
    benchmark::DoNotOptimize(view);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_View)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Four views (front, top, right, iso) at once on the pool, against the
// slowest single view above.
void BM_FourViewsParallel(benchmark::State& state) {
  const Plate& p = the_plate();
  const std::vector<int> views{0, 1, 2, 3};
  for (auto _ : state) {
    auto out = pool::parallel_map(views, [&](int v) { return project_model_edges(*p.scene, frame_of(v), std::nullopt); });
    benchmark::DoNotOptimize(out);
  }
  state.counters["workers"] = static_cast<double>(pool::worker_count());
  state.SetItemsProcessed(state.iterations() * 4);
}
// CPU time of all threads beside the wall time: on a loaded machine the
// wall time alone cannot tell contention for cores from work done twice.
BENCHMARK(BM_FourViewsParallel)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace lv::drawing::project


