// The rule engine over a 100,000-triangle plate for CNC machining (thin and
// thick walls, draft off, build volume on), and the body's wall sampling
// alone, on one chunk and spread over up to 16 chunks of the worker pool.
// Items are triangles.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/check/check_rules.hpp"
#include "core/check/tests/check_meshes.hpp"
#include "core/check/wall_rules.hpp"

namespace {

using lv::check::CheckModel;

const CheckModel& plate() {
  static const CheckModel model = [] {
    lv::check::CheckBodyInput input;
    input.body_id = "b1";
    input.volume = 40000.0;
    input.mesh = lv::check::testing::box_mesh({0, 0, 0}, {100, 100, 4}, 91);
    return lv::check::build_check_model(input);
  }();
  return model;
}

void BM_WallSampling(benchmark::State& state) {
  const CheckModel& model = plate();
  const auto workers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(lv::check::sample_body_walls(model, workers));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.triangles.size()));
}
BENCHMARK(BM_WallSampling)->ArgName("workers")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CncRules(benchmark::State& state) {
  const std::vector<CheckModel> models{plate()};
  const auto limits = lv::check::default_limits(lv::check::Process::Cnc);
  const lv::check::RuleEngineOptions options{static_cast<std::size_t>(state.range(0))};
  const auto up = lv::core::Vector3::unit_z();
  for (auto _ : state) {
    benchmark::DoNotOptimize(lv::check::evaluate_check_rules(models, lv::check::Process::Cnc, limits, up, {},
                                                             lv::check::HeatmapKind::Thickness, options));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(models[0].triangles.size()));
}
BENCHMARK(BM_CncRules)->ArgName("workers")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
