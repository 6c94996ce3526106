// Mass properties of finished bodies through the Modeler, in bodies per
// second, on one core (argument 1) and on all cores (argument 0): a
// cylinder of radius 10 and height 20, a ball of radius 10, a 400 x 200 x 10
// plate with 200 round holes and a smooth loft through three circles. Goal:
// at most twice the time of the best kernels on the same machine (0.60 ms,
// 0.33 ms and 45 ms for the first three), with a relative error under 1e-12
// for the first three and under 1e-9 for the loft.

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <optional>
#include <vector>

#include "kernel/interface/kernel_interface.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/pool/bench/threads.hpp"
#include "kernel/topology/body.hpp"

namespace lv::interface {
namespace {

const KernelObject kKernel;
const Modeler& kModeler = kKernel.modeler();

using pool::bench::thread_limit;

sections::PlaneFrame xy_plane(double z) { return {{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }

const api::BodyHandle& cylinder() {
  static const api::BodyHandle body = kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value();
  return body;
}

const api::BodyHandle& ball() {
  static const api::BodyHandle body = kModeler.make_sphere({0, 0, 0}, 10).value();
  return body;
}

const api::BodyHandle& plate() {
  static const api::BodyHandle body =
      meshing::testing::solid_body({meshing::testing::perforated_plate_shell(400, 200, 10, 20, 10, 4)});
  return body;
}

const api::BodyHandle& loft() {
  static const api::BodyHandle body =
      kModeler
          .loft({{{}, sections::profile::Circle{{0, 0}, 10}, xy_plane(0)},
                 {{}, sections::profile::Circle{{1, 0}, 6}, xy_plane(20)},
                 {{}, sections::profile::Circle{{0, 2}, 8}, xy_plane(35)}},
                false)
          .value();
  return body;
}

// A new body of the same solid (sharing its cells), with the kernel's face
// memos forgotten, so that nothing an earlier call kept (with the body or by
// the faces' content) answers the timed one.
api::BodyHandle fresh_copy(const api::BodyHandle& body) {
  meshing::forget_face_meshes();
  return api::BodyHandle::make<topology::SolidBody>(**topology::solid_of(body));
}

void measure(benchmark::State& state, const api::BodyHandle& body) {
  const auto limit = thread_limit(state);
  for (auto _ : state) {
    auto props = kModeler.body_mass_properties(fresh_copy(body));
    if (!props) {
      state.SkipWithError(props.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(props);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MassPropertiesCylinder(benchmark::State& s) { measure(s, cylinder()); }
void BM_MassPropertiesBall(benchmark::State& s) { measure(s, ball()); }
void BM_MassPropertiesPlate(benchmark::State& s) { measure(s, plate()); }
void BM_MassPropertiesLoft(benchmark::State& s) { measure(s, loft()); }

BENCHMARK(BM_MassPropertiesCylinder)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassPropertiesBall)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassPropertiesPlate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassPropertiesLoft)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::interface
