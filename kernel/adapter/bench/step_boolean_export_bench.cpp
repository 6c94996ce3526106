// STEP export of Boolean results whose faces meet in free-form intersection
// edges, written as splines with their parameter-space curves: two crossed
// cylinders (union), a torus less two boxes (a plane across its hole and
// one beside its axis), a ball and a box (union), and the unions of the
// first 16 random pairs of the Boolean benchmarks (random_pairs.hpp, seeds
// from 5001; boxes, cylinders, spheres, cones, tori, L profiles placed at
// random, each result a file of its own, random_union_<seed>.step in
// LV_STEP_BENCH_WRITE_DIR). Each body is made once;
// the export runs on the calling thread only. The counter gives the file's
// size in kilobytes. core/part/regen/bench/compare/real_parts_occt.cpp
// writes OCCT's Booleans of the same operands with its STEP writer.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/adapter/bench/step_export_run.hpp"
#include "kernel/adapter/step_export.hpp"
#include "kernel/boolean/bench/random_bodies.hpp"
#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"

namespace lv::adapter {
namespace {

api::BodyHandle must(std::expected<api::BodyHandle, api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return std::move(*body);
}

api::BodyHandle crossed_cylinders() {
  const auto a = must(modeling::make_cylinder({-20, 0, 0}, {1, 0, 0}, 5, 40));
  const auto b = must(modeling::make_cylinder({0, -20, 0}, {0, 1, 0}, 3, 40));
  return must(boolean::boolean(a, b, boolean::BooleanOp::Union));
}

api::BodyHandle torus_minus_box() {
  const sections::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto disc = must(modeling::face_from_profile(frame, sections::profile::Circle{{20, 0}, 5}, {}));
  const auto torus = must(modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 360));
  const auto tool = must(boolean::boolean(must(modeling::make_box({-30, -30, 1}, {30, 30, 10})),
                                          must(modeling::make_box({3, 3, -10}, {30, 30, 10})),
                                          boolean::BooleanOp::Union));
  return must(boolean::boolean(torus, tool, boolean::BooleanOp::Cut));
}

api::BodyHandle sphere_union_box() {
  const auto ball = must(modeling::make_sphere({0, 0, 0}, 10));
  const auto box = must(modeling::make_box({3, 4, 5}, {20, 20, 20}));
  return must(boolean::boolean(ball, box, boolean::BooleanOp::Union));
}

using bench::run_export;

void BM_StepExportCrossedCylinders(benchmark::State& state) {
  run_export(state, crossed_cylinders(), "crossed_cylinders");
}
BENCHMARK(BM_StepExportCrossedCylinders)->Unit(benchmark::kMillisecond);

void BM_StepExportTorusMinusBox(benchmark::State& state) { run_export(state, torus_minus_box(), "torus_minus_box"); }
BENCHMARK(BM_StepExportTorusMinusBox)->Unit(benchmark::kMillisecond);

void BM_StepExportSphereUnionBox(benchmark::State& state) {
  run_export(state, sphere_union_box(), "sphere_union_box");
}
BENCHMARK(BM_StepExportSphereUnionBox)->Unit(benchmark::kMillisecond);

// Seeds of random pairs exported.
constexpr std::uint64_t kRandomPairs = 16;

void BM_StepExportRandomUnions(benchmark::State& state) {
  std::vector<api::BodyHandle> results;
  std::vector<std::uint64_t> seeds;
  for (std::uint64_t seed = boolean::bench::kFirstSeed; seed < boolean::bench::kFirstSeed + kRandomPairs; ++seed) {
    const auto pair = boolean::bench::random_pair(seed);
    auto r = boolean::boolean(boolean::bench::make(pair.first), boolean::bench::make(pair.second),
                              boolean::BooleanOp::Union);
    if (!r) continue;
    results.push_back(std::move(*r));
    seeds.push_back(seed);
  }
  std::size_t bytes = 0;
  std::vector<std::string> last(results.size());
  for (auto _ : state) {
    bytes = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
      auto text = export_step(std::vector{results[i]}, "bench");
      if (!text) {
        state.SkipWithError(text.error().message.c_str());
        return;
      }
      bytes += text->size();
      benchmark::DoNotOptimize(text->data());
      last[i] = std::move(*text);
    }
  }
  if (const char* dir = std::getenv("LV_STEP_BENCH_WRITE_DIR")) {
    for (std::size_t i = 0; i < results.size(); ++i) {
      std::ofstream(std::filesystem::path(dir) / ("random_union_" + std::to_string(seeds[i]) + ".step"),
                    std::ios::binary)
          << last[i];
    }
  }
  state.counters["results"] = static_cast<double>(results.size());
  state.counters["file_kb"] = static_cast<double>(bytes) / 1000.0;
}
BENCHMARK(BM_StepExportRandomUnions)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter
