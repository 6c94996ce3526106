#include "kernel/geometry/presearch_cache.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector4;

// A quarter of a cylinder of radius 2 and height 3 as a rational patch:
// quadratic around (weights 1, sqrt(1/2), 1), linear along the axis.
NurbsSurface quarter_cylinder(double x0) {
  const double w = std::sqrt(0.5);
  const KnotVec around{{0, 0, 0, 1, 1, 1}};
  const KnotVec along{{0, 0, 1, 1}};
  return {{around, along},
          {{{x0 + 2, 0, 0, 1}, {x0 + 2, 0, 3, 1}},
           {{(x0 + 2) * w, 2 * w, 0, w}, {(x0 + 2) * w, 2 * w, 3 * w, w}},
           {{x0, 2, 0, 1}, {x0, 2, 3, 1}}}};
}

const std::vector<Point3>& probes() {
  static const std::vector<Point3> points{{2, 0, 0},     {1.5, 1.5, 1.2}, {3, 3, 4},     {-5, -5, -5},
                                          {0.1, 0.1, 2}, {2.7, 0.4, 1.5}, {1e9, 0, 0},
                                          {std::numeric_limits<double>::quiet_NaN(), 0, 0}};
  return points;
}

// A grid answers every presearch as the direct search does, and the cache
// (shared by copies, refreshed for changed contents and boxes, filled from
// several threads) never changes a search's result.
TEST(PresearchCache, CachedAnswersEqualTheDirectSearch) {
  const NurbsSurface a = quarter_cylinder(0);
  NurbsSurface nudged = a;
  nudged.control_points[1][0].x = std::nextafter(nudged.control_points[1][0].x, 10.0);
  const NurbsSurface moved = quarter_cylinder(5);
  const SurfaceBox full = bspline_surface_parameter_range(a);
  const SurfaceBox part{{0.25, 0.75}, {0.0, 0.5}};

  struct Case {
    const NurbsSurface* surface;
    SurfaceBox box;
  };
  const std::vector<Case> cases{{&a, full}, {&nudged, full}, {&moved, full}, {&a, part}};
  std::vector<std::pair<double, double>> direct;
  std::vector<std::optional<SurfaceParameter>> nearest;
  std::vector<std::optional<SurfaceParameter>> on_surface;
  for (const Case& c : cases) {
    const NurbsPresearchGrid grid = nurbs_surface_presearch_grid(*c.surface, c.box);
    for (const Point3& p : probes()) {
      direct.push_back(nurbs_surface_presearch(*c.surface, p, c.box));
      EXPECT_EQ(nurbs_surface_presearch(grid, p), direct.back());
      nearest.push_back(surface_search_nearest_parameter(Surface(*c.surface), p, std::nullopt, 100));
      on_surface.push_back(surface_search_parameter(Surface(*c.surface), p, std::nullopt, 100));
    }
  }
  EXPECT_EQ(direct[0], (std::pair{0.0, 0.0}));
  EXPECT_EQ(direct[7], (std::pair{0.0, 0.0}));

  const auto check_all = [&] {
    std::size_t k = 0;
    for (const Case& c : cases) {
      const NurbsSurface copy = *c.surface;
      for (const Point3& p : probes()) {
        EXPECT_EQ(nurbs_surface_presearch_cached(copy, p, c.box), direct[k]);
        EXPECT_EQ(nurbs_surface_presearch_cached(*c.surface, p, c.box), direct[k]);
        const auto found = surface_search_nearest_parameter(Surface(copy), p, std::nullopt, 100);
        EXPECT_EQ(found.has_value(), nearest[k].has_value());
        if (found && nearest[k]) {
          EXPECT_EQ(*found, *nearest[k]);
        }
        EXPECT_EQ(surface_search_parameter(Surface(copy), p, std::nullopt, 100), on_surface[k]);
        ++k;
      }
    }
  };
  check_all();  // no scope open
  {
    const PresearchCacheScope scope;
    {
      const PresearchCacheScope nested;
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) threads.emplace_back(check_all);
      for (std::thread& t : threads) t.join();
    }
    check_all();
  }
  check_all();
}

// Equal contents and box share one grid, within a scope and outside one,
// and the grids outlive their scope; a changed box gets a grid of its own,
// answering as the direct search does. Past the bound, the grids used
// longest ago are dropped once no scope is open.
TEST(PresearchCache, GridsAreSharedByContentsAndKeptWithinTheBound) {
  const NurbsSurface a = quarter_cylinder(0);
  const NurbsSurface copy = a;
  const SurfaceBox full = bspline_surface_parameter_range(a);
  const SurfaceBox part{{0.25, 0.75}, {0.0, 0.5}};
  const Point3 p{1.5, 1.5, 1.2};

  const auto loose = nurbs_surface_presearch_grid_cached(a, full);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(nurbs_surface_presearch_grid_cached(copy, full), loose);
  EXPECT_EQ(nurbs_surface_presearch(*loose, p), nurbs_surface_presearch(a, p, full));
  std::shared_ptr<const NurbsPresearchGrid> narrowed;
  {
    const PresearchCacheScope scope;
    EXPECT_EQ(nurbs_surface_presearch_grid_cached(copy, full), loose);
    narrowed = nurbs_surface_presearch_grid_cached(a, part);
    EXPECT_NE(narrowed, loose);
    EXPECT_EQ(nurbs_surface_presearch(*narrowed, p), nurbs_surface_presearch(a, p, part));
  }
  EXPECT_EQ(nurbs_surface_presearch_grid_cached(a, full), loose);
  // More grids than the bound, the narrowed one used all along.
  for (std::size_t k = 0; k < kRetainedPresearchGrids; ++k) {
    const double end = 0.5 + 0.5 * static_cast<double>(k + 1) / static_cast<double>(kRetainedPresearchGrids);
    const SurfaceBox box{{0.0, end}, full.second};
    EXPECT_EQ(nurbs_surface_presearch_cached(a, p, box), nurbs_surface_presearch(a, p, box));
    EXPECT_EQ(nurbs_surface_presearch_grid_cached(a, part), narrowed);
  }
  const auto again = nurbs_surface_presearch_grid_cached(a, full);
  EXPECT_NE(again, loose);
  EXPECT_EQ(nurbs_surface_presearch(*again, p), nurbs_surface_presearch(*loose, p));
  // A cold run's benchmark forgets them all.
  forget_presearch_grids();
  EXPECT_NE(nurbs_surface_presearch_grid_cached(a, part), narrowed);
}

// The cached cylinder start answers what circular_extrusion_start answers,
// bit for bit, outside a scope and inside one (from several threads, for
// copies, for nets one ulp apart, for nets that are no cylinder side, and
// for points on the axis or not finite).
TEST(PresearchCache, CylinderStartsEqualTheDirectStart) {
  const NurbsSurface a = quarter_cylinder(0);
  NurbsSurface nudged = a;
  nudged.control_points[1][1].x = std::nextafter(nudged.control_points[1][1].x, 10.0);
  NurbsSurface bent = a;
  bent.control_points[1][0].z = 0.5;
  // Quadratic along the axis as well: not even the sizes of a side.
  NurbsSurface bowl = a;
  bowl.knot_vecs.second = KnotVec{{0, 0, 0, 1, 1, 1}};
  for (auto& row : bowl.control_points) row.insert(row.begin() + 1, (row[0] + row[1]) * 0.5);
  const std::vector<const NurbsSurface*> surfaces{&a, &nudged, &bent, &bowl};
  std::vector<Point3> points = probes();
  points.push_back({0, 0, 1.5});  // on the axis
  points.push_back({1.2, 1.6, 7});
  const auto bits = [](const std::optional<SurfaceParameter>& uv) {
    if (!uv) return std::vector<std::uint64_t>{};
    return std::vector<std::uint64_t>{std::bit_cast<std::uint64_t>(uv->first), std::bit_cast<std::uint64_t>(uv->second)};
  };
  std::vector<std::vector<std::uint64_t>> direct;
  for (const NurbsSurface* s : surfaces) {
    for (const Point3& p : points) direct.push_back(bits(circular_extrusion_start(*s, p)));
  }
  EXPECT_FALSE(direct[1].empty());
  EXPECT_TRUE(direct[2 * points.size() + 1].empty());  // the bent net is no cylinder side
  const auto check_all = [&] {
    std::size_t k = 0;
    for (const NurbsSurface* s : surfaces) {
      const NurbsSurface copy = *s;
      for (const Point3& p : points) {
        EXPECT_EQ(bits(circular_extrusion_start_cached(*s, p)), direct[k]);
        EXPECT_EQ(bits(circular_extrusion_start_cached(copy, p)), direct[k]);
        ++k;
      }
    }
  };
  check_all();
  {
    const PresearchCacheScope scope;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(check_all);
    for (std::thread& t : threads) t.join();
    check_all();
  }
  check_all();
}

// The kept starts of one net answer nurbs_search_start without a hint, bit
// for bit, point after point: on a cylinder side (closed form or, beyond the
// arc and on the axis, the grid), on nets one ulp apart, on a bent net and a
// bowl (no side: the grid from the first point) and on a flat patch.
TEST(PresearchCache, NetStartsEqualTheUnhintedSearchStart) {
  const NurbsSurface a = quarter_cylinder(0);
  NurbsSurface nudged = a;
  nudged.control_points[1][1].x = std::nextafter(nudged.control_points[1][1].x, 10.0);
  NurbsSurface bent = a;
  bent.control_points[1][0].z = 0.5;
  NurbsSurface bowl = a;
  bowl.knot_vecs.second = KnotVec{{0, 0, 0, 1, 1, 1}};
  for (auto& row : bowl.control_points) row.insert(row.begin() + 1, (row[0] + row[1]) * 0.5);
  const NurbsSurface flat{{KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 1, 1}}},
                          {{{0, 0, 0, 1}, {0, 4, 0, 1}}, {{3, 0, 0, 1}, {3, 4, 0, 1}}}};
  std::vector<Point3> points = probes();
  points.push_back({0, 0, 1.5});  // on the axis
  points.push_back({-2, -0.1, 1});  // beyond the quarter's arc
  points.push_back({1.2, 1.6, 7});
  const auto bits = [](SurfaceParameter uv) {
    return std::pair{std::bit_cast<std::uint64_t>(uv.first), std::bit_cast<std::uint64_t>(uv.second)};
  };
  const NurbsSurface* const nets[] = {&a, &nudged, &bent, &bowl, &flat};
  for (std::size_t n = 0; n < std::size(nets); ++n) {
    const NurbsSurface* s = nets[n];
    for (const bool scoped : {false, true}) {
      forget_presearch_grids();
      std::optional<PresearchCacheScope> scope;
      if (scoped) scope.emplace();
      NetSearchStarts starts(*s);
      for (const Point3& p : points) {
        SCOPED_TRACE(testing::Message() << "net " << n << " scoped " << scoped << " point " << p.x << " " << p.y << " " << p.z);
        EXPECT_EQ(bits(starts(p)), bits(nurbs_search_start(*s, p, {})));
      }
    }
  }
}

// Inside a scope a grid is shared exactly by the surfaces and boxes of the
// same bits: a copy shares it; a change of any one word of the contents (a
// coordinate, a weight, a knot, the sign of a zero, how the points split into
// rows) or of the box gets a grid of its own.
TEST(PresearchCache, GridsAreSharedByEqualBitsOnly) {
  const NurbsSurface a = quarter_cylinder(0);
  const SurfaceBox full = bspline_surface_parameter_range(a);
  struct Case {
    std::string name;
    NurbsSurface surface;
    SurfaceBox box;
  };
  std::vector<Case> changed;
  const auto with = [&](std::string name, auto edit) {
    NurbsSurface s = a;
    SurfaceBox box = full;
    edit(s, box);
    changed.push_back({std::move(name), std::move(s), box});
  };
  with("x", [](NurbsSurface& s, SurfaceBox&) { s.control_points[2][1].x = std::nextafter(s.control_points[2][1].x, 9.0); });
  with("weight", [](NurbsSurface& s, SurfaceBox&) { s.control_points[1][1].w = std::nextafter(s.control_points[1][1].w, 9.0); });
  with("negative zero", [](NurbsSurface& s, SurfaceBox&) { s.control_points[0][0].y = -0.0; });
  with("u knot", [](NurbsSurface& s, SurfaceBox&) { s.knot_vecs.first.knots.back() = std::nextafter(1.0, 2.0); });
  with("v knot", [](NurbsSurface& s, SurfaceBox&) { s.knot_vecs.second.knots.front() = -0.0; });
  with("box", [](NurbsSurface&, SurfaceBox& box) { box.second.second = std::nextafter(box.second.second, 0.0); });
  with("rows split otherwise", [](NurbsSurface& s, SurfaceBox&) {
    s.control_points[0].push_back(s.control_points[1].front());
    s.control_points[1].erase(s.control_points[1].begin());
  });
  const PresearchCacheScope scope;
  const auto shared = nurbs_surface_presearch_grid_cached(a, full);
  EXPECT_EQ(nurbs_surface_presearch_grid_cached(NurbsSurface(a), full), shared);
  std::vector<std::shared_ptr<const NurbsPresearchGrid>> seen{shared};
  for (const Case& c : changed) {
    SCOPED_TRACE(c.name);
    const auto own = nurbs_surface_presearch_grid_cached(c.surface, c.box);
    for (const auto& other : seen) EXPECT_NE(own, other);
    EXPECT_EQ(nurbs_surface_presearch_grid_cached(c.surface, c.box), own);
    seen.push_back(own);
  }
}

}  // namespace
}  // namespace lv::geometry
