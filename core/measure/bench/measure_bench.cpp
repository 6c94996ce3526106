// Measuring between two picks, from resolved kernel records or display
// meshes to the report's numbers: targets, hierarchies, search and
// refinement. The kernel's own measuring of the bodies happens once, outside
// the timed loop.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "core/measure/measure_between.hpp"
#include "core/measure/measure_target.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace {

using namespace lv;
using measure::EntityKind;

const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

// A 200 x 200 x 10 plate with a grid of round through holes, extruded from
// its outline in one step: about a thousand faces (the plate's six and the
// walls of the holes, which the kernel splits into quarters).
const adapter::BodyMeasurements& holed_plate() {
  static const adapter::BodyMeasurements measurements = [] {
    constexpr int kHoles = 16;
    std::vector<sections::ProfilePath> holes;
    for (int i = 0; i < kHoles; ++i) {
      for (int j = 0; j < kHoles; ++j) {
        holes.push_back(sections::profile::Circle{{6 + 188.0 * i / (kHoles - 1), 6 + 188.0 * j / (kHoles - 1)}, 2});
      }
    }
    const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const sections::ProfilePath outline = sections::profile::Segments{
        {0, 0},
        {sections::profile::Line{{200, 0}}, sections::profile::Line{{200, 200}}, sections::profile::Line{{0, 200}}}};
    const auto face = kernel().face_from_profile(xy, outline, holes).value();
    const auto plate = kernel().extrude(face, {0, 0, 10}).value();
    auto m = kernel().body_measurements(plate).value();
    std::size_t triangles = 0;
    for (const auto& f : m.faces) triangles += f.triangles.size();
    std::fprintf(stderr, "holed plate: %zu faces, %zu triangles\n", m.faces.size(), triangles);
    return m;
  }();
  return measurements;
}

std::uint32_t face_with_kind(const adapter::BodyMeasurements& m, adapter::SurfaceFitKind kind, std::size_t skip,
                             double normal_z = 0) {
  for (const auto& f : m.faces) {
    if (f.kind != kind) continue;
    if (kind == adapter::SurfaceFitKind::Plane && (!f.normal || std::abs(f.normal->z - normal_z) > 1e-9)) continue;
    if (skip-- == 0) return f.face_id;
  }
  return 0;
}

void measure_faces(benchmark::State& state, std::uint32_t a, std::uint32_t b) {
  const auto& m = holed_plate();
  for (auto _ : state) {
    const auto ta = measure::face_target(m, a);
    const auto tb = measure::face_target(m, b);
    const measure::MeasureResult r = measure::measure_targets(*ta, &*tb);
    benchmark::DoNotOptimize(r.distance);
  }
  state.counters["triangles"] =
      static_cast<double>(measure::face_target(m, a)->primitives.size() + measure::face_target(m, b)->primitives.size());
  state.SetItemsProcessed(state.iterations());
}

// The plate's top and bottom: two planes cut by every hole.
void BM_PlateTopToBottom(benchmark::State& state) {
  const auto& m = holed_plate();
  measure_faces(state, face_with_kind(m, adapter::SurfaceFitKind::Plane, 0, 1),
                face_with_kind(m, adapter::SurfaceFitKind::Plane, 0, -1));
}
BENCHMARK(BM_PlateTopToBottom)->Unit(benchmark::kMicrosecond);

// Two neighbouring hole walls.
void BM_PlateHoleToHole(benchmark::State& state) {
  const auto& m = holed_plate();
  measure_faces(state, face_with_kind(m, adapter::SurfaceFitKind::Cylinder, 0),
                face_with_kind(m, adapter::SurfaceFitKind::Cylinder, 1));
}
BENCHMARK(BM_PlateHoleToHole)->Unit(benchmark::kMicrosecond);

// A closed latitude-longitude sphere of about 100,000 triangles.
api::MeshBuffers sphere_mesh(core::Point3 c, double r) {
  constexpr int kRings = 200;
  constexpr int kSectors = 251;
  api::MeshBuffers mesh;
  for (int i = 0; i <= kRings; ++i) {
    const double phi = std::numbers::pi * i / kRings;
    for (int j = 0; j < kSectors; ++j) {
      const double theta = 2 * std::numbers::pi * j / kSectors;
      const double n[3] = {std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
      const double p[3] = {c.x + r * n[0], c.y + r * n[1], c.z + r * n[2]};
      for (int k = 0; k < 3; ++k) {
        mesh.positions.push_back(static_cast<float>(p[k]));
        mesh.normals.push_back(static_cast<float>(n[k]));
      }
    }
  }
  for (int i = 0; i < kRings; ++i) {
    for (int j = 0; j < kSectors; ++j) {
      const auto at = [&](int ring, int sector) { return static_cast<std::uint32_t>(ring * kSectors + sector % kSectors); };
      if (i > 0) mesh.indices.insert(mesh.indices.end(), {at(i, j), at(i + 1, j), at(i, j + 1)});
      if (i + 1 < kRings) mesh.indices.insert(mesh.indices.end(), {at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)});
    }
  }
  mesh.face_ranges.push_back({0, static_cast<std::uint32_t>(mesh.indices.size())});
  mesh.face_ids.push_back(0);
  return mesh;
}

// Two whole bodies of imported models, 5 mm apart.
void BM_MeshBodies(benchmark::State& state) {
  const api::MeshBuffers a = sphere_mesh({0, 0, 0}, 20);
  const api::MeshBuffers b = sphere_mesh({45, 3, 0}, 20);
  for (auto _ : state) {
    const auto ta = measure::mesh_pick_target(a, EntityKind::Body, std::nullopt, "b0");
    const auto tb = measure::mesh_pick_target(b, EntityKind::Body, std::nullopt, "b1");
    const measure::MeasureResult r = measure::measure_targets(*ta, &*tb);
    benchmark::DoNotOptimize(r.distance);
  }
  state.counters["triangles"] = static_cast<double>(a.triangle_count());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MeshBodies)->Unit(benchmark::kMillisecond);

}  // namespace
