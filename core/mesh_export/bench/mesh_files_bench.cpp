#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/mesh_export/mesh_files.hpp"

namespace {

// A torus as the tessellator leaves it: a (nu + 1) × (nv + 1) grid whose
// seam corners repeat, 2 nu nv triangles; 1000 × 500 gives 1,000,000.
lv::api::MeshBuffers torus(std::uint32_t nu, std::uint32_t nv) {
  lv::api::MeshBuffers m;
  for (std::uint32_t i = 0; i <= nu; ++i) {
    for (std::uint32_t j = 0; j <= nv; ++j) {
      const double u = 2 * std::numbers::pi * (i % nu) / nu;
      const double v = 2 * std::numbers::pi * (j % nv) / nv;
      const double ring = 40.0 + 12.5 * std::cos(v);
      m.positions.insert(m.positions.end(), {static_cast<float>(ring * std::cos(u)),
                                             static_cast<float>(ring * std::sin(u)),
                                             static_cast<float>(12.5 * std::sin(v))});
      m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
    }
  }
  for (std::uint32_t i = 0; i < nu; ++i) {
    for (std::uint32_t j = 0; j < nv; ++j) {
      const std::uint32_t a = i * (nv + 1) + j, b = (i + 1) * (nv + 1) + j;
      m.indices.insert(m.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
    }
  }
  return m;
}

const std::vector<lv::api::MeshBuffers>& million_triangles() {
  static const std::vector<lv::api::MeshBuffers> meshes = {torus(1000, 500)};
  return meshes;
}

void BM_WriteBinaryStl(benchmark::State& state) {
  const auto& meshes = million_triangles();
  for (auto _ : state) {
    auto stl = lv::mesh_export::write_binary_stl(meshes, "bench");
    benchmark::DoNotOptimize(stl.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * meshes[0].triangle_count()));
}
BENCHMARK(BM_WriteBinaryStl)->Unit(benchmark::kMillisecond);

// Weld plus text (and, for 3MF, the package): the conversion that the goal
// of half a second per million triangles is about.
void BM_FinishMeshExport(benchmark::State& state) {
  const auto format = static_cast<lv::mesh_export::ExportFormat>(state.range(0));
  const auto stl = lv::mesh_export::write_binary_stl(million_triangles(), "bench");
  for (auto _ : state) {
    // The driver hands its STL over; the copy that stands in for it is not
    // part of the conversion.
    state.PauseTiming();
    auto input = stl;
    state.ResumeTiming();
    auto out = lv::mesh_export::finish_mesh_export(format, std::move(input), "bench");
    if (!out) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out->data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * million_triangles()[0].triangle_count()));
}
BENCHMARK(BM_FinishMeshExport)
    ->Arg(static_cast<int>(lv::mesh_export::ExportFormat::ThreeMf))
    ->Arg(static_cast<int>(lv::mesh_export::ExportFormat::Obj))
    ->Unit(benchmark::kMillisecond);

}  // namespace
