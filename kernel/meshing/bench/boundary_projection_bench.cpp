#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/boundary_projection.hpp"

namespace {

using lv::meshing::MeshedEdge;

// A wire of four edges around a circle of the surface at fixed u, each edge
// `points` points long.
std::vector<MeshedEdge> circle_wire(const lv::geometry::Surface& surface, double u, int points) {
  const lv::topology::Vertex a({0, 0, 0});
  std::vector<MeshedEdge> wire;
  const double quarter = std::numbers::pi / 2;
  for (int e = 0; e < 4; ++e) {
    std::vector<lv::core::Point3> polyline;
    for (int i = 0; i < points; ++i) {
      polyline.push_back(lv::geometry::surface_subs(surface, u, e * quarter + quarter * i / (points - 1)));
    }
    wire.push_back({0, {a, a}, true, std::make_shared<lv::meshing::EdgePolyline>(std::move(polyline))});
  }
  return wire;
}

// One wire carried into the domain; items are boundary points.
void project_circle(benchmark::State& state, const lv::geometry::Surface& surface, double u) {
  const auto wire = circle_wire(surface, u, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto lines = lv::meshing::project_face_wires(surface, {wire}, 0.01, 100, 0.0);
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * 4 * (state.range(0) - 1));
}

void BM_ProjectLatitudeOnSphere(benchmark::State& state) {
  project_circle(state, lv::geometry::SphericalSurface{lv::geometry::Sphere{{0, 0, 0}, 10}}, 1.0);
}
BENCHMARK(BM_ProjectLatitudeOnSphere)->Arg(16)->Arg(256);

void BM_ProjectCircleOnTorus(benchmark::State& state) {
  project_circle(state, lv::geometry::ToroidalSurface{lv::geometry::Torus{{0, 0, 0}, 10, 3}}, 0.7);
}
BENCHMARK(BM_ProjectCircleOnTorus)->Arg(16)->Arg(256);

// A plate face of 400 x 200 with 200 round holes of radius 4 (a grid of
// 20 x 10), every hole a wire of two half circles of 128 points: the wires
// go to the worker pool. Argument 1 keeps every job on the calling thread,
// argument 0 uses all cores; items are boundary points.
void BM_ProjectPlateWithManyHoles(benchmark::State& state) {
  std::optional<tbb::global_control> one_thread;
  if (state.range(0) == 1) one_thread.emplace(tbb::global_control::max_allowed_parallelism, 1);
  const lv::geometry::Surface plane = lv::geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const lv::topology::Vertex a({0, 0, 0});
  constexpr int kHalf = 128;
  std::vector<std::vector<MeshedEdge>> wires;
  std::size_t points = 0;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 10; ++j) {
      std::vector<MeshedEdge> wire;
      for (int half = 0; half < 2; ++half) {
        std::vector<lv::core::Point3> polyline;
        for (int k = 0; k <= kHalf; ++k) {
          const double t = -std::numbers::pi * (half + static_cast<double>(k) / kHalf);
          polyline.push_back({10.0 + 20.0 * i + 4.0 * std::cos(t), 10.0 + 20.0 * j + 4.0 * std::sin(t), 0.0});
        }
        wire.push_back({0, {a, a}, true, std::make_shared<lv::meshing::EdgePolyline>(std::move(polyline))});
      }
      points += 2 * kHalf;
      wires.push_back(std::move(wire));
    }
  }
  for (auto _ : state) {
    auto lines = lv::meshing::project_face_wires(plane, wires, 0.01, 100, 0.0);
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points));
}
BENCHMARK(BM_ProjectPlateWithManyHoles)->Arg(1)->Arg(0)->UseRealTime();

}  // namespace
