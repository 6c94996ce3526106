// Whole regenerations of realistic parts, each a part file in bench/parts:
// a cover (outline extruded, rounded, shelled, a mirrored slot grid, a bore,
// a ring of holes, bosses, a window, chamfers and rounds), a bracket with
// slots and counterbores, a turned shaft with grooves and chamfers, a
// housing with ribs and bosses, and a plate with a few hundred holes in
// patterns. The same operations written against another kernel are in
// bench/compare (built with LV_COMPARE_OCCT).
//
//   - cold: no earlier results and no remembered face meshes, on one core
//     and on all cores (goal: at most the other kernel's time for the same
//     operations on one core);
//   - warm edit: one dimension of one feature changed, regenerated with the
//     previous run's feature results, as an edit in the window does (goal:
//     under 100 ms). Every run asks for a value not asked before, so no run
//     finds its own result.
//
// Each row's label gives the result (bodies, faces, volume, validity, failed
// features) so that two builds are compared on the same bodies.
// LV_REAL_PARTS_REPORT=1 also prints every feature's time and message once
// for a cold run and once for a warm edit;
// LV_REAL_PARTS_FILE=<part file> runs that file instead of the set (as part
// 0, its warm edit changing the parameter named by LV_REAL_PARTS_PARAMETER).

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/part/part_file.hpp"
#include "core/part/regen/regen_driver.hpp"
// Cold runs forget the kernel's face memos between runs.
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/pool/bench/threads.hpp"

#ifndef LV_REAL_PARTS_DIR
#error "LV_REAL_PARTS_DIR names the folder of the benchmark parts"
#endif

namespace lv::part {
namespace {

const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

// One part and the dimension its warm edit changes: a parameter of the
// part file that one feature uses, moved from its value by a small step
// each run.
struct RealPart {
  const char* name;
  const char* file;
  const char* parameter;
  double step;
};

constexpr RealPart kParts[] = {
    {"cover", "cover.lvcad", "window_width", 0.01},
    {"bracket", "bracket.lvcad", "gusset_thickness", 0.01},
    {"shaft", "shaft.lvcad", "keyway_length", 0.01},
    {"housing", "housing.lvcad", "vent_diameter", 0.001},
    {"plate", "plate.lvcad", "pocket_depth", 0.001},
};

// The part file named by LV_REAL_PARTS_FILE, if any.
const RealPart* asked_part() {
  static const std::optional<RealPart> asked = []() -> std::optional<RealPart> {
    const char* file = std::getenv("LV_REAL_PARTS_FILE");
    if (file == nullptr || *file == 0) return std::nullopt;
    const char* parameter = std::getenv("LV_REAL_PARTS_PARAMETER");
    return RealPart{"asked", file, parameter != nullptr ? parameter : "", 0.001};
  }();
  return asked ? &*asked : nullptr;
}

const RealPart& part_at(std::int64_t index) {
  if (const RealPart* asked = asked_part()) return *asked;
  return kParts[index];
}

std::optional<tbb::global_control> thread_limit(const benchmark::State& state) {
  return pool::bench::one_thread_if_asked(state, 1);
}

const PartDocument& document(const RealPart& part) {
  static std::map<std::string, PartDocument> loaded;
  auto it = loaded.find(part.name);
  if (it != loaded.end()) return it->second;
  const std::filesystem::path path = std::filesystem::path(LV_REAL_PARTS_DIR) / part.file;
  auto bytes = read_file_limited(path);
  if (!bytes) throw std::runtime_error(path.string() + ": " + bytes.error());
  auto file = load_part_file(std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()));
  if (!file) throw std::runtime_error(path.string() + ": " + file.error());
  return loaded.emplace(part.name, std::move(file->document)).first->second;
}

RegenOutcome regenerate(const PartDocument& doc, std::span<const SharedRegenCache> caches) {
  static const RegenEnv env;
  return regen_part_threaded(kernel(), doc, caches, env);
}

// Bodies, faces, volume, validity and the failed features of a result.
std::string result_text(const RegenOutcome& outcome) {
  std::uint64_t faces = 0;
  std::uint64_t triangles = 0;
  double volume = 0.0;
  bool valid = true;
  for (const FinishedBody& body : outcome.bodies) {
    faces += body.face_count;
    triangles += body.triangle_count;
    volume += body.volume.value_or(0.0);
    if (body.warning) valid = false;
  }
  std::size_t failed = 0;
  for (const FeatureReport& f : outcome.features) {
    if (f.status == FeatureStatus::Error) ++failed;
  }
  return fmt::format("bodies={} faces={} triangles={} volume={:.10g} valid={} failed={}", outcome.bodies.size(),
                     faces, triangles, volume, valid ? "yes" : "no", failed);
}

void print_report(const RealPart& part, const char* run, const RegenOutcome& outcome) {
  static std::map<std::string, bool> printed;
  const char* asked = std::getenv("LV_REAL_PARTS_REPORT");
  const std::string key = fmt::format("{} {}", part.name, run);
  if (asked == nullptr || std::string_view(asked) == "0" || printed[key]) return;
  printed[key] = true;
  std::fprintf(stderr, "== %s %s: %s\n", part.name, run, result_text(outcome).c_str());
  for (const FeatureReport& f : outcome.features) {
    std::fprintf(stderr, "  %-16s %-8s %9.2f ms  %s\n", f.id.c_str(), std::string(feature_status_word(f.status)).c_str(),
                 f.ms, f.message.value_or("").c_str());
  }
  for (const FinishedBody& b : outcome.bodies) {
    std::fprintf(stderr, "  body %s faces=%llu edges=%llu triangles=%llu volume=%.10g %s\n", b.id.c_str(),
                 static_cast<unsigned long long>(b.face_count), static_cast<unsigned long long>(b.edge_count),
                 static_cast<unsigned long long>(b.triangle_count), b.volume.value_or(0.0),
                 b.warning.value_or("").c_str());
  }
}

PartDocument with_parameter(const PartDocument& doc, const char* name, double value) {
  PartDocument edited = doc;
  for (Parameter& p : edited.parameters) {
    if (p.name == name) {
      p.value = Expr{value};
      return edited;
    }
  }
  throw std::runtime_error(fmt::format("the part has no parameter '{}'", name));
}

double parameter_value(const PartDocument& doc, const char* name) {
  for (const Parameter& p : doc.parameters) {
    if (p.name == name) {
      if (const double* v = std::get_if<double>(&p.value.value)) return *v;
    }
  }
  throw std::runtime_error(fmt::format("the part has no number parameter '{}'", name));
}

void BM_RealPartCold(benchmark::State& state) {
  const RealPart& part = part_at(state.range(0));
  const auto limit = thread_limit(state);
  const PartDocument& doc = document(part);
  std::optional<RegenOutcome> last;
  for (auto _ : state) {
    state.PauseTiming();
    meshing::forget_face_meshes();
    last.reset();
    state.ResumeTiming();
    last = regenerate(doc, {});
  }
  print_report(part, "cold", *last);
  state.SetLabel(fmt::format("{} {} {}", part.name, state.range(1) == 1 ? "one thread" : "all cores",
                             result_text(*last)));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.features.size()));
}

// How many edits of the part were timed so far in this process. Each edit
// asks a value never asked before, in every row and repetition alike: the
// kernel remembers meshes and cuts by content for the whole process, and a
// value asked again would time what is remembered instead of an edit.
int& edits_so_far(const RealPart& part) {
  static std::map<std::string, int> edits;
  return edits[part.name];
}

void BM_RealPartWarmEdit(benchmark::State& state) {
  const RealPart& part = part_at(state.range(0));
  const auto limit = thread_limit(state);
  const PartDocument& doc = document(part);
  const double base = parameter_value(doc, part.parameter);
  RegenOutcome previous = regenerate(doc, {});
  int& run = edits_so_far(part);
  for (auto _ : state) {
    state.PauseTiming();
    ++run;
    const PartDocument edited = with_parameter(doc, part.parameter, base + part.step * run);
    const std::vector<SharedRegenCache> caches{previous.cache};
    state.ResumeTiming();
    RegenOutcome next = regenerate(edited, caches);
    state.PauseTiming();
    print_report(part, "warm edit", next);
    previous = std::move(next);
    state.ResumeTiming();
  }
  state.SetLabel(fmt::format("{} {} {}", part.name, state.range(1) == 1 ? "one thread" : "all cores",
                             result_text(previous)));
  state.SetItemsProcessed(state.iterations());
}

void part_rows(benchmark::internal::Benchmark* b) {
  const std::int64_t count = asked_part() != nullptr ? 1 : static_cast<std::int64_t>(std::size(kParts));
  for (std::int64_t i = 0; i < count; ++i) {
    b->Args({i, 1});
    b->Args({i, 0});
  }
}

BENCHMARK(BM_RealPartCold)->Apply(part_rows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPartWarmEdit)->Apply(part_rows)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::part
