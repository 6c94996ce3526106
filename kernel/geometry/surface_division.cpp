#include "kernel/geometry/surface_division.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/conic_division.hpp"
#include "kernel/geometry/division_bound.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tspline_kind_fwd.hpp"

namespace lv::geometry {

namespace {

using Range2 = std::pair<ParameterPair, ParameterPair>;

// Whole steps of delta / step; negative, infinite and NaN counts give 0,
// others are capped at kMaxAngularSteps.
std::size_t angular_steps(double delta, double step) {
  const double k = std::floor(delta / step);
  if (!std::isfinite(k)) return 0;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(core::saturating_cast<std::uint64_t>(k), kMaxAngularSteps));
}

// The angle list of a surface of revolution and the profile list, in the
// entity's (curve parameter, angle) order. The angle step is
// acos(1 - tol' / rho) for the profile's largest distance rho from the axis:
// the chord of an arc of radius rho deviates by rho (1 - cos(step / 2)),
// which stays below tol' with this step.
GridLists revolution_division(const RevolvedCurve& e, Range2 r, double tol) {
  const auto division = curve_division(e.curve, r.first.first, r.first.second, tol);
  const core::Point3 o = e.revolution.origin;
  const core::Vector3 a = e.revolution.axis;
  double rho = 0.0;
  for (const auto& p : division.points) {
    const core::Vector3 d = p - o;
    const double dist = core::magnitude(d - a * core::dot(d, a));
    rho = core::fmax_skip_nan(rho, dist);
  }
  const double step = std::acos(std::max(1.0 - tol / rho, -1.0));
  const std::size_t steps = angular_steps(r.second.second - r.second.first, step);
  return {division.parameters, uniform_parameter_list(r.second.first, r.second.second, steps)};
}

// The sphere's and the torus's divisions take the entity's tolerance, judged
// by processor_division against the floor.
GridLists sphere_division(const Sphere& e, Range2 r, double tol) {
  const double step = 2.0 * std::acos(1.0 - std::min(tol / e.radius, 1.0));
  const auto [a0, a1] = r.first;
  const auto [b0, b1] = r.second;
  return {uniform_parameter_list(a0, a1, angular_steps(a1 - a0, step)),
          uniform_parameter_list(b0, b1, angular_steps(b1 - b0, step))};
}

GridLists torus_division(const Torus& e, Range2 r, double tol) {
  return torus_parameter_division(r.first, r.second, e.large_radius, e.small_radius, tol);
}

// The processor rule: exchange the ranges for a false orientation, divide
// the entity with the scaled tolerance, exchange the lists back. A ball's
// or a torus's floor is met by the chord asked for or by the entity's own
// tolerance; a revolved profile's division judges its own.
template <class E, class Divide>
GridLists processor_division(const Processor<E>& s, Range2 r, double tol, const Divide& divide) {
  if (!s.orientation) std::swap(r.first, r.second);
  const double entity_tol = processor_division_tolerance(s.transform, tol);
  if constexpr (!std::is_same_v<E, RevolvedCurve>) {
    require_scaled_division_tolerance(tol, entity_tol, ToleranceText::Decimal);
  }
  GridLists lists = divide(s.entity, r, entity_tol);
  if (!s.orientation) std::swap(lists.first, lists.second);
  return lists;
}

// A net's points for the refinement, by grid line where it asks by line.
template <ControlPoint P>
struct LinedNet {
  NetPoints<P>* net;
  core::Point3 operator()(double u, double v) const { return net->point(u, v); }
  void start_lines(NetLines& lines, std::span<const double> xs) const { net->start_lines(lines, xs); }
  core::Point3 line_point(NetLines& us, std::size_t i, NetLines& vs, std::size_t j) const {
    return net->line_point(us, i, vs, j);
  }
  core::Point3 point_once(double u, double v) const { return net->point_once(u, v); }
  bool by_lines() const { return net->by_lines(); }
};
static_assert(detail::LinedSurface<LinedNet<core::Vector4>>);

template <class S>
GridLists adaptive_division(const S& eval, Range2 r, double tol, std::uint64_t max_grid_points) {
  require_division_tolerance(tol, ToleranceText::Decimal);
  return surface_parameter_division(eval, r, tol, max_grid_points);
}

// The division of a net, stopped where `enough` accepts the bound from the
// lists of a pass. The constants are read at the first pass's start, once.
template <ControlPoint P>
std::variant<GridLists, DivisionBound> net_division_or_bound(const BsplineSurface<P>& s, Range2 r, double tol,
                                                             std::uint64_t max_grid_points,
                                                             const std::function<bool(const DivisionBound&)>& enough) {
  require_division_tolerance(tol, ToleranceText::Decimal);
  NetPoints<P> net(s);
  std::optional<NetDivisionConstants> constants;
  bool read = false;
  std::optional<DivisionBound> settled;
  const auto stop = [&](const std::vector<double>& us, const std::vector<double>& vs) {
    if (!read) {
      read = true;
      constants = net_division_constants(s, r, tol);
    }
    if (!constants) return false;
    const std::optional<DivisionBound> bound = division_bound_from(*constants, us, vs);
    if (!bound || !enough(*bound)) return false;
    settled = bound;
    return true;
  };
  GridLists lists = surface_parameter_division(LinedNet<P>{&net}, r, tol, max_grid_points, stop);
  if (settled) return *settled;
  return lists;
}

}  // namespace

std::variant<GridLists, DivisionBound> surface_kind_division_or_bound(
    const Surface& surface, Range2 range, double tol, std::uint64_t max_grid_points,
    const std::function<bool(const DivisionBound&)>& enough) {
  if (const auto* s = std::get_if<BsplineSurface<core::Point3>>(&static_cast<const Surface::variant&>(surface))) {
    return net_division_or_bound(*s, range, tol, max_grid_points, enough);
  }
  if (const auto* s = std::get_if<NurbsSurface>(&static_cast<const Surface::variant&>(surface))) {
    return net_division_or_bound(*s, range, tol, max_grid_points, enough);
  }
  return surface_kind_parameter_division(surface, range, tol, max_grid_points);
}

std::vector<double> uniform_parameter_list(double x0, double x1, std::size_t steps) {
  const double delta = x1 - x0;
  const double n = static_cast<double>(steps) + 1.0;
  std::vector<double> out;
  out.reserve(steps + 2);
  for (std::size_t i = 0; i <= steps; ++i) out.push_back(x0 + (static_cast<double>(i) * delta) / n);
  out.push_back(x0 + delta);
  return out;
}

GridLists surface_kind_parameter_division(const Surface& surface, Range2 range, double tol,
                                          std::uint64_t max_grid_points) {
  return std::visit(
      Overloaded{
          [&](const Plane&) -> GridLists {
            return {{range.first.first, range.first.second}, {range.second.first, range.second.second}};
          },
          // The grid's corners and middles come back to a row's u for every
          // v (and to each column's v in every row): the nets' rows of high
          // degree are formed once for each.
          [&](const BsplineSurface<core::Point3>& s) {
            NetPoints<core::Point3> net(s);
            return adaptive_division(LinedNet<core::Point3>{&net}, range, tol, max_grid_points);
          },
          [&](const NurbsSurface& s) {
            NetPoints<core::Vector4> net(s);
            return adaptive_division(LinedNet<core::Vector4>{&net}, range, tol, max_grid_points);
          },
          [&](const RevolutionSurface& s) { return processor_division(s, range, tol, revolution_division); },
          [&](const Box<TsplineSurface>& s) {
            return adaptive_division([&](double u, double v) { return tspline_kind::subs(*s, u, v); }, range, tol,
                                     max_grid_points);
          },
          [&](const SphericalSurface& s) { return processor_division(s, range, tol, sphere_division); },
          [&](const ToroidalSurface& s) { return processor_division(s, range, tol, torus_division); },
      },
      static_cast<const Surface::variant&>(surface));
}

}  // namespace lv::geometry
