// Evaluation of intersection curves: the point (double projection from the
// leader's point and tangent), the first derivative and the derivative array
// of order 3, for a plane and a B-spline patch crossing along a curve and for
// two perpendicular cylinders. Items are evaluated parameters. Beside them a
// walk over a plane and a spline cylinder side: its construction alone (it
// reads whether the pair has the closed form) and its 16-point polyline.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace {

using lv::core::Point3;
using lv::core::Vector3;
using namespace lv::geometry;

constexpr int kParameters = 64;

std::vector<double> parameters() {
  std::vector<double> out;
  for (int i = 0; i < kParameters; ++i) out.push_back(0.05 + 0.9 * std::fmod(0.6180339887498949 * i, 1.0));
  return out;
}

Surface cylinder(double r, Vector3 axis, Vector3 radial) {
  const Point3 a = lv::core::to_point(radial * r - axis * 2.0);
  const Point3 b = lv::core::to_point(radial * r + axis * 2.0);
  return RevolutionSurface{RevolvedCurve{Curve{Line{a, b}}, Revolution{{0, 0, 0}, axis}}};
}

IntersectionCurve bspline_plane() {
  const Surface x_plane = Plane{{1.5, 0, 0}, {1.5, 1, 0}, {1.5, 0, 1}};
  return IntersectionCurve{Box<Surface>(Surface{test::wavy_bspline()}), Box<Surface>(x_plane),
                           Box<Curve>(Curve{Line{{1.5, 0.3, 0.4}, {1.5, 2.9, 1.0}}}), std::nullopt, std::nullopt};
}

IntersectionCurve cylinders() {
  lv::core::Matrix4 m = lv::core::Matrix4::from_matrix3(lv::core::rotation({0, 1, 0}, std::numbers::pi / 2)) *
                        lv::core::Matrix4::from_scale(0.62);
  m.w = {0.9, 0, 0, 1};
  return IntersectionCurve{Box<Surface>(cylinder(1.0, {0, 0, 1}, {1, 0, 0})),
                           Box<Surface>(cylinder(0.6, {1, 0, 0}, {0, 1, 0})),
                           Box<Curve>(curve_transformed(Curve{nurbs_circle_arc(0.3, 2.8)}, m)), std::nullopt,
                           std::nullopt};
}

// The plane z = 1 across a unit cylinder side from z = 0 to 2; the leader a
// circle of radius 1.1 at z = 1.05.
IntersectionCurve plane_spline_cylinder() {
  const Surface side{extrusion_to_nurbs(nurbs_unit_circle(), {0, 0, 2})};
  const Surface plane = Plane{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  lv::core::Matrix4 m = lv::core::Matrix4::from_scale(1.1);
  m.w = {0, 0, 1.05, 1};
  return IntersectionCurve{Box<Surface>(plane), Box<Surface>(side),
                           Box<Curve>(curve_transformed(Curve{nurbs_circle_arc(0.2, 6.0)}, m)), std::nullopt,
                           std::nullopt};
}

template <class F>
void run(benchmark::State& state, const IntersectionCurve& c, F&& f) {
  const auto ts = parameters();
  for (auto _ : state) {
    for (const double t : ts) benchmark::DoNotOptimize(f(c, t));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ts.size()));
}

void BM_PointBsplinePlane(benchmark::State& state) {
  run(state, bspline_plane(), [](const IntersectionCurve& c, double t) { return intersection_curve_point(c, t); });
}
void BM_PointCylinders(benchmark::State& state) {
  run(state, cylinders(), [](const IntersectionCurve& c, double t) { return intersection_curve_point(c, t); });
}
void BM_DerivativeCylinders(benchmark::State& state) {
  run(state, cylinders(), [](const IntersectionCurve& c, double t) { return intersection_curve_der(c, t); });
}
void BM_DerivativeArray3Cylinders(benchmark::State& state) {
  run(state, cylinders(),
      [](const IntersectionCurve& c, double t) { return intersection_curve_ders(c, 3, t).array[3]; });
}
void BM_NearestPointBsplinePlane(benchmark::State& state) {
  const IntersectionCurve c = bspline_plane();
  run(state, c, [](const IntersectionCurve& ic, double t) {
    const Point3 p = curve_subs(*ic.leader, t) + Vector3{0.01, 0.0, 0.02};
    return intersection_nearest_point(*ic.surface0, *ic.surface1, p, kIntersectionTrials).has_value();
  });
}

void BM_WalkConstructionPlaneCylinder(benchmark::State& state) {
  const IntersectionCurve c = plane_spline_cylinder();
  for (auto _ : state) {
    IntersectionCurveWalk walk(c);
    benchmark::DoNotOptimize(walk);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_WalkPolylinePlaneCylinder(benchmark::State& state) {
  const Curve curve{plane_spline_cylinder()};
  const auto [t0, t1] = curve_range_tuple(curve);
  std::vector<double> ts;
  for (int i = 0; i <= 16; ++i) ts.push_back(t0 + (t1 - t0) * i / 16.0);
  for (auto _ : state) benchmark::DoNotOptimize(curve_points_along(curve, ts));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PointBsplinePlane);
BENCHMARK(BM_PointCylinders);
BENCHMARK(BM_DerivativeCylinders);
BENCHMARK(BM_DerivativeArray3Cylinders);
BENCHMARK(BM_NearestPointBsplinePlane);
BENCHMARK(BM_WalkConstructionPlaneCylinder);
BENCHMARK(BM_WalkPolylinePlaneCylinder);

}  // namespace
