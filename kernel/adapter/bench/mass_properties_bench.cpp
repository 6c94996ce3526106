// Mass properties against their fine pass alone (on two or more cores the
// whole should take at most 1.3 times the fine pass), and the integration of
// the fine pass's meshes alone (under 5 % of the pass), in bodies per second.
// The coarse pass alone shows what bounds the whole when the cores are busy.

#include "kernel/adapter/bench/bench_bodies.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter::bench {
namespace {

// The fine chord tolerance comes from the solid's bounding box diagonal; a solid without a box is
// passed on as size 0. `pass` and `integration` both take it from here, so their meshes are made
// at comparable tolerances.
double fine_tolerance(const topology::Solid& solid) {
  const auto box = meshing::solid_bounding_box(solid);
  return mass_chord_tolerance(box ? core::distance(box->min, box->max) : 0.0);
}

void whole(benchmark::State& state, const api::BodyHandle& body) {
  // Held in a named local until the function returns, so that it spans the whole loop.
  const auto limit = thread_limit(state);
  for (auto _ : state) {
    // The copy is made inside the timed loop, so its cost is part of the result.
    auto props = body_mass_properties(fresh_copy(body));
    if (!props) {
      // `SkipWithError` does not leave the loop by itself, hence the return.
      state.SkipWithError(props.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(props);
  }
  // One iteration counts as one body: 50 iterations in 2 s are reported as 25 items per second.
  state.SetItemsProcessed(state.iterations());
}

// `factor` scales the fine tolerance: 1.0 gives the fine pass, `kCoarseMassFactor` the coarse one.
// The tolerance is worked out before the loop and is not timed. `solid` refers into `body`, which
// must outlive the loop.
void pass(benchmark::State& state, const api::BodyHandle& body, double factor) {
  const auto limit = thread_limit(state);
  const topology::Solid& solid = *topology::solid_of(body).value();
  const double t = factor * fine_tolerance(solid);
  for (auto _ : state) {
    auto sums = mass_integrals_pass(solid, t);
    benchmark::DoNotOptimize(sums);
  }
  state.SetItemsProcessed(state.iterations());
}

void integration(benchmark::State& state, const api::BodyHandle& body) {
  const topology::Solid& solid = *topology::solid_of(body).value();
  const double t = fine_tolerance(solid);
  // Owned copies paired with their face's orientation, because each tessellation result is gone
  // once its shell has been walked.
  std::vector<std::pair<mesh::IndexedMesh, bool>> meshes;
  for (const auto& shell : solid.boundaries) {
    meshing::TessellationParams params;
    // With no angle limit set, the chord tolerance is what sets the fineness here.
    params.angle_limit = std::nullopt;
    params.chord_tolerance = t;
    params.model_tolerance = topology::model_tolerance(shell.faces);
    for (const auto& face : meshing::default_passes().first(shell.faces, params).faces) {
      // A face without a mesh, or whose copy fails, adds nothing to the sums.
      if (face.mesh) {
        if (auto m = face.mesh->copy()) meshes.emplace_back(std::move(*m), face.orientation);
      }
    }
  }
  for (auto _ : state) {
    // Started afresh in each iteration, so the sums cover the solid once and do not grow with the
    // iteration count.
    MassSums sums;
    for (const auto& [m, orientation] : meshes) {
      const MassSums s = mesh::face_mesh_integrals(m, orientation);
      sums.volume += s.volume;
      sums.area += s.area;
      sums.moment += s.moment;
    }
    benchmark::DoNotOptimize(sums);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MassPropertiesSphere(benchmark::State& s) { whole(s, sphere_body()); }
void BM_MassFinePassSphere(benchmark::State& s) { pass(s, sphere_body(), 1.0); }
void BM_MassCoarsePassSphere(benchmark::State& s) { pass(s, sphere_body(), kCoarseMassFactor); }
void BM_MassIntegrationSphere(benchmark::State& s) { integration(s, sphere_body()); }
void BM_MassPropertiesPlate(benchmark::State& s) { whole(s, plate_body()); }
void BM_MassFinePassPlate(benchmark::State& s) { pass(s, plate_body(), 1.0); }
void BM_MassCoarsePassPlate(benchmark::State& s) { pass(s, plate_body(), kCoarseMassFactor); }
void BM_MassIntegrationPlate(benchmark::State& s) { integration(s, plate_body()); }

// Wall time is used because the main thread's processor time would miss work done on other
// threads.
BENCHMARK(BM_MassPropertiesSphere)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassFinePassSphere)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassCoarsePassSphere)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
// `integration` sets no thread limit and loops on the calling thread, so it needs neither an
// argument nor wall time.
BENCHMARK(BM_MassIntegrationSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassPropertiesPlate)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassFinePassPlate)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassCoarsePassPlate)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassIntegrationPlate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter::bench
