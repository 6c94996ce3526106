// The interference check of 50 components of 5,000 display triangles each
// (spheres of radius 10 without kernel bodies): twelve rows of four spheres
// 9 mm apart, so that each row holds five overlapping pairs (60 in all),
// the rows and two lone spheres far enough apart that their boxes miss.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "core/assembly/analysis/interference.hpp"

namespace lv::assembly {
namespace {

constexpr int kMeridians = 50;
constexpr int kRings = 50;  // 2 × 50 × 50 = 5,000 triangles

// A mesh of 51 rings of 50 points, 2,550 in all. The poles are full rings of (nearly) coincident
// points, so 50 triangles at each pole have practically no area, though they count among the
// 5,000.
SharedComponentModel sphere_model(double radius) {
  auto model = std::make_shared<ComponentModel>();
  model->key = "sphere";
  model->name = "Sphere";
  ModelBody body;
  body.id = "b0";
  body.exact = false;
  auto& mesh = body.mesh;
  for (int i = 0; i <= kRings; ++i) {
    const double theta = std::numbers::pi * i / kRings;
    for (int j = 0; j < kMeridians; ++j) {
      const double phi = 2 * std::numbers::pi * j / kMeridians;
      mesh.positions.push_back(static_cast<float>(radius * std::sin(theta) * std::cos(phi)));
      mesh.positions.push_back(static_cast<float>(radius * std::sin(theta) * std::sin(phi)));
      mesh.positions.push_back(static_cast<float>(radius * std::cos(theta)));
    }
  }
  // The column wraps, so at(i, 50) is at(i, 0) and the last strip closes onto the first without
  // repeated points.
  const auto at = [](int i, int j) { return static_cast<std::uint32_t>(i * kMeridians + (j % kMeridians)); };
  for (int i = 0; i < kRings; ++i) {
    for (int j = 0; j < kMeridians; ++j) {
      // Both triangles of a cell run counter-clockwise seen from outside, so their normals point
      // outwards; a change of order in one must be made in the other.
      mesh.indices.insert(mesh.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      mesh.indices.insert(mesh.indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  model->bodies.push_back(std::move(body));
  return model;
}

AssemblyRegenState spheres() {
  AssemblyRegenState s;
  const SharedComponentModel sphere = sphere_model(10.0);
  double x = 0.0;
  for (int k = 0; k < 50; ++k) {
    ComponentResult c;
    c.id = "c" + std::to_string(k + 1);
    c.name = c.id;
    c.model = sphere;
    c.placement.m[9] = x;
    c.placement.m[10] = 0.3 * (k % 3);
    c.placement.m[11] = 0.2 * (k % 5);
    s.components.push_back(std::move(c));
    // Within a row the centres lie at 0, 9, 18 and 27: distances 9 and 18 are below the diameter
    // of 20, 27 is not, which gives 3 + 2 = 5 pairs. After the fourth sphere x moves on by 40, and
    // from k = 48 every step is 40, which sets the last two apart.
    x += (k < 48 && k % 4 != 3) ? 9.0 : 40.0;
  }
  // x ends at 884, 40 beyond the last centre, so the scale is somewhat larger than the true
  // extent.
  s.scale = std::hypot(x + 20.0, 20.0, 20.0);
  return s;
}

void BM_InterferenceFiftySpheres(benchmark::State& st) {
  const AssemblyRegenState s = spheres();
  const interface::KernelObject kernel;
  // Made outside the timed loop, so the same cache object serves all iterations.
  part::ImportCache imports;
  std::size_t pairs = 0;
  for (auto _ : st) {
    auto r = check_interference(s, std::nullopt, kernel, imports);
    pairs = r->pairs.size() + r->contacts.size();
    benchmark::DoNotOptimize(r);
  }
  st.counters["pairs"] = static_cast<double>(pairs);
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * 50);
}
// Wall time is the measure, because the library's default processor time covers only the main
// thread.
BENCHMARK(BM_InterferenceFiftySpheres)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lv::assembly

namespace lv::assembly {
namespace {

void BM_InterferenceGroupsOnly(benchmark::State& st) {
  const AssemblyRegenState s = spheres();
  for (auto _ : st) benchmark::DoNotOptimize(collect_interference_groups(s));
}
BENCHMARK(BM_InterferenceGroupsOnly)->Unit(benchmark::kMillisecond);

void BM_InterferenceOneProbe(benchmark::State& st) {
  const AssemblyRegenState s = spheres();
  const auto groups = collect_interference_groups(s);
  // The overlap of the bounds of the first two spheres, centred at x = 0 and x = 9: x from 9 - 10
  // = -1 to 10. The small y and z offsets of the second sphere are ignored.
  ProbeBox box{{-1, -10, -10}, {10, 10, 10}};
  for (auto _ : st) {
    benchmark::DoNotOptimize(probe_pair_axis(groups.groups[0].triangles, groups.groups[1].triangles, box, 0.01,
                                             static_cast<int>(st.range(0))));
  }
}
BENCHMARK(BM_InterferenceOneProbe)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::assembly
