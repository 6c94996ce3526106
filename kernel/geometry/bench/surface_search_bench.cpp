// Nearest-point search and point inversion on a bicubic B-spline surface
// (12 x 12 control points) and on the exact NURBS sphere, with and without a
// hint. One item is one search; the time column reads as microseconds per
// call.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace {

using lv::core::Point3;
using namespace lv::geometry;

// Control points per direction. The cubic knot vector below divides by kNet - 3 and counts up to
// it in unsigned arithmetic, so this must stay at 4 or more.
constexpr std::size_t kNet = 12;
constexpr int kQueries = 64;

Surface bicubic() {
  std::vector<std::vector<Point3>> net(kNet);
  for (std::size_t i = 0; i < kNet; ++i) {
    for (std::size_t j = 0; j < kNet; ++j) {
      const double s = static_cast<double>(i);
      const double t = static_cast<double>(j);
      // The wavy height bends the net in both directions, so the surface is not a plane and its
      // normal changes from query to query.
      net[i].push_back({s, t, std::sin(0.4 * s) * std::cos(0.3 * t)});
    }
  }
  std::vector<double> knots{0, 0, 0, 0};
  // Interior knots are k/9 for k = 1 to 8. With four zeros and four ones that makes 16 knots,
  // which is 12 points + degree 3 + 1; changing the end multiplicity alone would change the
  // degree.
  for (std::size_t k = 1; k < kNet - 3; ++k) knots.push_back(static_cast<double>(k) / static_cast<double>(kNet - 3));
  knots.insert(knots.end(), {1, 1, 1, 1});
  const KnotVec kv{knots};
  return bspline_surface_new_or_panic<Point3>({kv, kv}, std::move(net));
}

Surface nurbs_sphere() { return *sphere_to_nurbs(Sphere{{0.5, -1, 2}, 1.5}); }

// One precomputed search input: the surface point for inversion, a point displaced from it for
// nearest search, and a starting parameter for the hinted runs.
struct Query {
  Point3 on;
  Point3 off;
  SurfaceParameter hint;
};

std::vector<Query> queries(const Surface& s) {
  std::vector<Query> out;
  for (int k = 0; k < kQueries; ++k) {
    // Fractional parts spread the samples without randomness, so each run sees the same queries.
    // For k = 2, fmod gives 0.236068 and u is about 0.2889. Both parameters stay within 0.1 to
    // 0.9, away from the ends of the bicubic's [0, 1] range.
    const double u = 0.1 + 0.8 * std::fmod(0.618034 * k, 1.0);
    const double v = 0.1 + 0.8 * std::fmod(0.414214 * k + 0.3, 1.0);
    const Point3 on = surface_subs(s, u, v);
    // The hint misses the sampled parameter by 0.01 each way, so a hinted search starts close to
    // the answer but not on it.
    out.push_back({on, on + surface_normal(s, u, v) * 0.05, {u + 0.01, v - 0.01}});
  }
  return out;
}

template <bool kNearest, bool kHint>
void run(benchmark::State& state, const Surface& s) {
  // Built before the timed loop, so evaluating points and normals is not measured.
  const auto qs = queries(s);
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through the queries; iteration 64 returns to query 0.
    const Query& q = qs[i++ % qs.size()];
    const SurfaceHint hint = kHint ? SurfaceHint{q.hint} : SurfaceHint{};
    if constexpr (kNearest) {
      benchmark::DoNotOptimize(surface_search_nearest_parameter(s, q.off, hint, 100));
    } else {
      // Inversion looks for a parameter that reproduces the point, hence the undisplaced one.
      benchmark::DoNotOptimize(surface_search_parameter(s, q.on, hint, 100));
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Built on the first call and then shared by the four benchmarks of this surface; the call happens
// before the timing loop starts.
const Surface& bspline() {
  static const Surface s = bicubic();
  return s;
}
const Surface& sphere() {
  static const Surface s = nurbs_sphere();
  return s;
}

// The template flags are nearest (or inversion) first, then hinted.
void BM_BsplineNearestNoHint(benchmark::State& st) { run<true, false>(st, bspline()); }
void BM_BsplineNearestHint(benchmark::State& st) { run<true, true>(st, bspline()); }
void BM_BsplineInversionNoHint(benchmark::State& st) { run<false, false>(st, bspline()); }
void BM_BsplineInversionHint(benchmark::State& st) { run<false, true>(st, bspline()); }
void BM_NurbsSphereNearestNoHint(benchmark::State& st) { run<true, false>(st, sphere()); }
void BM_NurbsSphereNearestHint(benchmark::State& st) { run<true, true>(st, sphere()); }
void BM_NurbsSphereInversionNoHint(benchmark::State& st) { run<false, false>(st, sphere()); }
void BM_NurbsSphereInversionHint(benchmark::State& st) { run<false, true>(st, sphere()); }

BENCHMARK(BM_BsplineNearestNoHint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BsplineNearestHint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BsplineInversionNoHint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BsplineInversionHint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NurbsSphereNearestNoHint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NurbsSphereNearestHint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NurbsSphereInversionNoHint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NurbsSphereInversionHint)->Unit(benchmark::kMicrosecond);

}  // namespace
