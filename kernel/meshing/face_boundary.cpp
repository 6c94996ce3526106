#include "kernel/meshing/face_boundary.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/periodic.hpp"

namespace lv::meshing {
namespace {

// A derivative along an angle direction shorter than this marks a pole.
constexpr double kPoleDerivativeLength = 1e-6;
// Neighbouring angles closer than this (modulo the period) meet at a pole
// from the same side: the boundary runs along a seam through the pole.
constexpr double kSameAngle = 1e-6;
// Ends closer than this (in a parameter) meet: the closure of a chain that
// goes around, and the least length of a seam line.
constexpr double kLoopClosure = 1e-6;

std::vector<BoundaryPoint> wire_points(const std::vector<MeshedEdge>& wire) {
  std::vector<BoundaryPoint> points;
  for (const auto& edge : wire) {
    if (!edge.polyline) continue;
    std::vector<core::Point3> edge_points = edge.polyline->copy_points();
    if (!edge.orientation) std::reverse(edge_points.begin(), edge_points.end());
    if (!points.empty() && !edge_points.empty()) points.pop_back();
    for (const auto& p : edge_points) points.push_back({0.0, 0.0, p.x, p.y, p.z});
  }
  return points;
}

double& coordinate(BoundaryPoint& p, ParamAxis axis) { return axis == ParamAxis::U ? p.u : p.v; }

bool at_pole(const geometry::Surface& surface, const BoundaryPoint& p, ParamAxis angle_axis) {
  const core::Vector3 d = angle_axis == ParamAxis::U ? geometry::surface_uder(surface, p.u, p.v)
                                                     : geometry::surface_vder(surface, p.u, p.v);
  return core::magnitude(d) <= kPoleDerivativeLength;
}

// Opens every pole point of a loop into two points on the pole line, one at
// the angle the boundary arrives with and one at the angle it leaves with,
// then makes the angle continuous. Where the boundary arrives and leaves
// along one seam line, the pole line spans a whole period: the first such
// pole turns forward, the next back, so the loop closes.
void open_poles_and_unwrap(const geometry::Surface& surface, std::vector<BoundaryPoint>& loop, ParamAxis axis) {
  const std::size_t n = loop.size();
  bool has_pole = false;
  std::vector<char> pole(n, 0);
  for (std::size_t i = 0; i < n; ++i) has_pole |= (pole[i] = at_pole(surface, loop[i], axis)) != 0;
  if (!has_pole || n < 3) {
    unwrap_loop_coordinate(loop, axis, kAnglePeriod);
    return;
  }
  // Start the walk at a point off the poles so that every pole has two
  // neighbours already unwrapped before it.
  std::size_t start = 0;
  while (start < n && pole[start]) ++start;
  if (start == n) return;
  std::vector<BoundaryPoint> out;
  out.reserve(n + 4);
  double turn = 0.0;  // periods added by the seam poles so far
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (start + k) % n;
    if (!pole[i]) {
      BoundaryPoint p = loop[i];
      if (!out.empty()) {
        coordinate(p, axis) = nearest_representative(coordinate(p, axis), coordinate(out.back(), axis), kAnglePeriod);
      }
      out.push_back(p);
      continue;
    }
    // A run of pole points is one pole: the boundary projection already
    // steps across a pole with a second point at the pole, which carries the
    // position of the point after it. Both points of the opened pole take
    // the run's first point, the pole itself.
    std::size_t next = (i + 1) % n;
    while (pole[next] && next != i) next = (next + 1) % n;
    k += (next + n - i - 1) % n;
    const double arrive = coordinate(out.back(), axis);
    double leave = nearest_representative(coordinate(loop[next], axis), arrive, kAnglePeriod);
    if (std::fabs(leave - arrive) <= kSameAngle) {
      const double step = turn > 0.0 ? -kAnglePeriod : kAnglePeriod;
      leave += step;
      turn += step;
    }
    BoundaryPoint a = loop[i];
    BoundaryPoint b = loop[i];
    coordinate(a, axis) = arrive;
    coordinate(b, axis) = leave;
    out.push_back(a);
    out.push_back(b);
  }
  loop = std::move(out);
}

// A boundary that goes once around a periodic direction: its last point is
// its first moved by one period along `axis`.
struct PeriodChain {
  std::vector<BoundaryPoint> points;
  ParamAxis axis;
};

ParamAxis other_axis(ParamAxis axis) { return axis == ParamAxis::U ? ParamAxis::V : ParamAxis::U; }

BoundaryPoint surface_point(const geometry::Surface& surface, double u, double v) {
  const core::Point3 x = geometry::surface_subs(surface, u, v);
  return {u, v, x.x, x.y, x.z};
}

BoundaryPoint at(ParamAxis axis, double along, double across, const core::Point3& x) {
  BoundaryPoint p{0, 0, x.x, x.y, x.z};
  coordinate(p, axis) = along;
  coordinate(p, other_axis(axis)) = across;
  return p;
}

// The inner points of the seam line at angle `seam` of `axis` from the
// other coordinate `from` to `to`, divided within the chord tolerance. Both
// sides of a seam take their 3D points from this one evaluation, so that
// the meshes on either side meet exactly.
std::vector<BoundaryPoint> seam_line(const geometry::Surface& surface, ParamAxis axis, double seam, double from,
                                     double to, double tol) {
  std::vector<BoundaryPoint> out;
  if (!(std::fabs(to - from) > kLoopClosure)) return out;
  const auto eval = [&](double t) {
    const BoundaryPoint p = at(axis, seam, t, {});
    return geometry::surface_subs(surface, p.u, p.v);
  };
  const double lo = std::min(from, to);
  const double hi = std::max(from, to);
  const auto division = geometry::parameter_division<core::Point3>(eval, {lo, hi}, tol);
  for (std::size_t i = 1; i + 1 < division.parameters.size(); ++i) {
    out.push_back(at(axis, seam, division.parameters[i], division.points[i]));
  }
  if (from > to) std::reverse(out.begin(), out.end());
  return out;
}

// The same seam points at another angle (the seam seen from its other side).
std::vector<BoundaryPoint> moved_to(std::vector<BoundaryPoint> points, ParamAxis axis, double angle) {
  for (auto& p : points) coordinate(p, axis) = angle;
  return points;
}

// Two chains that go once around in opposite directions (the two borders of
// a band) joined into one loop by the seam line at the first chain's start.
BoundaryLoop join_period_chains(const geometry::Surface& surface, PeriodChain a, PeriodChain b, double tol) {
  const ParamAxis d = a.axis;
  const ParamAxis o = other_axis(d);
  const double a_travel = coordinate(a.points.back(), d) - coordinate(a.points.front(), d);
  const double b_travel = coordinate(b.points.back(), d) - coordinate(b.points.front(), d);
  if ((a_travel > 0) == (b_travel > 0)) {
    std::reverse(b.points.begin(), b.points.end());
  }
  // Move b by whole periods so that it starts where a ends.
  const double b_start = coordinate(b.points.front(), d);
  const double target = nearest_representative(b_start, coordinate(a.points.back(), d), kAnglePeriod);
  for (auto& p : b.points) coordinate(p, d) += target - b_start;
  const double s0 = coordinate(a.points.front(), d);
  const double s1 = coordinate(a.points.back(), d);
  const std::vector<BoundaryPoint> back_seam =
      seam_line(surface, d, s0, coordinate(b.points.back(), o), coordinate(a.points.front(), o), tol);
  std::vector<BoundaryPoint> forward_seam(back_seam.rbegin(), back_seam.rend());
  forward_seam = moved_to(std::move(forward_seam), d, s1);
  BoundaryLoop loop = std::move(a.points);
  loop.insert(loop.end(), forward_seam.begin(), forward_seam.end());
  loop.insert(loop.end(), b.points.begin(), b.points.end());
  loop.insert(loop.end(), back_seam.begin(), back_seam.end());
  return loop;
}

// One chain that goes once around, closed along the side of the parameter
// rectangle to its left (a pole line on a sphere), with seam lines from the
// chain's ends to that side.
BoundaryLoop close_around_rectangle(const geometry::Surface& surface, PeriodChain chain, double tol) {
  const ParamAxis d = chain.axis;
  const ParamAxis o = other_axis(d);
  const auto ranges = geometry::surface_parameter_range_in_geometry(surface);
  const auto& range = o == ParamAxis::U ? ranges.first : ranges.second;
  const double s0 = coordinate(chain.points.front(), d);
  const double s1 = coordinate(chain.points.back(), d);
  const bool forward = s1 > s0;
  // Walking +v the inside lies towards smaller u; walking +u towards larger v.
  const bool to_min = (d == ParamAxis::V) == forward;
  const auto& bound = to_min ? range.first : range.second;
  const double side = bound.kind == geometry::ParameterBound::Kind::Unbounded ? coordinate(chain.points.front(), o)
                                                                               : bound.value;
  const double o_start = coordinate(chain.points.front(), o);
  const std::vector<BoundaryPoint> down = seam_line(surface, d, s0, side, o_start, tol);
  std::vector<BoundaryPoint> up(down.rbegin(), down.rend());
  up = moved_to(std::move(up), d, s1);
  BoundaryLoop loop = std::move(chain.points);
  loop.insert(loop.end(), up.begin(), up.end());
  // Both corners take the 3D point of the start corner, like the seams.
  const BoundaryPoint start_corner = at(d, s0, side, {});
  const BoundaryPoint c0 = surface_point(surface, start_corner.u, start_corner.v);
  const BoundaryPoint c1 = at(d, s1, side, {c0.x, c0.y, c0.z});
  loop.push_back(c1);
  if (!at_pole(surface, c0, d)) {
    const auto line = [&](double t) {
      const BoundaryPoint p = at(d, t, side, {});
      return geometry::surface_subs(surface, p.u, p.v);
    };
    const auto division =
        geometry::parameter_division<core::Point3>(line, {std::min(s0, s1), std::max(s0, s1)}, tol);
    std::vector<BoundaryPoint> inner;
    for (std::size_t i = 1; i + 1 < division.parameters.size(); ++i) {
      inner.push_back(at(d, division.parameters[i], side, division.points[i]));
    }
    if (s1 > s0) std::reverse(inner.begin(), inner.end());
    loop.insert(loop.end(), inner.begin(), inner.end());
  }
  loop.push_back(c0);
  loop.insert(loop.end(), down.begin(), down.end());
  return loop;
}

}  // namespace

std::optional<geometry::SurfaceParameter> boundary_point_parameter(const geometry::Surface& surface,
                                                                   const core::Point3& p,
                                                                   const geometry::SurfaceHint& hint,
                                                                   std::size_t trials, BoundarySearch search) {
  const geometry::SurfaceHint none;
  if (search == BoundarySearch::Hinted) {
    if (auto uv = geometry::surface_search_nearest_parameter(surface, p, hint, trials)) return uv;
    return geometry::surface_search_parameter(surface, p, hint, trials);
  }
  if (auto uv = geometry::surface_search_nearest_parameter(surface, p, hint, trials)) return uv;
  if (auto uv = geometry::surface_search_nearest_parameter(surface, p, none, trials)) return uv;
  if (auto uv = geometry::surface_search_parameter(surface, p, hint, trials)) return uv;
  return geometry::surface_search_parameter(surface, p, none, trials);
}

std::optional<std::vector<BoundaryLoop>> build_boundary_loops(const geometry::Surface& surface,
                                                              std::vector<ParameterPolyline> polylines,
                                                              double chord_tolerance) {
  const AngleDirections angles = surface_angle_directions(surface);
  std::vector<BoundaryLoop> closed;
  std::vector<PeriodChain> open;
  for (auto& points : polylines) {
    if (points.empty()) continue;
    std::optional<ParamAxis> around;
    for (const ParamAxis axis : {ParamAxis::U, ParamAxis::V}) {
      if (!(axis == ParamAxis::U ? angles.u : angles.v)) continue;
      open_poles_and_unwrap(surface, points, axis);
      const double travel = coordinate(points.back(), axis) - coordinate(points.front(), axis);
      if (std::fabs(std::fabs(travel) - kAnglePeriod) <= kLoopClosure) around = axis;
    }
    if (around) {
      open.push_back({std::move(points), *around});
      continue;
    }
    auto loop = close_boundary_polyline(std::move(points));
    if (!loop) return std::nullopt;
    closed.push_back(std::move(*loop));
  }
  if (open.size() == 1) {
    closed.push_back(close_around_rectangle(surface, open[0], chord_tolerance));
  } else if (open.size() == 2 && open[0].axis == open[1].axis) {
    closed.push_back(join_period_chains(surface, std::move(open[0]), std::move(open[1]), chord_tolerance));
  }
  orient_boundary_loops(closed);
  return closed;
}

std::optional<std::vector<ParameterPolyline>> search_wire_parameters(const geometry::Surface& surface,
                                                                     const std::vector<std::vector<MeshedEdge>>& wires,
                                                                     const TessellationParams& params,
                                                                     BoundarySearch search) {
  const auto trials = static_cast<std::size_t>(params.search_iterations);
  std::vector<ParameterPolyline> polylines;
  polylines.reserve(wires.size());
  for (const auto& wire : wires) {
    std::vector<BoundaryPoint> points = wire_points(wire);
    geometry::SurfaceHint hint;
    for (auto& p : points) {
      const auto uv = boundary_point_parameter(surface, {p.x, p.y, p.z}, hint, trials, search);
      if (!uv) return std::nullopt;
      p.u = uv->first;
      p.v = uv->second;
      hint = uv;
    }
    polylines.push_back(std::move(points));
  }
  return polylines;
}

std::optional<std::vector<BoundaryLoop>> project_wires(const geometry::Surface& surface,
                                                       const std::vector<std::vector<MeshedEdge>>& wires,
                                                       const TessellationParams& params, BoundarySearch search) {
  auto polylines = search_wire_parameters(surface, wires, params, search);
  if (!polylines) return std::nullopt;
  return build_boundary_loops(surface, std::move(*polylines), params.chord_tolerance);
}

}  // namespace lv::meshing
