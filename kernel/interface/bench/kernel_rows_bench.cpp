// Single kernel operations through the Modeler that a comparison with
// another kernel asks for (core/part/regen/bench/compare builds the same
// operands with OCCT), cold (no remembered face meshes or integrals), on one
// core (argument 1) and on all cores (argument 0):
//   - the union of two balls of radius 10 whose centres are 12 apart;
//   - a torus (R 20, r 5) cut by a box that takes its upper half and a
//     quarter beside;
//   - a 100 x 60 x 40 box with every edge rounded (R 5), shelled 2 thick
//     open at the top;
//   - a 100 x 60 x 40 block with its vertical edges rounded (R 8), shelled
//     2 thick open at the top;
//   - the top rims of 128 holes (diameter 6, 8 x 16 on a 180 x 90 x 10
//     plate) filleted R 1, and the top rim of one cylinder (R 10, h 20)
//     filleted R 2.
// Each row's label gives the result's faces and volume. The shells and
// blends are remembered by what they are made of: every run asks a size one
// step of the last bit beyond the run before it, so that none is answered
// from memory.

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "kernel/interface/kernel_interface.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/pool/bench/threads.hpp"

namespace lv::interface {
namespace {

const KernelObject kKernel;
const Modeler& kModeler = kKernel.modeler();

std::optional<tbb::global_control> thread_limit(const benchmark::State& state) {
  return pool::bench::one_thread_if_asked(state);
}

api::BodyHandle must(std::expected<api::BodyHandle, api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return std::move(*body);
}

// The body's edges, kept by value (a range-for over a member of the
// temporary answer would read it after its end).
auto listed_edges(const api::BodyHandle& body) {
  auto edges = kModeler.list_edges(body);
  if (!edges) throw std::runtime_error(edges.error().message);
  return std::move(*edges);
}

// The edges of the body whose samples all lie at the height z, of the
// given radius when one is asked for (circles only then).
std::vector<std::uint32_t> edges_at(const api::BodyHandle& body, double z, std::optional<double> radius = {}) {
  std::vector<std::uint32_t> ids;
  const auto edges = kModeler.list_edges(body);
  if (!edges) throw std::runtime_error(edges.error().message);
  for (const auto& e : *edges) {
    if (radius && !(e.radius && std::fabs(*e.radius - *radius) < 1e-6)) continue;
    bool level = !e.points.empty();
    for (const auto& p : e.points) level = level && std::fabs(p.z - z) < 1e-6;
    if (level) ids.push_back(e.edge_id);
  }
  return ids;
}

// The faces whose outline lies at the height z.
std::vector<std::uint32_t> faces_at(const api::BodyHandle& body, double z) {
  std::vector<std::uint32_t> ids;
  const auto faces = kModeler.list_faces(body);
  if (!faces) throw std::runtime_error(faces.error().message);
  for (const auto& f : *faces) {
    bool level = f.planar;
    for (const auto& loop : f.loops) {
      for (const auto& p : loop) level = level && std::fabs(p.z - z) < 1e-6;
    }
    if (level) ids.push_back(f.face_id);
  }
  return ids;
}

void report(benchmark::State& state, const api::BodyHandle& body) {
  const auto validity = kModeler.check_validity(body);
  const auto props = kModeler.body_mass_properties(body);
  if (!validity || !props) return;
  state.SetLabel(fmt::format("{} faces={} volume={:.10g} valid={}", state.range(0) == 1 ? "one thread" : "all cores",
                             validity->faces, props->volume, validity->valid ? "yes" : "no"));
}

// Times `op` on fresh copies of its operands (a body keeps what was measured
// of it) with the face memos forgotten.
void run(benchmark::State& state, const std::function<api::BodyHandle()>& op) {
  const auto limit = thread_limit(state);
  std::optional<api::BodyHandle> last;
  for (auto _ : state) {
    state.PauseTiming();
    meshing::forget_face_meshes();
    last.reset();
    state.ResumeTiming();
    last = op();
  }
  report(state, *last);
}

// The size for the next run: one step of the last bit past the last one.
double next_size(double& last) {
  last = std::nextafter(last, 1e300);
  return last;
}

api::BodyHandle fresh(const api::BodyHandle& body) { return must(kModeler.transform_body(body, core::Matrix4::identity())); }

void BM_SphereUnionSphere(benchmark::State& state) {
  const api::BodyHandle a = must(kModeler.make_sphere({0, 0, 0}, 10));
  const api::BodyHandle b = must(kModeler.make_sphere({12, 0, 0}, 10));
  run(state, [&] { return must(kModeler.boolean(fresh(a), fresh(b), boolean::BooleanOp::Union)); });
}

void BM_TorusMinusBox(benchmark::State& state) {
  const sections::PlaneFrame xz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const api::BodyHandle face = must(kModeler.face_from_profile(xz, sections::profile::Circle{{20, 0}, 5}, {}));
  const api::BodyHandle torus = must(kModeler.revolve(face, {0, 0, 0}, {0, 0, 1}, 360));
  const api::BodyHandle box = must(kModeler.make_box({-30, -30, 1}, {30, 30, 10}));
  const api::BodyHandle quarter = must(kModeler.make_box({3, 3, -10}, {30, 30, 10}));
  const api::BodyHandle tool = must(kModeler.boolean(box, quarter, boolean::BooleanOp::Union));
  run(state, [&] { return must(kModeler.boolean(fresh(torus), fresh(tool), boolean::BooleanOp::Cut)); });
}

void BM_ShellFilletedBox(benchmark::State& state) {
  const api::BodyHandle box = must(kModeler.make_box({0, 0, 0}, {100, 60, 40}));
  std::vector<std::uint32_t> all;
  for (const auto& e : listed_edges(box)) all.push_back(e.edge_id);
  const api::BodyHandle rounded = must(kModeler.blend_edges(box, all, false, 5));
  const std::vector<std::uint32_t> top = faces_at(rounded, 40);
  if (top.size() != 1) throw std::runtime_error("the rounded box has no one top face");
  static double thickness = 2;
  run(state, [&] { return must(kModeler.shell(fresh(rounded), top, next_size(thickness))); });
}

void BM_ShellRoundedBlock(benchmark::State& state) {
  const api::BodyHandle box = must(kModeler.make_box({0, 0, 0}, {100, 60, 40}));
  std::vector<std::uint32_t> vertical;
  for (const auto& e : listed_edges(box)) {
    if (e.direction && std::fabs(e.direction->z) > 0.999) vertical.push_back(e.edge_id);
  }
  const api::BodyHandle rounded = must(kModeler.blend_edges(box, vertical, false, 8));
  const std::vector<std::uint32_t> top = faces_at(rounded, 40);
  if (top.size() != 1) throw std::runtime_error("the rounded block has no one top face");
  static double thickness = 2;
  run(state, [&] { return must(kModeler.shell(fresh(rounded), top, next_size(thickness))); });
}

void BM_Fillet128HoleRims(benchmark::State& state) {
  api::BodyHandle plate = must(kModeler.make_box({0, 0, 0}, {180, 90, 10}));
  std::vector<api::BodyHandle> holes;
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 8; ++j) holes.push_back(must(kModeler.make_cylinder({10.0 + 10 * i, 10.0 + 10 * j, -1}, {0, 0, 1}, 3, 12)));
  }
  const auto merged = kModeler.combine_bodies(holes);
  if (!merged || !*merged) throw std::runtime_error("the hole tools do not combine");
  plate = must(kModeler.boolean(plate, **merged, boolean::BooleanOp::Cut));
  const std::vector<std::uint32_t> rims = edges_at(plate, 10, 3.0);
  static double radius = 1;
  run(state, [&] { return must(kModeler.blend_edges(fresh(plate), rims, false, next_size(radius))); });
}

void BM_FilletOneCylinderRim(benchmark::State& state) {
  const api::BodyHandle cylinder = must(kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20));
  const std::vector<std::uint32_t> rim = edges_at(cylinder, 20, 10.0);
  static double radius = 2;
  run(state, [&] { return must(kModeler.blend_edges(fresh(cylinder), rim, false, next_size(radius))); });
}

}  // namespace

BENCHMARK(BM_SphereUnionSphere)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorusMinusBox)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellFilletedBox)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellRoundedBlock)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fillet128HoleRims)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilletOneCylinderRim)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace lv::interface
