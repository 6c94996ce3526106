// A trim in a large sketch: every other entity is intersected with the
// picked line, then the relations are rewritten and cleaned up once.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/part/sketch/edit/edit_context.hpp"

namespace lv::part {
namespace {

struct BigSketch {
  std::vector<SketchEntity> entities;
  std::vector<SketchConstraint> constraints;
};

// 1,000 staircases of ten joined lines (10,000 lines; 9,000 coincidences and
// 1,000 horizontal constraints), the first line of staircase 0 running long
// across two risers of its neighbours.
BigSketch staircases() {
  BigSketch s;
  int id = 0;
  for (int c = 0; c < 1000; ++c) {
    const double x0 = (c % 40) * 12.0, y0 = (c / 40) * 12.0;
    Vec2 p{x0, y0};
    for (int k = 0; k < 10; ++k) {
      const Vec2 q = k % 2 == 0 ? Vec2{p.x + 2, p.y} : Vec2{p.x, p.y + 2};
      s.entities.push_back(LineEntity{fmt::format("l{}", ++id), p, q});
      if (k > 0)
        s.constraints.push_back(
            {fmt::format("k{}", s.constraints.size() + 1), ConstraintKind::Coincident,
             {fmt::format("l{}.end", id - 1), fmt::format("l{}.start", id)}});
      else
        s.constraints.push_back({fmt::format("k{}", s.constraints.size() + 1), ConstraintKind::Horizontal,
                                 {fmt::format("l{}", id)}});
      p = q;
    }
  }
  // Lengthen l1 through the first risers of staircases 1 and 2.
  std::get<LineEntity>(s.entities[0]).start = {-5, 1};
  std::get<LineEntity>(s.entities[0]).end = {40, 1};
  return s;
}

void BM_TrimInBigSketch(benchmark::State& state) {
  const BigSketch s = staircases();
  const std::vector<SketchEdit> edits{SketchEdit{SketchEdit::Trim{"l1", {19, 1}}}};
  for (auto _ : state) {
    auto r = apply_sketch_edits(s.entities, s.constraints, {}, edits);
    if (!r || r->created.size() != 1) state.SkipWithError(r ? "unexpected result" : r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.entities.size()));
}

}  // namespace
}  // namespace lv::part

BENCHMARK(lv::part::BM_TrimInBigSketch)->Unit(benchmark::kMillisecond);
