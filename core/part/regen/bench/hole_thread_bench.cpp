// Drilling through the part regeneration:
//   - one hole feature of k x k through points on a 200 x 200 x 10 plate
//     (pitch p = 200 / (k + 1), diameter 0.6 p; k = 16 is the 256-point
//     case): placement, tools and the merged cut (goal: within twice the
//     256-tool extrude cut of the solid features), beside the same
//     cylinders cut as plain tools, 12 long or as long as the through-all
//     depth;
//   - one modeled M8 thread 12 long through a tap-drilled plate: the groove
//     sweep and its cut (goal: under 1 s), and the same with the result's
//     validity and mass properties, as regeneration finishes the body.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "core/part/regen/hole_regen.hpp"
#include "core/part/regen/thread_records.hpp"
#include "core/part/regen/tool_application.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::part {
namespace {

constexpr double kPlate = 200.0;

const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

api::BodyHandle must(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

// The result's face count, validity and volume, measured after the timed
// runs, so that figures of two builds are compared on the same bodies.
void report_result(benchmark::State& state, const api::BodyHandle& body) {
  const auto report = kernel().check_validity(body);
  const auto props = kernel().body_mass_properties(body);
  if (!report || !props) return;
  state.SetLabel(fmt::format("faces={} valid={} volume={:.12g}", report->faces, report->valid ? "yes" : "no",
                             props->volume));
}

double pitch(int grid) { return kPlate / (grid + 1); }

// The hole feature of a grid x grid points.
Hole grid_hole(int grid) {
  std::string text = R"({"plane":{"base":"XY","offset":10},"through":true,"diameter":)" +
                     std::to_string(0.6 * pitch(grid)) + R"(,"points":[)";
  for (int i = 1; i <= grid; ++i) {
    for (int j = 1; j <= grid; ++j) {
      if (i + j > 2) text += ",";
      text += "[" + std::to_string(i * pitch(grid)) + "," + std::to_string(j * pitch(grid)) + "]";
    }
  }
  text += "]}";
  auto value = json::read_raw_json_value(text);
  auto hole = read_hole(*value);
  if (!hole) throw std::runtime_error("bad hole record");
  return *hole;
}

struct Plate {
  PartDocument document = empty_part_document("bench");
  RegenEnv env;
  RegenState state{kernel(), document, env, {}};
  explicit Plate(api::BodyHandle body) { state.bodies.push_back({"b0", "Body 1", std::move(body)}); }
};

void BM_HoleFeatureGrid(benchmark::State& state) {
  const int grid = static_cast<int>(state.range(0));
  const Hole hole = grid_hole(grid);
  const api::BodyHandle plate = must(kernel().make_box({0, 0, 0}, {kPlate, kPlate, 10}));
  std::optional<api::BodyHandle> last;
  for (auto _ : state) {
    Plate p(plate);
    auto tools = regen_hole_feature(p.state, "h", hole, kIdentityTransform);
    if (!tools) {
      state.SkipWithError(tools.error().c_str());
      return;
    }
    auto applied = apply_tool_bodies(p.state, std::move(*tools));
    if (!applied) {
      state.SkipWithError(applied.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(p.state.bodies.front().handle);
    last = p.state.bodies.front().handle;
  }
  state.SetItemsProcessed(state.iterations() * grid * grid);
  if (last) report_result(state, *last);
}
BENCHMARK(BM_HoleFeatureGrid)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(4)->Arg(16)->Arg(32);

// Plain cylinder tools, 12 long (range 1 = 0) or reaching 350 below the
// plate's top as the through-all depth does (range 1 = 1).
void BM_PlainCylinderTools(benchmark::State& state) {
  const int grid = static_cast<int>(state.range(0));
  const bool long_tools = state.range(1) != 0;
  const double bottom = long_tools ? 10.0 - 350.0 : -1.0;
  const api::BodyHandle plate = must(kernel().make_box({0, 0, 0}, {kPlate, kPlate, 10}));
  std::vector<ToolBody> tools;
  for (int i = 1; i <= grid; ++i) {
    for (int j = 1; j <= grid; ++j) {
      tools.push_back({std::nullopt,
                       must(kernel().make_cylinder({i * pitch(grid), j * pitch(grid), bottom}, {0, 0, 1},
                                                   0.3 * pitch(grid), 11.0 - bottom)),
                       SolidOperation::Cut});
    }
  }
  for (auto _ : state) {
    Plate p(plate);
    auto applied = apply_tool_bodies(p.state, tools);
    if (!applied) {
      state.SkipWithError(applied.error().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * grid * grid);
}
BENCHMARK(BM_PlainCylinderTools)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({16, 0});

// An M8 thread 12 long: its groove swept and cut from a plate's 6.8 mm
// hole; with `checked`, followed by the result check a regeneration runs on
// the body it finishes (validity and mass properties).
void modeled_thread_m8x12(benchmark::State& state, bool checked) {
  const auto size = resolve_thread_size("M8", false);
  const api::BodyHandle box = must(kernel().make_box({0, 0, 0}, {40, 30, 12}));
  const api::BodyHandle plate =
      must(kernel().boolean(box, must(kernel().make_cylinder({10, 10, -1}, {0, 0, 1}, 3.4, 14)),
                            boolean::BooleanOp::Cut));
  std::optional<api::BodyHandle> last;
  for (auto _ : state) {
    auto groove = sweep_thread_groove(kernel(), *size, true, {10, 10, 12}, {0, 0, -1}, 3.4, 12 + 1.25, true, false);
    if (!groove) {
      state.SkipWithError(groove.error().c_str());
      return;
    }
    auto cut = kernel().boolean(plate, *groove, boolean::BooleanOp::Cut);
    if (!cut) {
      state.SkipWithError(cut.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(*cut);
    if (checked) {
      const auto report = kernel().check_validity(*cut);
      const auto props = kernel().body_mass_properties(*cut);
      benchmark::DoNotOptimize(report);
      benchmark::DoNotOptimize(props);
    }
    last = *cut;
  }
  state.SetItemsProcessed(state.iterations());
  if (last) report_result(state, *last);
}

void BM_ModeledThreadM8x12(benchmark::State& state) { modeled_thread_m8x12(state, false); }
BENCHMARK(BM_ModeledThreadM8x12)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ModeledThreadM8x12Checked(benchmark::State& state) { modeled_thread_m8x12(state, true); }
BENCHMARK(BM_ModeledThreadM8x12Checked)->Unit(benchmark::kMillisecond)->Iterations(1);

// The groove sweep alone, without the cut.
void BM_ThreadGrooveSweepM8x12(benchmark::State& state) {
  const auto size = resolve_thread_size("M8", false);
  for (auto _ : state) {
    auto groove = sweep_thread_groove(kernel(), *size, true, {10, 10, 12}, {0, 0, -1}, 3.4, 12 + 1.25, true, false);
    if (!groove) {
      state.SkipWithError(groove.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(*groove);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadGrooveSweepM8x12)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace lv::part
