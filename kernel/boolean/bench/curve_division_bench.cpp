// The division of an intersection curve of a sphere and a cylinder at
// tolerance 0.001 (and, to show the pool's scaling on a longer division,
// 1e-5): sequentially (the edge-polyline step's usual division) and on the
// worker pool (its division of slow curves), on all threads and on one.
// Items are division points.

#include <benchmark/benchmark.h>

#include <oneapi/tbb/global_control.h>

#include <atomic>
#include <cmath>
#include <numbers>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/parallel_division.hpp"
#include "kernel/core/matrix.hpp"

namespace {

using namespace lv;
using namespace lv::boolean;
using core::Point3;

// The benchmark's argument n gives the tolerance 10^-n.
double tolerance(const benchmark::State& state) { return std::pow(10.0, -static_cast<double>(state.range(0))); }

// The unit sphere and the cylinder of radius 0.5 about the vertical axis
// through (0.4, 0, 0): the upper of their two loops, led by 16 points.
IntersectionCurve sphere_cylinder() {
  const Point3 a{0.9, 0, 1.5};
  const geometry::Surface cylinder = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Curve{geometry::Line{a, a - core::Vector3{0, 0, 3}}},
                              geometry::Revolution{{0.4, 0, 0}, {0, 0, 1}}},
      core::Matrix4::identity(), true};
  const geometry::Surface sphere =
      geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.0}, core::Matrix4::identity(), true};
  PolylineCurve leader;
  for (int i = 0; i <= 16; ++i) {
    const double t = 2 * std::numbers::pi * i / 16;
    const double x = 0.4 + 0.5 * std::cos(t);
    const double y = 0.5 * std::sin(t);
    leader.points.push_back({x, y, std::sqrt(1 - x * x - y * y)});
  }
  leader.points.back() = leader.points.front();
  return IntersectionCurve{sphere, cylinder, leader};
}

void BM_SequentialDivision(benchmark::State& state) {
  const IntersectionCurve c = sphere_cylinder();
  const BooleanCurve curve(c);
  std::size_t points = 0;
  for (auto _ : state) {
    const auto d = boolean_curve_division(curve, 0.0, 16.0, tolerance(state));
    points += d.points.size();
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(points));
}

void parallel_division(benchmark::State& state) {
  const IntersectionCurve c = sphere_cylinder();
  const Point3 p0 = intersection_curve_point(c, 0.0);
  const Point3 p1 = intersection_curve_point(c, 16.0);
  std::size_t points = 0;
  for (auto _ : state) {
    std::atomic<std::uint64_t> counter{0};
    const auto d = divide_intersection_curve_parallel(c, p0, p1, kParallelDivisionDepth, counter, kParallelForkDepth,
                                                      0.0, 16.0, tolerance(state), std::nullopt);
    if (!d) state.SkipWithError("the division ran out of splits");
    points += d ? d->points.size() : 0;
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(points));
}

void BM_ParallelDivision(benchmark::State& state) { parallel_division(state); }

void BM_ParallelDivisionOneThread(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
  parallel_division(state);
}

}  // namespace

BENCHMARK(BM_SequentialDivision)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelDivision)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelDivisionOneThread)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
