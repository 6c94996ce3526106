// T-spline work over a regular 20 x 20 T-mesh on [0, 1] x [0, 1]: the point
// alone (the point with first derivatives is in the surface evaluation
// benchmark), items being evaluated parameters; and the knot inference that
// runs once per mesh, items being control points.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kernel/geometry/tmesh.hpp"
#include "kernel/geometry/tspline_surface.hpp"
#include "kernel/geometry/tests/tmesh_fixtures.hpp"

namespace {

using lv::core::Point3;
using namespace lv::geometry;

constexpr std::size_t kSide = 20;
constexpr int kParameters = 1024;

Tmesh grid() {
  return lv::geometry::test::regular_tmesh(kSide, 1.0 / static_cast<double>(kSide - 1), [](double s, double t) {
    return Point3{s, t, std::sin(3.0 * s) * std::cos(2.0 * t)};
  });
}

std::vector<std::pair<double, double>> parameters() {
  std::vector<std::pair<double, double>> out;
  // Irrational strides visit the faces in no particular order.
  for (int i = 0; i < kParameters; ++i) {
    out.emplace_back(std::fmod(0.6180339887498949 * i, 1.0), std::fmod(0.4142135623730951 * i, 1.0));
  }
  return out;
}

void BM_TsplinePoint(benchmark::State& state) {
  const Tmesh mesh = grid();
  const auto uv = parameters();
  (void)tspline_surface_subs(mesh, 0.5, 0.5);
  for (auto _ : state) {
    for (const auto& [u, v] : uv) benchmark::DoNotOptimize(tspline_surface_subs(mesh, u, v));
  }
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_TsplinePoint);

void BM_TmeshKnotInference(benchmark::State& state) {
  const Tmesh mesh = grid();
  for (auto _ : state) benchmark::DoNotOptimize(tmesh_generate_knot_vectors(mesh));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mesh.size()));
}
BENCHMARK(BM_TmeshKnotInference);

}  // namespace
