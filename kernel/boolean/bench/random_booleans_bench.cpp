// The union, the intersection and both cuts of the Boolean differential
// test's random pairs in general position (random_pairs.hpp, seeds 5001 to
// 5064), each operation timed on its own: fresh copies of the operands, no
// remembered face meshes, the least of three runs. On one thread (argument
// 1) and on all cores (0); the counters give the median and the 95th
// percentile of the operations' times in milliseconds and how many the
// kernel refused. With LV_RANDOM_BOOLEAN_TIMES=<file> every operation's
// time is written there, one "threads seed op milliseconds ok" line each
// ("one" or "all" threads; ok 0 where the kernel refused), for a
// comparison with another kernel's times of the same pairs
// (core/part/regen/bench/compare builds them with OCCT).
// LV_RANDOM_BOOLEAN_SEED=<seed> runs that pair alone. Every refusal is
// written to the standard error with its message. With
// LV_RANDOM_BOOLEAN_RESULTS=<file> each operation's last result is written
// there untimed, one "seed op faces valid volume" line each (volume to nine
// significant digits; "refused" for a refusal), so that two builds can be
// compared result by result.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/bench/random_bodies.hpp"
#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/pool/bench/threads.hpp"
#include "kernel/topology/body.hpp"

namespace {

using namespace lv;
using boolean::bench::Primitive;
using boolean::bench::PrimitiveKind;

// Runs of each operation; the least is kept.
constexpr int kRuns = 3;

using boolean::bench::make;
using boolean::bench::must;

api::BodyHandle fresh(const api::BodyHandle& body) {
  return must(modeling::transform_body(body, core::Matrix4::identity()));
}

struct Timed {
  std::uint64_t seed;
  const char* op;
  double ms;
  bool ok;
};

// The line LV_RANDOM_BOOLEAN_RESULTS gets for one result.
std::string result_line(std::uint64_t seed, const char* op,
                        const std::expected<api::BodyHandle, api::KernelError>& r) {
  if (!r) return fmt::format("{} {} refused\n", seed, op);
  const auto solid = topology::solid_of(*r);
  if (!solid) return fmt::format("{} {} no-solid\n", seed, op);
  std::size_t faces = 0;
  for (const auto& shell : (*solid)->boundaries) faces += shell.faces.size();
  const bool valid = (*solid)->boundaries.empty() || adapter::check_solid_validity(**solid).valid;
  const auto props = (*solid)->boundaries.empty() ? std::nullopt : std::optional(adapter::body_mass_properties(*r));
  const double volume = props && *props ? (*props)->volume : 0.0;
  return fmt::format("{} {} {} {} {:.9g}\n", seed, op, faces, valid ? 1 : 0, volume);
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void BM_RandomBooleans(benchmark::State& state) {
  const auto limit = pool::bench::thread_limit(state);
  struct Case {
    const char* name;
    bool swap;
    boolean::BooleanOp op;
  };
  const Case ops[] = {{"union", false, boolean::BooleanOp::Union},
                      {"intersect", false, boolean::BooleanOp::Intersect},
                      {"a-b", false, boolean::BooleanOp::Cut},
                      {"b-a", true, boolean::BooleanOp::Cut}};
  std::vector<Timed> times;
  std::string results;
  std::uint64_t first = boolean::bench::kFirstSeed;
  std::uint64_t end = first + boolean::bench::kPairs;
  if (const char* one = std::getenv("LV_RANDOM_BOOLEAN_SEED")) {
    first = std::strtoull(one, nullptr, 10);
    end = first + 1;
  }
  for (auto _ : state) {
    times.clear();
    results.clear();
    for (std::uint64_t seed = first; seed < end; ++seed) {
      state.PauseTiming();
      const auto pair = boolean::bench::random_pair(seed);
      const api::BodyHandle a = make(pair.first);
      const api::BodyHandle b = make(pair.second);
      state.ResumeTiming();
      for (const Case& c : ops) {
        double best = 0.0;
        bool ok = true;
        for (int run = 0; run < kRuns; ++run) {
          state.PauseTiming();
          meshing::forget_face_meshes();
          const api::BodyHandle x = fresh(c.swap ? b : a);
          const api::BodyHandle y = fresh(c.swap ? a : b);
          state.ResumeTiming();
          const auto began = std::chrono::steady_clock::now();
          const auto r = boolean::boolean(x, y, c.op);
          const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
          ok = r.has_value();
          best = run == 0 ? ms : std::min(best, ms);
          if (!ok && run == kRuns - 1) {
            std::fputs(fmt::format("refused: seed {} {}: {}\n", seed, c.name, r.error().message).c_str(), stderr);
          }
          if (run == kRuns - 1 && std::getenv("LV_RANDOM_BOOLEAN_RESULTS")) {
            state.PauseTiming();
            results += result_line(seed, c.name, r);
            state.ResumeTiming();
          }
        }
        times.push_back({seed, c.name, best, ok});
      }
    }
  }
  std::vector<double> ms;
  std::size_t refused = 0;
  for (const Timed& t : times) {
    ms.push_back(t.ms);
    if (!t.ok) ++refused;
  }
  state.counters["median_ms"] = quantile(ms, 0.5);
  state.counters["p95_ms"] = quantile(ms, 0.95);
  state.counters["refused"] = static_cast<double>(refused);
  state.SetItemsProcessed(static_cast<std::int64_t>(times.size()));
  if (const char* path = std::getenv("LV_RANDOM_BOOLEAN_RESULTS")) {
    if (std::FILE* out = std::fopen(path, state.range(0) == 1 ? "w" : "a")) {
      std::fputs(results.c_str(), out);
      std::fclose(out);
    }
  }
  if (const char* path = std::getenv("LV_RANDOM_BOOLEAN_TIMES")) {
    if (std::FILE* out = std::fopen(path, state.range(0) == 1 ? "w" : "a")) {
      for (const Timed& t : times) {
        fmt::print(out, "{} {} {} {:.4f} {}\n", state.range(0) == 1 ? "one" : "all", t.seed, t.op, t.ms,
                   t.ok ? 1 : 0);
      }
      std::fclose(out);
    }
  }
}
BENCHMARK(BM_RandomBooleans)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
