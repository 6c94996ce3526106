#pragma once
// Adaptive parameter division of curves: recursive bisection of a parameter
// range until, at one pseudo-random test point per segment, the curve lies
// within a distance tolerance of the chord interpolation between the
// segment's end points. The test point is placed by a deterministic hash of
// the chord's end points, so the same curve, range and tolerance always give
// the same polyline.
//
// The recursion is written once over anything that yields a Point2 or Point3
// for a parameter; the kernel's Curve kinds, the unit conics and (later) the
// imported curve kinds all divide through it.

#include <chrono>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

// The smallest tolerance a division accepts: the kernel's basic tolerance.
inline constexpr double kMinDivisionTolerance = 1e-6;
// Splits one curve division may make, shared by all its branches.
inline constexpr std::uint64_t kCurveSplitBudget = 65536;
// Nesting levels of one curve division.
inline constexpr std::size_t kCurveDivisionDepth = 100;

// How the refusal of a small tolerance writes its bound. The low-level
// divisions print it in exponent form ("1e-6"), the per-kind divisions of
// edges and faces in plain decimals ("0.000001").
enum class ToleranceText { Exponent, Decimal };

// The switch of the division trace lines.
inline constexpr const char* kCurveDivisionTraceSwitch = "KN_PROFILE_CURVE_DIVISION";

// Whether the trace switch is set to valid UTF-8 text (an empty value counts);
// read from the environment on every call.
[[nodiscard]] bool curve_division_trace_on();

// Writes one whole line to standard error: "trace bool {event} kind={kind}
// points={points} tol={tol} elapsed_ms={ms}", the tolerance in shortest
// plain decimals and the milliseconds since `start` with three decimals.
void write_curve_division_trace(std::string_view event, std::string_view kind, std::size_t points, double tol,
                                std::chrono::steady_clock::time_point start);

// Stops the running operation with "tolerance must be no less than {}" when
// tol is below 1e-6 or NaN.
void require_division_tolerance(double tol, ToleranceText text);

// The same refusal for the division of a placed entity, asked for tol in the
// model's units and dividing with entity_tol in its own: refused only when
// both are below 1e-6 (or NaN). The entity's divisions bound their counts by
// the angle it spans against its own size (the step caps), not by its
// tolerance, so a placed ball or torus takes every chord an unplaced one
// takes: a rotation whose scale reads 1 + 2e-16 no longer turns the finest
// chord into 9.999999999999997e-7, and a small entity placed large divides at
// the model's chord.
void require_scaled_division_tolerance(double tol, double entity_tol, ToleranceText text);

// The deterministic hash in [0, 1) that places a division's test point.
[[nodiscard]] double division_hash(core::Point2 m) noexcept;
[[nodiscard]] double division_hash(core::Point3 m) noexcept;
// The coordinates last hashed by one division and their hashes: a curve in
// a plane normal to an axis (a plate face's circle) gives every midpoint the
// same coordinate along it, hashed once instead of at every split.
struct DivisionHashMemo {
  std::uint64_t bits[3] = {};
  double hashes[3] = {};
  bool known[3] = {};
};
// division_hash(m), reading and keeping the memo's coordinates (compared
// bit for bit, so that any coordinate it answers for hashes the same).
[[nodiscard]] double division_hash(core::Point3 m, DivisionHashMemo& memo) noexcept;
// Both outputs of the three-coordinate hash: the first equals
// division_hash(m), the second places the v ratio of a surface cell.
[[nodiscard]] std::pair<double, double> division_hash_pair(core::Point3 m) noexcept;

// The test ratio in [0.4, 0.6) of a hash value.
[[nodiscard]] constexpr double division_ratio(double h) noexcept { return (h * 0.2 + (-0.1)) + 0.5; }

// Parameters and the curve points at them, of equal length.
template <class P>
struct Division {
  std::vector<double> parameters;
  std::vector<P> points;
};

namespace detail {

// Squared deviation in the order the division hash placement is defined
// with: (x² + y²) + z² in space, y² + x² in the plane.
[[nodiscard]] inline double deviation2(core::Vector3 e) noexcept { return (e.x * e.x + e.y * e.y) + e.z * e.z; }
[[nodiscard]] inline double deviation2(core::Vector2 e) noexcept { return e.y * e.y + e.x * e.x; }

// The division hash of a midpoint; a point in space through the memo of the
// division it belongs to.
[[nodiscard]] inline double division_hash_of(core::Point2 m, DivisionHashMemo&) noexcept { return division_hash(m); }
[[nodiscard]] inline double division_hash_of(core::Point3 m, DivisionHashMemo& memo) noexcept {
  return division_hash(m, memo);
}

// The point at a split parameter: the curve's own split_point where it has
// one (a curve keeping the derivative it evaluates there with the point),
// its test-point evaluation otherwise. Both give the same point.
template <class F>
[[nodiscard]] auto split_point(const F& curve, double t) {
  if constexpr (requires { curve.split_point(t); }) {
    return curve.split_point(t);
  } else {
    return curve(t);
  }
}

// Where a span is split unless the caller says otherwise: its middle.
struct MiddleSplit {
  [[nodiscard]] double operator()(double a, double b) const noexcept { return (a + b) * 0.5; }
};

// Appends the division of [a, b] without its last entry (b, p_b): the
// caller appends that once at the very end, so the halves join without
// copying. A span that must be split is split at split_at(a, b); the test
// point stays the hashed one either way.
template <class P, class F, class S = MiddleSplit>
void append_division(const F& curve, P pa, P pb, std::size_t depth, std::uint64_t& budget, double a, double b,
                     double tol, Division<P>& out, DivisionHashMemo& memo, const S& split_at = {}) {
  const auto d = pb - pa;
  const P m = pa + d * 0.5;
  const double r = division_ratio(division_hash_of(m, memo));
  const double ts = b * r + (1.0 - r) * a;
  const P q = curve(ts);
  const P c = pa + d * r;
  const double dev = deviation2(c - q);
  const double tm = split_at(a, b);
  // D == tol² splits: the comparison is deliberately "not (tol² > D)".
  const bool split = !(tol * tol > dev) && a < tm && std::isfinite(dev) && tm < b && budget != 0 && depth != 0;
  if (!split) {
    out.parameters.push_back(a);
    out.points.push_back(pa);
    return;
  }
  --budget;
  cancel::check_cancelled();
  const P pm = split_point(curve, tm);
  append_division(curve, pa, pm, depth - 1, budget, a, tm, tol, out, memo, split_at);
  append_division(curve, pm, pb, depth - 1, budget, tm, b, tol, out, memo, split_at);
}

}  // namespace detail

// One recursion step on [a, b] whose end points are known; `budget` is the
// shared split budget, changed in place. Spans are split at split_at(a, b).
template <class P, class F, class S = detail::MiddleSplit>
[[nodiscard]] Division<P> sub_parameter_division(const F& curve, std::pair<P, P> ends, std::size_t depth,
                                                 std::uint64_t& budget, std::pair<double, double> range, double tol,
                                                 const S& split_at = {}) {
  Division<P> out;
  DivisionHashMemo memo;
  detail::append_division(curve, ends.first, ends.second, depth, budget, range.first, range.second, tol, out, memo,
                          split_at);
  out.parameters.push_back(range.second);
  out.points.push_back(ends.second);
  return out;
}

// The division of [t0, t1] with tolerance tol (at least 1e-6; the refusal
// prints the bound in exponent form). At most 65,538 and at least 2 entries.
template <class P, class F>
[[nodiscard]] Division<P> parameter_division(const F& curve, std::pair<double, double> range, double tol) {
  require_division_tolerance(tol, ToleranceText::Exponent);
  std::uint64_t budget = kCurveSplitBudget;
  const P p0 = curve(range.first);
  const P p1 = curve(range.second);
  return sub_parameter_division<P>(curve, std::pair{p0, p1}, kCurveDivisionDepth, budget, range, tol);
}

// The divisions of the B-spline and NURBS curves in space and in the plane,
// points as the curves evaluate them.
template <ControlPoint P>
  requires std::same_as<P, core::Point2> || std::same_as<P, core::Point3>
[[nodiscard]] Division<P> bspline_parameter_division(const BsplineCurve<P>& curve, std::pair<double, double> range,
                                                     double tol) {
  return parameter_division<P>([&](double t) { return bspline_curve_subs(curve, t); }, range, tol);
}
template <HomogeneousPoint H>
[[nodiscard]] Division<EuclideanPointOf<H>> nurbs_parameter_division(const BsplineCurve<H>& curve,
                                                                     std::pair<double, double> range, double tol) {
  return parameter_division<EuclideanPointOf<H>>([&](double t) { return nurbs_curve_subs(curve, t); }, range, tol);
}

// The division of a piece [t0, t1] of a kernel curve (per kind: a line gives
// its two ends, a degree-1 B-spline over its whole range its control
// polygon, an intersection curve the division of its leader, the other
// kinds the adaptive division). The tolerance is checked only by the kinds
// that divide adaptively, with the bound in plain decimals. When
// KN_PROFILE_CURVE_DIVISION is set, each call writes a trace line to
// standard error.
// Divisions of B-spline and NURBS curves are remembered process-wide by the
// curve's content, range and tolerance (at most 32 MB, least recently used
// first), except while the trace is on.
[[nodiscard]] Division<core::Point3> curve_division(const Curve& curve, double t0, double t1, double tol);

// curve_division with the first derivatives at the division's parameters
// (curve_der at each, bit for bit), where the division was made afresh for
// a B-spline, NURBS or parameter curve: each split point is evaluated with
// its derivative in one pass, and the points are those curve_division gives.
// `tangents` is empty where the division is of another kind or was
// remembered from a division made without them (curve_division's, for one);
// otherwise it has one entry for each parameter.
struct CurveDivisionWithTangents {
  Division<core::Point3> division;
  std::vector<core::Vector3> tangents;
};
[[nodiscard]] CurveDivisionWithTangents curve_division_with_tangents(const Curve& curve, double t0, double t1,
                                                                     double tol);

// The adaptive division of a B-spline or NURBS curve over [t0, t1], a
// degree-1 B-spline's too (never its control polygon), as
// bspline_parameter_division and nurbs_parameter_division give it: the
// refusal of a small tolerance prints its bound in exponent form. Remembered
// in curve_division's memory, whose entry for the same curve, range and
// tolerance holds this very division (except a degree-1 B-spline's over its
// whole range, which is divided afresh), and not while its trace is on. Any
// other kind throws KernelFault.
[[nodiscard]] Division<core::Point3> spline_parameter_division(const Curve& curve, double t0, double t1, double tol);

// Forgets every remembered division (benchmarks that time cold runs).
void forget_curve_divisions();

}  // namespace lv::geometry
