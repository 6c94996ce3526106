// Whole-part regeneration of a generated 100-feature part, cold (no earlier
// results) and warm (its own previous run's feature-result cache), on one
// core and on all; the same part per feature kind cold; and the geometry
// cache written and read back.

#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <fmt/format.h>

#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/geometry_cache/cache_reader.hpp"
#include "core/part/regen/regen_driver.hpp"

namespace lv::part {
namespace {

constexpr int kBlocks = 10;
constexpr int kKindsPerBlock = 10;

const interface::KernelObject& kernel() {
  static const interface::KernelObject object;
  return object;
}

std::optional<tbb::global_control> thread_limit(benchmark::State& state) {
  std::optional<tbb::global_control> one;
  if (state.range(0) == 1) one.emplace(tbb::global_control::max_allowed_parallelism, 1);
  state.SetLabel(state.range(0) == 1 ? "one thread" : "all cores");
  return one;
}

Feature sketch_at(std::string id, double x) {
  Sketch s;
  s.plane.base = BasePlane::XY;
  const Vec2 c[] = {{x, 0}, {x + 8, 0}, {x + 8, 6}, {x, 6}};
  for (int i = 0; i < 4; ++i) {
    const std::string e = "l" + std::to_string(i);
    s.entities.push_back(LineEntity{e, c[i], c[(i + 1) % 4]});
    s.constraints.push_back(SketchConstraint{std::nullopt, ConstraintKind::Fix, {e}});
  }
  return Feature{.id = std::move(id), .kind = std::move(s)};
}

Feature new_box(std::string id, double x, double y) {
  return Feature{.id = std::move(id),
                 .kind = BoxFeature{.size = {4.0, 4.0, 4.0}, .corner = ExprPoint3{x, y, 0.0},
                                    .operation = SolidOperation::New}};
}

// Blocks of ten features 30 mm apart: a sketch and its extrusion, boxes,
// cylinders, a sphere, a datum plane and a linear pattern of a box; every
// solid a new body, so that no Boolean joins them.
PartDocument generated_part(int blocks, std::optional<int> only_kind = std::nullopt) {
  PartDocument doc = empty_part_document("bench");
  for (int b = 0; b < blocks; ++b) {
    const double x = 30.0 * b;
    const auto id = [&](int k) { return fmt::format("f{}_{}", b, k); };
    std::vector<Feature> block;
    block.push_back(sketch_at(id(0), x));
    block.push_back(Feature{.id = id(1), .kind = Extrude{.sketch = id(0), .distance = Expr{5.0},
                                                         .operation = SolidOperation::New}});
    block.push_back(new_box(id(2), x, 10));
    block.push_back(Feature{.id = id(3), .kind = Cylinder{.radius = 2.0, .height = 6.0,
                                                          .base = ExprPoint3{x + 2, 20.0, 0.0},
                                                          .operation = SolidOperation::New}});
    block.push_back(Feature{.id = id(4), .kind = Sphere{.radius = 2.0, .center = ExprPoint3{x + 2, 30.0, 2.0},
                                                        .operation = SolidOperation::New}});
    Plane plane;
    plane.base = BasePlane::XY;
    plane.offset = Expr{double(b)};
    block.push_back(Feature{.id = id(5), .kind = plane});
    block.push_back(new_box(id(6), x + 10, 10));
    block.push_back(Feature{.id = id(7), .kind = Cylinder{.radius = 1.0, .height = 3.0,
                                                          .base = ExprPoint3{x + 12, 20.0, 0.0},
                                                          .operation = SolidOperation::New}});
    block.push_back(new_box(id(8), x + 20, 10));
    block.push_back(Feature{.id = id(9), .kind = LinearPattern{.features = {id(8)},
                                                               .direction = {0.0, 1.0, 0.0},
                                                               .count = Expr{2.0},
                                                               .spacing = Expr{6.0}}});
    if (only_kind) {
      // The sketch stays with its extrusion, the box with its pattern.
      if (*only_kind == 1) doc.features.push_back(block[0]);
      if (*only_kind == 9) doc.features.push_back(block[8]);
      doc.features.push_back(block[static_cast<std::size_t>(*only_kind)]);
    } else {
      for (auto& f : block) doc.features.push_back(std::move(f));
    }
  }
  return doc;
}

bool all_ok(const RegenOutcome& o, benchmark::State& state) {
  for (const auto& r : o.features) {
    if (r.status != FeatureStatus::Ok) {
      state.SkipWithError(fmt::format("{}: {}", r.id, r.message.value_or("")).c_str());
      return false;
    }
  }
  return true;
}

void BM_RegenCold(benchmark::State& state) {
  const PartDocument doc = generated_part(kBlocks);
  const auto limit = thread_limit(state);
  const RegenEnv env;
  for (auto _ : state) {
    const RegenOutcome o = regen_part_threaded(kernel(), doc, {}, env);
    if (!all_ok(o, state)) return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.features.size()));
}
BENCHMARK(BM_RegenCold)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegenWarm(benchmark::State& state) {
  const PartDocument doc = generated_part(kBlocks);
  const auto limit = thread_limit(state);
  const RegenEnv env;
  const RegenOutcome first = regen_part_threaded(kernel(), doc, {}, env);
  if (!all_ok(first, state)) return;
  const SharedRegenCache caches[] = {first.cache};
  for (auto _ : state) {
    const RegenOutcome o = regen_part_threaded(kernel(), doc, caches, env);
    benchmark::DoNotOptimize(o.bodies.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.features.size()));
}
BENCHMARK(BM_RegenWarm)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// Ten features of one kind (an extrusion with its sketch), cold.
void BM_RegenColdKind(benchmark::State& state) {
  const auto kind = static_cast<int>(state.range(0));
  const PartDocument doc = generated_part(kBlocks, kind);
  static const char* const kNames[] = {"sketch", "extrude", "box", "cylinder", "sphere",
                                       "plane",  "box",     "cylinder", "box", "linear_pattern"};
  state.SetLabel(kNames[kind]);
  const RegenEnv env;
  for (auto _ : state) {
    const RegenOutcome o = regen_part_threaded(kernel(), doc, {}, env);
    if (!all_ok(o, state)) return;
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_RegenColdKind)->DenseRange(0, kKindsPerBlock - 1)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Saved {
  PartDocument doc = generated_part(kBlocks);
  RegenOutcome outcome = regen_part_threaded(kernel(), doc, {}, RegenEnv{});
  std::string key = geometry_cache_key(kernel().kernel_name(), doc, {});
};

const Saved& saved() {
  static const Saved s;
  return s;
}

void BM_CacheWrite(benchmark::State& state) {
  const Saved& s = saved();
  for (auto _ : state) {
    auto built = build_geometry_cache(kernel(), s.key, s.outcome);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(built->bytes->data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.outcome.bodies.size()));
}
BENCHMARK(BM_CacheWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CacheRead(benchmark::State& state) {
  const Saved& s = saved();
  const auto built = build_geometry_cache(kernel(), s.key, s.outcome);
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  const GeometryCacheEntry entry{s.key, *built->bytes};
  for (auto _ : state) {
    auto back = inflate_geometry_cache(kernel(), kernel().kernel_name(), s.doc, {}, entry);
    if (!back) {
      state.SkipWithError(back.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(back->bodies.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.outcome.bodies.size()));
}
BENCHMARK(BM_CacheRead)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::part
