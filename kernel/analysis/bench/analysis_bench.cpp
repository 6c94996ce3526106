// The surface analysis of every face and edge of a plate with 200 holes
// (16 stations per edge, a 24 x 24 grid per face) beside the display
// tessellation of the same body, its yardstick; and the curvature at every
// vertex of a torus tessellated to about a million vertices, once as the
// revolved solid users make and once on the exact torus surface. Each on
// one thread (argument 1) and on all cores (argument 0); rates are faces
// and edges, or vertices, per second of wall time.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kernel/adapter/bench/bench_bodies.hpp"
#include "kernel/analysis/surface_analysis.hpp"
#include "kernel/analysis/surface_curvature.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"

namespace lv::analysis::bench {
namespace {

using adapter::bench::thread_limit;

// The display tessellation's chord tolerance the yardstick uses.
constexpr double kDisplayChord = 0.01;
// Chord tolerances that give the tori about a million display vertices.
constexpr double kRevolvedTorusChord = 1.2e-4;
constexpr double kExactTorusChord = 1.2e-4;

const api::BodyHandle& plate() {
  static const api::BodyHandle body = adapter::bench::plate_body();
  return body;
}

SurfaceAnalysisOptions everything() {
  SurfaceAnalysisOptions o;
  o.samples_per_edge = 16;
  o.grid_size = 24;
  return o;
}

void BM_AnalyzePlateSurfaces(benchmark::State& state) {
  const auto limit = thread_limit(state);
  std::int64_t items = 0;
  for (auto _ : state) {
    auto result = analyze_body_surfaces(plate(), everything());
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    items += static_cast<std::int64_t>(result->faces.size() + result->edges.size());
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(items);
}
BENCHMARK(BM_AnalyzePlateSurfaces)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The yardstick: the display mesh of the same plate.
void BM_TessellatePlate(benchmark::State& state) {
  const auto limit = thread_limit(state);
  std::int64_t items = 0;
  for (auto _ : state) {
    auto mesh = meshing::tessellate_body(plate(), kDisplayChord);
    if (!mesh) {
      state.SkipWithError(mesh.error().message.c_str());
      return;
    }
    items += static_cast<std::int64_t>(mesh->face_ids.size() + mesh->edge_ids.size());
    benchmark::DoNotOptimize(mesh);
  }
  state.SetItemsProcessed(items);
}
BENCHMARK(BM_TessellatePlate)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

struct MeshedBody {
  api::BodyHandle body;
  api::MeshBuffers mesh;
};

const MeshedBody& revolved_torus() {
  static const MeshedBody torus = [] {
    const sections::PlaneFrame xz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const auto disc = modeling::face_from_profile(xz, sections::profile::Circle{{20, 0}, 5}, {});
    api::BodyHandle body = modeling::revolve(disc.value(), {0, 0, 0}, {0, 0, 1}, 360).value();
    api::MeshBuffers mesh = meshing::tessellate_body(body, kRevolvedTorusChord).value();
    return MeshedBody{std::move(body), std::move(mesh)};
  }();
  return torus;
}

const MeshedBody& exact_torus() {
  static const MeshedBody torus = [] {
    api::BodyHandle body = meshing::testing::solid_body({meshing::testing::torus_shell(20, 5)});
    api::MeshBuffers mesh = meshing::tessellate_body(body, kExactTorusChord).value();
    return MeshedBody{std::move(body), std::move(mesh)};
  }();
  return torus;
}

void run_curvature(benchmark::State& state, const MeshedBody& torus) {
  const auto limit = thread_limit(state);
  std::int64_t items = 0;
  for (auto _ : state) {
    auto pairs = surface_curvature(torus.body, torus.mesh);
    if (!pairs) {
      state.SkipWithError(pairs.error().message.c_str());
      return;
    }
    items += static_cast<std::int64_t>(pairs->size());
    benchmark::DoNotOptimize(pairs);
  }
  state.SetItemsProcessed(items);
  state.counters["vertices"] = static_cast<double>(torus.mesh.vertex_count());
}

void BM_SurfaceCurvatureRevolvedTorus(benchmark::State& state) { run_curvature(state, revolved_torus()); }
BENCHMARK(BM_SurfaceCurvatureRevolvedTorus)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SurfaceCurvatureExactTorus(benchmark::State& state) { run_curvature(state, exact_torus()); }
BENCHMARK(BM_SurfaceCurvatureExactTorus)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::analysis::bench
