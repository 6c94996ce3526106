// A live preview on the realistic parts (the part files of the regeneration
// benchmarks): the part opened once, then the dry-run batch a parameter
// change in the window sends (one dimension of one feature, a value not
// asked before each run), as the page's preview asks the command layer for
// it. Goal: the whole preview within 0.5 s, of which this is the program's
// share (the page then fetches the preview's meshes and draws them).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/document/bench/bench_threads.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/open_part.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/part_transaction.hpp"
#include "core/document/registry.hpp"
#include "core/part/part_file.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/json/json.hpp"

#ifndef LV_REAL_PARTS_DIR
#error "LV_REAL_PARTS_DIR names the folder of the benchmark parts"
#endif

namespace lv::document {
namespace {

struct RealPart {
  const char* file;
  const char* parameter;
  double step;
};

// The parameters the regeneration benchmark's warm edits change.
constexpr RealPart kParts[] = {
    {"cover.lvcad", "window_width", 0.01},   {"bracket.lvcad", "gusset_thickness", 0.01},
    {"shaft.lvcad", "keyway_length", 0.01},  {"housing.lvcad", "vent_diameter", 0.001},
    {"plate.lvcad", "pocket_depth", 0.001},
};

double parameter_value(const part::PartDocument& document, std::string_view name) {
  for (const auto& p : document.parameters) {
    if (p.name == name && p.value.number()) return *p.value.number();
  }
  throw std::runtime_error(fmt::format("no parameter {}", name));
}

void BM_PreviewParameterChange(benchmark::State& bench) {
  const auto limit = bench::thread_limit(bench);
  const RealPart& part = kParts[bench.range(1)];
  const std::filesystem::path path = std::filesystem::path(LV_REAL_PARTS_DIR) / part.file;
  auto file = part::open_part_file(path);
  if (!file) throw std::runtime_error(path.string() + ": " + file.error());
  const double value = parameter_value(file->document, part.parameter);
  auto state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  auto id = load_part_document(*state, std::move(file->document), path, false, {}, std::nullopt);
  if (!id) {
    bench.SkipWithError(id.error().message.c_str());
    return;
  }
  {
    const auto open = *part_document_by_id(state->registry, *id);
    const std::unique_lock gate(open->edit_gate);  // the background check is done
  }
  // A value never asked before in this process, in every row and
  // repetition alike: the kernel remembers meshes and cuts by content for
  // the whole process, and a value asked again would time what it remembers.
  static std::map<std::string, int> previews;
  int& run = previews[part.file];
  for (auto _ : bench) {
    std::vector<json::JsonValue> ops;
    ops.push_back(*json::read_raw_json_value(fmt::format(R"({{"op": "set_parameter", "name": "{}", "value": {}}})",
                                                         part.parameter, value + part.step * ++run)));
    auto result = apply_part_transaction(*state, *id, std::move(ops), true, false);
    if (!result) {
      bench.SkipWithError(result.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  bench.SetLabel(fmt::format("{} {}", part.file, bench.range(0) == 1 ? "one thread" : "all cores"));
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PreviewParameterChange)
    ->ArgsProduct({{1, 0}, {0, 1, 2, 3, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::document
