// Solid construction, in operations per second: the box and the extruded
// rectangle (goal: under 20 us each), extrusion of regular polygons of 16 to
// 1,024 edges (goal: linear in the edges, 1,024 under 5 ms), and the revolve
// and the sphere beside the orientation volume measurement they end with
// (goal: each within 10 % over that measurement). The last four run on one
// thread (argument 1) and on all cores of the worker pool (argument 0).

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "kernel/adapter/validity.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/pool/bench/threads.hpp"
#include "kernel/topology/body.hpp"

namespace lv::modeling {
namespace {

const PlaneFrame kXY{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const PlaneFrame kXZ{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};

api::BodyHandle polygon_profile(std::size_t edges) {
  profile::Segments path{{10, 0}, {}};
  for (std::size_t k = 1; k < edges; ++k) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(edges);
    path.segments.push_back(profile::Line{{10 * std::cos(a), 10 * std::sin(a)}});
  }
  return face_from_profile(kXY, path, {}).value();
}

template <class F>
void run(benchmark::State& state, F&& op) {
  for (auto _ : state) {
    auto r = op();
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MakeBox(benchmark::State& state) {
  run(state, [] { return make_box({0, 0, 0}, {10, 20, 30}); });
}
BENCHMARK(BM_MakeBox)->Unit(benchmark::kMicrosecond);

void BM_ExtrudeRectangle(benchmark::State& state) {
  const auto profile =
      face_from_profile(kXY, profile::Segments{{0, 0}, {profile::Line{{4, 0}}, profile::Line{{4, 2}}, profile::Line{{0, 2}}}}, {})
          .value();
  run(state, [&] { return extrude(profile, {0, 0, 10}); });
}
BENCHMARK(BM_ExtrudeRectangle)->Unit(benchmark::kMicrosecond);

void BM_ExtrudePolygon(benchmark::State& state) {
  const auto edges = static_cast<std::size_t>(state.range(0));
  const auto profile = polygon_profile(edges);
  run(state, [&] { return extrude(profile, {0, 0, 10}); });
  // Rate in profile edges, so that linear growth shows as a flat rate.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtrudePolygon)->RangeMultiplier(4)->Range(16, 1024)->Unit(benchmark::kMicrosecond);

std::optional<tbb::global_control> threads(benchmark::State& state) { return pool::bench::thread_limit(state); }

api::BodyHandle revolve_profile() {
  return face_from_profile(
             kXZ, profile::Segments{{20, 0}, {profile::Line{{40, 0}}, profile::Line{{40, 30}}, profile::Line{{20, 30}}}},
             {})
      .value();
}

void BM_RevolveRectangle(benchmark::State& state) {
  const auto pool = threads(state);
  const auto profile = revolve_profile();
  run(state, [&] { return revolve(profile, {0, 0, 0}, {0, 0, 1}, static_cast<double>(state.range(1))); });
}
BENCHMARK(BM_RevolveRectangle)->Args({1, 90})->Args({0, 90})->Args({1, 360})->Args({0, 360})->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The orientation volume measurement alone, on the solid the revolve made.
void BM_RevolveOrientationVolume(benchmark::State& state) {
  const auto pool = threads(state);
  const auto body = revolve(revolve_profile(), {0, 0, 0}, {0, 0, 1}, static_cast<double>(state.range(1))).value();
  const topology::Solid solid = *topology::solid_of(body).value();
  for (auto _ : state) benchmark::DoNotOptimize(adapter::orient_outward(solid));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RevolveOrientationVolume)->Args({1, 90})->Args({0, 90})->Args({1, 360})->Args({0, 360})->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_MakeSphere(benchmark::State& state) {
  const auto pool = threads(state);
  run(state, [] { return make_sphere({1, 2, 3}, 10); });
}
BENCHMARK(BM_MakeSphere)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SphereOrientationVolume(benchmark::State& state) {
  const auto pool = threads(state);
  const topology::Solid solid = *topology::solid_of(make_sphere({1, 2, 3}, 10).value()).value();
  for (auto _ : state) benchmark::DoNotOptimize(adapter::orient_outward(solid));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SphereOrientationVolume)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::modeling
