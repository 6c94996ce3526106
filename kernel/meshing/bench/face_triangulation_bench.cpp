// The triangulation of one planar face with many round holes, as a Boolean
// cut leaves a plate's top: 400 x 200 with k x k holes of radius 4, each a
// loop of 63 points (the Boolean's division of such a circle). Items are
// boundary points; the label gives the triangle count and a digest of the
// triangles, so that two builds are compared on the same mesh.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "kernel/meshing/face_triangulation.hpp"

namespace lv::meshing {
namespace {

constexpr int kHolePoints = 63;

BoundaryLoops perforated_plate(int k) {
  constexpr double kX = 400.0, kY = 200.0, kR = 4.0;
  std::vector<BoundaryLoop> loops;
  loops.push_back({{0, 0, 0, 0, 10}, {kX, 0, kX, 0, 10}, {kX, kY, kX, kY, 10}, {0, kY, 0, kY, 10}});
  for (int i = 1; i <= k; ++i) {
    for (int j = 1; j <= k; ++j) {
      const double cu = i * kX / (k + 1), cv = j * kY / (k + 1);
      BoundaryLoop hole;
      for (int p = 0; p < kHolePoints; ++p) {
        const double t = -2.0 * std::numbers::pi * p / kHolePoints;
        const double u = cu + kR * std::cos(t), v = cv + kR * std::sin(t);
        hole.push_back({u, v, u, v, 10});
      }
      loops.push_back(std::move(hole));
    }
  }
  return BoundaryLoops(std::move(loops));
}

std::uint64_t mix(std::uint64_t h, std::uint64_t x) { return (h ^ x) * 0x100000001b3ull; }

void BM_TriangulatePerforatedPlane(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const BoundaryLoops domain = perforated_plate(k);
  const geometry::Surface plane = geometry::Plane{{0, 0, 10}, {1, 0, 10}, {0, 1, 10}};
  TessellationParams params;
  params.angle_limit = std::nullopt;
  params.chord_tolerance = 0.01;
  params.extrusions_by_ends = true;
  std::size_t triangles = 0;
  std::uint64_t digest = 0xcbf29ce484222325ull;
  for (auto _ : state) {
    const auto mesh = triangulate_domain(plane, domain, params);
    if (!mesh) {
      state.SkipWithError("no mesh");
      return;
    }
    triangles = mesh->triangles.size();
    digest = 0xcbf29ce484222325ull;
    for (const auto& t : mesh->triangles) {
      for (int c = 0; c < 3; ++c) digest = mix(digest, t[c].pos);
    }
    benchmark::DoNotOptimize(digest);
  }
  state.SetItemsProcessed(state.iterations() * (4 + k * k * kHolePoints));
  state.SetLabel(fmt::format("triangles={} digest={:016x}", triangles, digest));
}
BENCHMARK(BM_TriangulatePerforatedPlane)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::meshing
