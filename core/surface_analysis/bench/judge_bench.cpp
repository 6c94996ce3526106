// The judging of one large body's surface samples: 10,000 edges of 512
// stations and 1,000 spline faces with 24 x 24 grids and 600 further samples,
// judged and summarised. Goal: under 50 ms on one core (the judging runs on
// the calling thread, so all cores give the same figure). The kernel's
// sampling is not part of it. The records come from small pools, reused
// cyclically, so that the input stays near ten megabytes and the figure is
// that of the judging's own work. BM_JudgeLargeBodyDistinct judges the same
// body from distinct records (about 1.2 GB, built on first use), as a real
// body of that size would hand them over: its figure is bound by reading
// them from memory.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/surface_analysis/judge.hpp"

namespace lv::surface_analysis {
namespace {

constexpr std::size_t kEdges = 10000;
constexpr std::size_t kStations = 512;
constexpr std::size_t kFaces = 1000;
constexpr std::size_t kGrid = 24;
constexpr std::size_t kVertexSamples = 600;
constexpr std::size_t kEdgePool = 64;
constexpr std::size_t kFacePool = 16;

analysis::EdgeAnalysis pooled_edge(std::uint32_t id, std::mt19937& rng) {
  std::uniform_real_distribution<double> jitter(0, 1);
  analysis::EdgeAnalysis e{.edge = id, .faces = {id, id + 1}};
  // Every fourth edge a near miss, every tenth a gap; the rest tangent.
  const double angle = id % 4 == 0 ? 1.0 : 0.01;
  const double gap = id % 10 == 0 ? 0.01 : 1e-5;
  for (std::size_t i = 0; i < kStations; ++i) {
    const double t = static_cast<double>(i) / (kStations - 1);
    const core::Point3 p{t * 10, 0, 0};
    const double a = angle * jitter(rng) * 0.0174533;
    analysis::EdgeSample s{.fraction = 0.01 + 0.98 * t, .point = p};
    s.sides.push_back({.face = e.faces[0], .point = p, .normal = {0, 0, 1}, .normal_curvature = 0.1,
                       .distance = 1e-6});
    s.sides.push_back({.face = e.faces[1], .point = {p.x, gap * jitter(rng), 0},
                       .normal = {0, std::sin(a), std::cos(a)}, .normal_curvature = 0.1 + 0.01 * jitter(rng),
                       .distance = 2e-6});
    e.samples.push_back(std::move(s));
  }
  return e;
}

analysis::FaceAnalysis pooled_face(std::uint32_t id, std::mt19937& rng) {
  std::uniform_real_distribution<double> jitter(-1, 1);
  analysis::FaceAnalysis f{.face = id, .kind = "bspline", .area = 100, .perimeter = 40, .width = 10,
                           .grid_rows = kGrid, .grid_cols = kGrid};
  for (std::size_t i = 0; i < kGrid; ++i) {
    for (std::size_t j = 0; j < kGrid; ++j) {
      const double k = 0.05 + 0.02 * jitter(rng);
      f.grid.push_back(analysis::CurvatureSample{.point = {static_cast<double>(i), static_cast<double>(j), 0},
                                                 .normal = {0, 0, 1},
                                                 .k_max = k,
                                                 .k_min = k / 2,
                                                 .k_u = k,
                                                 .k_v = k * (j % 2 == 0 ? 1 : 0.5),
                                                 .regularity = i == 0 ? 0.0 : 1.0});
    }
  }
  for (std::size_t v = 0; v < kVertexSamples; ++v) f.vertex_samples.push_back(*f.grid[v % f.grid.size()]);
  f.v_knot_cells = {7, 15};
  f.knot_lines.push_back({.max_jump = 0.01, .jump_scale = 0.05, .worst_point = {1, 1, 0}, .max_angle_deg = 0.5});
  return f;
}

struct Pools {
  std::vector<analysis::EdgeAnalysis> edges;
  std::vector<analysis::FaceAnalysis> faces;
};

Pools make_pools(std::size_t edges, std::size_t faces) {
  std::mt19937 rng(20261217);
  Pools out;
  for (std::uint32_t i = 0; i < edges; ++i) out.edges.push_back(pooled_edge(i, rng));
  for (std::uint32_t i = 0; i < faces; ++i) out.faces.push_back(pooled_face(i, rng));
  return out;
}

const Pools& pools() {
  static const Pools p = make_pools(kEdgePool, kFacePool);
  return p;
}

void judge_large_body(benchmark::State& state, const Pools& p) {
  const AcceptanceSpec spec;
  for (auto _ : state) {
    BodyFindings out;
    for (std::size_t i = 0; i < kEdges; ++i) judge_edge("b1", p.edges[i % p.edges.size()], spec, false, out);
    for (std::size_t i = 0; i < kFaces; ++i) judge_face("b1", p.faces[i % p.faces.size()], 100, spec, false, out);
    const AnalysisSummary summary = summarize(out.edges, out.faces, out.issues);
    benchmark::DoNotOptimize(summary.groups.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (kEdges + kFaces)));
}

// Items: edges and faces judged.
void BM_JudgeLargeBody(benchmark::State& state) { judge_large_body(state, pools()); }
BENCHMARK(BM_JudgeLargeBody)->Unit(benchmark::kMillisecond);

void BM_JudgeLargeBodyDistinct(benchmark::State& state) {
  static const Pools p = make_pools(kEdges, kFaces);
  judge_large_body(state, p);
}
BENCHMARK(BM_JudgeLargeBodyDistinct)->Unit(benchmark::kMillisecond);

// The two halves apart, to see where the time goes. Items: edge stations,
// face samples.
void BM_JudgeEdgesOnly(benchmark::State& state) {
  const Pools& p = pools();
  const AcceptanceSpec spec;
  for (auto _ : state) {
    BodyFindings out;
    for (std::size_t i = 0; i < kEdges; ++i) judge_edge("b1", p.edges[i % kEdgePool], spec, false, out);
    benchmark::DoNotOptimize(out.edges.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEdges * kStations));
}
BENCHMARK(BM_JudgeEdgesOnly)->Unit(benchmark::kMillisecond);

void BM_JudgeFacesOnly(benchmark::State& state) {
  const Pools& p = pools();
  const AcceptanceSpec spec;
  for (auto _ : state) {
    BodyFindings out;
    for (std::size_t i = 0; i < kFaces; ++i) judge_face("b1", p.faces[i % kFacePool], 100, spec, false, out);
    benchmark::DoNotOptimize(out.faces.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFaces * (kGrid * kGrid + kVertexSamples)));
}
BENCHMARK(BM_JudgeFacesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::surface_analysis
