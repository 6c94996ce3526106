// A linear pattern at its limit: 2,000 instances of a related group, each
// with copies of the group's relations.

#include <benchmark/benchmark.h>

#include "core/part/sketch/edit/edit_context.hpp"

namespace lv::part {
namespace {

void BM_LinearPattern2000(benchmark::State& state) {
  // A 4 x 2 rectangle with a hole: five entities, eight relations among them.
  const std::vector<SketchEntity> entities{
      LineEntity{"l1", {0, 0}, {4, 0}}, LineEntity{"l2", {4, 0}, {4, 2}}, LineEntity{"l3", {4, 2}, {0, 2}},
      LineEntity{"l4", {0, 2}, {0, 0}}, CircleEntity{"c1", {2, 1}, 0.5}};
  // Four coincidences close the rectangle and four axis relations square it. They refer only to
  // entities inside the group.
  const std::vector<SketchConstraint> constraints{
      {"k1", ConstraintKind::Coincident, {"l1.end", "l2.start"}}, {"k2", ConstraintKind::Coincident, {"l2.end", "l3.start"}},
      {"k3", ConstraintKind::Coincident, {"l3.end", "l4.start"}}, {"k4", ConstraintKind::Coincident, {"l4.end", "l1.start"}},
      {"k5", ConstraintKind::Horizontal, {"l1"}},                 {"k6", ConstraintKind::Horizontal, {"l3"}},
      {"k7", ConstraintKind::Vertical, {"l2"}},                   {"k8", ConstraintKind::Vertical, {"l4"}}};
  SketchDimension d;
  d.id = "d1";
  d.type = DimensionKind::Diameter;
  d.refs = {"c1"};
  d.value = Expr(1.0);
  const std::vector<SketchDimension> dimensions{d};
  SketchEdit::LinearPattern pattern;
  pattern.entities = {"l1", "l2", "l3", "l4", "c1"};
  pattern.direction = {1, 0};
  // 1,000 by 2 gives 2,000 instances, the source group being one of them. At 5 apart along x the 4
  // wide rectangles do not touch: the first spans 0 to 4, the next 5 to 9.
  pattern.count = 1000;
  pattern.spacing = 5;
  pattern.count2 = 2;
  const std::vector<SketchEdit> edits{SketchEdit{pattern}};
  for (auto _ : state) {
    auto r = apply_sketch_edits(entities, constraints, dimensions, edits);
    // 2,000 instances of five entities make 10,000. Any other size ends the run with an error
    // instead of timing a wrong result.
    if (!r || r->entities.size() != 10000) state.SkipWithError(r ? "unexpected result" : r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  // The rate counts resulting entities, not instances.
  state.SetItemsProcessed(state.iterations() * 10000);
}

}  // namespace
}  // namespace lv::part

BENCHMARK(lv::part::BM_LinearPattern2000)->Unit(benchmark::kMillisecond);
