// The Boolean operation end to end: a 200 x 200 x 10 plate minus k x k
// cylinders of radius 0.3 p on a grid of pitch p = 200 / (k + 1), z from -1
// to 11, combined into one tool and cut once; and the 16 x 16 grid cut one
// cylinder at a time (256 cuts in a row). Restrict the process to one CPU
// (taskset -c 0) for the one-core figure.
//
// The plate-and-grid cases of the speed goals: a 400 x 200 x 10 plate minus
// k x k cylinders of radius 4 at (400 i / (k + 1), 200 j / (k + 1)), either 12
// long (z from -1 to 11) or 400 long (through-all, z from -195 to 205), cut
// as one tool of k x k shells or one cylinder at a time. Each case reports
// the result's face count, volume and validity beside the time, so that a
// faster run can be checked to give the same body.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/modeling/combine.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/body.hpp"

namespace {

using namespace lv;

api::BodyHandle must(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

// Every timed run starts without remembered face meshes: the figures are
// those of a first Boolean (within one run, the cuts of a sequence do reuse
// the meshes of faces they leave untouched, as a feature's cuts would).
void forget_meshes(benchmark::State& state) {
  state.PauseTiming();
  meshing::forget_face_meshes();
  state.ResumeTiming();
}

api::BodyHandle plate() { return must(modeling::make_box({0, 0, 0}, {200, 200, 10})); }

std::vector<api::BodyHandle> cylinders(int k) {
  const double pitch = 200.0 / (k + 1);
  std::vector<api::BodyHandle> out;
  for (int i = 1; i <= k; ++i) {
    for (int j = 1; j <= k; ++j) {
      out.push_back(must(modeling::make_cylinder({i * pitch, j * pitch, -1}, {0, 0, 1}, 0.3 * pitch, 12)));
    }
  }
  return out;
}

void BM_PlateMinusGrid(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const api::BodyHandle body = plate();
  const auto tool = modeling::combine_bodies(cylinders(k));
  if (!tool) {
    state.SkipWithError("combine_bodies refused the cylinders");
    return;
  }
  for (auto _ : state) {
    forget_meshes(state);
    auto r = boolean::boolean(body, *tool, boolean::BooleanOp::Cut);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlateMinusGrid)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SingleCutsInARow(benchmark::State& state) {
  const auto tools = cylinders(16);
  for (auto _ : state) {
    forget_meshes(state);
    api::BodyHandle body = plate();
    for (const auto& c : tools) {
      auto r = boolean::boolean(body, c, boolean::BooleanOp::Cut);
      if (!r) {
        state.SkipWithError(r.error().message.c_str());
        return;
      }
      body = *r;
    }
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_SingleCutsInARow)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr double kGridPlateX = 400.0;
constexpr double kGridPlateY = 200.0;
constexpr double kGridRadius = 4.0;

std::vector<api::BodyHandle> grid_tools(int k, bool through_all) {
  const double bottom = through_all ? -195.0 : -1.0;
  const double height = through_all ? 400.0 : 12.0;
  std::vector<api::BodyHandle> out;
  for (int i = 1; i <= k; ++i) {
    for (int j = 1; j <= k; ++j) {
      out.push_back(must(modeling::make_cylinder(
          {i * kGridPlateX / (k + 1), j * kGridPlateY / (k + 1), bottom}, {0, 0, 1}, kGridRadius, height)));
    }
  }
  return out;
}

void report_result(benchmark::State& state, const api::BodyHandle& result) {
  const adapter::ValidityReport report = adapter::check_validity(result);
  const auto props = adapter::body_mass_properties(result);
  state.SetLabel(fmt::format("faces={} valid={} volume={:.12g}{}", report.faces, report.valid ? "yes" : "no",
                             props ? props->volume : 0.0, report.problem ? " problem: " + *report.problem : ""));
}

// The plate and the k x k cylinders combined into one tool (range 0: k,
// range 1: 1 for through-all tools); none, with the benchmark skipped, when
// the cylinders are refused.
std::optional<std::pair<api::BodyHandle, api::BodyHandle>> grid_plate_and_tool(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const auto tool = modeling::combine_bodies(grid_tools(k, state.range(1) != 0));
  if (!tool) {
    state.SkipWithError("combine_bodies refused the cylinders");
    return std::nullopt;
  }
  return std::pair{must(modeling::make_box({0, 0, 0}, {kGridPlateX, kGridPlateY, 10})), *tool};
}

// One cut by all k x k cylinders combined into one tool; range 1 is 1 for
// through-all tools.
void BM_GridPlateMultiToolCut(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const auto operands = grid_plate_and_tool(state);
  if (!operands) return;
  const auto& [body, tool] = *operands;
  std::optional<api::BodyHandle> last;
  for (auto _ : state) {
    forget_meshes(state);
    auto r = boolean::boolean(body, tool, boolean::BooleanOp::Cut);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    last = *r;
  }
  state.SetItemsProcessed(state.iterations() * k * k);
  report_result(state, *last);
}
BENCHMARK(BM_GridPlateMultiToolCut)
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Args({16, 1})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same cylinders cut one at a time, each cut on the previous result.
void BM_GridPlateCutPerTool(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const auto tools = grid_tools(k, state.range(1) != 0);
  std::optional<api::BodyHandle> last;
  for (auto _ : state) {
    forget_meshes(state);
    api::BodyHandle body = must(modeling::make_box({0, 0, 0}, {kGridPlateX, kGridPlateY, 10}));
    for (const auto& c : tools) {
      auto r = boolean::boolean(body, c, boolean::BooleanOp::Cut);
      if (!r) {
        state.SkipWithError(r.error().message.c_str());
        return;
      }
      body = *r;
    }
    last = body;
  }
  state.SetItemsProcessed(state.iterations() * k * k);
  report_result(state, *last);
}
BENCHMARK(BM_GridPlateCutPerTool)
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({8, 1})
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);


// The exact volume of one multi-tool cut's pipeline result before its seams
// are made exact (range as for BM_GridPlateMultiToolCut): the integrals over
// faces bounded by intersection curves, which the ladder's check measured
// before it measured a copy with exact seams.
void BM_GridPlateResultVolume(benchmark::State& state) {
  const auto operands = grid_plate_and_tool(state);
  if (!operands) return;
  const auto& [body, tool] = *operands;
  // The pipeline's own result, before its seams are made exact, at the
  // first rung's tolerance for a body of this size.
  const auto result = boolean::pipeline_cut(0.002 * std::hypot(kGridPlateX, kGridPlateY, 10.0) / 100.0,
                                            **topology::solid_of(body), **topology::solid_of(tool));
  if (!result) {
    state.SkipWithError("the pipeline gave no result");
    return;
  }
  double volume = 0.0;
  // As inside the Boolean driver.
  const geometry::PresearchCacheScope presearch_cache;
  for (auto _ : state) {
    volume = boolean::solid_volume(result->boundaries, 0.02);
    benchmark::DoNotOptimize(volume);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(fmt::format("volume={:.12g}", volume));
}
BENCHMARK(BM_GridPlateResultVolume)->Args({4, 0})->Args({16, 0})->UseRealTime()->Unit(benchmark::kMillisecond);

// A small ball and a much larger curved tool whose faces are meshed at the
// ball's tolerance only near it: a ball of radius 0.22 and one of 3.2
// standing 0.8 beside it (argument 0 = 0), a ball of radius 0.5 crossing the
// rim of a revolved torus of radii 12 and 3 (argument 0 = 1); the cut of the
// small ball (argument 1 = 0) or the intersection (1). The label gives the
// result's volume.
void BM_SmallBallAndLargeTool(benchmark::State& state) {
  const bool torus = state.range(0) == 1;
  const api::BodyHandle small = torus ? must(modeling::make_sphere({14.8, 0.3, 0.1}, 0.5))
                                      : must(modeling::make_sphere({4.57770656900891e-05, 4.57770656900891e-05,
                                                                    4.57770656900891e-05},
                                                                   0.22348363469901572));
  api::BodyHandle tool;
  if (torus) {
    const sections::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const auto disc = modeling::face_from_profile(frame, sections::profile::Circle{{12, 0}, 3}, {});
    if (!disc) throw std::runtime_error("the torus's disc");
    tool = must(modeling::revolve(*disc, {0, 0, 0}, {0, 0, 1}, 360));
  } else {
    tool = must(modeling::make_sphere({0.02348363469901571, -3.0, -3.0}, 3.2));
  }
  const auto op = state.range(1) == 0 ? boolean::BooleanOp::Cut : boolean::BooleanOp::Intersect;
  double volume = 0.0;
  for (auto _ : state) {
    forget_meshes(state);
    auto r = boolean::boolean(small, tool, op);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    state.PauseTiming();
    const auto props = adapter::body_mass_properties(*r);
    volume = props ? props->volume : -1.0;
    state.ResumeTiming();
  }
  state.SetLabel(fmt::format("volume={:.9g}", volume));
}
BENCHMARK(BM_SmallBallAndLargeTool)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A near-tolerance pair: two cylinders of radii 3 and 2 (heights 4 and 6)
// standing on one base plane, their bottom rims crossing by 1e-6 beside a
// vertex of both, turned off the coordinate axes. The sides' gap lies
// within the tolerance the kernel takes them for touching at and they
// cross around a sliver, so the ladder runs only its contact rung, five
// times as fine as the finest: the slowest kind of Boolean a user meets. Argument: 0 union, 1 intersection, 2 the larger less the smaller,
// 3 the smaller less the larger. The label gives the result's volume.
void BM_CylinderRimsCrossingByAHair(benchmark::State& state) {
  const auto turn = modeling::rotation_about_axis({0.3, -0.2, 0.1}, core::normalize(core::Vector3{1, 2, 3}), 0.7);
  const api::BodyHandle large = must(modeling::transform_body(must(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 3, 4)), turn));
  const api::BodyHandle small =
      must(modeling::transform_body(must(modeling::make_cylinder({5 - 1e-6, 0, 0}, {0, 0, 1}, 2, 6)), turn));
  const auto which = state.range(0);
  const auto op = which == 0 ? boolean::BooleanOp::Union
                             : (which == 1 ? boolean::BooleanOp::Intersect : boolean::BooleanOp::Cut);
  const api::BodyHandle& x = which == 3 ? small : large;
  const api::BodyHandle& y = which == 3 ? large : small;
  double volume = 0.0;
  for (auto _ : state) {
    forget_meshes(state);
    auto r = boolean::boolean(x, y, op);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    state.PauseTiming();
    const auto props = adapter::body_mass_properties(*r);
    volume = props ? props->volume : -1.0;
    state.ResumeTiming();
  }
  state.SetLabel(fmt::format("volume={:.9g}", volume));
}
BENCHMARK(BM_CylinderRimsCrossingByAHair)->DenseRange(0, 3)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
