/*
 * Turns a chain of curve segments into one rational spline. Each segment is first made a spline
 * over its own extent and reversed if its flag asks for it. The pieces are then taken in list
 * order: each is measured against the end of what has been joined so far, shifted in parameter,
 * scaled in weight and appended. The first refusal at any step ends the whole conversion with its
 * message. The general curve conversion calls in here and is called back for the curves inside the
 * segments, so nested curves recurse.
 */
#include "kernel/io/step_composite_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/geometry/degree_elevation.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/io/step_curve_ops.hpp"
#include "kernel/io/step_edge_curve.hpp"
#include "kernel/io/step_kernel_geometry.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
namespace st = step_types;
using core::Point3;
using geometry::Box;
using geometry::NurbsCurve;

// Trimming parameters on a closed conic that agree this closely stand for a
// full turn.
constexpr double kFullTurnGap = 1e-12;

// Declares `var` as the whole result, read as `*var` afterwards, and leaves the calling function
// on failure.
#define LV_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return std::unexpected(std::move(var.error()))

template <class T>
Converted<T> refused(std::string text) {
  return std::unexpected(ConversionError{std::move(text)});
}

Converted<NurbsCurve> as_nurbs(const sg::Curve& curve) {
  auto n = step_curve_to_nurbs(curve);
  if (!n) return refused<NurbsCurve>(std::string(kStepCurveNotRepresentable));
  return std::move(*n);
}

// Turning a spline takes both halves: inverted knots over points in their old order would describe
// another curve. The weights travel inside the points.
void reverse_nurbs(NurbsCurve& curve) {
  geometry::knot_vector_invert(curve.knot_vec);
  std::reverse(curve.control_points.begin(), curve.control_points.end());
}

// A trimmed conic between its trimming values: by parameter (the conic's
// own, an angle on circles and ellipses) unless the file prefers points or
// gives no parameters. Against its sense it runs from the first value back
// to the second, the reverse of the arc from the second to the first.
Converted<sg::Curve> trimmed_conic(const st::CurveAny& trimmed, const st::TrimmedCurve& t) {
  const auto t1 = trim_parameter(t.trim_1);
  const auto t2 = trim_parameter(t.trim_2);
  if (t.master_representation != st::TrimmingPreference::Cartesian && t1 && t2 && std::isfinite(*t1) &&
      std::isfinite(*t2)) {
    LV_TRY(curve, convert_step_curve(*t.basis_curve));
    auto* conic = std::get_if<sg::Conic>(&*curve);
    if (conic == nullptr) return refused<sg::Curve>(std::string(kStepCurveNotRepresentable));
    double a = t.sense_agreement ? *t1 : *t2;
    double b = t.sense_agreement ? *t2 : *t1;
    if (conic->entity.curve == geometry::UnitConic::Ellipse) {
      while (b <= a + kFullTurnGap) b += core::kTwoPi;
    } else if (!(b > a)) {
      return refused<sg::Curve>("TRIMMED_CURVE of an open conic with an empty range");
    }
    conic->entity.range = {a, b};
    if (!t.sense_agreement) reverse_step_curve(*curve);
    return curve;
  }
  const auto q1 = trim_point(t.trim_1);
  const auto q2 = trim_point(t.trim_2);
  if (!q1 || !q2) return refused<sg::Curve>("TRIMMED_CURVE without two trimming values of one kind");
  return convert_edge_curve(trimmed, *q1, *q2, true);
}

// A trimmed spline between its trimming parameters, which must lie in its
// range (points alone would have to be found on it first).
Converted<NurbsCurve> trimmed_spline(const st::TrimmedCurve& t) {
  const auto t1 = trim_parameter(t.trim_1);
  const auto t2 = trim_parameter(t.trim_2);
  if (!t1 || !t2 || !std::isfinite(*t1) || !std::isfinite(*t2)) {
    return refused<NurbsCurve>("TRIMMED_CURVE of a spline in a COMPOSITE_CURVE needs its trimming parameters");
  }
  LV_TRY(basis, convert_step_curve(*t.basis_curve));
  LV_TRY(curve, as_nurbs(*basis));
  // Trim values 5 and 2 give a = 2 and b = 5: the piece over 2 to 5 is cut out, then reversed so
  // that it starts at 5.
  const double a = std::min(*t1, *t2);
  const double b = std::max(*t1, *t2);
  const double front = curve->knot_vec.front();
  const double back = curve->knot_vec.back();
  if (a < front - geometry::kKnotTolerance || b > back + geometry::kKnotTolerance ||
      !(b - a > geometry::kKnotTolerance)) {
    return refused<NurbsCurve>("TRIMMED_CURVE trims its spline outside the spline's range");
  }
  NurbsCurve piece = *curve;
  // The front cut keeps the part that is returned, the back cut keeps what remains in `piece`. No
  // cut is made where a trim value lies within the tolerance of the spline's own end.
  if (a > front + geometry::kKnotTolerance) piece = geometry::bspline_curve_split(*curve, a);
  if (b < back - geometry::kKnotTolerance) (void)geometry::bspline_curve_split(piece, b);
  // Along the basis from the lower value to the higher; the trimmed curve
  // runs from trim_1 to trim_2, against the basis when its sense says so.
  if (*t1 > *t2) reverse_nurbs(piece);
  return piece;
}

// One segment's parent over its own extent, in the segment's direction.
Converted<NurbsCurve> segment_piece(const st::CompositeCurveSegment& segment) {
  const st::CurveAny& parent = *segment.parent_curve;
  if (std::holds_alternative<Box<st::Line>>(parent)) {
    return refused<NurbsCurve>("COMPOSITE_CURVE segment on an unbounded LINE");
  }
  // Stays empty for whole curves and for trimmed curves whose basis is neither conic nor bounded;
  // those go to the general conversion below.
  std::optional<NurbsCurve> piece;
  if (const auto* trimmed = std::get_if<Box<st::TrimmedCurve>>(&parent)) {
    const st::CurveAny& basis = *(*trimmed)->basis_curve;
    if (std::holds_alternative<Box<st::Conic>>(basis)) {
      LV_TRY(arc, trimmed_conic(parent, **trimmed));
      LV_TRY(n, as_nurbs(*arc));
      piece = std::move(*n);
    } else if (std::holds_alternative<Box<st::BoundedCurve>>(basis)) {
      LV_TRY(n, trimmed_spline(**trimmed));
      piece = std::move(*n);
    }
  }
  if (!piece) {
    // Bounded parents whole; a trimmed line is its segment already.
    LV_TRY(c, convert_step_curve(parent));
    LV_TRY(n, as_nurbs(*c));
    piece = std::move(*n);
  }
  if (piece->control_points.empty() || piece->knot_vec.empty()) {
    return refused<NurbsCurve>(std::string(kStepCurveNotRepresentable));
  }
  // This flag acts on top of the trimming's own direction, so a piece turned by both runs as its
  // basis does.
  if (!segment.same_sense) reverse_nurbs(*piece);
  return std::move(*piece);
}

// Homogeneous points are divided by their weight before the distance is taken, so the caller tests
// both weights for > 0 first.
double gap(const core::Vector4& a, const core::Vector4& b) {
  const Point3 p{a.x / a.w, a.y / a.w, a.z / a.w};
  const Point3 q{b.x / b.w, b.y / b.w, b.z / b.w};
  return core::magnitude(p - q);
}

}  // namespace

std::optional<NurbsCurve> join_nurbs_end_to_end(NurbsCurve first, NurbsCurve second) {
  if (first.control_points.empty() || second.control_points.empty()) return std::nullopt;
  geometry::bspline_curve_clamp(first);
  geometry::bspline_curve_clamp(second);
  const core::Vector4 end = first.control_points.back();
  const core::Vector4 start = second.control_points.front();
  if (!(end.w > 0.0) || !(start.w > 0.0)) return std::nullopt;
  // If the first spline ends at knot 3 with weight 2 and the second starts at knot 0 with weight
  // 1, the second's knots move up by 3 and its points are multiplied by 2.
  const double shift = first.knot_vec.back() - second.knot_vec.front();
  for (double& k : second.knot_vec.knots) k += shift;
  const double scale = end.w / start.w;
  if (scale != 1.0) {
    for (core::Vector4& p : second.control_points) p = p * scale;
  }
  // Rounding in the scaling, or a small gap, would leave two nearly equal points; the copy gives
  // the join one shared point.
  second.control_points.front() = end;
  auto joined = geometry::bspline_curve_join(first, second);
  if (!joined) return std::nullopt;
  return std::move(*joined);
}

Converted<sg::Curve> convert_composite_curve(const st::CompositeCurve& curve) {
  if (curve.segments.empty()) return refused<sg::Curve>("COMPOSITE_CURVE without segments");
  std::optional<NurbsCurve> joined;
  for (std::size_t i = 0; i < curve.segments.size(); ++i) {
    LV_TRY(piece, segment_piece(curve.segments[i]));
    if (!joined) {
      joined = std::move(*piece);
      continue;
    }
    // A segment's transition describes the join to its successor, so the previous segment is
    // asked, and the last one's code is not read.
    if (curve.segments[i - 1].transition == st::TransitionCode::Discontinuous) {
      return refused<sg::Curve>("COMPOSITE_CURVE with a discontinuous segment is not one curve");
    }
    // A clamped spline starts and ends at its outer control points, so both clamps come before the
    // gap is measured between those points.
    geometry::bspline_curve_clamp(*joined);
    geometry::bspline_curve_clamp(*piece);
    const core::Vector4 end = joined->control_points.back();
    const core::Vector4 start = piece->control_points.front();
    if (!(end.w > 0.0) || !(start.w > 0.0)) return refused<sg::Curve>(std::string(kStepCurveNotRepresentable));
    const double g = gap(end, start);
    // Written as a negation so that a gap that is not a number is refused as well.
    if (!(g <= kCompositeJoinGap)) {
      return refused<sg::Curve>(fmt::format("COMPOSITE_CURVE segment {} starts {} away from the end of the one before",
                                            i + 1, core::format_display(g)));
    }
    auto next = join_nurbs_end_to_end(std::move(*joined), std::move(*piece));
    if (!next) return refused<sg::Curve>(std::string(kStepCurveNotRepresentable));
    joined = std::move(*next);
  }
  return sg::Curve{std::move(*joined)};
}

#undef LV_TRY

}  // namespace lv::io
