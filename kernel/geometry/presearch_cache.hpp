#pragma once
// The NURBS presearch grids of one running operation. A hint-less nearest
// or on-surface search on a NURBS surface samples 51 x 51 surface points
// before its Newton; an operation that projects many points onto the same
// surfaces (the Boolean face pipeline) opens a PresearchCacheScope, and
// while any scope is open the searches build each surface's grid once and
// reuse it. The same cache keeps each net's cylinder side (the shape an
// unhinted search on a cylinder side starts from).
//
// Grids are keyed by the surface's contents (knots, control points, box),
// compared exactly, so a cached answer is the answer the search would have
// computed: results never depend on whether a scope is open, on the order
// threads fill the cache or on which copy of a surface asked first. The
// cache is shared by every thread and freed when the last scope closes.

#include <memory>
#include <optional>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/presearch_grid.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

// Opens the process-wide presearch cache for the scope's lifetime (scopes
// nest and may overlap across threads; the cache lives while any is open).
class PresearchCacheScope {
 public:
  PresearchCacheScope();
  ~PresearchCacheScope();
  PresearchCacheScope(const PresearchCacheScope&) = delete;
  PresearchCacheScope& operator=(const PresearchCacheScope&) = delete;
};

// A parameter box: the u range, then the v range.
using SurfaceBox = std::pair<std::pair<double, double>, std::pair<double, double>>;

// The presearch grid of the surface over the box: the open cache's (built
// there on first use), or one built for the caller alone when no scope is
// open. A caller that searches one surface many times takes its grid once.
[[nodiscard]] std::shared_ptr<const NurbsPresearchGrid> nurbs_surface_presearch_grid_cached(const NurbsSurface& s,
                                                                                           SurfaceBox box);

// circular_extrusion_start(s, p), bit for bit, with the net's cylinder side
// (cylinder_side, the shape read from the whole net) taken from the open
// cache when there is one: the unhinted searches on one cylinder side read
// its shape once.
[[nodiscard]] std::optional<SurfaceParameter> circular_extrusion_start_cached(const NurbsSurface& s, core::Point3 p);

// nurbs_surface_presearch, through the open cache when there is one.
[[nodiscard]] std::pair<double, double> nurbs_surface_presearch_cached(const NurbsSurface& s, core::Point3 point,
                                                                       SurfaceBox box);

// Where a search on a NURBS surface starts: the hint, else a cylinder side's
// closed form, else the nearest presearch sample over the net's range.
[[nodiscard]] SurfaceParameter nurbs_search_start(const NurbsSurface& s, core::Point3 p, const SurfaceHint& hint);

}  // namespace lv::geometry
