// Wall-thickness rays over 100,000-triangle bodies: one ray per triangle
// from its centroid along its inward normal, without and with the section
// refinement (four side rays and a distance query each). Two bodies: a
// torus (R 50, r 10), where every chord's midpoint lies near the tube's
// centre line, about equally far from a whole ring of triangles (the
// distance query's worst case), and a 100 x 100 x 4 plate. Items are rays;
// the runs also go on every core, each thread casting the whole set.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "core/check/tests/check_meshes.hpp"
#include "core/check/triangle_ops.hpp"
#include "core/check/wall_rays.hpp"

namespace {

using lv::check::CheckModel;

CheckModel model_of(lv::api::MeshBuffers mesh) {
  lv::check::CheckBodyInput input;
  input.mesh = std::move(mesh);
  return lv::check::build_check_model(input);
}

const CheckModel& body(std::int64_t which) {
  static const CheckModel torus = model_of(lv::check::testing::torus_mesh(50, 10, 250, 200));
  static const CheckModel plate = model_of(lv::check::testing::box_mesh({0, 0, 0}, {100, 100, 4}, 91));
  return which == 0 ? torus : plate;
}

void BM_CastWallRay(benchmark::State& state) {
  const CheckModel& m = body(state.range(0));
  const bool section = state.range(1) != 0;
  std::vector<lv::core::Point3> origins;
  std::vector<lv::core::Vector3> normals;
  for (std::uint32_t t = 0; t < m.triangles.size(); ++t) {
    origins.push_back(lv::check::triangle_centroid(m, t));
    normals.push_back(lv::check::triangle_normal(m, t));
  }
  double sum = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < origins.size(); ++i) {
      sum += lv::check::cast_wall_ray(m, origins[i], normals[i], section).section;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(origins.size()));
}
BENCHMARK(BM_CastWallRay)
    ->ArgNames({"plate", "section"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

}  // namespace
