#pragma once
// The fillet engine's NURBS surfaces as a family of the kernel's generic
// intersection projections (geometry/intersection_projection.hpp): the
// surfaces are searched by their 51 x 51 presearch and the foot-point
// Newton with 100 steps, and the leader of an intersection is a straight
// parameter segment over [0, 1]. Only the engine's sources include this.

#include <cstddef>
#include <optional>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::fillet {

// The segment's point and first derivative (S_u du + S_v dv).
[[nodiscard]] core::Point3 parameter_curve_point(const ParameterCurve& curve, double t);
[[nodiscard]] core::Vector3 parameter_curve_der(const ParameterCurve& curve, double t);

// The rational partials (i, j), i + j <= n, of a NURBS surface.
[[nodiscard]] geometry::SurfaceDerivatives<core::Vector3> nurbs_surface_rational_ders(const NurbsSurface& surface,
                                                                                     std::size_t n, double u,
                                                                                     double v);

// Orders 0 to n of s -> S(start + s (end - start)) by the chain rule.
[[nodiscard]] geometry::CurveDerivatives<core::Vector3> parameter_curve_ders_in_fillet(const ParameterCurve& curve,
                                                                                      std::size_t n, double t);

struct FilletSurfaceOps {
  [[nodiscard]] core::Point3 subs(const NurbsSurface& s, double u, double v) const {
    return geometry::nurbs_surface_subs(s, u, v);
  }
  [[nodiscard]] geometry::SurfaceFirstDerivatives first_ders(const NurbsSurface& s, double u, double v) const {
    return nurbs_surface_first_partials(s, u, v);
  }
  [[nodiscard]] geometry::SurfaceSecondDerivatives second_ders(const NurbsSurface& s, double u, double v) const {
    return geometry::nurbs_surface_second_ders(s, u, v);
  }
  [[nodiscard]] std::pair<core::Vector3, core::Vector3> pair_normals(const NurbsSurface& a, double ua, double va,
                                                                     const NurbsSurface& b, double ub,
                                                                     double vb) const {
    const core::Vector3 n0 = geometry::nurbs_surface_normal(a, ua, va);
    return {n0, geometry::nurbs_surface_normal(b, ub, vb)};
  }
  [[nodiscard]] std::optional<geometry::SurfaceParameter> nearest(const NurbsSurface& s, core::Point3 p,
                                                                  const geometry::SurfaceHint& hint,
                                                                  std::size_t trials) const {
    return nurbs_surface_nearest_parameter_in_fillet(s, p, hint, trials);
  }
  [[nodiscard]] core::Point3 leader_point(const ParameterCurve& c, double t) const {
    return parameter_curve_point(c, t);
  }
  [[nodiscard]] core::Vector3 leader_der(const ParameterCurve& c, double t) const {
    return parameter_curve_der(c, t);
  }
  [[nodiscard]] geometry::CurveDerivatives<core::Vector3> leader_ders(const ParameterCurve& c, std::size_t n,
                                                                      double t) const {
    return parameter_curve_ders_in_fillet(c, n, t);
  }
  [[nodiscard]] geometry::ParameterRange leader_range(const ParameterCurve&) const {
    return {geometry::ParameterBound::included(0.0), geometry::ParameterBound::included(1.0)};
  }
  [[nodiscard]] geometry::SurfaceDerivatives<core::Vector3> surface_ders(const NurbsSurface& s, std::size_t n,
                                                                         double u, double v) const {
    return nurbs_surface_rational_ders(s, n, u, v);
  }
};

}  // namespace lv::fillet
