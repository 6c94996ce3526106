// One AI edit of a 100-feature part through the control road (the request's
// parameters read into their record, the executor run, the result built as
// a value) beside the same transaction called directly, so that the cost of
// the control layer reads as the difference of the two rates.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/control/control_command.hpp"
#include "bindings/desktop-plugin/control/control_results.hpp"
#include "bindings/desktop-plugin/control/executor.hpp"
#include "core/document/bench/bench_threads.hpp"
#include "core/document/bench/hundred_boxes.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/part_transaction.hpp"
#include "kernel/json/json.hpp"

namespace lv::desktop_plugin::control {
namespace {

json::JsonValue parse(const std::string& text) { return *json::read_raw_json_value(text); }

struct Program {
  std::shared_ptr<document::LumovessaState> state =
      document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  std::string id = *document::load_part_document(*state, document::bench::hundred_boxes(),
                                                 std::filesystem::path("/bench/p.lvcad"), false, {}, std::nullopt);
  // Every round commits: the name alternates, so no batch leaves the part as it was.
  std::string rename(std::int64_t round) const {
    return fmt::format(R"({{"op": "rename_part", "name": "bench {}"}})", round % 2);
  }
};

void BM_TransactionAlone(benchmark::State& bench) {
  const auto limit = document::bench::thread_limit(bench);
  Program program;
  std::int64_t round = 0;
  for (auto _ : bench) {
    std::vector<json::JsonValue> ops;
    ops.push_back(parse(program.rename(round++)));
    auto result = document::apply_part_transaction(*program.state, program.id, std::move(ops), false, true);
    if (!result || !result->committed) bench.SkipWithError("the transaction did not commit");
    benchmark::DoNotOptimize(result);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_TransactionAlone)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ControlApplyOperations(benchmark::State& bench) {
  const auto limit = document::bench::thread_limit(bench);
  Program program;
  std::int64_t round = 0;
  for (auto _ : bench) {
    json::JsonValue params = parse(R"({"modelId": ")" + program.id + R"(", "ops": [)" + program.rename(round++) + "]}");
    auto command = read_control_command("apply_operations", std::move(params));
    auto out = execute_control_command(*program.state, std::move(*command));
    if (!out || !out->changed_model) bench.SkipWithError("the call did not commit");
    benchmark::DoNotOptimize(out);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_ControlApplyOperations)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The result value alone: the part state of 100 features and bodies with the
// transaction outcome.
void BM_TransactionResultValue(benchmark::State& bench) {
  Program program;
  std::vector<json::JsonValue> ops;
  ops.push_back(parse(program.rename(1)));
  const auto result = document::apply_part_transaction(*program.state, program.id, std::move(ops), false, true);
  for (auto _ : bench) {
    auto value = transaction_result(*result);
    benchmark::DoNotOptimize(value);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_TransactionResultValue)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::desktop_plugin::control
