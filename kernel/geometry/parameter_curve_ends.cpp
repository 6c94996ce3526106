/*
 * Brings the ends of curves to two given points. In parameter space each point is searched on the
 * curve's surface, and the 2D curve's first and last defining points are replaced by the
 * parameters found. In space a curve is first trimmed near each end, then its end poles are
 * shifted, and the candidate is accepted only if it ends nearer the points than the input did.
 * Intersection curves recurse into their leader, and their boundaries go through the same
 * re-seating as parameter curves. The snapping functions change their argument in place, while
 * curve_with_ends works on copies and reports failure as none.
 */
#include "kernel/geometry/parameter_curve_ends.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

namespace {

// The budget of one surface search. An end whose search from its current place fails is searched
// again without a start, so it can cost two such budgets.
constexpr std::size_t kSnapTrials = 100;
constexpr std::size_t kNearestTrials = 100;
// A foot of a new end nearer the curve's end than this share of its range
// is that end.
constexpr double kEndShare = 1e-9;

using Ends = std::optional<std::pair<core::Point2, core::Point2>>;

// The results serve only as starting places for the surface search, so none is a valid answer that
// makes the search begin without a hint. A conic gives none, and replace_ends leaves it untouched
// as well.
Ends current_ends(const Curve2D& curve) {
  return std::visit(
      Overloaded{
          [](const Line2D& l) -> Ends { return std::pair{l.p0, l.p1}; },
          [](const Polyline2D& p) -> Ends {
            if (p.points.empty()) return std::nullopt;
            return std::pair{p.points.front(), p.points.back()};
          },
          [](const Conic2D&) -> Ends { return std::nullopt; },
          [](const BsplineCurve<core::Point2>& b) -> Ends {
            if (b.control_points.empty()) return std::nullopt;
            return std::pair{b.control_points.front(), b.control_points.back()};
          },
          [](const NurbsCurve2D& b) -> Ends {
            if (b.control_points.empty()) return std::nullopt;
            // A 2D homogeneous pole keeps its weight in z: (2, 4, 2) stands for the point (1, 2).
            const auto rational = [](core::Vector3 h) { return core::Point2{h.x / h.z, h.y / h.z}; };
            return std::pair{rational(b.control_points.front()), rational(b.control_points.back())};
          },
      },
      static_cast<const Curve2D::variant&>(curve));
}

// Interior points stay where they are, so a polyline changes only in its first and last segments.
// Empty point lists are skipped because front() and back() need an element.
void replace_ends(Curve2D& curve, core::Point2 s, core::Point2 e) {
  std::visit(Overloaded{
                 [&](Line2D& l) {
                   l.p0 = s;
                   l.p1 = e;
                 },
                 [&](Polyline2D& p) {
                   if (p.points.empty()) return;
                   p.points.front() = s;
                   p.points.back() = e;
                 },
                 [](Conic2D&) {},
                 [&](BsplineCurve<core::Point2>& b) {
                   if (b.control_points.empty()) return;
                   b.control_points.front() = s;
                   // With a single pole, front and back are the same element; the size test lets
                   // it keep s instead of being overwritten by e.
                   if (b.control_points.size() > 1) b.control_points.back() = e;
                 },
                 [&](NurbsCurve2D& b) {
                   if (b.control_points.empty()) return;
                   // The pole keeps its old weight and only its position changes, so the new point
                   // must be multiplied by that weight: (1, 2) at weight 2 is stored as (2, 4, 2).
                   const auto weighted = [](core::Point2 p, double w) { return core::Vector3{p.x * w, p.y * w, w}; };
                   b.control_points.front() = weighted(s, b.control_points.front().z);
                   if (b.control_points.size() > 1) b.control_points.back() = weighted(e, b.control_points.back().z);
                 },
             },
             static_cast<Curve2D::variant&>(curve));
}

// Starting at the current end matters where one surface point has several parameter pairs, as on a
// seam: the search begins on the side where the curve already lies. None comes back only when the
// search without a start fails too.
std::optional<SurfaceParameter> search_from(const Surface& surface, core::Point3 p,
                                            const std::optional<core::Point2>& current) {
  if (current) {
    if (auto r = surface_search_nearest_parameter(surface, p, SurfaceParameter{current->x, current->y}, kSnapTrials)) {
      return r;
    }
  }
  return surface_search_nearest_parameter(surface, p, std::nullopt, kSnapTrials);
}

// The poles that carry the curve's end (its back where `back`), [first,
// last): those whose basis functions are not zero there, which sum to one.
// A clamped end's own pole alone, through which the curve passes.
template <ControlPoint P>
std::pair<std::size_t, std::size_t> end_poles(const BsplineCurve<P>& curve, bool back) {
  const auto range = bspline_curve_parameter_range(curve);
  const std::vector<double> basis = spread_basis_values(bspline_basis_functions_or_panic(
      curve.knot_vec, bspline_curve_degree(curve), 0, back ? range.second : range.first));
  // Zeros are stripped from both sides by exact comparison. A quadratic over the knots 0 to 5 has
  // three poles and the range [2, 3]; its basis values at 2 are 1/2, 1/2, 0, which gives [0, 2).
  // If every value were zero, first would equal last, and spline_with_ends refuses such an empty
  // range.
  std::size_t first = 0;
  while (first < basis.size() && basis[first] == 0.0) ++first;
  std::size_t last = basis.size();
  while (last > first && basis[last - 1] == 0.0) --last;
  return {first, last};
}

// All poles that carry an end get the same shift. As their basis functions sum to one there, the
// point at that end of the B-spline range shifts by exactly that amount, however many poles share
// it. The curve is taken by value, so the caller's curve stays as it was even when this gives
// none.
template <ControlPoint P>
std::optional<BsplineCurve<P>> spline_with_ends(BsplineCurve<P> curve, core::Point3 start, core::Point3 end) {
  // A knot vector has poles + degree + 1 entries, so one no longer than the pole list has no valid
  // degree; this must be ruled out before end_poles asks for it.
  if (curve.control_points.size() < 2 || curve.knot_vec.size() <= curve.control_points.size()) return std::nullopt;
  const auto front = end_poles(curve, false);
  const auto back = end_poles(curve, true);
  // The groups must not overlap, or a shared pole would receive both offsets. The quadratic with
  // three poles over the knots 0 to 5 has front [0, 2) and back [1, 3) and is refused; a fourth
  // pole with one more knot makes the back [2, 4), which passes.
  if (front.first == front.second || back.first == back.second || front.second > back.first) return std::nullopt;
  core::Vector3 d0;
  core::Vector3 d1;
  if constexpr (std::same_as<P, core::Point3>) {
    d0 = start - bspline_curve_front(curve);
    d1 = end - bspline_curve_back(curve);
  } else {
    d0 = start - nurbs_curve_front(curve);
    d1 = end - nurbs_curve_back(curve);
  }
  const auto move = [&](std::pair<std::size_t, std::size_t> poles, core::Vector3 d) {
    for (std::size_t i = poles.first; i < poles.second; ++i) {
      P& q = curve.control_points[i];
      if constexpr (std::same_as<P, core::Point3>) {
        q = q + d;
      } else {
        // The homogeneous pole (w x, w y, w z, w) of the point moved by d.
        q = core::Vector4{q.x + d.x * q.w, q.y + d.y * q.w, q.z + d.z * q.w, q.w};
      }
    }
  };
  // Positive weights keep every rational basis function between zero and one, which is what bounds
  // the movement of the curve by the offset. A NaN weight fails the comparison and is refused too.
  if constexpr (!std::same_as<P, core::Point3>) {
    if (!std::all_of(curve.control_points.begin(), curve.control_points.end(),
                     [](const P& q) { return q.w > 0.0; })) {
      return std::nullopt;
    }
  }
  move(front, d0);
  move(back, d1);
  return curve;
}

// The curve cut at the foot of p near its end (its back where `back`)
// where that foot lies inside the range, in the end's half of it: a point
// the curve runs past is reached by cutting the curve there. Its end pole
// pulled back over the poles before it (a dense polyline's, whose last span
// is shorter than the offset) would fold the curve onto itself.
Curve trimmed_to(Curve curve, core::Point3 p, bool back) {
  // A line needs no cut, since moved_ends rebuilds it from the two points alone.
  if (std::holds_alternative<Line>(static_cast<const Curve::variant&>(curve))) return curve;
  const auto [t0, t1] = curve_range_tuple(curve);
  const auto t = curve_search_nearest_parameter(curve, p, back ? t1 : t0, kNearestTrials);
  if (!t) return curve;
  const double span = t1 - t0;
  const double middle = t0 + 0.5 * span;
  // For the range [0, 10] and the front end, a foot at 2 is cut, a foot at 7 is not because it
  // would remove more than half of the curve, and a foot at 0 is not because nothing would be cut
  // off.
  const bool inside = back ? *t < t1 - kEndShare * span && *t > middle : *t > t0 + kEndShare * span && *t < middle;
  if (!inside) return curve;
  // curve_cut leaves the part before the parameter in its argument and returns the part after it.
  // Trimming the back therefore keeps the argument, and trimming the front keeps the returned
  // part.
  if (back) {
    (void)curve_cut(curve, *t);
    return curve;
  }
  return curve_cut(curve, *t);
}

double ends_off(const Curve& curve, core::Point3 start, core::Point3 end) {
  return std::max(core::distance(curve_front(curve), start), core::distance(curve_back(curve), end));
}

// Builds the candidate without judging it. Re-seating a parameter curve reports no failure, so a
// failed search yields an unchanged copy here, which the distance test in curve_with_ends then
// turns down.
std::optional<Curve> moved_ends(const Curve& curve, core::Point3 start, core::Point3 end) {
  return std::visit(
      Overloaded{
          [&](const Line&) -> std::optional<Curve> { return Curve{Line{start, end}}; },
          [&](const BsplineCurve<core::Point3>& c) -> std::optional<Curve> {
            auto moved = spline_with_ends(c, start, end);
            if (!moved) return std::nullopt;
            return Curve{std::move(*moved)};
          },
          [&](const NurbsCurve& c) -> std::optional<Curve> {
            auto moved = spline_with_ends(c, start, end);
            if (!moved) return std::nullopt;
            return Curve{std::move(*moved)};
          },
          [&](const ParameterCurve& c) -> std::optional<Curve> {
            ParameterCurve moved = c;
            parameter_curve_snap_ends(moved, start, end);
            return Curve{std::move(moved)};
          },
          [&](const IntersectionCurve& c) -> std::optional<Curve> {
            // The leader decides the outcome: if it cannot be moved, the whole curve is refused. A
            // boundary whose search fails merely keeps its old ends.
            auto leader = moved_ends(*c.leader, start, end);
            if (!leader) return std::nullopt;
            IntersectionCurve moved = c;
            moved.leader = Box<Curve>(std::move(*leader));
            if (moved.boundary0) parameter_curve_snap_ends(*moved.boundary0, start, end);
            if (moved.boundary1) parameter_curve_snap_ends(*moved.boundary1, start, end);
            return Curve{std::move(moved)};
          },
      },
      static_cast<const Curve::variant&>(curve));
}

}  // namespace

// The front is trimmed first, so the back's foot is judged against the range and middle of the
// already shortened curve.
std::optional<Curve> curve_with_ends(const Curve& curve, core::Point3 start, core::Point3 end) {
  auto moved = moved_ends(trimmed_to(trimmed_to(curve, start, false), end, true), start, end);
  if (!moved) return std::nullopt;
  // A line is returned before the distance test because it meets both points by construction; one
  // that already ended there could not come strictly nearer and would be refused.
  if (std::holds_alternative<Line>(static_cast<const Curve::variant&>(curve))) return moved;
  // The comparison is with the untrimmed input and is strict, so a curve already ending exactly on
  // both points gives none. Being negated, it also refuses a NaN distance.
  if (!(ends_off(*moved, start, end) < ends_off(curve, start, end))) return std::nullopt;
  return moved;
}

void parameter_curve_snap_ends(ParameterCurve& curve, core::Point3 start, core::Point3 end) {
  const Ends ends = current_ends(curve.curve);
  const auto s = search_from(*curve.surface, start, ends ? std::optional{ends->first} : std::nullopt);
  if (!s) return;
  // Both searches finish before the first write, so a failure at the second end cannot leave the
  // curve with only one end moved.
  const auto e = search_from(*curve.surface, end, ends ? std::optional{ends->second} : std::nullopt);
  if (!e) return;
  replace_ends(curve.curve, {s->first, s->second}, {e->first, e->second});
}

// Unlike curve_with_ends, this never trims and never moves a pole in space. The recursion reaches
// parameter curves nested as leaders; the generic last handler takes the remaining kinds, since
// the handlers with an exact type are preferred to it.
void curve_snap_parameter_ends(Curve& curve, core::Point3 start, core::Point3 end) {
  std::visit(Overloaded{
                 [&](ParameterCurve& p) { parameter_curve_snap_ends(p, start, end); },
                 [&](IntersectionCurve& c) {
                   curve_snap_parameter_ends(*c.leader, start, end);
                   if (c.boundary0) parameter_curve_snap_ends(*c.boundary0, start, end);
                   if (c.boundary1) parameter_curve_snap_ends(*c.boundary1, start, end);
                 },
                 [](auto&) {},
             },
             static_cast<Curve::variant&>(curve));
}

}  // namespace lv::geometry
