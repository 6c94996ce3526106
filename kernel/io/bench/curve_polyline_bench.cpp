// Division of converted curves into polylines: points per second for the
// free-form, conic and parameter-curve kinds, and (u, v) per second for an
// intersection curve's boundary mapped onto a face.

#include <benchmark/benchmark.h>

#include <numbers>
#include <vector>

#include "kernel/io/curve_polyline.hpp"

namespace {

namespace sg = lv::io::step_geometry;
using lv::core::Matrix4;
using lv::geometry::Box;

// Ten knots for six control points make this a cubic (10 - 6 - 1 = 3). The fourfold end knots
// bound its range at 0 to 3, which the caller must divide over.
sg::Curve bspline() {
  return sg::BsplineCurve{lv::geometry::KnotVec{{0, 0, 0, 0, 1, 2, 3, 3, 3, 3}},
                          {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 0}, {4, 0, 2}, {5, 1, 1}}};
}

sg::Curve ellipse() {
  return sg::Conic{{lv::geometry::UnitConic::Ellipse, {0.0, 2 * std::numbers::pi}},
                   Matrix4::from_diagonal(50, 20, 1, 1), true};
}

sg::Surface cylinder(double r) {
  sg::CylindricalSurface c;
  c.entity = {{r, 0, 0}, {r, 0, 1}, {0, 0, 0}, {0, 0, 1}};
  c.orientation = false;
  return sg::ElementarySurface{c};
}

// The line in (u, v) runs from (0, 0) to (12, 10) as t goes from 0 to 1, and every point is then
// evaluated on the cylinder.
sg::Curve helix() {
  return sg::StepParameterCurve{Box<lv::geometry::Curve2D>(lv::geometry::Line2D{{0, 0}, {12.0, 10.0}}),
                                Box<sg::Surface>(cylinder(5.0))};
}

// The curve is built once by the caller, so only its division is timed, along with the trace line
// if division tracing is on.
void divide(benchmark::State& state, const sg::Curve& c, double t0, double t1) {
  const double tol = 1e-3;
  std::size_t points = 0;
  for (auto _ : state) {
    const auto d = lv::io::divide_curve_traced(c, t0, t1, tol);
    points += d->points.size();
    benchmark::DoNotOptimize(d);
  }
  // The sum already spans all iterations, so it is not multiplied by their number.
  state.SetItemsProcessed(static_cast<std::int64_t>(points));
}

void BM_DivideBspline(benchmark::State& state) { divide(state, bspline(), 0.0, 3.0); }
void BM_DivideEllipse(benchmark::State& state) { divide(state, ellipse(), 0.0, 2 * std::numbers::pi); }
void BM_DivideParameterCurve(benchmark::State& state) { divide(state, helix(), 0.0, 1.0); }

void BM_IntersectionFaceUv(benchmark::State& state) {
  const sg::Surface plane = sg::ElementarySurface{sg::Plane{{0, 0, 0.5}, {1, 0, 0.5}, {0, 1, 0.5}}};
  // The leader's radius of 2.1 at z = 0 misses both the radius 2 cylinder and the plane z = 0.5,
  // so each point must be solved for rather than read off the leader.
  const sg::IntersectionCurve c{Box<sg::Surface>(plane), Box<sg::Surface>(cylinder(2.0)),
                                Box<sg::Curve>(sg::Curve{sg::Conic{{lv::geometry::UnitConic::Ellipse, {0.0, 3.0}},
                                                                   Matrix4::from_diagonal(2.1, 2.1, 1, 1), true}})};
  std::vector<double> ts;
  // Gives 31 inner parameters, 0.09375 to 2.90625, leaving out both ends of the leader's range.
  for (int i = 1; i < 32; ++i) ts.push_back(3.0 * i / 32.0);
  for (auto _ : state) {
    auto uv = lv::io::collect_intersection_curve_face_uv(c, plane, ts);
    benchmark::DoNotOptimize(uv);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ts.size()));
}

BENCHMARK(BM_DivideBspline);
BENCHMARK(BM_DivideEllipse);
BENCHMARK(BM_DivideParameterCurve);
BENCHMARK(BM_IntersectionFaceUv);

}  // namespace
