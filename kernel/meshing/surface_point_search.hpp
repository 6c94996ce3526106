#pragma once
// Numeric building blocks of the boundary projection: where a boundary
// point lies in its surface's (u, v) domain, the two rescue searches for
// points the plain search misses, the normalisation that keeps consecutive
// points continuous, and the handling of directions in which the surface
// closes on itself. Every operation reports a missing result, never an
// error; callers fall through to their next step.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/diagnostics.hpp"
#include "kernel/meshing/tessellation_records.hpp"

namespace lv::meshing {

// Which point search places boundary points: the first pass's, which
// accepts a Newton foot point within the model tolerance, or the fallback
// pass's robust search, which accepts only parameters at which the surface
// passes through the point and never reads the model tolerance.
enum class PointSearch { FirstPass, Robust };

// The search settings taken from the tessellation settings.
struct SearchSettings {
  std::uint64_t search_iterations = 100;
  double model_tolerance = 0.0;
  PointSearch search = PointSearch::FirstPass;
};

// A (u, v) as the hint of the kernel's surface searches, and a search's
// answer as a (u, v); none stays none.
[[nodiscard]] inline geometry::SurfaceHint to_hint(std::optional<core::Point2> uv) {
  if (!uv) return std::nullopt;
  return geometry::SurfaceParameter{uv->x, uv->y};
}
[[nodiscard]] inline std::optional<core::Point2> to_uv(const std::optional<geometry::SurfaceParameter>& found) {
  if (!found) return std::nullopt;
  return core::Point2{found->first, found->second};
}

// Both ends of a parameter range, when neither is open.
struct BoundedRange {
  double lo = 0.0;
  double hi = 0.0;
};

struct SurfaceRanges {
  std::optional<BoundedRange> u;
  std::optional<BoundedRange> v;
};

[[nodiscard]] SurfaceRanges surface_bounded_ranges(const geometry::Surface& surface);

// Whether the surface closes on itself along a direction, with its range.
struct ClosedDirection {
  bool closed = false;
  double start = 0.0;
  double end = 0.0;
};

struct ClosedDirections {
  ClosedDirection u;
  ClosedDirection v;
};

// A sampled nearest point: its parameters and its distance to the point.
struct GridSample {
  double u = 0.0;
  double v = 0.0;
  double distance = 0.0;
};

// Divisions of the presearch of the point search and of the sampled rescue.
inline constexpr std::size_t kSearchPresearchDivisions = 16;
inline constexpr std::size_t kRescuePresearchDivisions = 32;
// Newton steps of the rescues.
inline constexpr std::size_t kRescueNewtonSteps = 100;

// The kernel search with the hint, then without it; then, only with a
// positive model tolerance, a Newton foot point from the hint (or from a
// 16-division presearch over a bounded domain) accepted within that
// tolerance. With the robust search in the settings, that search instead.
[[nodiscard]] std::optional<core::Point2> search_point_uv(const SearchSettings& settings,
                                                          const geometry::Surface& surface, const core::Point3& point,
                                                          std::optional<core::Point2> hint);

// The fallback pass's point search: the nearest-point search with the hint,
// then without it, then the exact parameter search with the hint, then
// without it; each with `trials` trials. Without a hint each search runs
// once.
[[nodiscard]] std::optional<core::Point2> boundary_point_parameter_robust(const geometry::Surface& surface,
                                                                          const core::Point3& point,
                                                                          std::optional<core::Point2> hint,
                                                                          std::uint64_t trials);

// The nearest of (N+1) x (N+1) samples of the box, then 60 rounds of a 5 x 5
// neighbourhood with halving steps. N must be at least 1.
[[nodiscard]] GridSample grid_presearch(const geometry::Surface& surface, const core::Point3& point, std::size_t n,
                                        double u_lo, double u_hi, double v_lo, double v_hi);

// The foot point of the surface's normal line through the point, from
// (start, t = 0) in at most n + 1 steps; none on a singular Jacobian or
// without convergence.
[[nodiscard]] std::optional<geometry::FootPoint> newton_foot_point(const geometry::Surface& surface,
                                                                   const core::Point3& point, core::Point2 start,
                                                                   std::size_t n);

// Newton from the previous point's parameters, accepted within the chord
// tolerance; nothing while the verified foot point switch is off.
[[nodiscard]] std::optional<core::Point2> rescue_from_previous(
    const geometry::Surface& surface, const core::Point3& point, core::Point2 previous, double chord_tolerance,
    bool verified_footpoint = verified_footpoint_enabled());

// A 32-division presearch over a bounded, non-empty domain improved by
// Newton when that comes nearer, accepted within the chord tolerance.
[[nodiscard]] std::optional<core::Point2> rescue_sampled(const geometry::Surface& surface, const core::Point3& point,
                                                         double chord_tolerance);

// A raw (u, v) brought into the surface's range: angles next to the hint
// (wrapped into the range without one), values just outside a range end
// onto it, and a value on a seam whose two sides meet moved to the side
// nearer the hint. Refuses only a coordinate that is not finite.
[[nodiscard]] std::optional<core::Point2> normalize_uv(const geometry::Surface& surface,
                                                       std::optional<core::Point2> hint, double u, double v);

// What normalize_uv reads of a surface besides its points, for callers that
// normalise many points of one surface.
struct SurfaceDomain {
  AngleDirections angles;
  SurfaceRanges ranges;
  // A plane's frame, for the searches given the domain.
  std::optional<geometry::PlaneFrame> plane = std::nullopt;
};
[[nodiscard]] SurfaceDomain surface_domain(const geometry::Surface& surface);
// normalize_uv with the surface's domain taken once.
[[nodiscard]] std::optional<core::Point2> normalize_uv(const geometry::Surface& surface, const SurfaceDomain& domain,
                                                       std::optional<core::Point2> hint, double u, double v);
// search_point_uv with the surface's domain taken once, for callers that
// search many points of one surface.
[[nodiscard]] std::optional<core::Point2> search_point_uv(const SearchSettings& settings,
                                                          const geometry::Surface& surface,
                                                          const SurfaceDomain& domain, const core::Point3& point,
                                                          std::optional<core::Point2> hint);
// The same, told the surface's second-order evaluation at one pair of
// parameters (the hint's, taken by another step): the nearest-point search
// that starts there takes it for its first step. The same answer, bit for
// bit.
[[nodiscard]] std::optional<core::Point2> search_point_uv(const SearchSettings& settings,
                                                          const geometry::Surface& surface,
                                                          const SurfaceDomain& domain, const core::Point3& point,
                                                          std::optional<core::Point2> hint,
                                                          const geometry::KnownSecondDerivatives* known);

// The directions, not angles, along which both range ends give the same
// points (checked at the start, middle and end of the other direction).
[[nodiscard]] ClosedDirections closed_directions(const geometry::Surface& surface);

// Along each closed direction, removes the jumps of more than half a period
// between consecutive points and moves the polyline by whole periods so that
// its middle is nearest the middle of the range.
void unwrap_closed_directions(const geometry::Surface& surface, ParameterPolyline& points);
// The same along the directions closed_directions gave for the surface.
void unwrap_closed_directions(const ClosedDirections& closed, ParameterPolyline& points);

// Each coordinate difference at most 1e-6.
[[nodiscard]] bool same_point_within(const core::Point3& a, const core::Point3& b, double tolerance = 1e-6);

}  // namespace lv::meshing
