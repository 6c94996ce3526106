#pragma once
// The fillet engine's curve kind. Every curve the engine reads or builds (the
// edge curves of the faces it cuts, seams, spines and contact curves) is one
// of three kinds, and every surface in them is a NURBS surface:
//
//   NurbsCurve         knot vector and homogeneous control points; range
//                      first knot .. last knot
//   ParameterCurve     a NURBS surface and a straight segment of its
//                      parameter plane from `start` to `end`; range [0, 1],
//                      the segment not clamped to the surface's range
//   IntersectionCurve  where two NURBS surfaces meet, parametrised by a
//                      leader ParameterCurve on a third surface; range [0, 1]
//
// Copies are deep (the two boxed surfaces too). Everything here is a pure
// function of its arguments; evaluation never fails, and searches report
// failure as an absent result.

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/box.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/intersection_projection.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::fillet {

using geometry::NurbsCurve;
using geometry::NurbsSurface;

// S(start + t (end - start)), read as (u, v).
struct ParameterCurve {
  NurbsSurface surface;
  core::Point2 start;
  core::Point2 end;
  friend bool operator==(const ParameterCurve&, const ParameterCurve&) = default;
};

// The curve where `surface0` and `surface1` meet, located on demand from the
// leader's point and tangent.
struct IntersectionCurve {
  geometry::Box<NurbsSurface> surface0;
  geometry::Box<NurbsSurface> surface1;
  ParameterCurve leader;
};

using FilletCurve = std::variant<NurbsCurve, ParameterCurve, IntersectionCurve>;

// Knots within this distance of a range end, and parameters within it of 0
// or 1, count as the end.
inline constexpr double kFilletParameterTolerance = 1.0e-6;

// ---- Ranges and parameter segments ---------------------------------------------

// First to last knot for a NURBS curve (an empty knot vector is a fault),
// [0, 1] for the other kinds.
[[nodiscard]] std::pair<double, double> fillet_curve_range(const FilletCurve& curve);

// (u, v) of the segment at t.
[[nodiscard]] core::Point2 parameter_curve_uv(const ParameterCurve& curve, double t);

// Whether a split or cut parameter keeps 1e-6 from both ends of the range:
// first knot + 1e-6 <= t <= last knot - 1e-6 for a NURBS curve, 1e-6 <= t
// <= 0.999999 otherwise. A NaN is never inside.
[[nodiscard]] bool fillet_parameter_inside(const FilletCurve& curve, double t);

// ---- Evaluation -------------------------------------------------------------------

// The point at t. An intersection curve answers its leader's end points
// exactly within 1e-6 of 0 and 1, else the located point on both surfaces,
// else the leader's point.
[[nodiscard]] core::Point3 fillet_curve_subs(const FilletCurve& curve, double t);

// The first derivative at t: a NURBS curve's rational derivative (zero for a
// curve of zero knot range), a segment's chain rule, an intersection's
// tangent along the cross product of the unit normals scaled to the leader
// (the leader's derivative where nothing is located or the surfaces are
// tangent).
[[nodiscard]] core::Vector3 fillet_curve_der(const FilletCurve& curve, double t);

// The second derivative at t, by the same rules (an intersection through the
// order-2 step of its derivative recursion).
[[nodiscard]] core::Vector3 fillet_curve_der2(const FilletCurve& curve, double t);

// The curve running the other way over the same range: a NURBS curve's
// knots reflected (k'_i = k_0 + k_last - k_(last - i)) and its control points
// reversed with their weights; a segment's ends exchanged (an intersection's
// leader segment likewise; its surfaces keep their order).
[[nodiscard]] FilletCurve fillet_curve_inverted(const FilletCurve& curve);

// ---- Searches -----------------------------------------------------------------------

// The parameter of a curve point nearest p: the best of 51 samples of the
// range, then at most 101 Newton steps on C'(t) . (C(t) - p), unclamped.
// An intersection curve first locates the point of the intersection nearest
// p and then searches it on the leader. None when a step meets f' = 0 or the
// steps run out (always for a NURBS curve of zero knot range).
[[nodiscard]] std::optional<double> fillet_curve_search_nearest_parameter(const FilletCurve& curve, core::Point3 p);
[[nodiscard]] std::optional<double> parameter_curve_nearest_parameter_in_fillet(const ParameterCurve& curve,
                                                                                 core::Point3 p);

// Where the curve meets the plane through `origin` normal to `normal`: secant
// steps on N . (C(t) - O) from t0 and t0 + 0.001 s, at most 50 tests, a
// value within (|O| + 1) 1e-12 accepted. None when two successive values
// coincide (a curve parallel to the plane), the tests run out or the
// accepted parameter is not finite. Parameters are not clamped.
[[nodiscard]] std::optional<double> fillet_curve_plane_crossing(const FilletCurve& curve, core::Point3 origin,
                                                                core::Vector3 normal, double t0, double step_scale);

// ---- The intersection of two NURBS surfaces -----------------------------------------

// The point on both surfaces in the plane through L normal to D, from
// optional start parameters (else each surface's presearch and foot-point
// Newton with 100 steps); the double projection of the kernel's
// intersection curves on NURBS surfaces.
[[nodiscard]] geometry::ProjectionResult intersection_curve_point_in_fillet(const NurbsSurface& surface0,
                                                                           const geometry::SurfaceHint& hint0,
                                                                           const NurbsSurface& surface1,
                                                                           const geometry::SurfaceHint& hint1,
                                                                           core::Point3 leader_point,
                                                                           core::Vector3 leader_tangent);

// The point of the two surfaces' intersection nearest to `point`.
[[nodiscard]] geometry::ProjectionResult intersection_curve_search_nearest_parameter_in_fillet(
    const NurbsSurface& surface0, const NurbsSurface& surface1, core::Point3 point);

// The parameters of a foot point of p on the surface: the caller's start, else
// the 51 x 51 presearch over the surface's parameter range, then the
// foot-point Newton with at most trials + 1 steps.
[[nodiscard]] std::optional<geometry::SurfaceParameter> nurbs_surface_nearest_parameter_in_fillet(
    const NurbsSurface& surface, core::Point3 p, const geometry::SurfaceHint& start, std::size_t trials);

// The rational point and first partials of a NURBS surface.
[[nodiscard]] geometry::SurfaceFirstDerivatives nurbs_surface_first_partials(const NurbsSurface& surface, double u,
                                                                            double v);

}  // namespace lv::fillet
