// The fillet operation on solid bodies, end to end (argument checks,
// numbering, pre-passes, strategy, full-round pass, assembly under the
// guard): the twelve edges of a 100 x 60 x 40 box at 5 (a corner shell for
// the straight-edge builder), one of its edges (the fillet engine), and the
// 64 top hole rims of a 200 x 200 x 10 plate with an 8 x 8 grid of holes of
// radius 0.3 p at pitch p = 200 / 9 at 1 (the engine; the plate is the
// extruded profile, the same solid as the plate minus the 64 cylinders).
// Items are new bodies. Restrict the process to one CPU (taskset -c 0) for
// the one-core figure.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kernel/fillet/blend_operation.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/topology/body.hpp"

namespace {

using lv::api::BodyHandle;

BodyHandle must(std::expected<BodyHandle, lv::api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return std::move(*body);
}

void blend(benchmark::State& state, const BodyHandle& body, const std::vector<std::uint32_t>& ids, double size) {
  for (auto _ : state) {
    auto result = lv::fillet::blend_edges(body, ids, false, size);
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

BodyHandle holed_plate() {
  namespace profile = lv::modeling::profile;
  constexpr int kHoles = 8;
  const double pitch = 200.0 / (kHoles + 1);
  std::vector<lv::modeling::ProfilePath> holes;
  for (int i = 1; i <= kHoles; ++i) {
    for (int j = 1; j <= kHoles; ++j) holes.push_back(profile::Circle{{i * pitch, j * pitch}, 0.3 * pitch});
  }
  const lv::modeling::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  profile::Segments outline{{0, 0}, {profile::Line{{200, 0}}, profile::Line{{200, 200}}, profile::Line{{0, 200}},
                                     profile::Line{{0, 0}}}};
  const auto face = lv::modeling::face_from_profile(xy, outline, holes);
  if (!face) throw std::runtime_error(face.error().message);
  return must(lv::modeling::extrude(*face, {0, 0, 10}));
}

// The ids of the edges of the top face (z = 10) that are not on its outline.
std::vector<std::uint32_t> top_rim_ids(const BodyHandle& body) {
  const auto solid = lv::topology::solid_of(body);
  if (!solid) throw std::runtime_error(solid.error().message);
  const auto edges = lv::fillet::shell_edge_list((*solid)->boundaries.at(0).faces);
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto p = edges[i].vertices[0].point();
    const auto q = edges[i].vertices[1].point();
    const bool top = p.z > 9.5 && q.z > 9.5;
    const bool outline = p.x < 1e-9 || p.y < 1e-9 || p.x > 200 - 1e-9 || p.y > 200 - 1e-9;
    if (top && !outline) ids.push_back(static_cast<std::uint32_t>(i));
  }
  return ids;
}

void BM_BlendEdgesBoxTwelveEdges(benchmark::State& state) {
  blend(state, must(lv::modeling::make_box({0, 0, 0}, {100, 60, 40})), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 5.0);
}

void BM_BlendEdgesBoxOneEdge(benchmark::State& state) {
  blend(state, must(lv::modeling::make_box({0, 0, 0}, {100, 60, 40})), {0}, 5.0);
}

void BM_BlendEdgesPlateHoleRims(benchmark::State& state) {
  const BodyHandle plate = holed_plate();
  const auto ids = top_rim_ids(plate);
  if (ids.size() != 256) throw std::runtime_error("the plate's top rims are not 64 circles in quarters");
  blend(state, plate, ids, 1.0);
}

}  // namespace

BENCHMARK(BM_BlendEdgesBoxTwelveEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendEdgesBoxOneEdge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendEdgesPlateHoleRims)->Unit(benchmark::kMillisecond);
