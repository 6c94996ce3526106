// The regeneration runtime around the feature steps, on a part of 100 box
// features, each adding one body:
//   - the warm path of a regeneration whose every feature is unchanged
//     (goal: under 1 s): parameters, fingerprints, cache lookups and state
//     restores, the run's own cache entries, finishing every body from the
//     earlier run's mesh table, body styles, the state snapshot and its text;
//   - 100 bodies finished cold (tessellation, mass properties, validity), on
//     one core and on all cores;
//   - one cylinder (r 10, h 20) and one ball (r 10) finished cold (goal: a
//     cylinder under 1 ms).

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/operations/operation_context.hpp"
#include "core/part/regen/body_styles.hpp"
#include "core/part/regen/fingerprint.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/regen/part_state.hpp"
#include "core/part/regen/regen_cache.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/values/parameters.hpp"
#include "kernel/json/text_reader.hpp"
// Benchmarks of cold work forget the kernel's face memos between runs.
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/json/writer.hpp"
#include "kernel/pool/bench/threads.hpp"

namespace lv::part {
namespace {

constexpr std::size_t kFeatures = 100;

const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

using pool::bench::thread_limit;

// The document, its bodies (one box per feature) and the cache of the run
// that built them.
struct Part {
  PartDocument document = empty_part_document("bench");
  std::vector<RegenBody> bodies;
  SharedRegenCache cache;
};

std::vector<FinishedBody> finish_all(const std::vector<RegenBody>& bodies, const FinishContext& context) {
  return operations::run_operation_step(bodies.size(), [&](std::size_t i) {
    return finish_body(context, {bodies[i].id, bodies[i].name, bodies[i].handle});
  });
}

const Part& part() {
  static const Part built = [] {
    Part p;
    p.document.parameters = {{.name = "w", .value = Expr{20.0}}, {.name = "h", .value = Expr{"w/2"}}};
    for (std::size_t i = 0; i < kFeatures; ++i) {
      const std::string text = R"({"id":"f)" + std::to_string(i + 1) + R"(","type":"box","size":["w","h",)" +
                               std::to_string(i + 1) + R"(],"center":[)" + std::to_string(30 * i) + ",0,0]}";
      p.document.features.push_back(read_feature_header(*json::read_raw_json_value(text)).value());
      const double x = 30.0 * static_cast<double>(i);
      p.bodies.push_back({"b" + std::to_string(i), "Body " + std::to_string(i + 1),
                          kernel().make_box({x, 0, 0}, {x + 20, 10, static_cast<double>(i + 1)}).value()});
    }
    const ParameterEvaluation parameters = evaluate_parameters(p.document.parameters);
    auto cache = std::make_shared<RegenCache>();
    std::uint64_t fingerprint = 0;
    for (std::size_t i = 0; i < kFeatures; ++i) {
      fingerprint = feature_fingerprint(fingerprint, p.document.features[i], parameters);
      RegenCacheEntry entry;
      entry.bodies.assign(p.bodies.begin(), p.bodies.begin() + static_cast<std::ptrdiff_t>(i + 1));
      entry.body_counter = i + 1;
      store_cache_entry(*cache, fingerprint, std::move(entry));
    }
    const ModelerFinishKernel finish_kernel(kernel());
    fill_mesh_table(*cache, finish_all(p.bodies, {.kernel = finish_kernel}));
    p.cache = std::move(cache);
    return p;
  }();
  return built;
}

void BM_WarmRegeneration(benchmark::State& state) {
  const Part& p = part();
  const std::vector<SharedRegenCache> earlier = {p.cache};
  const ModelerFinishKernel finish_kernel(kernel());
  const RegenEnv env;
  const BodyFaceQueries no_face_queries{};
  for (auto _ : state) {
    RegenOutcome outcome;
    outcome.parameters = evaluate_parameters(p.document.parameters);
    auto own = std::make_shared<RegenCache>();
    RegenState regen(kernel(), p.document, env, outcome.parameters);
    std::uint64_t fingerprint = 0;
    for (const Feature& feature : p.document.features) {
      fingerprint = feature_fingerprint(fingerprint, feature, regen.parameters);
      const RegenCacheEntry* hit = find_cache_entry(earlier, fingerprint);
      if (hit == nullptr) {
        state.SkipWithError("an unchanged feature missed the cache");
        return;
      }
      restore_cache_entry(regen, *hit);
      outcome.features.push_back({.id = feature.id, .status = FeatureStatus::Ok});
      store_cache_entry(*own, fingerprint, capture_cache_entry(regen, hit->failed, hit->message));
    }
    regen.feature_index = p.document.features.size();
    outcome.bodies = finish_all(regen.bodies, {.kernel = finish_kernel, .earlier = cached_mesh_tables(earlier)});
    fill_mesh_table(*own, outcome.bodies);
    std::vector<std::string> ids;
    for (const FinishedBody& body : outcome.bodies) ids.push_back(body.id);
    BodyStylesResult styles = apply_body_styles(no_face_queries, p.document.material, p.document.appearance,
                                                p.document.body_styles, ids, outcome.parameters);
    outcome.body_styles = std::move(styles.styles);
    outcome.appearance_warnings = std::move(styles.warnings);
    outcome.cache = std::move(own);
    const std::string text = json::to_compact_text(part_state_value(part_state_snapshot("m1", 1, outcome)));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFeatures));
}
BENCHMARK(BM_WarmRegeneration)->Unit(benchmark::kMillisecond);

void BM_FinishBodiesCold(benchmark::State& state) {
  const Part& p = part();
  const auto limit = thread_limit(state);
  const ModelerFinishKernel finish_kernel(kernel());
  for (auto _ : state) {
    // New body objects each time (the kernel keeps what it measured of a
    // body with it).
    state.PauseTiming();
    meshing::forget_face_meshes();
    std::vector<RegenBody> fresh = p.bodies;
    for (RegenBody& b : fresh) b.handle = kernel().transform_body(b.handle, core::Matrix4::identity()).value();
    state.ResumeTiming();
    const std::vector<FinishedBody> finished = finish_all(fresh, {.kernel = finish_kernel});
    benchmark::DoNotOptimize(finished.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.bodies.size()));
}
BENCHMARK(BM_FinishBodiesCold)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void finish_one(benchmark::State& state, const api::BodyHandle& body) {
  const auto limit = thread_limit(state);
  const ModelerFinishKernel finish_kernel(kernel());
  const FinishContext context{.kernel = finish_kernel};
  for (auto _ : state) {
    // A new body object each time: the kernel keeps what it measured of a
    // body with it, and a cold finish measures a body it has not seen.
    state.PauseTiming();
    meshing::forget_face_meshes();
    const api::BodyHandle fresh = kernel().transform_body(body, core::Matrix4::identity()).value();
    state.ResumeTiming();
    const FinishedBody finished = finish_body(context, {"b0", "Body 1", fresh});
    if (!finished.volume) {
      state.SkipWithError("the body has no volume");
      return;
    }
    benchmark::DoNotOptimize(finished);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FinishCylinderCold(benchmark::State& state) {
  static const api::BodyHandle body = kernel().make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value();
  finish_one(state, body);
}
BENCHMARK(BM_FinishCylinderCold)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FinishBallCold(benchmark::State& state) {
  static const api::BodyHandle body = kernel().make_sphere({0, 0, 0}, 10).value();
  finish_one(state, body);
}
BENCHMARK(BM_FinishBallCold)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::part
