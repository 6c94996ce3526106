// Point-in-solid votes over the boundary triangles of the sphere benchmark
// body, in ray-triangle tests per second on one core (goal: 100 million).

#include "kernel/adapter/bench/bench_bodies.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter::bench {
namespace {

void BM_PointInSolidVotes(benchmark::State& state) {
  const auto body = sphere_body();
  const auto triangles = shells_boundary_triangles(topology::solid_of(body).value()->boundaries);
  const auto rays = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(point_in_solid_votes(triangles, {1, 2, 3}, rays));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rays * triangles.size()));
  state.counters["triangles"] = static_cast<double>(triangles.size());
}
BENCHMARK(BM_PointInSolidVotes)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter::bench
