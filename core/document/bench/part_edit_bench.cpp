// Editing a generated 100-feature part: opening it from its geometry cache,
// a batch that changes nothing, and one undo with one redo; on one core and
// on all.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/bench/bench_threads.hpp"
#include "core/document/bench/hundred_boxes.hpp"
#include "core/document/part_edit.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/part_transaction.hpp"
#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "kernel/json/json.hpp"

namespace lv::document {
namespace {

// Dereferences the reader's result without checking it, so it is meant for the literal JSON texts
// of the benchmarks below.
json::JsonValue parse(const std::string& text) { return *json::read_raw_json_value(text); }

// A fresh state with its own kernel object for each benchmark run, so that open models do not
// carry over from one run to another. open() hands over no geometry cache, unlike the loads timed
// in BM_OpenFromCache.
struct Program {
  std::shared_ptr<LumovessaState> state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  part::PartDocument document = bench::hundred_boxes();
  std::string open() {
    return *load_part_document(*state, document, std::filesystem::path("/bench/p.lvcad"), false, {}, std::nullopt);
  }
};

void BM_OpenFromCache(benchmark::State& bench) {
  const auto limit = document::bench::thread_limit(bench);
  Program program;
  // Built once, before the timed loop. The key is computed from the same kernel name and document
  // that the loads below use, since a cache whose key differs would not stand for this part.
  const part::RegenOutcome outcome = part::regen_part_threaded(program.state->kernel->modeler(), program.document, {}, {});
  const std::string key = part::geometry_cache_key(program.state->kernel->kernel_name(), program.document, {});
  const auto built = part::build_geometry_cache(program.state->kernel->modeler(), key, outcome);
  const part::GeometryCacheEntry cache{key, *built->bytes};
  for (auto _ : bench) {
    auto id = load_part_document(*program.state, program.document, std::filesystem::path("/bench/p.lvcad"), false, {},
                                 cache);
    // Waiting for the check and closing the part stay out of the measured time. Closing also keeps
    // the registry at one open part, however many iterations run.
    bench.PauseTiming();
    const auto part = *part_document_by_id(program.state->registry, *id);
    { const std::unique_lock gate(part->edit_gate); }  // the background check is done
    (void)close_document(*program.state, *id);
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations());
}
// Real time is measured because the pool's threads do part of the work, and the CPU time of the
// calling thread alone would miss it.
BENCHMARK(BM_OpenFromCache)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_NoChangeBatch(benchmark::State& bench) {
  const auto limit = document::bench::thread_limit(bench);
  Program program;
  const std::string id = program.open();
  for (auto _ : bench) {
    std::vector<json::JsonValue> ops;
    // The part already has the name "bench" from hundred_boxes(), so the batch leaves the document
    // as it was. The vector is moved into the call, so it is built anew in each iteration and its
    // parsing is timed too.
    ops.push_back(parse(R"({"op": "rename_part", "name": "bench"})"));
    auto result = apply_part_transaction(*program.state, id, std::move(ops), false, true);
    benchmark::DoNotOptimize(result);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_NoChangeBatch)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UndoRedo(benchmark::State& bench) {
  const auto limit = document::bench::thread_limit(bench);
  Program program;
  const std::string id = program.open();
  std::vector<json::JsonValue> ops;
  // The parameter goes from 10 to 11, which resizes all 100 boxes and leaves one committed edit to
  // undo.
  ops.push_back(parse(R"({"op": "set_parameter", "name": "w", "value": 11})"));
  (void)apply_part_transaction(*program.state, id, std::move(ops), false, true);
  for (auto _ : bench) {
    // The last argument chooses undo (true) or redo (false). Each iteration ends where it began,
    // with w at 11, so the loop can run any number of times on one edit.
    auto undone = undo_redo_part(program.state->registry, id, true);
    auto redone = undo_redo_part(program.state->registry, id, false);
    benchmark::DoNotOptimize(undone);
    benchmark::DoNotOptimize(redone);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_UndoRedo)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::document
