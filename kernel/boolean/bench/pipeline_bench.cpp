// One pipeline run at the first rung's tolerance (0.002 on operands scaled
// to a diagonal of 100): the 200 x 200 x 10 plate cut by 256 through
// cylinders of radius 3.5 on a 16 x 16 grid, as one tool solid of 256
// shells. Run with LUMOVESSA_LADDER_TRACE set to see the phase times.

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

#include "kernel/boolean/pipeline.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/topology/body.hpp"

namespace {

using namespace lv;

const topology::Solid& solid_of(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  const auto s = topology::solid_of(*body);
  if (!s) throw std::runtime_error(s.error().message);
  return **s;
}

struct Plate {
  topology::Solid plate;
  topology::Solid tool;
};

const Plate& plate() {
  static const Plate p = [] {
    const double s = 100.0 / std::sqrt(200.0 * 200.0 * 2 + 100.0);
    Plate out{solid_of(modeling::make_box({0, 0, 0}, {200 * s, 200 * s, 10 * s})), {}};
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 16; ++j) {
        const core::Point3 base{(6.25 + 12.5 * i) * s, (6.25 + 12.5 * j) * s, -5 * s};
        const auto body = modeling::make_cylinder(base, {0, 0, 1}, 3.5 * s, 20 * s);
        const topology::Solid& c = solid_of(body);
        out.tool.boundaries.insert(out.tool.boundaries.end(), c.boundaries.begin(), c.boundaries.end());
      }
    }
    return out;
  }();
  return p;
}

void BM_PlateCut(benchmark::State& state) {
  const Plate& p = plate();
  for (auto _ : state) {
    auto r = boolean::pipeline_cut(0.002, p.plate, p.tool);
    if (!r) state.SkipWithError(boolean::boolean_error_display(r.error()).c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlateCut)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
