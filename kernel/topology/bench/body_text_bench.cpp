// Writing and reading the body text of a solid with 10,000 faces, in bytes
// per second.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/topology/body.hpp"
#include "kernel/topology/body_text.hpp"

namespace lv::topology {
namespace {

// Sets both the face count and the index arithmetic in grid_body. The grid has kGrid + 1 = 101
// points along each side, so strides over vertices and vertical edges use kGrid + 1 while strides
// over horizontal edges and faces use kGrid.
constexpr int kGrid = 100;  // kGrid x kGrid quads: 10,000 faces

// A 100 x 100 grid of unit quads on B-spline surfaces, sharing edges: the
// shape of a large imported sheet.
api::BodyHandle grid_body() {
  std::vector<Vertex> vertices;
  for (int j = 0; j <= kGrid; ++j) {
    for (int i = 0; i <= kGrid; ++i) vertices.emplace_back(core::Point3{i * 1.0, j * 1.0, 0.001 * i * j});
  }
  // Row j starts at j * 101, so at(2, 1) is vertices[103]. The reference stays valid because
  // vertices is complete before the first call.
  const auto at = [&](int i, int j) -> const Vertex& { return vertices[static_cast<std::size_t>(j * (kGrid + 1) + i)]; };
  const auto line = [](const Vertex& a, const Vertex& b) {
    return Edge::make(a, b, geometry::Line{a.point(), b.point()});
  };
  // Each list holds 10,100 edges, built once. Neighbouring faces pick their common edge from here
  // instead of making a second one, which is what makes the sheet share edges.
  std::vector<Edge> horizontal, vertical;
  for (int j = 0; j <= kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) horizontal.push_back(line(at(i, j), at(i + 1, j)));
  }
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i <= kGrid; ++i) vertical.push_back(line(at(i, j), at(i, j + 1)));
  }
  std::vector<Face> faces;
  // Two control points with knots 0, 0, 1, 1 give degree 1, so each surface is a bilinear patch.
  // The height 0.001 * i * j is linear along each grid line, so the straight edges lie on the
  // patches.
  const geometry::KnotVec k{{0, 0, 1, 1}};
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      const Edge& bottom = horizontal[static_cast<std::size_t>(j * kGrid + i)];
      const Edge& top = horizontal[static_cast<std::size_t>((j + 1) * kGrid + i)];
      const Edge& left = vertical[static_cast<std::size_t>(j * (kGrid + 1) + i)];
      const Edge& right = vertical[static_cast<std::size_t>(j * (kGrid + 1) + i + 1)];
      const geometry::Surface surface = geometry::BsplineSurface<core::Point3>{
          {k, k},
          {{at(i, j).point(), at(i, j + 1).point()}, {at(i + 1, j).point(), at(i + 1, j + 1).point()}}};
      // Bottom and right already run around the loop; top and left run against it and are inverted
      // to close the wire.
      Face f = Face::try_new({Wire{{bottom, right, top.inverse(), left.inverse()}}}, surface).value();
      f.id = static_cast<StableId>(faces.size() + 1);
      faces.push_back(std::move(f));
    }
  }
  Solid solid;
  solid.boundaries.push_back(Shell{std::move(faces)});
  return api::BodyHandle::make<SolidBody>(std::move(solid));
}

void BM_SerializeBody(benchmark::State& state) {
  // Built before the timed loop, so only the writing is measured.
  const auto body = grid_body();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = serialize_body(body);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SerializeBody)->Unit(benchmark::kMillisecond);

void BM_DeserializeBody(benchmark::State& state) {
  const std::string text = serialize_body(grid_body()).value();
  for (auto _ : state) {
    auto body = deserialize_body(text);
    // A failed read marks the run as an error, so its time is not reported as a valid result.
    if (!body) state.SkipWithError(body.error().message.c_str());
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DeserializeBody)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::topology
