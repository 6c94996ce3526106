// The triangle hierarchy: building it over a 1,000,000-triangle torus (goal:
// under 1 s on one core), and the nearest hit of one inward ray from every
// triangle centroid of a 100,000-triangle torus, R 50, r 10 (goal: at least
// 600,000 rays per second per core). Items are triangles built and rays
// cast. The ray runs also go on every core, each thread casting the whole
// set.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "core/check/tests/check_meshes.hpp"
#include "core/check/triangle_bvh.hpp"

namespace {

using lv::check::TriangleBvh;
using lv::check::testing::Triangle;
using lv::core::Point3;
using lv::core::Vector3;

const std::vector<Triangle>& big_torus() {
  static const std::vector<Triangle> t = lv::check::testing::triangles_of(lv::check::testing::torus_mesh(50, 10, 1000, 500));
  return t;
}

const std::vector<Triangle>& torus() {
  static const std::vector<Triangle> t = lv::check::testing::triangles_of(lv::check::testing::torus_mesh(50, 10, 250, 200));
  return t;
}

void BM_BuildBvh(benchmark::State& state) {
  const std::vector<Triangle>& triangles = big_torus();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Triangle> copy = triangles;
    state.ResumeTiming();
    TriangleBvh bvh = TriangleBvh::build(std::move(copy), state.range(0) != 0);
    benchmark::DoNotOptimize(bvh.nodes.data());
    state.PauseTiming();
    bvh = {};  // freeing the tree is not part of the build
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(triangles.size()));
}
// Argument 0: the hierarchy alone (the goal's figure); 1: with the
// nearest-hit search's own tree, as the check model builds it.
BENCHMARK(BM_BuildBvh)->ArgName("ray_tree")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Rays {
  TriangleBvh bvh;
  std::vector<Point3> origins;
  std::vector<Vector3> directions;
};

const Rays& inward_rays() {
  static const Rays rays = [] {
    Rays r{TriangleBvh::build(torus()), {}, {}};
    for (const Triangle& t : torus()) {
      r.origins.push_back({(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3,
                           (t[0].z + t[1].z + t[2].z) / 3});
      r.directions.push_back(-lv::core::normalize(lv::core::cross(t[1] - t[0], t[2] - t[0])));
    }
    return r;
  }();
  return rays;
}

void BM_RayFirstHit(benchmark::State& state) {
  const Rays& rays = inward_rays();
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < rays.origins.size(); ++i) {
      hits += lv::check::ray_first_hit(rays.bvh, rays.origins[i], rays.directions[i], 1e-3) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rays.origins.size()));
}
BENCHMARK(BM_RayFirstHit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

}  // namespace
