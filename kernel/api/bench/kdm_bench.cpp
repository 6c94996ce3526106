/*
 * Measures how fast KDM mesh buffers are encoded and decoded, using a synthetic flat grid. Both
 * benchmarks build their input before the timed loop, so only the codec call is measured, and both
 * report encoded bytes and triangles per second. The sizes 64 and 512 give 7,938 and 522,242
 * triangles.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kernel/api/kdm.hpp"

namespace {

// A grid of `n` x `n` vertices: 2 (n-1)^2 triangles, one face per row, one
// edge polyline per row.
lv::api::MeshBuffers grid(std::uint32_t n) {
  lv::api::MeshBuffers m;
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      m.positions.insert(m.positions.end(), {static_cast<float>(x), static_cast<float>(y), 0.0f});
      m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
    }
  }
  // Written as y + 1 < n because n - 1 would wrap around for n = 0.
  for (std::uint32_t y = 0; y + 1 < n; ++y) {
    const auto start = static_cast<std::uint32_t>(m.indices.size());
    for (std::uint32_t x = 0; x + 1 < n; ++x) {
      const std::uint32_t a = y * n + x;
      // Two triangles per cell, counterclockwise seen from +z to match the normals. For n = 4 the
      // first cell gives (0, 1, 4) and (1, 5, 4).
      m.indices.insert(m.indices.end(), {a, a + 1, a + n, a + 1, a + n + 1, a + n});
    }
    m.face_ranges.push_back({start, static_cast<std::uint32_t>(m.indices.size()) - start});
    m.face_ids.push_back(y);
    // Counted in points, not floats, hence the division by 3.
    const auto first = static_cast<std::uint32_t>(m.edge_points.size() / 3);
    for (std::uint32_t x = 0; x < n; ++x) {
      m.edge_points.insert(m.edge_points.end(), {static_cast<float>(x), static_cast<float>(y), 0.0f});
    }
    m.edge_ranges.push_back({first, n});
    m.edge_ids.push_back(y);
  }
  return m;
}

void BM_KdmEncode(benchmark::State& state) {
  const auto mesh = grid(static_cast<std::uint32_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = lv::api::encode_kdm_mesh(mesh);
    // The mesh does not change, so the size from the last pass holds for all of them.
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * mesh.triangle_count()));
}
BENCHMARK(BM_KdmEncode)->Arg(64)->Arg(512);

void BM_KdmDecode(benchmark::State& state) {
  const auto mesh = grid(static_cast<std::uint32_t>(state.range(0)));
  const auto buffer = lv::api::encode_kdm_mesh(mesh);
  for (auto _ : state) {
    auto decoded = lv::api::decode_kdm_mesh(buffer);
    benchmark::DoNotOptimize(decoded->positions.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * mesh.triangle_count()));
}
BENCHMARK(BM_KdmDecode)->Arg(64)->Arg(512);

}  // namespace
