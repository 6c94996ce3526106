// The design check of a 100,000-triangle part for CNC machining: a plate
// with a grid of 112 drilled holes and three pockets, made by the kernel and
// tessellated finely, with the kernel's edges and face measurements as the
// run passes them. The whole engine with the thickness heatmap, and the
// body's wall sampling alone, on one chunk and spread over 8 and 16 chunks
// of the worker pool. Items are triangles; the CPU column is the whole
// process's (every worker thread's) time.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/check/check_rules.hpp"
#include "core/check/wall_rules.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace {

using lv::check::CheckModel;
using lv::core::Vector3;

// The display meshes' finest chord tolerance; the holes bring the part to
// about 100,000 triangles.
constexpr double kChord = 0.0006;

const CheckModel& drilled_plate() {
  static const CheckModel model = [] {
    const lv::interface::KernelObject kernel;
    lv::api::BodyHandle body = kernel.make_box({0, 0, 0}, {200, 150, 12}).value();
    const auto cut = [&](const lv::api::BodyHandle& tool) {
      body = kernel.boolean(body, tool, lv::boolean::BooleanOp::Cut).value();
    };
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 7; ++j) cut(kernel.make_cylinder({10.0 + 12 * i, 10.0 + 12 * j, -1}, Vector3::unit_z(), 3, 14).value());
    }
    cut(kernel.make_box({10, 95, 4}, {60, 140, 13}).value());
    cut(kernel.make_box({75, 95, 6}, {120, 140, 13}).value());
    cut(kernel.make_box({135, 95, 8}, {190, 140, 13}).value());
    lv::check::CheckBodyInput input;
    input.body_id = "b1";
    input.volume = kernel.body_mass_properties(body).value().volume;
    input.mesh = kernel.tessellate_body(body, kChord).value();
    input.edge_measurements = kernel.list_edges(body).value();
    input.face_measurements =
        std::make_shared<const lv::adapter::BodyMeasurements>(kernel.body_measurements(body).value());
    input.validity = kernel.check_validity(body).value();
    input.pieces = kernel.piece_count(body).value();
    return lv::check::build_check_model(input);
  }();
  return model;
}

void BM_WallSampling(benchmark::State& state) {
  const CheckModel& model = drilled_plate();
  const auto workers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(lv::check::sample_body_walls(model, workers));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.triangles.size()));
  state.counters["triangles"] = static_cast<double>(model.triangles.size());
}
BENCHMARK(BM_WallSampling)->ArgName("workers")->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_CncRules(benchmark::State& state) {
  const std::vector<CheckModel> models{drilled_plate()};
  const auto limits = lv::check::default_limits(lv::check::Process::Cnc);
  const lv::check::RuleEngineOptions options{static_cast<std::size_t>(state.range(0))};
  const Vector3 up = Vector3::unit_z();
  const std::vector<Vector3> setups{up, Vector3{0, 0, -1}};
  std::size_t issues = 0;
  for (auto _ : state) {
    const auto result = lv::check::evaluate_check_rules(models, lv::check::Process::Cnc, limits, up, setups,
                                                        lv::check::HeatmapKind::Thickness, options);
    issues = result.issues.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(models[0].triangles.size()));
  state.counters["issues"] = static_cast<double>(issues);
}
BENCHMARK(BM_CncRules)->ArgName("workers")->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
