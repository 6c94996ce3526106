/*
 * Adapts the STEP reader's converted curves and surfaces to the kernel's generic intersection
 * projections, so the solving itself stays in those templates. A stateless operations object
 * forwards each evaluation or search to the reader's own functions, and every public function
 * passes a fresh one to a template along with the geometry. The functions share no mutable state
 * and can be called in any order. Those taking a curve dereference its two surfaces and its leader
 * unchecked, so all three must hold geometry.
 */
#include "kernel/io/step_intersection.hpp"

#include <string>
#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/io/step_surface_search.hpp"

namespace lv::io {

namespace {

using core::Point3;
using core::Vector3;
using geometry::SurfaceHint;
using geometry::SurfaceParameter;
namespace sg = step_geometry;

// Intersection derivatives one order below the leader's highest.
constexpr std::size_t kMaxIntersectionOrder = kMaxStepDerivativeOrder - 1;

// The braces fill the result by position: point, u, v, uu, uv, vv. The mixed derivative is stored
// once, and a reordering would compile unnoticed, since the five derivatives are all vectors.
geometry::SurfaceSecondDerivatives second_ders(const sg::Surface& s, double u, double v) {
  return {step_surface_subs(s, u, v),  step_surface_uder(s, u, v),  step_surface_vder(s, u, v),
          step_surface_uuder(s, u, v), step_surface_uvder(s, u, v), step_surface_vvder(s, u, v)};
}

// The converted surfaces as a family of the generic projections.
struct StepSurfaceOps {
  Point3 subs(const sg::Surface& s, double u, double v) const { return step_surface_subs(s, u, v); }
  geometry::SurfaceFirstDerivatives first_ders(const sg::Surface& s, double u, double v) const {
    return {step_surface_subs(s, u, v), step_surface_uder(s, u, v), step_surface_vder(s, u, v)};
  }
  geometry::SurfaceSecondDerivatives second_ders(const sg::Surface& s, double u, double v) const {
    // The io:: qualifier is needed: inside the member the bare name finds the member itself, which
    // takes the same arguments and would call itself without end.
    return io::second_ders(s, u, v);
  }
  std::pair<Vector3, Vector3> pair_normals(const sg::Surface& a, double ua, double va, const sg::Surface& b,
                                           double ub, double vb) const {
    const Vector3 n0 = step_surface_normal(a, ua, va);
    return {n0, step_surface_normal(b, ub, vb)};
  }
  // An empty result means the search found no parameter; the hint and the trial limit are passed
  // on unchanged.
  std::optional<SurfaceParameter> nearest(const sg::Surface& s, Point3 p, const SurfaceHint& hint,
                                          std::size_t trials) const {
    return step_surface_search_nearest_parameter(s, p, hint, trials);
  }
  Point3 leader_point(const sg::Curve& c, double t) const { return curve_subs_in_step(c, t); }
  Vector3 leader_der(const sg::Curve& c, double t) const { return curve_der_in_step(c, t); }
  geometry::CurveDerivatives<Vector3> leader_ders(const sg::Curve& c, std::size_t n, double t) const {
    return curve_derivatives_n(c, n, t);
  }
  geometry::ParameterRange leader_range(const sg::Curve& c) const { return curve_range_bounds(c); }
  // Fills only the triangle i + j <= n, where entry [i][j] takes orders i and j. For n = 2 that is
  // six entries: 00, 01, 02, 10, 11 and 20.
  geometry::SurfaceDerivatives<Vector3> surface_ders(const sg::Surface& s, std::size_t n, double u, double v) const {
    geometry::SurfaceDerivatives<Vector3> out(n);
    for (std::size_t i = 0; i <= n; ++i) {
      for (std::size_t j = 0; i + j <= n; ++j) out.array[i][j] = step_surface_der_mn(s, i, j, u, v);
    }
    return out;
  }
};

}  // namespace

geometry::ProjectionResult intersection_curve_point_in_step(const sg::Surface& surface0, const sg::Surface& surface1,
                                                            Point3 p, Vector3 direction, std::size_t trials) {
  // Neither surface gets a starting parameter, so both foot searches begin without a hint.
  return geometry::intersection_double_projection_with(StepSurfaceOps{}, surface0, std::nullopt, surface1,
                                                       std::nullopt, p, direction, trials);
}

geometry::ProjectionResult intersection_curve_search_nearest_parameter_in_step(const sg::Surface& surface0,
                                                                               const sg::Surface& surface1, Point3 p,
                                                                               std::size_t trials) {
  return geometry::intersection_nearest_point_with(StepSurfaceOps{}, surface0, surface1, p, trials);
}

geometry::ProjectionResult intersection_curve_locate_in_step(const sg::IntersectionCurve& c, double t) {
  return geometry::intersection_curve_locate_with(StepSurfaceOps{}, *c.surface0, *c.surface1, *c.leader, t);
}

// A failed location is not visible in the result, because the leader's point stands in for it; a
// caller that must tell the two apart uses intersection_curve_locate_in_step.
Point3 intersection_curve_subs_in_step(const sg::IntersectionCurve& c, double t) {
  return geometry::intersection_curve_point_with(StepSurfaceOps{}, *c.surface0, *c.surface1, *c.leader, t);
}

Vector3 intersection_curve_der_in_step(const sg::IntersectionCurve& c, double t) {
  return geometry::intersection_curve_der_with(StepSurfaceOps{}, *c.surface0, *c.surface1, *c.leader, t);
}

geometry::CurveDerivatives<Vector3> intersection_curve_ders_in_step(const sg::IntersectionCurve& c, std::size_t n,
                                                                    double t) {
  // X lies in the plane normal to the leader L, so (X - L) · L' = 0. Differentiating that twice
  // brings in L''', which is why order n needs the leader's order n + 1. Here n = 2 passes and n =
  // 3 throws before anything is evaluated.
  if (n > kMaxIntersectionOrder) {
    throw core::KernelFault("converted intersection curves serve derivatives up to order 2, not " +
                            std::to_string(n));
  }
  return geometry::intersection_curve_ders_with(StepSurfaceOps{}, *c.surface0, *c.surface1, *c.leader, n, t);
}

}  // namespace lv::io
