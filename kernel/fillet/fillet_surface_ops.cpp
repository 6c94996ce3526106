/*
 * Evaluates NURBS surfaces, and straight parameter segments laid on them, as points and
 * derivatives. The segment functions first map t to (u, v), then carry the segment's constant
 * velocity through the surface's partials.
 */
#include "kernel/fillet/fillet_surface_ops.hpp"

#include "kernel/geometry/composite_derivatives.hpp"

namespace lv::fillet {

core::Point3 parameter_curve_point(const ParameterCurve& curve, double t) {
  const core::Point2 uv = parameter_curve_uv(curve, t);
  return geometry::nurbs_surface_subs(curve.surface, uv.x, uv.y);
}

core::Vector3 parameter_curve_der(const ParameterCurve& curve, double t) {
  const core::Point2 uv = parameter_curve_uv(curve, t);
  const geometry::RationalFirstDerivatives d = geometry::nurbs_surface_first_ders(curve.surface, uv.x, uv.y);
  // A segment from (0, 0) to (2, 3) gives 2 S_u + 3 S_v, so the length scales with the segment's
  // extent.
  return d.uder * (curve.end.x - curve.start.x) + d.vder * (curve.end.y - curve.start.y);
}

geometry::SurfaceDerivatives<core::Vector3> nurbs_surface_rational_ders(const NurbsSurface& surface, std::size_t n,
                                                                       double u, double v) {
  const geometry::SurfaceDerivatives<core::Vector4> h = geometry::bspline_surface_ders(surface, n, u, v);
  geometry::SurfaceDerivatives<core::Vector3> out(n);
  for (std::size_t i = 0; i <= n; ++i) {
    // Only the triangle i + j <= n is filled: for n = 2, j stops at 2, 1 and 0 as i grows.
    for (std::size_t j = 0; i + j <= n; ++j) out.array[i][j] = geometry::surface_rat_der(h, i, j);
  }
  return out;
}

geometry::CurveDerivatives<core::Vector3> parameter_curve_ders_in_fillet(const ParameterCurve& curve, std::size_t n,
                                                                        double t) {
  const core::Point2 uv = parameter_curve_uv(curve, t);
  geometry::CurveDerivatives<core::Vector2> line(n);
  line.array[0] = {uv.x, uv.y};
  // A straight segment has no derivative beyond the first, so no higher order is written; n = 0
  // asks for the point alone.
  if (n >= 1) line.array[1] = {curve.end.x - curve.start.x, curve.end.y - curve.start.y};
  return geometry::composite_ders(nurbs_surface_rational_ders(curve.surface, n, uv.x, uv.y), line, n);
}

}  // namespace lv::fillet
