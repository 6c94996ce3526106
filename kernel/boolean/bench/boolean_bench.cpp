// The Boolean operation end to end: a 200 x 200 x 10 plate minus k x k
// cylinders of radius 0.3 p on a grid of pitch p = 200 / (k + 1), z from -1
// to 11, combined into one tool and cut once; and the 16 x 16 grid cut one
// cylinder at a time (256 cuts in a row). Restrict the process to one CPU
// (taskset -c 0) for the one-core figure.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/modeling/combine.hpp"
#include "kernel/modeling/primitives.hpp"

namespace {

using namespace lv;

api::BodyHandle must(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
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

}  // namespace
