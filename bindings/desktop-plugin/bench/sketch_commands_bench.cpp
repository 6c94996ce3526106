// The sketch and DXF commands over the loopback transport against their
// cores: what a drag step of solve_sketch adds to the core's solve, and a
// 10 MB drawing imported into a new part end to end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/sketch_commands.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/sketch_session.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv;

constexpr int kRectangles = 50;  // four lines each: 200 entities
// 10 MiB, 10,485,760 bytes. write_large_drawing stops at the first whole square that reaches it,
// so the file runs slightly over.
constexpr std::size_t kDrawingBytes = 10u << 20;

// 50 rectangles in a row, each closed by coincident corners and held
// horizontal and vertical, so that the drag moves one corner of the last.
std::string drag_sketch_json() {
  std::string entities;
  std::string constraints;
  for (int r = 0; r < kRectangles; ++r) {
    // Rectangles are 10 wide and start 20 apart, so they never touch: the last one, r = 49, spans
    // x from 980 to 990.
    const double x = 20.0 * r;
    const double pts[4][2] = {{x, 0}, {x + 10, 0}, {x + 10, 5}, {x, 5}};
    for (int i = 0; i < 4; ++i) {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % 4];
      if (!entities.empty()) entities += ',';
      entities += fmt::format(R"({{"type":"line","id":"r{}l{}","start":[{},{}],"end":[{},{}]}})", r, i, a[0], a[1],
                              b[0], b[1]);
      if (!constraints.empty()) constraints += ',';
      constraints += fmt::format(R"({{"type":"coincident","refs":["r{}l{}.end","r{}l{}.start"]}})", r, i, r,
                                 (i + 1) % 4);
      // The leading comma is unconditional because the coincident constraint of the same line has
      // just been written.
      constraints += fmt::format(R"(,{{"type":"{}","refs":["r{}l{}"]}})", i % 2 == 0 ? "horizontal" : "vertical", r,
                                 i);
    }
  }
  return R"({"plane":{"base":"XY"},"entities":[)" + entities + R"(],"constraints":[)" + constraints + "]}";
}

struct DragSetup {
  DragSetup() {
    auto created = document::new_part_document(*state, std::string("Bench"), std::nullopt);
    model_id = created ? created->model_id : std::string();
    sketch_text = drag_sketch_json();
    sketch = *json::read_raw_json_value(sketch_text);
  }
  // Default member initializers run before the constructor body, so the state already exists when
  // the part is opened in it.
  std::shared_ptr<document::LumovessaState> state =
      document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  std::string model_id;
  // The same sketch in two forms: this text is spliced into command arguments, while the parsed
  // value goes straight to the core.
  std::string sketch_text;
  json::JsonValue sketch;
};

// The dragged point is the upper right corner of the last rectangle, at (990, 5). Its target is y
// = 7 with x from 992 to 992.99: step 0 gives 992, step 150 gives 992.5. Consecutive calls thus
// never ask for the same target, though targets repeat after 100 steps.
part::solver::DragSpec drag_at(std::int64_t step) {
  return {fmt::format("r{}l1.end", kRectangles - 1), {20.0 * (kRectangles - 1) + 12 + 0.01 * (step % 100), 7}, {}};
}

// The baseline: the sketch is parsed once in the setup, so parsing is not timed. Solved positions
// are not fed back, and every step starts from the original sketch.
void BM_SolveSketchCore(benchmark::State& bench) {
  DragSetup setup;
  std::int64_t step = 0;
  for (auto _ : bench) {
    auto solved = document::solve_sketch_core(*setup.state, setup.model_id, setup.sketch, drag_at(step++));
    if (!solved) bench.SkipWithError(solved.error().message.c_str());
    benchmark::DoNotOptimize(solved);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_SolveSketchCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SolveSketchCommand(benchmark::State& bench) {
  DragSetup setup;
  desktop_plugin::Loopback loop(setup.state);
  std::int64_t step = 0;
  for (auto _ : bench) {
    const auto drag = drag_at(step++);
    // Formatted inside the timed loop, since the drag point changes each step. The cost of
    // building the text is part of the figure, here and in BM_SolveSketchCommandWork alike.
    const std::string args =
        fmt::format(R"({{"modelId":"{}","sketch":{},"dragged":{{"entityId":"{}","point":[{},{}]}}}})", setup.model_id,
                    setup.sketch_text, drag.entity_id, drag.point.x, drag.point.y);
    auto reply = loop.call("solve_sketch", args);
    if (!reply.ok) bench.SkipWithError(reply.json.c_str());
    benchmark::DoNotOptimize(reply);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_SolveSketchCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// The command's own work on one thread, without the hand-offs between the
// task and blocking threads: arguments parsed and read, the core, the reply
// written.
void BM_SolveSketchCommandWork(benchmark::State& bench) {
  DragSetup setup;
  std::int64_t step = 0;
  for (auto _ : bench) {
    const auto drag = drag_at(step++);
    const std::string text =
        fmt::format(R"({{"modelId":"{}","sketch":{},"dragged":{{"entityId":"{}","point":[{},{}]}}}})", setup.model_id,
                    setup.sketch_text, drag.entity_id, drag.point.x, drag.point.y);
    auto object = desktop_plugin::parse_args("solve_sketch", text);
    auto args = desktop_plugin::read_solve_sketch_args(desktop_plugin::Args("solve_sketch", *object));
    auto solved = document::solve_sketch_core(*setup.state, args->model_id, args->sketch, args->dragged);
    if (!solved) bench.SkipWithError(solved.error().message.c_str());
    std::string reply = desktop_plugin::sketch_solve_text(*solved);
    benchmark::DoNotOptimize(reply);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_SolveSketchCommandWork)->Unit(benchmark::kMillisecond)->UseRealTime();

// About 10 MB of LINE entities (handles, subclass markers, z values as
// later releases write them) in a grid of closed squares: some 85,000
// lines, within the importer's entity limit.
std::filesystem::path write_large_drawing() {
  const auto path = std::filesystem::temp_directory_path() / "lv-bench-10mb.dxf";
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  for (int n = 0; text.size() < kDrawingBytes; ++n) {
    // 400 squares to a row, 10 wide at a pitch of 15, which leaves gaps of 5. Square 401 lands at
    // (15, 15).
    const double x = 15.0 * (n % 400);
    const double y = 15.0 * (n / 400);
    const double pts[4][2] = {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}};
    for (int i = 0; i < 4; ++i) {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % 4];
      // DXF puts a group code on one line and its value on the next: 5 is the handle, 8 the layer,
      // 10/20/30 the start point and 11/21/31 the end point. Handles are hexadecimal and unique,
      // as 4 * n + i numbers the lines without gaps: n = 1, i = 2 gives 106.
      text += fmt::format(
          "0\nLINE\n5\n{:X}\n100\nAcDbEntity\n8\nGRID\n100\nAcDbLine\n10\n{:.4f}\n20\n{:.4f}\n30\n0.0\n11\n{:."
          "4f}\n21\n{:.4f}\n31\n0.0\n",
          4 * n + i + 0x100, a[0], a[1], b[0], b[1]);
    }
  }
  text += "0\nENDSEC\n0\nEOF\n";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void BM_ImportDxfCommand(benchmark::State& bench) {
  const auto path = write_large_drawing();
  auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  desktop_plugin::Loopback loop(state);
  loop.app()->paths->grant_path(path.string(), false);
  const std::string args = "{\"path\": \"" + path.string() + "\"}";
  for (auto _ : bench) {
    auto reply = loop.call("import_dxf", args);
    // An error reply has no model id to cut out, so the loop ends here, but the removal of the
    // file below is still reached.
    if (!reply.ok) {
      bench.SkipWithError(reply.json.substr(0, 300).c_str());
      break;
    }
    // Closing the part is kept out of the timing. Without it, the imported parts would pile up in
    // the state from one iteration to the next.
    bench.PauseTiming();
    // Offset 12 is the length of {"modelId":" and so the reply must begin with exactly that,
    // without spaces. For {"modelId":"m1" the closing quote is at 14, which leaves two characters,
    // m1.
    const std::string id = reply.json.substr(12, reply.json.find('"', 12) - 12);
    (void)document::close_document(*state, id);
    bench.ResumeTiming();
  }
  // The size is read from the file on disk, so this must come before the removal.
  bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  bench.SetItemsProcessed(bench.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_ImportDxfCommand)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace
