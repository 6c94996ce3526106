// The rolling-ball contact on a plane and a cylinder: a unit cylinder standing
// on a plane, the ball (radius 0.25) rolled round its foot. Items are
// contacts (sections). The first benchmark samples both surfaces' presearch
// grids afresh for every contact; the second answers them from grids taken
// once from the presearch cache, as the engine's section sampling does (the
// goal of 200,000 contacts per second is for that one).

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/fillet/ball_contact.hpp"
#include "kernel/geometry/bspline_forms.hpp"
#include "kernel/geometry/presearch_cache.hpp"

namespace {

using lv::core::Point3;
using lv::core::Vector3;
using namespace lv::fillet;

constexpr int kStations = 64;

NurbsSurface floor_patch() {
  const auto b = lv::geometry::bspline_surface_from_plane(lv::geometry::Plane{{-3, -3, 0}, {3, -3, 0}, {-3, 3, 0}});
  NurbsSurface s{b.knot_vecs, {}};
  for (const auto& row : b.control_points) s.control_points.push_back(lv::geometry::points_to_homogeneous(row));
  return s;
}

NurbsSurface cylinder_patch() {
  NurbsSurface s = lv::geometry::revolved_segment_nurbs_surface(lv::geometry::Line{{1, 0, 0}, {1, 0, 2}}, {0, 0, 0},
                                                                {0, 0, 1}, lv::core::Matrix4::identity(), true);
  // Outward normal, as a face of the boss carries it.
  lv::geometry::bspline_surface_swap_axes(s);
  return s;
}

void BM_RollingBallContactPlaneCylinder(benchmark::State& state) {
  const NurbsSurface floor = floor_patch();
  const NurbsSurface cylinder = cylinder_patch();
  std::vector<std::pair<Point3, Vector3>> stations;
  for (int i = 0; i < kStations; ++i) {
    const double a = 2.0 * std::numbers::pi * (i + 0.5) / kStations;
    stations.push_back({{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}});
  }
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const auto& [p, t] : stations) {
      const BallContact c = rolling_ball_contact(p, t, floor, cylinder, false, 0.25);
      found += c.has_value();
      benchmark::DoNotOptimize(c);
    }
  }
  if (found != state.iterations() * kStations) state.SkipWithError("a contact was not found");
  state.SetItemsProcessed(state.iterations() * kStations);
}
BENCHMARK(BM_RollingBallContactPlaneCylinder);

// The same contacts with both starts taken from the surfaces' kept starts
// (the floor's grid from the presearch cache, the cylinder's side read once),
// made outside the timed loop, as the engine's section sampling takes them.
void BM_RollingBallContactPlaneCylinderGrids(benchmark::State& state) {
  const NurbsSurface floor = floor_patch();
  const NurbsSurface cylinder = cylinder_patch();
  const lv::geometry::PresearchCacheScope presearch_cache;
  lv::geometry::NetSearchStarts floor_starts(floor);
  lv::geometry::NetSearchStarts cylinder_starts(cylinder);
  std::vector<std::pair<Point3, Vector3>> stations;
  for (int i = 0; i < kStations; ++i) {
    const double a = 2.0 * std::numbers::pi * (i + 0.5) / kStations;
    stations.push_back({{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}});
  }
  // The floor's grid is taken here, on its first start, not in the loop.
  (void)floor_starts(stations.front().first);
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const auto& [p, t] : stations) {
      const BallContact c = rolling_ball_contact(p, t, floor, floor_starts, cylinder, cylinder_starts, false, 0.25);
      found += c.has_value();
      benchmark::DoNotOptimize(c);
    }
  }
  if (found != state.iterations() * kStations) state.SkipWithError("a contact was not found");
  state.SetItemsProcessed(state.iterations() * kStations);
}
BENCHMARK(BM_RollingBallContactPlaneCylinderGrids)->Threads(1)->ThreadPerCpu()->UseRealTime();

}  // namespace
