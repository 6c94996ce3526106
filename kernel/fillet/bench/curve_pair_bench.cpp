// The crossing of two rational cubics (curve_pair_intersection_in_fillet):
// the 51 x 51 presearch and the common-perpendicular refinement. Items are
// crossings found.

#include <benchmark/benchmark.h>

#include "kernel/fillet/curve_pair.hpp"

namespace {

using lv::core::Point3;
using lv::core::Vector4;
using namespace lv::fillet;

// One cubic Bezier span on [0, 1]: the fourfold end knots make it start at a and end at d. The
// unequal weights keep it truly rational.
NurbsCurve cubic(Point3 a, Point3 b, Point3 c, Point3 d) {
  return NurbsCurve{lv::geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}},
                    {lv::core::to_homogeneous(a, 1.0), lv::core::to_homogeneous(b, 0.8),
                     lv::core::to_homogeneous(c, 1.2), lv::core::to_homogeneous(d, 1.0)}};
}

void BM_CurvePairIntersectionCubics(benchmark::State& state) {
  const NurbsCurve a = cubic({0, 0, 0}, {1, 2, 0}, {2, -1, 0}, {3, 1, 0});
  // In the plane z = 0, this curve climbs from y = -2 to 2.5 with x between 1.2 and 1.8, while a
  // spans x from 0 to 3 with y between -1 and 2, so they must cross.
  const FilletCurve b = cubic({1.5, -2, 0}, {1.2, -0.5, 0}, {1.8, 0.8, 0}, {1.4, 2.5, 0});
  std::int64_t found = 0;
  for (auto _ : state) {
    const auto hit = curve_pair_intersection_in_fillet(a, b);
    found += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  if (found != state.iterations()) state.SkipWithError("the cubics did not cross");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurvePairIntersectionCubics);

}  // namespace
