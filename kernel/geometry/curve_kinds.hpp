#pragma once
// Per-kind operations of the kernel's Curve: points and derivatives, ranges,
// end points, cutting, inversion, transformation and the NURBS forms.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// Derivative orders run from 0 to 31.
inline constexpr std::size_t kMaxDerivativeOrder = kDerivativeSlots - 1;

// ---- Evaluation -------------------------------------------------------------

[[nodiscard]] core::Point3 curve_subs(const Curve& curve, double t);
[[nodiscard]] core::Vector3 curve_der(const Curve& curve, double t);
[[nodiscard]] core::Vector3 curve_der2(const Curve& curve, double t);
// Order n (0 .. 31) at t; order 0 is the point as a vector.
[[nodiscard]] core::Vector3 curve_der_n(const Curve& curve, std::size_t n, double t);
// Entries 0 .. n at t.
[[nodiscard]] CurveDerivatives<core::Vector3> curve_ders(const Curve& curve, std::size_t n, double t);
// The same entries into out[0 .. n] (out holds at least n + 1), leaving the
// rest of out as it was: for callers that keep a few orders in a small
// buffer of their own.
void curve_ders_into(const Curve& curve, std::size_t n, double t, std::span<core::Vector3> out);
// The point with the first derivative, and with the second where n is 2,
// each equal bit for bit to curve_subs, curve_der and curve_der2 at t: a
// spline's from one shared basis triangle (one span search and basis for
// all three), every other kind from its own evaluations. For the searches
// that step along a curve by Newton's method, which ask for all three at
// every step. The second derivative is zero where n is 1.
struct CurveLowDers {
  core::Point3 point;
  core::Vector3 d1;
  core::Vector3 d2;
};
[[nodiscard]] CurveLowDers curve_low_ders(const Curve& curve, std::size_t n, double t);

[[nodiscard]] ParameterRange curve_parameter_range(const Curve& curve);
// The range as two numbers; an unbounded end stops with "Parameter range is
// unbounded.".
[[nodiscard]] std::pair<double, double> curve_range_tuple(const Curve& curve);
[[nodiscard]] core::Point3 curve_front(const Curve& curve);
[[nodiscard]] core::Point3 curve_back(const Curve& curve);

// ---- Parameter curves -----------------------------------------------------------

[[nodiscard]] core::Point3 parameter_curve_subs(const ParameterCurve& curve, double t);
[[nodiscard]] core::Vector3 parameter_curve_der(const ParameterCurve& curve, double t);
[[nodiscard]] core::Vector3 parameter_curve_der2(const ParameterCurve& curve, double t);
[[nodiscard]] core::Vector3 parameter_curve_der_n(const ParameterCurve& curve, std::size_t n, double t);
[[nodiscard]] CurveDerivatives<core::Vector3> parameter_curve_ders(const ParameterCurve& curve, std::size_t n,
                                                                   double t);

// ---- Intersection curves --------------------------------------------------------

// The point at t: the leader's point at the two ends of a closed leader range
// (within 1e-6), otherwise the point projected onto both surfaces
// (intersection_curve.hpp).
[[nodiscard]] core::Point3 intersection_curve_subs(const IntersectionCurve& curve, double t);

// The points at the parameters, in their order, each as curve_subs gives it;
// an intersection curve's are located as one walk along the curve
// (IntersectionCurveWalk, intersection_curve.hpp), each from the one before.
[[nodiscard]] std::vector<core::Point3> curve_points_along(const Curve& curve, std::span<const double> ts);

// ---- Cutting and inversion ------------------------------------------------------

// The curve keeps its part before t; the part after t is returned.
[[nodiscard]] Curve curve_cut(Curve& curve, double t);
[[nodiscard]] ParameterCurve parameter_curve_cut(ParameterCurve& curve, double t);

void curve_invert(Curve& curve);
[[nodiscard]] Curve curve_inverted(const Curve& curve);

// ---- Transforms and NURBS forms ---------------------------------------------------

[[nodiscard]] Curve curve_transformed(const Curve& curve, const core::Matrix4& m);
void curve_transform_in_place(Curve& curve, const core::Matrix4& m);

// None for a parameter curve (and an intersection curve led by one).
[[nodiscard]] std::optional<NurbsCurve> curve_to_nurbs(const Curve& curve);

// A NURBS curve for every kind: a parameter curve becomes the degree-1 curve
// through 17 samples over [0, 1]. B-spline forms are checked on the way.
[[nodiscard]] NurbsCurve curve_to_nurbs_for_export(const Curve& curve);

}  // namespace lv::geometry
