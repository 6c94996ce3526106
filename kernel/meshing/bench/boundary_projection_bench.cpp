#include <benchmark/benchmark.h>

#include <memory>
#include <numbers>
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

}  // namespace
