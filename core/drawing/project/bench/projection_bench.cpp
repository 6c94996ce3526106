// A plate with through holes of about 1,000 faces, made by one extrude of a
// profile with holes and measured once outside the timing: the scene build,
// hidden-line views of it, and four views at once against one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/drawing/project/projection.hpp"
#include "core/drawing/project/scene.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::drawing::project {
namespace {

constexpr int kTargetFaces = 1000;

const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

api::BodyHandle plate(int columns, int rows) {
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double w = 10.0 * columns + 10.0;
  const double h = 10.0 * rows + 10.0;
  const sections::ProfilePath outer = sections::profile::Segments{
      {0, 0}, {sections::profile::Line{{w, 0}}, sections::profile::Line{{w, h}}, sections::profile::Line{{0, h}}}};
  std::vector<sections::ProfilePath> holes;
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) holes.push_back(sections::profile::Circle{{10.0 + 10 * i, 10.0 + 10 * j}, 3.0});
  }
  const auto face = kernel().modeler().face_from_profile(xy, outer, holes).value();
  return kernel().modeler().extrude(face, {0, 0, 8}).value();
}

struct Plate {
  std::vector<SceneBody> bodies;
  std::shared_ptr<const ProjectionScene> scene;
};

const Plate& the_plate() {
  static const Plate p = [] {
    // Faces per hole from a one-hole plate, then a grid of about enough.
    const auto one = kernel().modeler().body_measurements(plate(1, 1)).value();
    const int per_hole = std::max<int>(1, static_cast<int>(one.faces.size()) - 6);
    const int holes = (kTargetFaces - 6) / per_hole;
    const int columns = static_cast<int>(std::ceil(std::sqrt(holes * 2.0)));
    const int rows = std::max(1, holes / columns);
    const api::BodyHandle body = plate(columns, rows);
    Plate out;
    SceneBody b{.name = "b0"};
    // Held in a variable: a loop over value() of a temporary would read a
    // destroyed list.
    const auto edges = kernel().modeler().list_edges(body).value();
    for (const auto& e : edges) b.smooth_flags.push_back(e.smooth);
    b.measurements = std::make_shared<const BodyMeasurements>(kernel().modeler().body_measurements(body).value());
    out.bodies.push_back(b);
    out.scene = std::make_shared<const ProjectionScene>(project_view_edges(out.bodies, 0.0).value());
    return out;
  }();
  return p;
}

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
BENCHMARK(BM_FourViewsParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lv::drawing::project


