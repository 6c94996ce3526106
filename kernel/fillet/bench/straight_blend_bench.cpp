// The straight-edge blend of all twelve edges of a 100 x 60 x 40 box at
// size 5, then the solid of the new shell: circular fillets (26 faces),
// chamfers (18 faces) and curvature-continuous fillets (eight corner
// patches). Items are blended shells.

#include <benchmark/benchmark.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/topology/body.hpp"

namespace {

// What the blend takes: the box's faces, and each of its edges once.
struct BoxInput {
  std::vector<lv::topology::Face> faces;
  std::vector<lv::topology::Edge> edges;
};

// Walks the wires of the faces. A box edge lies in two of them, so the 24 visits must be cut down
// to 12 edges.
BoxInput box_input() {
  const auto body = lv::modeling::make_box({0, 0, 0}, {100, 60, 40});
  if (!body) throw std::runtime_error(body.error().message);
  BoxInput in{(*lv::topology::solid_of(*body))->boundaries.at(0).faces, {}};
  std::set<const void*> seen;
  for (const auto& f : in.faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        // The insertion succeeds only at the first visit of an identity, so the second face's use
        // of the edge is dropped.
        if (seen.insert(e.identity()).second) in.edges.push_back(e);
      }
    }
  }
  return in;
}

// The input is built once, before the timed loop; the blend and the making of the solid are both
// timed.
void blend_box(benchmark::State& state, bool chamfer, bool curvature_continuous) {
  const BoxInput in = box_input();
  for (auto _ : state) {
    auto outcome = lv::fillet::straight_edge_blend(in.faces, in.edges, 5.0, chamfer, curvature_continuous);
    auto* built = std::get_if<lv::fillet::Built>(&outcome);
    // An outcome that holds anything but Built ends the run. The return is needed because
    // SkipWithError does not leave the loop by itself.
    if (built == nullptr) {
      state.SkipWithError("the box was not blended");
      return;
    }
    // The faces can be moved out because each iteration makes its own outcome.
    auto solid = lv::adapter::solid_from_shells({lv::topology::Shell{std::move(built->faces)}}, "fillet");
    if (!solid) {
      state.SkipWithError("the blended shell is not a solid");
      return;
    }
    benchmark::DoNotOptimize(solid);
  }
  state.SetItemsProcessed(state.iterations());
}

// The flags are chamfer, then curvature_continuous; with both false the blend is the circular
// fillet.
void BM_StraightBlendBoxFillet(benchmark::State& state) { blend_box(state, false, false); }
void BM_StraightBlendBoxChamfer(benchmark::State& state) { blend_box(state, true, false); }
void BM_StraightBlendBoxCurvatureContinuous(benchmark::State& state) { blend_box(state, false, true); }

BENCHMARK(BM_StraightBlendBoxFillet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StraightBlendBoxChamfer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StraightBlendBoxCurvatureContinuous)->Unit(benchmark::kMillisecond);

}  // namespace
