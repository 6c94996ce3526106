// measure over the loopback between two faces of two open parts of about a
// thousand faces each, against the same measurement called in-process
// (resolving both picks and measuring, no transport, no reply text). Warm:
// the kernel's measurements of both bodies are in the shared cache. Cold:
// the parts are cycled so that every call measures both bodies afresh.
// Measuring uses one thread; run under `taskset -c 0` for the one-core
// figures.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/bench/holed_plate.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "core/document/open_part.hpp"
#include "core/document/pick_resolution.hpp"
#include "core/drawing/source/source_bodies.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::desktop_plugin {
namespace {

using bench::holed_plate;

// More parts than the measurement cache keeps, so that cycling misses.
constexpr std::size_t kColdParts = drawing::source::MeasurementCache::kCapacity + 2;
struct Plates {
  std::shared_ptr<document::LumovessaState> state;
  std::vector<std::string> ids;  // "m1", "m2", ...
};

// `count` open parts, each holding one plate body "b0" of its own.
Plates open_plates(std::size_t count) {
  Plates out{document::make_lumovessa_state(std::make_shared<interface::KernelObject>()), {}};
  for (std::size_t i = 0; i < count; ++i) {
    auto outcome = std::make_shared<part::RegenOutcome>();
    outcome->bodies.push_back({.id = "b0", .name = "Body 1", .handle = holed_plate(out.state->kernel->modeler())});
    const std::string id = out.state->registry.next_model_id();
    out.state->registry.add(
        std::make_shared<document::OpenPart>(id, document::new_part_state(part::PartDocument{}, outcome, 1)));
    out.ids.push_back(id);
  }
  return out;
}

// Two hole walls in neighbouring holes (the first two cylinder faces; the
// same ids on every plate, which are built alike), found once.
std::pair<std::uint32_t, std::uint32_t> hole_walls() {
  static const auto walls = [] {
    const interface::KernelObject kernel;
    const auto m = kernel.modeler().body_measurements(holed_plate(kernel.modeler())).value();
    std::vector<std::uint32_t> ids;
    for (const auto& f : m.faces) {
      if (f.kind == adapter::SurfaceFitKind::Cylinder) ids.push_back(f.face_id);
    }
    return std::pair{ids.at(0), ids.at(1)};
  }();
  return walls;
}

std::string measure_args(const std::string& a, const std::string& b) {
  const auto [kFaceA, kFaceB] = hole_walls();
  return fmt::format(R"({{"modelId": "{}", "a": {{"kind": "face", "bodyId": "b0", "id": {}}},)"
                     R"( "b": {{"kind": "face", "modelId": "{}", "bodyId": "b0", "id": {}}}}})",
                     a, kFaceA, b, kFaceB);
}

void run_loopback(benchmark::State& bench, std::size_t parts) {
  const Plates plates = open_plates(parts);
  Loopback loop(plates.state);
  if (parts == 2) (void)loop.call("measure", measure_args(plates.ids[0], plates.ids[1]));  // warm the cache
  std::size_t next = 0;
  for (auto _ : bench) {
    const std::string& a = plates.ids[next % parts];
    const std::string& b = plates.ids[(next + 1) % parts];
    next += 2;
    Reply reply = loop.call("measure", measure_args(a, b));
    if (!reply.ok) bench.SkipWithError(reply.json.c_str());
    benchmark::DoNotOptimize(reply);
    loop.clear_messages();
  }
  bench.SetItemsProcessed(bench.iterations());
}

void run_in_process(benchmark::State& bench, std::size_t parts) {
  const Plates plates = open_plates(parts);
  const auto [kFaceA, kFaceB] = hole_walls();
  if (parts == 2) {  // warm the cache
    (void)document::measure_picks(*plates.state, plates.ids[0],
                                  {.kind = measure::EntityKind::Face, .body_id = "b0", .id = kFaceA}, std::nullopt);
    (void)document::measure_picks(*plates.state, plates.ids[1],
                                  {.kind = measure::EntityKind::Face, .body_id = "b0", .id = kFaceA}, std::nullopt);
  }
  std::size_t next = 0;
  for (auto _ : bench) {
    const std::string& a = plates.ids[next % parts];
    const std::string& b = plates.ids[(next + 1) % parts];
    next += 2;
    const measure::EntityRef pa{.kind = measure::EntityKind::Face, .body_id = "b0", .id = kFaceA};
    const measure::EntityRef pb{.kind = measure::EntityKind::Face, .model_id = b, .body_id = "b0", .id = kFaceB};
    auto r = document::measure_picks(*plates.state, a, pa, pb);
    if (!r) bench.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  bench.SetItemsProcessed(bench.iterations());
}

void BM_MeasureCommandWarm(benchmark::State& bench) { run_loopback(bench, 2); }
void BM_MeasureInProcessWarm(benchmark::State& bench) { run_in_process(bench, 2); }
void BM_MeasureCommandCold(benchmark::State& bench) { run_loopback(bench, kColdParts); }
void BM_MeasureInProcessCold(benchmark::State& bench) { run_in_process(bench, kColdParts); }
BENCHMARK(BM_MeasureCommandWarm)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureInProcessWarm)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureCommandCold)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureInProcessCold)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::desktop_plugin
