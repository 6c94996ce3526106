// STEP export of solids of thousands of faces, in bytes of file text per
// second on the calling thread: a plate with 2,000 round holes (planes,
// cylinders, circle arcs) and a quilt of 1,024 bicubic B-spline faces with
// cubic B-spline edges; and the exact bodies of any file (LV_STEP_BENCH_FILE)
// written again, to be timed beside another system's writer on the same
// shapes. The export runs on the calling thread only.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/adapter/bench/step_export_run.hpp"
#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/io/bench/bench_file.hpp"
#include "kernel/io/step_layout.hpp"
#include "kernel/io/step_load.hpp"
#include "kernel/io/step_writer_data.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

api::BodyHandle plate_body() {
  return meshing::testing::solid_body({meshing::testing::perforated_plate_shell(500, 400, 10, 50, 40, 2)});
}

core::Point3 quilt_point(double x, double y) {
  return {x, y, 3.0 * std::sin(0.11 * x) * std::cos(0.07 * y) + 1e-3 * x * y};
}

// n x n bicubic patches of one height field, each bounded by four cubic
// B-spline edges shared with its neighbours.
api::BodyHandle quilt_body(std::size_t n) {
  const geometry::KnotVec cubic = geometry::bezier_knot_vector(3);
  std::vector<topology::Vertex> vertices;
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = 0; j <= n; ++j) vertices.emplace_back(quilt_point(10.0 * i, 10.0 * j));
  }
  const auto vertex = [&](std::size_t i, std::size_t j) -> const topology::Vertex& { return vertices[i * (n + 1) + j]; };
  const auto curve = [&](core::Point3 a, core::Point3 b) {
    std::vector<core::Point3> points;
    for (int k = 0; k <= 3; ++k) {
      const double f = k / 3.0;
      points.push_back(quilt_point(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)));
    }
    return geometry::Curve{geometry::BsplineCurve<core::Point3>{cubic, points}};
  };
  // Edges along x (from (i, j) to (i + 1, j)) and along y.
  std::vector<topology::Edge> along_x;
  std::vector<topology::Edge> along_y;
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = 0; j <= n; ++j) {
      if (i < n) along_x.push_back(topology::Edge::make(vertex(i, j), vertex(i + 1, j), curve(vertex(i, j).point(), vertex(i + 1, j).point())));
      if (j < n) along_y.push_back(topology::Edge::make(vertex(i, j), vertex(i, j + 1), curve(vertex(i, j).point(), vertex(i, j + 1).point())));
    }
  }
  const auto x_edge = [&](std::size_t i, std::size_t j) -> const topology::Edge& { return along_x[i * (n + 1) + j]; };
  const auto y_edge = [&](std::size_t i, std::size_t j) -> const topology::Edge& { return along_y[i * n + j]; };
  topology::Shell shell;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<std::vector<core::Point3>> net(4, std::vector<core::Point3>(4));
      for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) net[a][b] = quilt_point(10.0 * i + 10.0 * a / 3.0, 10.0 * j + 10.0 * b / 3.0);
      }
      topology::Wire wire;
      wire.edges = {x_edge(i, j), y_edge(i + 1, j), x_edge(i, j + 1).inverse(), y_edge(i, j).inverse()};
      const geometry::Surface surface = geometry::BsplineSurface<core::Point3>{{cubic, cubic}, std::move(net)};
      shell.faces.push_back(topology::Face::try_new({std::move(wire)}, surface).value());
    }
  }
  topology::Solid solid;
  solid.boundaries.push_back(std::move(shell));
  return api::BodyHandle::make<topology::SolidBody>(std::move(solid));
}

using bench::run_export;

void BM_StepExportPerforatedPlate(benchmark::State& state) { run_export(state, plate_body(), "perforated_plate"); }
BENCHMARK(BM_StepExportPerforatedPlate)->Unit(benchmark::kMillisecond);

void BM_StepExportBsplineQuilt(benchmark::State& state) { run_export(state, quilt_body(32), "bspline_quilt"); }
BENCHMARK(BM_StepExportBsplineQuilt)->Unit(benchmark::kMillisecond);

// The writer alone, from shapes already compressed and prepared.
void BM_StepWriteBsplineQuilt(benchmark::State& state) {
  const api::BodyHandle body = quilt_body(32);
  const auto* solid = body.as<topology::SolidBody>();
  std::vector<io::StepShape> shapes{topology::compress_solid(solid->solid)};
  auto data = io::number_step_shapes(std::move(shapes));
  const io::StepHeader header{"bench", "2024-01-01 00:00:00", {}, {}, "Lumovessa", "", "AUTOMOTIVE_DESIGN"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = io::write_step_file(header, *data);
    bytes += text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_StepWriteBsplineQuilt)->Unit(benchmark::kMillisecond);

// The exact bodies of the file LV_STEP_BENCH_FILE names (skipped without
// it, or where none is exact), imported once, then exported together as one
// file; with LV_STEP_BENCH_WRITE_DIR the last text is kept there as
// rewritten.step. The counter process_cpu_ms is the processor time of an
// export.
void BM_StepExportFile(benchmark::State& state) {
  const std::optional<std::string> file = lv::bench::bench_file_text(state);
  if (!file) return;
  const std::string& text = *file;
  auto imported = import_step(text);
  if (!imported) {
    state.SkipWithError(imported.error().message.c_str());
    return;
  }
  std::vector<api::BodyHandle> bodies;
  for (const ImportedBody& b : imported->bodies) {
    if (b.exact) bodies.push_back(b.body);
  }
  if (bodies.empty()) {
    state.SkipWithError("the file holds no exact body");
    return;
  }
  state.counters["bodies"] = static_cast<double>(bodies.size());
  run_export(state, bodies, "rewritten");
}
BENCHMARK(BM_StepExportFile)->Unit(benchmark::kMillisecond);

// The same file's exact bodies written as another system writes an
// assembly it has read: each shell's solid once, with a placed copy per
// placement the file's product structure gives it (a shell placed once is
// written moved, as BM_StepExportFile writes it). The counter copies is the
// number of placed copies.
void BM_StepExportFileCopies(benchmark::State& state) {
  const std::optional<std::string> file = lv::bench::bench_file_text(state);
  if (!file) return;
  const std::string& text = *file;
  auto imported = import_step_with_options(text, false, true);
  auto model = io::load_step(text);
  if (!imported || !model) {
    state.SkipWithError("the file could not be read");
    return;
  }
  auto layout = io::step_layout(*model);
  if (!layout) {
    state.SkipWithError(layout.error().c_str());
    return;
  }
  std::vector<StepExportItem> items;
  std::size_t copies = 0;
  for (const ImportedBody& b : imported->bodies) {
    if (!b.exact) continue;
    // "Shell #id" for an unplaced import.
    const std::uint64_t id = std::stoull(b.name.substr(b.name.find('#') + 1));
    StepExportItem item{b.body, {}};
    if (const auto found = layout->shell_placements.find(id); found != layout->shell_placements.end()) {
      for (const io::ShellPlacement& p : found->second) item.placements.push_back(p.transform);
    }
    if (item.placements.size() == 1) {
      auto moved = modeling::transform_body(item.body, item.placements.front());
      if (!moved) {
        state.SkipWithError(moved.error().message.c_str());
        return;
      }
      item = {std::move(*moved), {}};
    }
    copies += item.placements.size();
    items.push_back(std::move(item));
  }
  if (items.empty()) {
    state.SkipWithError("the file holds no exact body");
    return;
  }
  state.counters["copies"] = static_cast<double>(copies);
  run_export(state, std::span<const StepExportItem>(items), "rewritten");
}
BENCHMARK(BM_StepExportFileCopies)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter
