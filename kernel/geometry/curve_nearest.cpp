#include "kernel/geometry/curve_nearest.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_search.hpp"
#include "kernel/geometry/intersection_curve.hpp"

namespace lv::geometry {

namespace {

struct CurveSecondDerivatives {
  core::Point3 point;
  core::Vector3 der;
  core::Vector3 der2;
};

// trial count + 1 steps, saturating.
std::size_t steps_of(std::size_t trials) {
  return trials == std::numeric_limits<std::size_t>::max() ? trials : trials + 1;
}

template <class Eval, class PointEval>
std::optional<double> start_and_newton(const Eval& eval, const PointEval& point, core::Point3 p,
                                       std::optional<double> hint, std::pair<double, double> range,
                                       std::size_t trials) {
  const double start = hint ? *hint : curve_presearch(point, p, range);
  return newton_nearest_parameter(eval, p, start, steps_of(trials));
}

// The nearest parameter of a B-spline of degree 1 (a polyline) from the
// span holding `start`, where Newton does not settle: the foot of p on each
// span's chord, moving span by span towards it. Where the feet of two
// neighbouring spans lie beyond the corner they share, the distance is least
// at that corner, and (C(t) - P) . C'(t) jumps across zero there without a
// root: Newton steps from one span to the other and back for ever (points
// on an intersection curve, which bows outside its polyline leader's
// chords, beside a corner of the leader). Beyond the first or last span the
// foot on that span's line, as Newton gives it; none on a curve of one point.
std::optional<double> polyline_nearest_parameter(const BsplineCurve<core::Point3>& c, core::Point3 p, double start) {
  const std::vector<double>& k = c.knot_vec.knots;
  const std::vector<core::Point3>& q = c.control_points;
  if (q.size() < 2 || k.size() != q.size() + 2) return std::nullopt;
  // Span j runs from knot j + 1 to knot j + 2, control point j to j + 1.
  const std::size_t spans = q.size() - 1;
  const auto first = k.begin() + 1;
  const auto above = std::upper_bound(first, first + static_cast<std::ptrdiff_t>(spans), start);
  std::size_t j = above == first ? 0 : std::min(spans - 1, static_cast<std::size_t>(above - first) - 1);
  int came = 0;  // +1 after a move up, -1 after a move down
  for (std::size_t step = 0; step <= 2 * spans; ++step) {
    const double a = k[j + 1];
    const double b = k[j + 2];
    const core::Vector3 d = q[j + 1] - q[j];
    const double dd = core::dot(d, d);
    if (dd == 0.0) {
      // A span of one point: on in the way the walk goes (up at first).
      const int way = came != 0 ? came : (j + 1 < spans ? 1 : -1);
      if (way > 0 ? j + 1 == spans : j == 0) return came != 0 ? std::optional<double>(way > 0 ? b : a) : std::nullopt;
      j = way > 0 ? j + 1 : j - 1;
      if (came == 0) came = way;
      continue;
    }
    const double f = core::dot(p - q[j], d) / dd;
    if (f >= 0.0 && f <= 1.0) return a + f * (b - a);
    if (f > 1.0) {
      if (came < 0) return b;
      if (j + 1 == spans) return a + f * (b - a);
      ++j;
      came = 1;
    } else {
      if (came > 0) return a;
      if (j == 0) return a + f * (b - a);
      --j;
      came = -1;
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

std::optional<double> search_nearest(const Curve& outer, core::Point3 point, std::optional<double> hint,
                                     IntersectionSearchStarts* starts, std::size_t trials) {
  // An intersection curve first finds the point of its surfaces'
  // intersection nearest to the point, then searches its leader for that
  // point. Nested leaders are walked in a loop, not by recursion.
  const Curve* leader = &outer;
  core::Point3 p = point;
  while (const auto* ic = std::get_if<IntersectionCurve>(&static_cast<const Curve::variant&>(*leader))) {
    const auto q = starts != nullptr
                       ? intersection_nearest_point(*ic->surface0, *ic->surface1, p, trials, starts->uv0, starts->uv1)
                       : intersection_nearest_point(*ic->surface0, *ic->surface1, p, trials);
    if (!q) return std::nullopt;
    if (starts != nullptr) *starts = {q->uv0, q->uv1};
    starts = nullptr;
    p = q->point;
    leader = &*ic->leader;
  }
  const Curve& curve = *leader;
  return std::visit(
      Overloaded{
          [&](const Line& l) -> std::optional<double> {
            const core::Vector3 d = l.p1 - l.p0;
            return core::dot(p - l.p0, d) / core::dot(d, d);
          },
          [&](const BsplineCurve<core::Point3>& c) {
            const auto eval = [&c](double t) {
              const auto [a0, a1, a2] = bspline_curve_ders<3>(c, t);
              return CurveSecondDerivatives{core::to_point(a0), a1, a2};
            };
            const auto point = [&c](double t) { return bspline_curve_subs(c, t); };
            const double start = hint ? *hint : curve_presearch(point, p, curve_range_of(c));
            const auto t = newton_nearest_parameter(eval, p, start, steps_of(trials));
            if (t || bspline_curve_degree(c) != 1) return t;
            return polyline_nearest_parameter(c, p, start);
          },
          [&](const NurbsCurve& c) {
            const auto eval = [&c](double t) { return nurbs_curve_ders2(c, t); };
            const auto point = [&c](double t) { return nurbs_curve_subs(c, t); };
            return start_and_newton(eval, point, p, hint, curve_range_of(c), trials);
          },
          [&](const ParameterCurve& c) {
            const auto eval = [&c](double t) {
              return CurveSecondDerivatives{parameter_curve_subs(c, t), parameter_curve_der(c, t),
                                            parameter_curve_der2(c, t)};
            };
            const auto point = [&c](double t) { return parameter_curve_subs(c, t); };
            // The range is read only when the presearch needs it.
            return start_and_newton(eval, point, p, hint, hint ? std::pair{0.0, 0.0} : curve_range_tuple(curve),
                                    trials);
          },
          [&](const IntersectionCurve&) -> std::optional<double> { return std::nullopt; },  // walked above
      },
      static_cast<const Curve::variant&>(curve));
}

}  // namespace

std::optional<double> curve_search_nearest_parameter(const Curve& curve, core::Point3 p, std::optional<double> hint,
                                                     std::size_t trials) {
  return search_nearest(curve, p, hint, nullptr, trials);
}

std::optional<double> curve_search_nearest_parameter(const Curve& curve, core::Point3 p, std::optional<double> hint,
                                                     IntersectionSearchStarts& starts, std::size_t trials) {
  return search_nearest(curve, p, hint, &starts, trials);
}

}  // namespace lv::geometry
