// Offsetting a long closed chain: chain building, one copy per curve, the
// corner joins and the new entities with their relations.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "core/part/sketch/edit/edit_context.hpp"

namespace lv::part {
namespace {

// A regular 500-gon of radius 200 with every corner rounded by a tangent arc
// of radius 1: 500 lines and 500 arcs in one closed loop, listed in order.
std::vector<SketchEntity> rounded_polygon(std::vector<std::string>& ids) {
  constexpr int n = 500;
  constexpr double big_r = 200.0, r = 1.0;
  const double half = std::numbers::pi / n;
  // Corner centres lie on a circle shrunk so that the arcs touch the sides.
  const double rc = big_r - r / std::cos(half);
  std::vector<SketchEntity> out;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    const double b = 2 * std::numbers::pi * (k + 1) / n;
    const Vec2 c{rc * std::cos(a), rc * std::sin(a)};
    const Vec2 cn{rc * std::cos(b), rc * std::sin(b)};
    // Normals of the sides before and after corner k.
    const Vec2 n_in{std::cos(a - half), std::sin(a - half)};
    const Vec2 n_out{std::cos(a + half), std::sin(a + half)};
    const std::string arc_id = fmt::format("a{}", k + 1), line_id = fmt::format("l{}", k + 1);
    out.push_back(ArcEntity{arc_id, c, c + r * n_in, c + r * n_out});
    out.push_back(LineEntity{line_id, c + r * n_out, cn + r * n_out});
    ids.push_back(arc_id);
    ids.push_back(line_id);
  }
  return out;
}

void BM_OffsetClosedLoop(benchmark::State& state) {
  std::vector<std::string> ids;
  const auto entities = rounded_polygon(ids);
  SketchEdit::Offset offset;
  offset.entities = ids;
  offset.distance = 0.5;
  const std::vector<SketchEdit> edits{SketchEdit{offset}};
  for (auto _ : state) {
    auto r = apply_sketch_edits(entities, {}, {}, edits);
    if (!r || r->created.size() != entities.size()) state.SkipWithError(r ? "unexpected result" : r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entities.size()));
}

}  // namespace
}  // namespace lv::part

BENCHMARK(lv::part::BM_OffsetClosedLoop)->Unit(benchmark::kMillisecond);
