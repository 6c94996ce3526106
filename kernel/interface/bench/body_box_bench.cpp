// The bounding box of finished bodies through the Modeler, in bodies per
// second, on one core (argument 1) and on all cores (argument 0): a torus
// (large radius 10, tube 3) tilted out of the coordinate planes, the same
// torus with a corner cut away by a box (its face trimmed by three planes),
// a ball turned about z, and a cap of a ball on a spline net with pole
// lines.

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/pool/bench/threads.hpp"
#include "kernel/topology/body.hpp"

namespace lv::interface {
namespace {

const KernelObject kKernel;
const Modeler& kModeler = kKernel.modeler();

using pool::bench::thread_limit;

core::Matrix4 tilt() {
  const double a = 0.7, b = 0.4;
  core::Matrix4 m = core::Matrix4::identity();
  m.x = {std::cos(b), std::sin(b), 0, 0};
  m.y = {-std::sin(b) * std::cos(a), std::cos(b) * std::cos(a), std::sin(a), 0};
  m.z = {std::sin(b) * std::sin(a), -std::cos(b) * std::sin(a), std::cos(a), 0};
  m.w = {1, -2, 3, 1};
  return m;
}

const api::BodyHandle& tilted_torus() {
  static const api::BodyHandle body =
      kModeler.transform_body(meshing::testing::solid_body({meshing::testing::torus_shell(10, 3)}), tilt()).value();
  return body;
}

// The torus as STEP files bring it (its face closed by seam edges), tilted
// and trimmed by the Boolean.
const api::BodyHandle& cut_torus() {
  static const api::BodyHandle body = [] {
    std::ifstream in(LV_STEP_SAMPLES_DIR "/torus.step", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const api::BodyHandle seamed = kModeler.extensions().import_step(text).value().bodies.front().body;
    return kModeler
        .boolean(kModeler.transform_body(seamed, tilt()).value(), kModeler.make_box({2, -20, 4}, {30, 30, 30}).value(),
                 boolean::BooleanOp::Cut)
        .value();
  }();
  return body;
}

// A cap of the ball above z = 2 on the sphere's exact net (poles at the ends
// of its first parameter), tilted: the face holds one pole.
const api::BodyHandle& net_cap() {
  static const api::BodyHandle body = [] {
    topology::Shell shell = meshing::testing::sphere_cap_shell(5, 2);
    const geometry::Surface net = *geometry::sphere_to_nurbs(geometry::Sphere{{0, 0, 0}, 5});
    shell.faces.front() = topology::Face::try_new(shell.faces.front().boundaries, net).value();
    return kModeler.transform_body(meshing::testing::solid_body({std::move(shell)}), tilt()).value();
  }();
  return body;
}

const api::BodyHandle& turned_ball() {
  static const api::BodyHandle body = kModeler.transform_body(kModeler.make_sphere({0, 0, 0}, 5).value(), tilt()).value();
  return body;
}

// A new body of the same solid (sharing its cells), so that no box an
// earlier call kept with the body answers the timed one.
api::BodyHandle fresh_copy(const api::BodyHandle& body) {
  return api::BodyHandle::make<topology::SolidBody>(**topology::solid_of(body));
}

void measure(benchmark::State& state, const api::BodyHandle& body) {
  const auto limit = thread_limit(state);
  for (auto _ : state) {
    auto box = kModeler.bounding_box(fresh_copy(body));
    if (!box) {
      state.SkipWithError(box.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(box);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BoundingBoxTiltedTorus(benchmark::State& s) { measure(s, tilted_torus()); }
void BM_BoundingBoxCutTorus(benchmark::State& s) { measure(s, cut_torus()); }
void BM_BoundingBoxTurnedBall(benchmark::State& s) { measure(s, turned_ball()); }
void BM_BoundingBoxNetCap(benchmark::State& s) { measure(s, net_cap()); }

BENCHMARK(BM_BoundingBoxTiltedTorus)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundingBoxCutTorus)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundingBoxTurnedBall)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundingBoxNetCap)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::interface
