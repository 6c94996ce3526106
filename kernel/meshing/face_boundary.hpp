#pragma once
// A face's boundary polylines, already carried into its surface's parameter
// domain, closed into the loops that bound the triangulation: seam jumps of
// closed loops repaired, loops that go once around a periodic direction cut
// at the seam, lone chains closed through a pole line or around the
// parameter rectangle, two chains joined along seam lines, the outer loop
// made counter-clockwise, and holes carried a whole period away from it
// moved into its period. The builder emits nothing and never fails by
// value; whatever it cannot use it drops.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/periodic.hpp"
#include "kernel/meshing/tessellation_records.hpp"

namespace lv::meshing {

// What the builder knows of one parameter direction of a surface.
struct PeriodicAxis {
  bool periodic = false;  // the direction is an angle parameter
  double period = kAngleParameterPeriod;
  bool bounded = false;  // both ends of the range have values
  double start = 0.0;    // meaningful when bounded
  double end = 0.0;
};

[[nodiscard]] PeriodicAxis periodic_axis(const geometry::Surface& surface, ParamAxis direction);

// A polyline that goes once around the surface in `direction`.
struct FullPeriod {
  ParamAxis direction = ParamAxis::U;
  double period = kAngleParameterPeriod;
  friend bool operator==(const FullPeriod&, const FullPeriod&) = default;
};

// Whether a closed polyline (more than 3 points, ends within 1e-6 in u and
// in v) goes once around a periodic direction: its coordinate there spans at
// least 3*pi/2 (less 1e-6) while the other coordinate stays within 1e-6. u is
// tested before v.
[[nodiscard]] std::optional<FullPeriod> full_period_loop(const std::vector<ParameterPoint>& points,
                                                         const geometry::Surface& surface);
// The same test for an open chain of at least 2 points.
[[nodiscard]] std::optional<FullPeriod> full_period_chain(const std::vector<ParameterPoint>& points,
                                                          const geometry::Surface& surface);

// The surface points of one builder call, so that a parameter pair that
// occurs twice yields the identical 3D point, evaluated once. The key is the
// bit pattern of (u, v) (0.0 and -0.0 differ) after each periodic coordinate
// is wrapped into one period from its range start: the two copies of a seam
// line, one period apart, are the same points of the surface, and the
// triangles on both sides of the seam, like the neighbouring face at a seam
// vertex, must meet on identical points (evaluated apart, they would differ
// in the last bits and the mesh would not close). Carried boundary points
// are remembered with their own 3D points, which a point made later at the
// same key then takes.
class SurfacePointCache {
 public:
  explicit SurfacePointCache(const geometry::Surface& surface);
  [[nodiscard]] const geometry::Surface& surface() const { return surface_; }
  // The point at (u, v): that (u, v) with the key's 3D point.
  ParameterPoint point(double u, double v);
  // Keeps p's 3D point for its key unless the key already has one.
  void remember(const ParameterPoint& p);
  [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> key(double u, double v) const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  // Room for n keys without growing the table.
  void reserve(std::size_t n);

 private:
  struct Wrap {
    bool periodic = false;
    double start = 0.0;
    double period = kAngleParameterPeriod;
    double operator()(double c) const;
  };
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  struct Entry {
    Key key;
    core::Point3 point;
  };
  static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;
  // The slot of the key: the one naming its entry, or the empty one where it
  // belongs.
  std::uint32_t& slot_of(const Key& key);
  // slot_of after growing the table, if need be, for one more key.
  std::uint32_t& slot_with_room(const Key& key);
  void grow(std::size_t least_keys);
  const geometry::Surface& surface_;
  Wrap wrap_u_;
  Wrap wrap_v_;
  // The entries in the order they came, and an open-addressed table of
  // their indices (a power of two of slots, at most half full), so that a
  // boundary point costs no allocation of its own. Lookups only: the table's
  // order never reaches a result.
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
};

// A closed loop walked cyclically from one start index, its coordinate made
// continuous, with the span of that coordinate.
struct RebasedLoop {
  double span = 0.0;
  std::vector<ParameterPoint> points;
};

// The first n - 1 points of the closed loop (the closing point is never
// visited) walked from `start`: the first coordinate wrapped into the axis's
// range, every later one moved by whole periods next to its predecessor,
// each point evaluated anew on the surface. None when a coordinate is not
// finite or `start` is out of range.
[[nodiscard]] std::optional<RebasedLoop> rebase_periodic_loop(const std::vector<ParameterPoint>& loop,
                                                              SurfacePointCache& cache, ParamAxis direction,
                                                              const PeriodicAxis& axis, std::size_t start);

// A line of the other direction on which the derivative along `direction`
// vanishes.
struct PoleLine {
  double derivative_length = 0.0;
  double distance = 0.0;  // from the mean
  double pole = 0.0;      // the line's coordinate in the other direction
};

// One secant step from the mean towards a pole line: the derivative length
// along `direction` at (first, mean) is `mean_length`, at (first,
// mean + step) it is measured; the line where the secant reaches zero is
// accepted when the derivative there is at most max(1e-6 * mean_length,
// 1e-6). Coordinates are (along `direction`, along the other direction).
[[nodiscard]] std::optional<PoleLine> find_pole_line(ParamAxis direction, double first, double mean,
                                                     double mean_length, const geometry::Surface& surface,
                                                     double step);

// Rewrites a chain that goes once around `direction` so that it runs from
// the seam value to seam + sign * period, its points wrapped into that one
// period and sorted along it: reversed first when it travels the other way;
// the two end points are its first point moved onto the two seam lines and
// evaluated there. False (chain unchanged) for fewer than 2 points.
bool unwrap_seam_chain(std::vector<ParameterPoint>& chain, SurfacePointCache& cache, ParamAxis direction,
                       double period, double seam, double sign);

// The straight (u, v) segment from start to end mapped onto the surface and
// divided adaptively within the tolerance (at least 1e-6); every point comes
// from the cache, both ends included.
[[nodiscard]] std::vector<ParameterPoint> divide_parameter_segment(core::Point2 start, core::Point2 end,
                                                                   double tolerance, SurfacePointCache& cache);

// The closed loops of a face's domain from its carried wires, with their
// (u, v) bounding box: one counter-clockwise outer loop, holes clockwise,
// each hole along a periodic direction within the outer loop's range when a
// whole number of periods puts it there.
// An empty list of loops is a valid result (nothing closed on a surface
// with an open range end, or a face bounded only by loops whose points lie
// on one line, which enclose nothing).
[[nodiscard]] BoundaryLoops build_boundary_loops(std::vector<ParameterPolyline> polylines,
                                                 const geometry::Surface& surface, double chord_tolerance);

}  // namespace lv::meshing
