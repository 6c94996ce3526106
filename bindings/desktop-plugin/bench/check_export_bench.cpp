// check_design and export_drawing on a part of about a thousand faces: the
// core alone, the command end to end over the loopback, and the body's own
// share (argument binding, request reading, the job hand-off and the reply
// writing around a core answer computed once). Run under `taskset -c 0`
// for the one-core figures.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <unistd.h>

#include "bindings/desktop-plugin/analysis_requests.hpp"
#include "bindings/desktop-plugin/bench/holed_plate.hpp"
#include "bindings/desktop-plugin/design_commands.hpp"
#include "bindings/desktop-plugin/drawing_commands.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/request_args.hpp"
#include "core/check/check_report.hpp"
#include "core/check/run/design_check.hpp"
#include "core/document/drawings/drawing_export.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;

// One open part holding the plate, with its display mesh, and a drawing of
// it with two views, projected once.
struct Fixture {
  // The order matters: the body goes into the outcome, the outcome into a registered part, and
  // only then can the drawing be made, since it names the part by its id.
  Fixture() : state(document::make_lumovessa_state(std::make_shared<interface::KernelObject>())) {
    const interface::Modeler& m = state->kernel->modeler();
    auto outcome = std::make_shared<part::RegenOutcome>();
    const api::BodyHandle plate = bench::holed_plate(m);
    part::FinishedBody body;
    body.id = "b0";
    body.name = "Body 1";
    // The mesh and the volume below are computed from this same plate, so the three describe one
    // body.
    body.handle = plate;
    body.mesh = std::make_shared<const std::vector<std::uint8_t>>(
        api::encode_kdm_mesh(m.tessellate_body(plate, 0.2).value()));
    body.volume = m.body_mass_properties(plate).value().volume;
    outcome->bodies.push_back(std::move(body));
    part_id = state->registry.next_model_id();
    state->registry.add(
        std::make_shared<document::OpenPart>(part_id, document::new_part_state(part::PartDocument{}, outcome, 1)));
    auto drawing = document::new_drawing_document(
        *state, {.source = part_id, .views = json::JsonValue(json::JsonArray{"front", "top"}), .auto_dimension = false});
    // A failed drawing does not stop the setup, as the check benchmarks need only the part.
    if (drawing) drawing_id = drawing->model_id;
    // The process id keeps the folders of two runs at the same time apart.
    folder = fs::temp_directory_path() / ("lv_check_export_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  ~Fixture() {
    std::error_code ec;
    // The overload with an error code does not throw on a file system error; an exception leaving
    // a destructor would end the program.
    fs::remove_all(folder, ec);
  }
  std::shared_ptr<document::LumovessaState> state;
  std::string part_id;
  std::string drawing_id;
  fs::path folder;
};

// Built on the first call and shared by all benchmarks of the process. Each one calls it before
// its loop, so the setup is not timed, and the folder is removed when the program exits.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Doubled braces are fmt's escape for single ones. The null members are spelled out and dropped
// again by decode_check_args, which leaves the model id, the process and the heatmap.
std::string check_args(const Fixture& f) {
  return fmt::format(R"({{"modelId": "{}", "process": "cnc", "params": null, "buildDirection": null,)"
                     R"( "heatmap": "none", "bodyId": null}})",
                     f.part_id);
}

// The path has no extension, so the file the command is allowed to write, plate.svg, differs from
// the text sent here.
std::string export_args(const Fixture& f) {
  return fmt::format(R"({{"modelId": "{}", "path": "{}", "format": "svg", "sheet": null}})", f.drawing_id,
                     (f.folder / "plate").string());
}

// The request is decoded before the loop, so the time is that of run_design_check alone.
void BM_CheckDesignCore(benchmark::State& bench) {
  Fixture& f = fixture();
  const auto request = decode_check_args(json::read_raw_json_value(check_args(f)).value()).value();
  for (auto _ : bench) {
    auto report = check::run_design_check(*f.state, request.model_id, request);
    // Marks the run as failed, so that the time of a refusal is not reported as a result.
    if (!report) bench.SkipWithError(report.error().message.c_str());
    benchmark::DoNotOptimize(report);
  }
  // One item per iteration makes the items-per-second figure read as requests per second.
  bench.SetItemsProcessed(bench.iterations());
}

// The loopback is set up outside the loop, but the argument text is formatted anew in each
// iteration and counts in the time.
void BM_CheckDesignCommand(benchmark::State& bench) {
  Fixture& f = fixture();
  Loopback loop(f.state);
  for (auto _ : bench) {
    Reply reply = loop.call("check_design", check_args(f));
    if (!reply.ok) bench.SkipWithError(reply.json.c_str());
    benchmark::DoNotOptimize(reply);
    // Drops what the call sent, so messages do not pile up from one iteration to the next.
    loop.clear_messages();
  }
  bench.SetItemsProcessed(bench.iterations());
}

// The body around a report computed once: the arguments read and the
// request decoded, one job on the blocking pool handing the report over,
// the report written as the reply text.
void BM_CheckDesignBodyShare(benchmark::State& bench) {
  Fixture& f = fixture();
  const std::string args = check_args(f);
  const auto request = decode_check_args(json::read_raw_json_value(args).value()).value();
  // Computed before the loop and shared with the jobs. Each job returns a copy of it, so the
  // measured share includes copying the report.
  const auto report = std::make_shared<const check::DesignCheckReport>(
      check::run_design_check(*f.state, request.model_id, request).value());
  // One runtime serves all iterations, which keeps its start and shutdown out of the time.
  Runtime runtime;
  for (auto _ : bench) {
    // Kept in a local because the Args made on the next line only refers to it.
    auto object = parse_args("check_design", args).value();
    auto built = read_check_design_args(Args("check_design", object)).value();
    auto decoded = decode_check_args(built);
    // A promise can be fulfilled only once, so each iteration needs a new one.
    std::promise<std::string> done;
    runtime.run_blocking<check::DesignCheckReport>(
        [report]() -> std::expected<check::DesignCheckReport, document::CommandError> { return *report; },
        [&done](std::expected<check::DesignCheckReport, document::CommandError> got) {
          done.set_value(check::write_check_report(*got));
        });
    // Waits until the completion has written the text, so an iteration covers the hand-off to the
    // job, the hand-back and the writing.
    std::string text = done.get_future().get();
    benchmark::DoNotOptimize(decoded);
    benchmark::DoNotOptimize(text);
  }
  bench.SetItemsProcessed(bench.iterations());
}

// Calls the export directly, without arguments or an access check, so no path has to be granted
// first. Every iteration exports to the same path.
void BM_ExportDrawingCore(benchmark::State& bench) {
  Fixture& f = fixture();
  const std::string path = (f.folder / "plate").string();
  for (auto _ : bench) {
    auto exported = document::export_drawing_sheets(*f.state, f.drawing_id, path, drawing::DrawingExportFormat::Svg,
                                                    std::nullopt);
    if (!exported) bench.SkipWithError(exported.error().message.c_str());
    benchmark::DoNotOptimize(exported);
  }
  bench.SetItemsProcessed(bench.iterations());
}

void BM_ExportDrawingCommand(benchmark::State& bench) {
  Fixture& f = fixture();
  Loopback loop(f.state);
  // The command needs a grant that the core benchmark does not. It is given once, before the loop,
  // for the name with the extension.
  loop.app()->paths->grant_path((f.folder / "plate.svg").string(), false);
  for (auto _ : bench) {
    Reply reply = loop.call("export_drawing", export_args(f));
    if (!reply.ok) bench.SkipWithError(reply.json.c_str());
    benchmark::DoNotOptimize(reply);
    loop.clear_messages();
  }
  bench.SetItemsProcessed(bench.iterations());
}

// The body around an export result: the arguments read, the grant tested
// on the file written, the format resolved, one job handing the result
// over, the result written as the reply text.
void BM_ExportDrawingBodyShare(benchmark::State& bench) {
  Fixture& f = fixture();
  const std::string args = export_args(f);
  // No export runs in this benchmark: this fixed record takes its place, so projecting and file
  // writing stay out of the time.
  const document::ExportResult result{.path = (f.folder / "plate.svg").string(), .bytes = 123456};
  PathAccess paths;
  paths.grant_path(result.path, false);
  Runtime runtime;
  for (auto _ : bench) {
    auto object = parse_args("export_drawing", args).value();
    auto read = read_export_drawing_args(Args("export_drawing", object)).value();
    // Resolved before the access check because the check needs the format's extension to know
    // which file would be written: "plate" with svg is tested as plate.svg.
    const auto format = drawing::drawing_export_format(read.format);
    auto granted = check_write_access(paths, f.state->registry, *read.path, document::drawing_export_extension(*format));
    if (!granted) bench.SkipWithError(granted.error().message.c_str());
    std::promise<std::string> done;
    // The job takes the result by reference and returns a copy. The result is declared before the
    // runtime, so it is destroyed after it.
    runtime.run_blocking<document::ExportResult>(
        [&result]() -> std::expected<document::ExportResult, document::CommandError> { return result; },
        [&done](std::expected<document::ExportResult, document::CommandError> got) {
          std::string out;
          json::JsonWriter w(out);
          document::write_export_result(w, *got);
          done.set_value(std::move(out));
        });
    // Blocks until the reply text is there, as the next iteration must not start with this job
    // still open.
    std::string text = done.get_future().get();
    benchmark::DoNotOptimize(text);
  }
  bench.SetItemsProcessed(bench.iterations());
}

// Wall time is used because work done on other threads would not show in the CPU time of the
// benchmark's own thread. The two slow check benchmarks are held to three iterations.
BENCHMARK(BM_CheckDesignCore)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckDesignCommand)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// Without a fixed count the library chooses the number of iterations itself, which suits a body
// measured in microseconds.
BENCHMARK(BM_CheckDesignBodyShare)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportDrawingCore)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportDrawingCommand)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportDrawingBodyShare)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lv::desktop_plugin
