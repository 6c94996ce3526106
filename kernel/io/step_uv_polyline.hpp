#pragma once
// Edge polylines in a face's parameter domain.
//
// The tessellation of an imported face meshes it in its surface's (u, v), so
// every boundary edge is needed as a polyline of (u, v) points inside that
// domain. Where an exact parameter curve exists (carried by the file for
// this surface, or built by parameter_curve_on_surface) it is divided in the
// parameter plane. Otherwise the edge is divided in space, the parameters of
// each point searched on the surface, and each pair brought into the domain:
// a value just outside a bounded direction is snapped onto the bound, an
// angle wrapped into its period at the first point and kept continuous with
// the previous point after it. A failure anywhere means no polyline.

#include <optional>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

// Per direction, whether a surface kind keeps its values inside the domain
// (independently of periodicity).
struct SurfaceTrimFlags {
  bool u = false;
  bool v = false;
};
[[nodiscard]] SurfaceTrimFlags surface_trim_flags(const step_geometry::Surface& surface);

// The edge as (u, v) points in the surface's order, or none.
[[nodiscard]] std::optional<std::vector<core::Point2>> curve_uv_polyline(const step_geometry::Curve& curve,
                                                                        const step_geometry::Surface& surface,
                                                                        double tolerance);

// The general path: divide in space, search, trim.
[[nodiscard]] std::optional<std::vector<core::Point2>> project_curve_to_uv(const step_geometry::Curve& curve,
                                                                          const step_geometry::Surface& surface,
                                                                          double tolerance);

// The (u, v) of a list of space points on a surface, one at a time: each
// point searched with the previous (trimmed) pair as hint, then trimmed. The
// sequence ends at the end of the points or at the first point it cannot
// place, raising its failure flag: a consumer reads failed() after
// collecting and discards the partial list.
class UvProjection {
 public:
  // The surface and the points must outlive the projection.
  UvProjection(const step_geometry::Surface& surface, std::span<const core::Point3> points);

  [[nodiscard]] std::optional<core::Point2> next();
  [[nodiscard]] bool failed() const noexcept { return failed_; }

 private:
  const step_geometry::Surface* surface_;
  std::span<const core::Point3> points_;
  std::size_t index_ = 0;
  std::optional<core::Point2> previous_;
  SurfaceTrimFlags trims_;
  bool failed_ = false;
};

[[nodiscard]] inline std::optional<core::Point2> uv_projection_next(UvProjection& state) { return state.next(); }

// One parameter brought into its direction's domain. With a previous value
// in a periodic direction: the nearest of x - 4 pi ... x + 4 pi to it.
// Without a trim domain: x. Not periodic: snapped onto a bound it misses by
// less than 1e-6. Periodic, first point: wrapped into the domain. None for a
// value that is not finite; an inverted periodic domain stops the operation.
[[nodiscard]] std::optional<double> trim_parameter(bool has_previous, bool periodic,
                                                   std::optional<std::pair<double, double>> domain, double x,
                                                   double previous);

}  // namespace lv::io
