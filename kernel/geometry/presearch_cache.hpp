#pragma once
// The NURBS presearch grids of the running and the recent operations. A
// hint-less nearest or on-surface search on a NURBS surface samples 51 x 51
// surface points before its Newton; the searches build each surface's grid
// once and reuse it. An operation that projects many points onto many
// surfaces (the Boolean face pipeline) opens a PresearchCacheScope: while
// any scope is open every grid made is kept; when the last one closes, and
// whenever a search runs with none open, a cache holding more than
// kRetainedPresearchGrids drops its least recently used ones, so that a
// regeneration's next features and its next run (an edit) find the grids of
// the surfaces they did not change. The same cache keeps each net's cylinder side (the shape an
// unhinted search on a cylinder side starts from).
//
// Grids are keyed by the surface's contents (knots, control points, box),
// compared exactly, so a cached answer is the answer the search would have
// computed: results never depend on whether a scope is open, on what the
// cache holds, on the order threads fill it or on which copy of a surface
// asked first. The cache is shared by every thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/presearch_grid.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

// Grids and cylinder sides kept between operations (about 70 kB a grid):
// the curved faces of a large part.
inline constexpr std::size_t kRetainedPresearchGrids = 1024;

// Keeps every grid made for the scope's lifetime (scopes nest and may
// overlap across threads).
class PresearchCacheScope {
 public:
  PresearchCacheScope();
  ~PresearchCacheScope();
  PresearchCacheScope(const PresearchCacheScope&) = delete;
  PresearchCacheScope& operator=(const PresearchCacheScope&) = delete;
};

// Drops every grid and cylinder side the cache keeps (benchmarks that time
// cold runs); grids a running search holds stay with it.
void forget_presearch_grids();

// A count forget_presearch_grids raises: the presearch samples a thread
// keeps for itself (a profile's half-plane samples) are taken afresh once
// it has moved, as the shared grids are.
[[nodiscard]] std::uint64_t presearch_generation() noexcept;

// A parameter box: the u range, then the v range.
using SurfaceBox = std::pair<std::pair<double, double>, std::pair<double, double>>;

// The presearch grid of the surface over the box: the cache's, built there
// on first use. A caller that searches one surface many times takes its
// grid once.
[[nodiscard]] std::shared_ptr<const NurbsPresearchGrid> nurbs_surface_presearch_grid_cached(const NurbsSurface& s,
                                                                                           SurfaceBox box);

// circular_extrusion_start(s, p), bit for bit, with the net's cylinder side
// (cylinder_side, the shape read from the whole net) taken from the cache:
// the unhinted searches on one cylinder side read its shape once.
[[nodiscard]] std::optional<SurfaceParameter> circular_extrusion_start_cached(const NurbsSurface& s, core::Point3 p);

// nurbs_surface_presearch, through the cache.
[[nodiscard]] std::pair<double, double> nurbs_surface_presearch_cached(const NurbsSurface& s, core::Point3 point,
                                                                       SurfaceBox box);

// Where a search on a NURBS surface starts: the hint, else a cylinder side's
// closed form, else the nearest presearch sample over the net's range.
[[nodiscard]] SurfaceParameter nurbs_search_start(const NurbsSurface& s, core::Point3 p, const SurfaceHint& hint);

// The starts of many unhinted searches on one net, each
// nurbs_search_start(s, p, {}) bit for bit: the net's cylinder side is read
// once, and its presearch grid is taken from the cache only when a point
// needs it (a start off a cylinder side), so that searches on a cylinder
// side never build a grid. Holds the net by reference; one thread's.
class NetSearchStarts {
 public:
  explicit NetSearchStarts(const NurbsSurface& s);
  [[nodiscard]] SurfaceParameter operator()(core::Point3 p);

 private:
  const NurbsSurface* net_;
  std::optional<CylinderSide> side_;
  std::shared_ptr<const NurbsPresearchGrid> grid_;
};

}  // namespace lv::geometry
