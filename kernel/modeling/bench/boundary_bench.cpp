// Boundary surfaces, in operations per second: the preparation (goal: under
// 1 ms) and the solid from the prepared boundary (goal: faster than the
// tessellation of that solid at 0.01 mm, timed beside it). Cases: three
// circles with two curved guides, and two circles with a guide winding six
// times round them, which needs all eight refinement passes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kernel/core/math_constants.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/modeling/boundary_guides.hpp"
#include "kernel/modeling/boundary_solid.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/sections/boundary_sections.hpp"

namespace lv::modeling {
namespace {

using lv::core::kPi;
constexpr double kMeshTolerance = 0.01;

sections::PlanarProfile ring(double z, double r) {
  return {{}, sections::profile::Circle{{0, 0}, r}, {{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

struct Case {
  std::vector<sections::PlanarProfile> sections;
  std::vector<sections::GuideCurve> guides;
};

// The guides run on opposite sides, each an arc through points at radius 5, 6 and 5, so they meet
// the circles at heights 0, 10 and 20.
Case two_guides() {
  return {{ring(0, 5), ring(10, 6), ring(20, 5)},
          {{sections::segment::Arc{{5, 0, 0}, {6, 0, 10}, {5, 0, 20}}},
           {sections::segment::Arc{{-5, 0, 0}, {-6, 0, 10}, {-5, 0, 20}}}}};
}

// A helix of radius 5 turning six times from z = 0 to z = 20, a cubic per
// quarter turn.
Case winding_guide() {
  const double turns = 6;
  const std::size_t pieces = 24;
  // Six turns over 24 pieces make a step of pi / 2 and a rise of 20 / 24, about 0.833, per piece.
  const double step = 2 * kPi * turns / pieces;
  const double rise = 20.0 / pieces;
  // Standard handle length, per unit radius, of a cubic that approximates a circular arc: 4/3 *
  // tan(pi / 8) is about 0.5523 for a quarter turn.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  sections::GuideCurve guide;
  for (std::size_t i = 0; i < pieces; ++i) {
    const double a = step * static_cast<double>(i);
    const double b = a + step;
    const core::Point3 p0{5 * std::cos(a), 5 * std::sin(a), rise * static_cast<double>(i)};
    const core::Point3 p3{5 * std::cos(b), 5 * std::sin(b), rise * static_cast<double>(i + 1)};
    // The tangents are already scaled to Bezier handle length, so the inner control points are p0
    // + t0 and p3 - t1. Neighbouring pieces use the same tangent formula at their joint, which
    // keeps the helix smooth.
    const core::Vector3 t0{-5 * std::sin(a) * k, 5 * std::cos(a) * k, rise / 3};
    const core::Vector3 t1{-5 * std::sin(b) * k, 5 * std::cos(b) * k, rise / 3};
    guide.push_back(sections::segment::Cubic{p0, p0 + t0, p3 - t1, p3});
  }
  // Exact ends on the section outlines.
  std::get<sections::segment::Cubic>(guide.back()).p3 = {5, 0, 20};
  return {{ring(0, 5), ring(20, 5)}, {guide}};
}

// The surface is rebuilt in each iteration, and a failed build ends the run with its error text.
void prepare(benchmark::State& state, const Case& c) {
  for (auto _ : state) {
    auto r = sections::build_boundary_surface(c.sections, c.guides);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// Prepares the boundary once before the loop, so only boundary_solid_from is timed; value() throws
// if the preparation fails.
void solid(benchmark::State& state, const Case& c) {
  const auto prepared = sections::build_boundary_surface(c.sections, c.guides).value();
  const BoundaryArguments args{};
  for (auto _ : state) {
    auto r = boundary_solid_from(prepared, args, std::nullopt);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void tessellate(benchmark::State& state, const Case& c) {
  const auto prepared = sections::build_boundary_surface(c.sections, c.guides).value();
  // The solid is also made before the timed loop, which meshes the same body over and over.
  const api::BodyHandle body = solid_handle(boundary_solid_from(prepared, BoundaryArguments{}, std::nullopt).value());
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

void BM_PrepareTwoGuides(benchmark::State& state) { prepare(state, two_guides()); }
BENCHMARK(BM_PrepareTwoGuides)->Unit(benchmark::kMicrosecond);
void BM_PrepareWindingGuide(benchmark::State& state) { prepare(state, winding_guide()); }
BENCHMARK(BM_PrepareWindingGuide)->Unit(benchmark::kMicrosecond);

void BM_SolidTwoGuides(benchmark::State& state) { solid(state, two_guides()); }
BENCHMARK(BM_SolidTwoGuides)->Unit(benchmark::kMillisecond);
void BM_SolidWindingGuide(benchmark::State& state) {
  const Case c = winding_guide();
  const auto prepared = sections::build_boundary_surface(c.sections, c.guides).value();
  std::size_t steps = 0;
  // The tolerance scales with the model and is at least 1e-7: a size of 20 gives 2e-6.
  const double tolerance = 1e-7 * std::max(prepared.size, 1.0);
  // Checks before timing that the column fit succeeds and ends at kGuideLastSteps sub-steps. A
  // guide that settled earlier would time less refinement than this case stands for.
  if (!fit_guide_column(prepared, 0, prepared.guides[0], tolerance, &steps) || steps != kGuideLastSteps) {
    state.SkipWithError(("the winding guide settled at " + std::to_string(steps) + " sub-steps").c_str());
    return;
  }
  solid(state, c);
}
BENCHMARK(BM_SolidWindingGuide)->Unit(benchmark::kMillisecond);

void BM_TessellateTwoGuides(benchmark::State& state) { tessellate(state, two_guides()); }
// Rates come from wall time here instead of the default CPU time of the main thread, which would
// leave out work done on other threads.
BENCHMARK(BM_TessellateTwoGuides)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_TessellateWindingGuide(benchmark::State& state) { tessellate(state, winding_guide()); }
BENCHMARK(BM_TessellateWindingGuide)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::modeling
