// Open drawings of the projection benchmarks' plate (about 1,000 faces) in
// four views: the drawing state with every projection cached, and a batch of
// ten operations in one transaction (projections computed once, before the
// timing), and new drawings of it. Argument 1 runs the worker pool on one thread, 0 on all cores.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/document/bench/bench_threads.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_transaction.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/drawing/project/bench/plate.hpp"
#include "core/part/regen/finish_body.hpp"
#include "kernel/json/json.hpp"

namespace lv::document {
namespace {

namespace pb = drawing::project::bench;

struct Fixture {
  std::shared_ptr<LumovessaState> state;
  std::shared_ptr<OpenDrawing> drawing;
  std::string part_id;
};

// The plate as an open part's only body, and a drawing of it in four views.
Fixture make_fixture() {
  Fixture f;
  f.state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  // The grid of the projection benchmarks' plate: about 1,000 faces.
  const auto one = pb::kernel().modeler().body_measurements(pb::plate(1, 1)).value();
  const int per_hole = std::max<int>(1, static_cast<int>(one.faces.size()) - 6);
  const int holes = (pb::kTargetFaces - 6) / per_hole;
  const int columns = static_cast<int>(std::ceil(std::sqrt(holes * 2.0)));
  const int rows = std::max(1, holes / columns);
  auto outcome = std::make_shared<part::RegenOutcome>();
  part::FinishedBody body;
  body.id = "b0";
  body.name = "Plate";
  body.handle = pb::plate(columns, rows);
  outcome->bodies.push_back(std::move(body));
  auto part = std::make_shared<OpenPart>(f.state->registry.next_model_id(),
                                         new_part_state(part::PartDocument{}, std::move(outcome), 1));
  const std::string part_id = part->model_id;
  f.part_id = part_id;
  f.state->registry.add(part);
  drawing::DrawingDocument doc;
  doc.source.model = "plate.lvcad";
  doc.sheet.scale = 0.5;
  using O = drawing::ViewOrientation;
  const std::pair<O, core::Point2> views[] = {
      {O::Front, {150, 220}}, {O::Top, {150, 130}}, {O::Right, {300, 220}}, {O::Iso, {320, 110}}};
  for (const auto& [o, at] : views) {
    doc.views.push_back({.id = fmt::format("v{}", doc.views.size() + 1),
                         .type = drawing::ViewKind::Standard,
                         .orientation = o,
                         .position = at});
  }
  f.drawing = std::make_shared<OpenDrawing>(f.state->registry.next_model_id(), std::move(doc), std::nullopt);
  f.drawing->source_model_id = part_id;
  f.state->registry.add(f.drawing);
  if (!get_drawing_state(*f.state, f.drawing->model_id)) std::abort();  // projects once
  return f;
}

Fixture& fixture() {
  static Fixture f = make_fixture();
  return f;
}

void BM_GetDrawingCached(benchmark::State& state) {
  const auto limit = bench::thread_limit(state);
  Fixture& f = fixture();
  for (auto _ : state) {
    auto s = get_drawing_state(*f.state, f.drawing->model_id);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetDrawingCached)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TenOpsOneTransaction(benchmark::State& state) {
  const auto limit = bench::thread_limit(state);
  Fixture& f = fixture();
  std::vector<json::JsonValue> ops;
  for (int i = 0; i < 9; ++i) {
    ops.push_back(json::read_raw_json_value(fmt::format(
                      R"({{"op": "add_annotation", "annotation": {{"type": "note", "text": "NOTE {}", "position": [{}, 20]}}}})",
                      i, 20 + 10 * i))
                      .value());
  }
  ops.push_back(json::read_raw_json_value(R"({"op": "rename_drawing", "name": "Plate"})").value());
  for (auto _ : state) {
    auto r = apply_drawing_transaction(*f.state, f.drawing->model_id, ops, true);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_TenOpsOneTransaction)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// A new drawing of the plate: source read, four views projected (a new
// drawing starts with an empty projection cache), laid out, dimensioned and
// regenerated. Each iteration registers one more drawing.
void BM_NewDrawing(benchmark::State& state) {
  const auto limit = bench::thread_limit(state);
  Fixture& f = fixture();
  for (auto _ : state) {
    auto d = new_drawing_document(*f.state, {.source = f.part_id});
    if (!d) std::abort();
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewDrawing)->Arg(1)->Arg(0)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::document
