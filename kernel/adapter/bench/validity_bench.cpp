// The validity check against the display tessellation of the same body (the
// check should take under half as long), bodies per second.

#include "kernel/adapter/bench/bench_bodies.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/meshing/tessellate.hpp"

namespace lv::adapter::bench {
namespace {

// The copy is made inside the timed loop, so its cost counts towards the result, here and in
// display alike.
void check(benchmark::State& state, const api::BodyHandle& body) {
  // Never read again, but the name keeps the returned object alive until the function returns,
  // past the last iteration.
  const auto limit = thread_limit(state);
  for (auto _ : state) {
    const ValidityReport report = check_validity(fresh_copy(body));
    if (!report.valid) {
      // SkipWithError does not leave the loop by itself, hence the return after it. A report
      // without a problem text falls back to "invalid".
      state.SkipWithError(report.problem.value_or("invalid").c_str());
      return;
    }
    benchmark::DoNotOptimize(report);
  }
  // One body per iteration, so the items rate reads as bodies per second.
  state.SetItemsProcessed(state.iterations());
}

// Has the same loop shape as check, so that the two times differ by the work measured and not by
// the harness.
void display(benchmark::State& state, const api::BodyHandle& body) {
  const auto limit = thread_limit(state);
  for (auto _ : state) {
    auto mesh = meshing::tessellate_body(fresh_copy(body), 0.01);
    if (!mesh) {
      state.SkipWithError(mesh.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(mesh);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CheckValiditySphere(benchmark::State& s) { check(s, sphere_body()); }
void BM_DisplayTessellationSphere(benchmark::State& s) { display(s, sphere_body()); }
void BM_CheckValidityTorus(benchmark::State& s) { check(s, torus_body()); }
void BM_DisplayTessellationTorus(benchmark::State& s) { display(s, torus_body()); }
void BM_CheckValidityPlate(benchmark::State& s) { check(s, plate_body()); }
void BM_DisplayTessellationPlate(benchmark::State& s) { display(s, plate_body()); }

// Each benchmark runs once per argument, which reaches thread_limit through the state. Rates use
// wall-clock time, because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_CheckValiditySphere)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayTessellationSphere)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckValidityTorus)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayTessellationTorus)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckValidityPlate)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayTessellationPlate)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter::bench
