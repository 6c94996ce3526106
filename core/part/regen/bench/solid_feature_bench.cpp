// One extrude cutting a k x k grid of holes from a 200 x 200 x 10 plate
// (the plate and grid of the Boolean benchmark: radius 0.3 p on a grid of
// pitch p = 200 / (k + 1)): the whole step (the extrusions, the kernel's
// grouping, the merge and one cut) against the same tools cut one by one.
// Restrict the process to one CPU (taskset -c 0) for the one-core figure.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/part/regen/solid_features.hpp"
#include "core/part/regen/tool_application.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace {

using namespace lv;
using namespace lv::part;

struct Part {
  interface::KernelObject kernel;
  PartDocument document;
  RegenEnv env;
  api::BodyHandle plate;
  std::shared_ptr<const SketchProfiles> holes;

  explicit Part(int k) {
    document.features = {Feature{.id = "s1", .kind = Sketch{}},
                         Feature{.id = "e1", .kind = Extrude{.sketch = "s1",
                                                             .direction = ExtrudeDirection::Symmetric,
                                                             .through = true,
                                                             .operation = SolidOperation::Cut}}};
    plate = kernel.make_box({0, 0, 0}, {200, 200, 10}).value();
    auto s = std::make_shared<SketchProfiles>();
    s->frame = base_plane_frame(BasePlane::XY);
    s->frame.origin.z = 5;
    const double pitch = 200.0 / (k + 1);
    for (int i = 1; i <= k; ++i) {
      for (int j = 1; j <= k; ++j) s->regions.push_back(ProfileRegion{{}, CircleLoop{{i * pitch, j * pitch}, 0.3 * pitch}});
    }
    holes = s;
  }

  std::unique_ptr<RegenState> state(const interface::Modeler& modeler) const {
    auto st = std::make_unique<RegenState>(modeler, document, env, ParameterScope{});
    st->bodies.push_back(RegenBody{"b0", "Body 1", plate});
    st->body_counter = 1;
    st->feature_index = 1;
    st->sketch_profiles["s1"] = holes;
    return st;
  }
};

void BM_ExtrudeCutStep(benchmark::State& bench) {
  const Part part(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    auto state = part.state(part.kernel);
    auto tools = regen_solid_feature(*state, part.document.features[1], kIdentityTransform);
    if (!tools) {
      bench.SkipWithError(tools.error().c_str());
      return;
    }
    auto applied = apply_tool_bodies(*state, std::move(*tools));
    if (!applied) {
      bench.SkipWithError(applied.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(state->bodies[0].handle);
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0) * bench.range(0));
}
BENCHMARK(BM_ExtrudeCutStep)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExtrudeToolsCutOneByOne(benchmark::State& bench) {
  const Part part(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    auto state = part.state(part.kernel);
    auto tools = regen_solid_feature(*state, part.document.features[1], kIdentityTransform);
    if (!tools) {
      bench.SkipWithError(tools.error().c_str());
      return;
    }
    for (auto& tool : *tools) {
      auto r = batch_boolean(*state, std::move(tool.body), SolidOperation::Cut, std::nullopt);
      if (!r) {
        bench.SkipWithError(r.error().c_str());
        return;
      }
    }
    benchmark::DoNotOptimize(state->bodies[0].handle);
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0) * bench.range(0));
}
BENCHMARK(BM_ExtrudeToolsCutOneByOne)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
