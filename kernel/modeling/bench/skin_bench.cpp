// Lofts, sweeps and tapered extrusions, in operations per second, each in
// three parts timed apart: the section preparation (goal: under 1 ms), the
// skin (goal: faster than the tessellation of its solid at 0.01 mm, timed
// beside it) and the validity check. Cases: a loft through three 64-segment
// sections, a circle swept along a 10-turn helix, and a 100-segment profile
// with two holes extruded with a draft.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kernel/adapter/validity.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/sections/loft_sections.hpp"
#include "kernel/modeling/sections/sweep_sections.hpp"
#include "kernel/modeling/sections/taper_sections.hpp"
#include "kernel/modeling/skin.hpp"

namespace lv::modeling {
namespace {

using lv::core::kPi;
constexpr double kMeshTolerance = 0.01;

sections::PlaneFrame plane_at(double z) { return {{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }

// A regular polygon of n sides about (cx, cy), wobbled by `wobble`, turned
// by `turn`.
sections::ProfilePath polygon(std::size_t n, double r, double wobble, double turn, double cx = 0, double cy = 0) {
  // Corner k lies at angle turn + 2 pi k / n. The cosine of three times the angle gives the
  // outline three lobes: r = 8 with wobble 0.1 keeps the radius between 7.2 and 8.8.
  const auto at = [&](std::size_t k) {
    const double a = turn + 2 * kPi * static_cast<double>(k) / static_cast<double>(n);
    const double rr = r * (1 + wobble * std::cos(3 * a));
    return core::Point2{cx + rr * std::cos(a), cy + rr * std::sin(a)};
  };
  // The path starts at corner 0 and lists n - 1 lines; the last edge, back to the start, is
  // implied, so n = 64 gives 63 lines and 64 edges.
  sections::profile::Segments s{at(0), {}};
  for (std::size_t k = 1; k < n; ++k) s.segments.push_back(sections::profile::Line{at(k)});
  return s;
}

// All three sections have 64 corners but differ in size, lobes and turn (0, 0.2 and 0.4 radians),
// so corresponding corners do not lie straight above each other.
std::vector<sections::PlanarProfile> loft_sections() {
  return {{{}, polygon(64, 10, 0.0, 0.0), plane_at(0)},
          {{}, polygon(64, 8, 0.1, 0.2), plane_at(15)},
          {{}, polygon(64, 11, 0.05, 0.4), plane_at(40)}};
}

sections::SkinInput helix_input() {
  // The circle's plane is spanned by x and z and its centre is 10 from the z axis, so it reaches
  // from x = 8.5 to 11.5.
  const sections::PlanarProfile profile{
      {}, sections::profile::Circle{{0, 0}, 1.5}, sections::PlaneFrame{{10, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  return *sections::build_sweep(profile, sections::path::Helix{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10, 5, 10, false}, false);
}

sections::PlanarProfile taper_profile() {
  // The holes reach at most 13 from the centre, well inside the outline of radius 25, and lie 14
  // apart.
  return {{sections::profile::Circle{{-10, 0}, 3}, sections::profile::Circle{{10, 0}, 3}}, polygon(100, 25, 0.0, 0.0),
          plane_at(0)};
}

// Times one preparation call per iteration. The error here converts to a string, while that of
// build_skin carries a message field, so the skin loop below is separate.
template <class F>
void run(benchmark::State& state, F&& op) {
  for (auto _ : state) {
    auto r = op();
    if (!r) {
      state.SkipWithError(std::string(r.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// The three parts for one prepared input.
void skin(benchmark::State& state, const sections::SkinInput& input) {
  // The input is prepared by the caller, outside the timed loop, so only build_skin counts.
  for (auto _ : state) {
    auto r = build_skin(input, nullptr, nullptr);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void check(benchmark::State& state, const sections::SkinInput& input) {
  // Builds the solid once before timing; value() throws if the skin fails, so the loop is not
  // reached without a body.
  const api::BodyHandle body = solid_handle(build_skin(input, nullptr, nullptr).value());
  // DoNotOptimize keeps the compiler from dropping the call, whose result nothing else reads.
  for (auto _ : state) benchmark::DoNotOptimize(adapter::check_validity(body));
  state.SetItemsProcessed(state.iterations());
}

void tessellate(benchmark::State& state, const sections::SkinInput& input) {
  const api::BodyHandle body = solid_handle(build_skin(input, nullptr, nullptr).value());
  // Meshes the same body in each iteration, so the time can be set beside that of the skin alone;
  // a failed mesh ends the run with its message.
  for (auto _ : state) {
    auto mesh = meshing::tessellate_body(body, kMeshTolerance);
    if (!mesh) {
      state.SkipWithError(mesh.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(mesh);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PrepareLoft64(benchmark::State& state) {
  // The section list is made before the loop, so polygon construction stays out of the measured
  // time.
  const auto list = loft_sections();
  run(state, [&] { return sections::build_loft(list, false); });
}
BENCHMARK(BM_PrepareLoft64)->Unit(benchmark::kMicrosecond);

void BM_PrepareHelix10(benchmark::State& state) {
  const sections::PlanarProfile profile{
      {}, sections::profile::Circle{{0, 0}, 1.5}, sections::PlaneFrame{{10, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  // Converting the helix to the general path type here keeps that conversion out of the loop.
  const sections::SweepPath3 path = sections::path::Helix{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10, 5, 10, false};
  run(state, [&] { return sections::build_sweep(profile, path, false); });
}
BENCHMARK(BM_PrepareHelix10)->Unit(benchmark::kMicrosecond);

void BM_PrepareTaper100(benchmark::State& state) {
  const auto profile = taper_profile();
  run(state, [&] { return sections::build_tapered_extrusion(profile, -5, 10, 3); });
}
BENCHMARK(BM_PrepareTaper100)->Unit(benchmark::kMicrosecond);

// The temporary input lives until the call to skin returns, so the reference stays valid through
// all iterations.
void BM_SkinLoft64(benchmark::State& state) { skin(state, *sections::build_loft(loft_sections(), false)); }
BENCHMARK(BM_SkinLoft64)->Unit(benchmark::kMillisecond);
void BM_SkinHelix10(benchmark::State& state) { skin(state, helix_input()); }
BENCHMARK(BM_SkinHelix10)->Unit(benchmark::kMillisecond);
void BM_SkinTaper100(benchmark::State& state) {
  skin(state, *sections::build_tapered_extrusion(taper_profile(), -5, 10, 3));
}
BENCHMARK(BM_SkinTaper100)->Unit(benchmark::kMillisecond);

void BM_TessellateLoft64(benchmark::State& state) { tessellate(state, *sections::build_loft(loft_sections(), false)); }
// Wall time is used for meshing and checking, while preparation and skin use the default CPU time
// of the main thread.
BENCHMARK(BM_TessellateLoft64)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_TessellateHelix10(benchmark::State& state) { tessellate(state, helix_input()); }
BENCHMARK(BM_TessellateHelix10)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_TessellateTaper100(benchmark::State& state) {
  tessellate(state, *sections::build_tapered_extrusion(taper_profile(), -5, 10, 3));
}
BENCHMARK(BM_TessellateTaper100)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CheckLoft64(benchmark::State& state) { check(state, *sections::build_loft(loft_sections(), false)); }
BENCHMARK(BM_CheckLoft64)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_CheckHelix10(benchmark::State& state) { check(state, helix_input()); }
BENCHMARK(BM_CheckHelix10)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_CheckTaper100(benchmark::State& state) {
  check(state, *sections::build_tapered_extrusion(taper_profile(), -5, 10, 3));
}
BENCHMARK(BM_CheckTaper100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::modeling
