// Commands end to end over the loopback transport: argument text in, reply
// text out. get_model round trips (one caller, and one per core at once),
// and a batch that changes nothing sent to a 100-feature part.
// Run under `taskset -c 0` for the one-core figures.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bindings/desktop-plugin/loopback.hpp"
#include "core/document/bench/hundred_boxes.hpp"
#include "core/document/part_loading.hpp"

namespace lv::desktop_plugin {
namespace {

// Replies kept in the transport's log between clearings.
constexpr std::int64_t kLogKept = 256;

std::shared_ptr<document::LumovessaState> new_state() {
  return document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
}

// One box part open behind the loopback, shared by every benchmark thread.
Loopback& box_loopback() {
  static Loopback* loop = [] {
    auto state = new_state();
    auto doc = document::bench::hundred_boxes();
    doc.features.resize(1);
    (void)document::load_part_document(*state, std::move(doc), std::filesystem::path("/bench/box.lvcad"), false, {},
                                       std::nullopt);
    return new Loopback(state);  // lives for the process: threads share it
  }();
  return *loop;
}

void BM_GetModelRoundTrip(benchmark::State& bench) {
  Loopback& loop = box_loopback();
  const std::string args = R"({"modelId": "m1"})";
  std::int64_t sent = 0;
  for (auto _ : bench) {
    Reply reply = loop.call("get_model", args);
    if (!reply.ok) bench.SkipWithError(reply.json.c_str());
    benchmark::DoNotOptimize(reply);
    if (++sent % kLogKept == 0 && bench.thread_index() == 0) loop.clear_messages();
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_GetModelRoundTrip)->Threads(1)->UseRealTime();
BENCHMARK(BM_GetModelRoundTrip)->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))->UseRealTime();

void BM_NoChangeBatchEndToEnd(benchmark::State& bench) {
  auto state = new_state();
  const auto id = document::load_part_document(*state, document::bench::hundred_boxes(),
                                               std::filesystem::path("/bench/p.lvcad"), false, {}, std::nullopt);
  if (!id) return bench.SkipWithError(id.error().message.c_str());
  Loopback loop(state);
  const std::string args = "{\"modelId\": \"" + *id + R"(", "ops": [{"op": "rename_part", "name": "bench"}]})";
  std::size_t reply_bytes = 0;
  for (auto _ : bench) {
    Reply reply = loop.call("apply_operations", args);
    if (!reply.ok || reply.json.find("\"committed\":false") == std::string::npos) {
      bench.SkipWithError(reply.json.substr(0, 200).c_str());
    }
    reply_bytes = reply.json.size();
    benchmark::DoNotOptimize(reply);
    loop.clear_messages();
  }
  bench.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_NoChangeBatchEndToEnd)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::desktop_plugin
