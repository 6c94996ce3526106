// Points of free-form surfaces with their partial derivatives, the inner step
// of every search, intersection, division and blend: a bicubic 20 x 20 net on
// non-uniform clamped knots, as a B-spline and as a NURBS surface, evaluated
// at a million random parameters (fixed seed) through the direct call and
// through the Surface kind. Each case reports the time per evaluation
// (time_per_eval); run with --benchmark_repetitions and read the "min" row.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace {

using lv::core::Point3;
using lv::core::Vector3;
using lv::core::Vector4;
using namespace lv::geometry;

constexpr std::size_t kDegree = 3;
constexpr std::size_t kNet = 20;
// One benchmark iteration runs through all of these evaluations, so a time of 1 ms per iteration
// means 1 ns per evaluation.
constexpr std::size_t kEvaluations = 1000000;
constexpr std::uint64_t kSeed = 20240611;

// Clamped knots whose interior spacings vary between 0.5 and 1.5 of their mean.
KnotVec non_uniform_clamped_knots() {
  // With 20 control points of degree 3 there are 16 interior knots. Together with four repeated
  // knots at each end that makes 24, the required control points + degree + 1.
  const std::size_t interior = kNet - kDegree - 1;
  std::vector<double> steps;
  // The bound is inclusive because 16 interior knots separate 17 spans. Every step is at least
  // 0.5, which keeps the knots strictly increasing.
  for (std::size_t k = 0; k <= interior; ++k) steps.push_back(1.0 + 0.5 * std::sin(1.7 * double(k) + 0.3));
  double total = 0.0;
  for (const double s : steps) total += s;
  std::vector<double> knots(kDegree + 1, 0.0);
  double at = 0.0;
  // The last step is left out of the running sum: adding it would reach total, and the end of the
  // range is written below as an exact 1.0, free of rounding.
  for (std::size_t k = 0; k < interior; ++k) {
    at += steps[k];
    knots.push_back(at / total);
  }
  knots.insert(knots.end(), kDegree + 1, 1.0);
  return KnotVec{knots};
}

BsplineSurface<Point3> bicubic() {
  std::vector<std::vector<Point3>> net(kNet);
  for (std::size_t i = 0; i < kNet; ++i) {
    for (std::size_t j = 0; j < kNet; ++j) {
      const double s = double(i);
      const double t = double(j);
      net[i].push_back({s, t, std::sin(0.4 * s) * std::cos(0.3 * t)});
    }
  }
  const KnotVec k = non_uniform_clamped_knots();
  return bspline_surface_new_or_panic<Point3>({k, k}, std::move(net));
}

// Reuses the knots and positions of the B-spline case, so the two families differ only in their
// weights, which lie between 0.8 and 1.2. The surface is filled directly as an aggregate, and its
// net must keep the 20 x 20 shape that the shared knot vectors expect.
NurbsSurface rational() {
  const auto b = bicubic();
  NurbsSurface s{b.knot_vecs, {}};
  for (std::size_t i = 0; i < kNet; ++i) {
    std::vector<Vector4> row;
    for (std::size_t j = 0; j < kNet; ++j) {
      row.push_back(lv::core::to_homogeneous(b.control_points[i][j], 1.0 + 0.2 * std::sin(double(i + 2 * j))));
    }
    s.control_points.push_back(std::move(row));
  }
  return s;
}

// Built once, on the first call, and then shared by reference, so every case evaluates the same
// pairs in the same order and their times can be compared. Values lie in [0, 1), inside the knot
// range.
const std::vector<std::pair<double, double>>& parameters() {
  static const std::vector<std::pair<double, double>> params = [] {
    std::mt19937_64 random(kSeed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::pair<double, double>> out(kEvaluations);
    for (auto& [u, v] : out) {
      // Drawing u and v in separate statements fixes which random number goes to which coordinate.
      u = unit(random);
      v = unit(random);
    }
    return out;
  }();
  return params;
}

template <class Eval>
void run(benchmark::State& state, const Eval& eval) {
  // Fetched before the timed loop, so the first case does not pay for generating the pairs.
  const auto& params = parameters();
  for (auto _ : state) {
    for (const auto& [u, v] : params) benchmark::DoNotOptimize(eval(u, v));
  }
  const auto items = static_cast<std::int64_t>(params.size());
  state.SetItemsProcessed(state.iterations() * items);
  // The rate flag gives items times iterations per second, and the invert flag turns that into
  // seconds per item. An iteration of 200 ms over a million pairs therefore reads as 200 ns.
  state.counters["time_per_eval"] = benchmark::Counter(
      static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Receives one value per repetition and needs at least one, since the iterator is dereferenced
// unchecked. The minimum is the figure least disturbed by other load on the machine.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// ---- B-spline ----

void BM_BsplinePoint_Direct(benchmark::State& state) {
  // The Direct cases keep the concrete surface type, while the Kind cases store the same surface
  // in a Surface; the gap between the two rows is the cost of going through that type.
  const auto s = bicubic();
  run(state, [&](double u, double v) { return bspline_surface_der_mn(s, 0, 0, u, v); });
}
void BM_BsplinePoint_Kind(benchmark::State& state) {
  const Surface s = bicubic();
  run(state, [&](double u, double v) { return surface_subs(s, u, v); });
}
void BM_BsplineFirst_Direct(benchmark::State& state) {
  const auto s = bicubic();
  // The call is asked for all derivatives up to order 1, and a single entry is then handed on as
  // the result.
  run(state, [&](double u, double v) { return bspline_surface_ders(s, 1, u, v).at(0, 1); });
}
// Gets the point and both first partials from three independent calls, as a baseline for the
// single order-1 call in the Direct case.
void BM_BsplineFirst_ThreeDerMn(benchmark::State& state) {
  const auto s = bicubic();
  run(state, [&](double u, double v) {
    return std::array{bspline_surface_der_mn(s, 0, 0, u, v), bspline_surface_der_mn(s, 1, 0, u, v),
                      bspline_surface_der_mn(s, 0, 1, u, v)};
  });
}
void BM_BsplineFirst_Kind(benchmark::State& state) {
  const Surface s = bicubic();
  run(state, [&](double u, double v) { return surface_ders(s, 1, u, v).at(0, 1); });
}
void BM_BsplineSecond_Direct(benchmark::State& state) {
  const auto s = bicubic();
  // The mixed derivative has total order 1 + 1 = 2, so it lies within the order-2 array.
  run(state, [&](double u, double v) { return bspline_surface_ders(s, 2, u, v).at(1, 1); });
}
void BM_BsplineSecond_Kind(benchmark::State& state) {
  const Surface s = bicubic();
  run(state, [&](double u, double v) { return surface_ders(s, 2, u, v).at(1, 1); });
}
void BM_BsplineSecond_SearchEvaluator(benchmark::State& state) {
  const Surface s = bicubic();
  // Passes on the whole result of the evaluator rather than one picked entry, unlike the two cases
  // above.
  run(state, [&](double u, double v) { return surface_second_ders(s, u, v); });
}

// ---- NURBS ----

void BM_NurbsPoint_Direct(benchmark::State& state) {
  const auto s = rational();
  run(state, [&](double u, double v) { return nurbs_surface_subs(s, u, v); });
}
void BM_NurbsPoint_Kind(benchmark::State& state) {
  const Surface s = rational();
  run(state, [&](double u, double v) { return surface_subs(s, u, v); });
}
void BM_NurbsFirst_Direct(benchmark::State& state) {
  const auto s = rational();
  run(state, [&](double u, double v) { return nurbs_surface_first_ders(s, u, v); });
}
void BM_NurbsFirst_Kind(benchmark::State& state) {
  const Surface s = rational();
  run(state, [&](double u, double v) { return surface_ders(s, 1, u, v).at(0, 1); });
}
void BM_NurbsSecond_Direct(benchmark::State& state) {
  const auto s = rational();
  run(state, [&](double u, double v) {
    // These are derivatives of the weighted coordinates and the weight, not yet of the surface. By
    // the quotient rule the mixed Euclidean derivative needs the entries (0, 0), (1, 0), (0, 1)
    // and (1, 1), which order 2 covers. Only that one derivative is converted here.
    const SurfaceDerivatives<Vector4> h = bspline_surface_ders(s, 2, u, v);
    return surface_rat_der(h, 1, 1);
  });
}
void BM_NurbsSecond_Kind(benchmark::State& state) {
  const Surface s = rational();
  run(state, [&](double u, double v) { return surface_ders(s, 2, u, v).at(1, 1); });
}
void BM_NurbsSecond_SearchEvaluator(benchmark::State& state) {
  const Surface s = rational();
  run(state, [&](double u, double v) { return surface_second_ders(s, u, v); });
}

// Registers a case in milliseconds and adds a "min" row computed over its repetitions. The
// expansion has no closing semicolon, so each use supplies its own.
#define LV_SURFACE_DERS_BENCHMARK(f) \
  BENCHMARK(f)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum)

// Cases of the same family and derivative order are registered next to each other, so the rows to
// compare appear together.
LV_SURFACE_DERS_BENCHMARK(BM_BsplinePoint_Direct);
LV_SURFACE_DERS_BENCHMARK(BM_BsplinePoint_Kind);
LV_SURFACE_DERS_BENCHMARK(BM_BsplineFirst_Direct);
LV_SURFACE_DERS_BENCHMARK(BM_BsplineFirst_ThreeDerMn);
LV_SURFACE_DERS_BENCHMARK(BM_BsplineFirst_Kind);
LV_SURFACE_DERS_BENCHMARK(BM_BsplineSecond_Direct);
LV_SURFACE_DERS_BENCHMARK(BM_BsplineSecond_Kind);
LV_SURFACE_DERS_BENCHMARK(BM_BsplineSecond_SearchEvaluator);
LV_SURFACE_DERS_BENCHMARK(BM_NurbsPoint_Direct);
LV_SURFACE_DERS_BENCHMARK(BM_NurbsPoint_Kind);
LV_SURFACE_DERS_BENCHMARK(BM_NurbsFirst_Direct);
LV_SURFACE_DERS_BENCHMARK(BM_NurbsFirst_Kind);
LV_SURFACE_DERS_BENCHMARK(BM_NurbsSecond_Direct);
LV_SURFACE_DERS_BENCHMARK(BM_NurbsSecond_Kind);
LV_SURFACE_DERS_BENCHMARK(BM_NurbsSecond_SearchEvaluator);

}  // namespace
