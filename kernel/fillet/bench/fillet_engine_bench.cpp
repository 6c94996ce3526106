// The fillet engine on construction's bodies, on one thread and on one thread
// per core (each rounding its own copies; the goals are for one): one edge of a
// 100 x 60 x 40 box (r = 5), its top and bottom rings (r = 5), and the 64 top
// rims of a 200 x 200 x 10 plate with 64 holes of radius 5 (r = 1, 44
// sections per quarter rim, as the blend operation chooses them). Each
// iteration rounds a fresh copy of the converted shell (copying the face list
// shares every cell); the conversion itself is outside the timed loop. Items
// are edges rounded.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "kernel/fillet/engine_conversion.hpp"
#include "kernel/fillet/fillet_driver.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/topology/body.hpp"

namespace {

using lv::core::Point3;
using namespace lv::fillet;

FilletShell engine_shell(const std::expected<lv::api::BodyHandle, lv::api::KernelError>& body) {
  if (!body) throw std::runtime_error(body.error().message);
  const auto solid = lv::topology::solid_of(*body);
  if (!solid) throw std::runtime_error("not a solid");
  auto shell = shell_to_engine((*solid)->boundaries.at(0));
  if (!shell) throw std::runtime_error(to_string(shell.error()));
  return std::move(*shell);
}

// Every edge whose two ends both satisfy the predicate, once each.
template <class Pred>
std::vector<EdgeId> edges_where(const FilletShell& shell, Pred pred) {
  std::vector<EdgeId> out;
  for (const FilletFace& f : shell.faces) {
    for (const FilletWire& w : f.boundaries) {
      for (const FilletEdge& e : w.edges) {
        if (!pred(e.front().point()) || !pred(e.back().point())) continue;
        bool seen = false;
        for (const EdgeId id : out) seen = seen || id == e.identity();
        if (!seen) out.push_back(e.identity());
      }
    }
  }
  return out;
}

void run(benchmark::State& state, const FilletShell& shell, const std::vector<EdgeId>& edges, double r,
         std::uint64_t sections) {
  FilletOptions options;
  options.radius = radius::Constant{r};
  options.sections = sections;
  for (auto _ : state) {
    FilletShell work = shell;
    const auto done = fillet_edges(work, edges, options);
    if (!done) state.SkipWithError(to_string(done.error()).c_str());
    benchmark::DoNotOptimize(work.faces.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(edges.size()));
}

void BM_FilletBoxOneEdge(benchmark::State& state) {
  const FilletShell box = engine_shell(lv::modeling::make_box({0, 0, 0}, {100, 60, 40}));
  const auto top = edges_where(box, [](Point3 p) { return p.z > 39.0 && p.y < 1.0; });
  run(state, box, top, 5.0, 5);
}
BENCHMARK(BM_FilletBoxOneEdge)->Unit(benchmark::kMillisecond)->Threads(1)->ThreadPerCpu()->UseRealTime();

void BM_FilletBoxTopAndBottomRings(benchmark::State& state) {
  const FilletShell box = engine_shell(lv::modeling::make_box({0, 0, 0}, {100, 60, 40}));
  auto rings = edges_where(box, [](Point3 p) { return p.z > 39.0; });
  for (const EdgeId e : edges_where(box, [](Point3 p) { return p.z < 1.0; })) rings.push_back(e);
  run(state, box, rings, 5.0, 5);
}
BENCHMARK(BM_FilletBoxTopAndBottomRings)->Unit(benchmark::kMillisecond)->Threads(1)->ThreadPerCpu()->UseRealTime();

void BM_FilletPlate64TopRims(benchmark::State& state) {
  namespace profile = lv::modeling::profile;
  const lv::modeling::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const profile::Segments outer{{0, 0}, {profile::Line{{200, 0}}, profile::Line{{200, 200}}, profile::Line{{0, 200}}}};
  std::vector<lv::modeling::ProfilePath> holes;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) holes.push_back(profile::Circle{{12.5 + 25.0 * i, 12.5 + 25.0 * j}, 5.0});
  }
  const auto face = lv::modeling::face_from_profile(xy, outer, holes);
  const FilletShell plate = engine_shell(lv::modeling::extrude(*face, {0, 0, 10}));
  // The rims: top edges off the outline.
  const auto rims = edges_where(plate, [](Point3 p) {
    return p.z > 9.0 && p.x > 1.0 && p.x < 199.0 && p.y > 1.0 && p.y < 199.0;
  });
  if (rims.size() != 256) state.SkipWithError("the plate has not 64 four-arc rims");
  // A quarter rim of radius 5 at size 1: ceil((pi / 2) / (sqrt(5 / 6) 0.04)).
  const auto sections = static_cast<std::uint64_t>(std::ceil((std::numbers::pi / 2.0) / (std::sqrt(5.0 / 6.0) * 0.04)));
  run(state, plate, rims, 1.0, sections);
}
BENCHMARK(BM_FilletPlate64TopRims)->Unit(benchmark::kMillisecond)->Threads(1)->ThreadPerCpu()->UseRealTime();

}  // namespace
