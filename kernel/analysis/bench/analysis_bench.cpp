// The surface analysis of every face and edge of a plate with 200 holes
// (16 stations per edge, a 24 x 24 grid per face) beside the display
// tessellation of the same body, its yardstick; and the curvature at every
// vertex of a revolved torus tessellated to about a million vertices. Each on
// one thread (argument 1) and on all cores (argument 0); rates are faces
// and edges, or vertices, per second of wall time; the CPU column is the
// whole process's (every worker thread's) time.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kernel/adapter/bench/bench_bodies.hpp"
#include "kernel/analysis/surface_analysis.hpp"
#include "kernel/analysis/surface_curvature.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/topology/body.hpp"

namespace lv::analysis::bench {
namespace {

using adapter::bench::thread_limit;

// The chord tolerance the core asks display meshes for.
constexpr double kDisplayChord = 0.05;
// The chord tolerance that gives the torus about a million display vertices.
constexpr double kFineTorusChord = 1.2e-4;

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
BENCHMARK(BM_AnalyzePlateSurfaces)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_TessellatePlate)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The revolved torus of ring radius 20 and tube radius 5 with a display
// mesh of about a million vertices: its shell tessellated below the display
// clamp, assembled as the display mesh is.
struct MeshedBody {
  api::BodyHandle body;
  api::MeshBuffers mesh;
};

const MeshedBody& fine_torus() {
  static const MeshedBody torus = [] {
    const sections::PlaneFrame xz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const auto disc = modeling::face_from_profile(xz, sections::profile::Circle{{20, 0}, 5}, {});
    api::BodyHandle body = modeling::revolve(disc.value(), {0, 0, 0}, {0, 0, 1}, 360).value();
    const topology::Solid& solid = *topology::solid_of(body).value();
    std::vector<meshing::MeshedShell> shells;
    for (const topology::Shell& shell : solid.boundaries) {
      shells.push_back(meshing::tessellate_shell(shell.faces, kFineTorusChord));
    }
    return MeshedBody{std::move(body), meshing::assemble_mesh_buffers(shells)};
  }();
  return torus;
}

void BM_SurfaceCurvatureTorus(benchmark::State& state) {
  const MeshedBody& torus = fine_torus();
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
BENCHMARK(BM_SurfaceCurvatureTorus)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The fixed part of the above: measuring, sampling and preparing the faces
// for a mesh without vertices.
void BM_SurfaceCurvatureTorusPreparation(benchmark::State& state) {
  const MeshedBody& torus = fine_torus();
  const auto limit = thread_limit(state);
  for (auto _ : state) {
    auto pairs = surface_curvature(torus.body, api::MeshBuffers{});
    benchmark::DoNotOptimize(pairs);
  }
}
BENCHMARK(BM_SurfaceCurvatureTorusPreparation)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::analysis::bench
