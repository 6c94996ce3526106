#include "kernel/geometry/curve_nearest.hpp"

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

}  // namespace

std::optional<double> curve_search_nearest_parameter(const Curve& outer, core::Point3 point,
                                                     std::optional<double> hint, std::size_t trials) {
  // An intersection curve first finds the point of its surfaces'
  // intersection nearest to the point, then searches its leader for that
  // point. Nested leaders are walked in a loop, not by recursion.
  const Curve* leader = &outer;
  core::Point3 p = point;
  while (const auto* ic = std::get_if<IntersectionCurve>(&static_cast<const Curve::variant&>(*leader))) {
    const auto q = intersection_nearest_point(*ic->surface0, *ic->surface1, p, trials);
    if (!q) return std::nullopt;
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
            return start_and_newton(eval, point, p, hint, curve_range_of(c), trials);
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

}  // namespace lv::geometry
