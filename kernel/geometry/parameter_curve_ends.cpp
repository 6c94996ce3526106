#include "kernel/geometry/parameter_curve_ends.hpp"

#include <optional>
#include <utility>

#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

namespace {

constexpr std::size_t kSnapTrials = 100;

using Ends = std::optional<std::pair<core::Point2, core::Point2>>;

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
            const auto rational = [](core::Vector3 h) { return core::Point2{h.x / h.z, h.y / h.z}; };
            return std::pair{rational(b.control_points.front()), rational(b.control_points.back())};
          },
      },
      static_cast<const Curve2D::variant&>(curve));
}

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
                   if (b.control_points.size() > 1) b.control_points.back() = e;
                 },
                 [&](NurbsCurve2D& b) {
                   if (b.control_points.empty()) return;
                   const auto weighted = [](core::Point2 p, double w) { return core::Vector3{p.x * w, p.y * w, w}; };
                   b.control_points.front() = weighted(s, b.control_points.front().z);
                   if (b.control_points.size() > 1) b.control_points.back() = weighted(e, b.control_points.back().z);
                 },
             },
             static_cast<Curve2D::variant&>(curve));
}

std::optional<SurfaceParameter> search_from(const Surface& surface, core::Point3 p,
                                            const std::optional<core::Point2>& current) {
  if (current) {
    if (auto r = surface_search_nearest_parameter(surface, p, SurfaceParameter{current->x, current->y}, kSnapTrials)) {
      return r;
    }
  }
  return surface_search_nearest_parameter(surface, p, std::nullopt, kSnapTrials);
}

}  // namespace

void parameter_curve_snap_ends(ParameterCurve& curve, core::Point3 start, core::Point3 end) {
  const Ends ends = current_ends(curve.curve);
  const auto s = search_from(*curve.surface, start, ends ? std::optional{ends->first} : std::nullopt);
  if (!s) return;
  const auto e = search_from(*curve.surface, end, ends ? std::optional{ends->second} : std::nullopt);
  if (!e) return;
  replace_ends(curve.curve, {s->first, s->second}, {e->first, e->second});
}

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
