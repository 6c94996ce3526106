#include "kernel/healing/seam_loops.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/healing/seam_imprint.hpp"

namespace lv::healing {

namespace {

struct SeamPoint {
  double t = 0.0;
  std::uint64_t vertex = 0;
  core::Point2 uv;
};

// The seam points: every vertex of the map with a periodic image within
// 1e-6 of the seam segment, at its first such image, ordered along the seam
// and without repeats.
std::vector<SeamPoint> seam_points(const std::map<std::uint64_t, core::Point2>& vertex_uv, core::Point2 a,
                                   core::Vector2 d, const SurfacePeriodicity& periodicity) {
  std::vector<SeamPoint> points;
  const double d2 = core::dot(d, d);
  if (!(d2 > 0.0)) return points;
  for (const auto& [vertex, uv] : vertex_uv) {
    for (const core::Point2& p : periodic_images(uv, periodicity)) {
      const double t = core::dot(p - a, d) / d2;
      const core::Point2 foot = a + d * std::clamp(t, 0.0, 1.0);
      if (core::distance(p, foot) <= kSeamPointTolerance) {
        points.push_back({t, vertex, p});
        break;
      }
    }
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const SeamPoint& l, const SeamPoint& r) { return core::total_order_less(l.t, r.t); });
  std::vector<SeamPoint> kept;
  for (const SeamPoint& p : points) {
    if (!kept.empty()) {
      const SeamPoint& last = kept.back();
      if (p.vertex == last.vertex) continue;
      if (std::abs(p.uv.x - last.uv.x) <= kSeamPointTolerance && std::abs(p.uv.y - last.uv.y) <= kSeamPointTolerance) {
        continue;
      }
    }
    kept.push_back(p);
  }
  return kept;
}

// The seam segment between two points of the unwrapped domain as a parameter
// line the surface can be evaluated along: an angle as it is; on a closed
// net, moved by whole periods into the knot range, and none when it then
// still runs out of the range (across the net's own seam).
std::optional<std::pair<core::Point2, core::Point2>> net_segment(core::Point2 p, core::Point2 q,
                                                                 const SurfacePeriodicity& periodicity) {
  if (!periodicity.closed_net) return std::pair{p, q};
  const core::Point2 mid{0.5 * (p.x + q.x), 0.5 * (p.y + q.y)};
  const core::Vector2 shift = evaluation_parameter(mid, periodicity) - mid;
  p += shift;
  q += shift;
  const auto within = [](double x, bool periodic, double start, double period) {
    const double slack = period * 1e-9;
    return !periodic || (x >= start - slack && x <= start + period + slack);
  };
  for (const core::Point2& e : {p, q}) {
    if (!within(e.x, periodicity.u_periodic, periodicity.u_start, periodicity.u_period) ||
        !within(e.y, periodicity.v_periodic, periodicity.v_start, periodicity.v_period)) {
      return std::nullopt;
    }
  }
  return std::pair{p, q};
}

// The fractions in (0, 1) at which the segment from p to q crosses the knot
// lines of a net or of a surface of revolution's spline profile, ascending
// and distinct; none for other surfaces.
std::vector<double> knot_line_crossings(core::Point2 p, core::Point2 q, const geometry::Surface& surface) {
  std::vector<double> out;
  const auto add = [&](const geometry::KnotVec& knots, double a, double b) {
    // Deliberately exact: a segment along a knot line crosses none.
    if (a == b) return;
    for (const double k : knots) {
      const double f = (k - a) / (b - a);
      if (f > kKnotLineSlack && f < 1.0 - kKnotLineSlack) out.push_back(f);
    }
  };
  const auto of_net = [&](const auto& net) {
    add(net.knot_vecs.first, p.x, q.x);
    add(net.knot_vecs.second, p.y, q.y);
  };
  if (const auto* b = std::get_if<geometry::BsplineSurface<core::Point3>>(&surface)) of_net(*b);
  if (const auto* n = std::get_if<geometry::NurbsSurface>(&surface)) of_net(*n);
  if (const auto* r = std::get_if<geometry::RevolutionSurface>(&surface)) {
    // A spline profile's knots are knot lines along the angle: the profile
    // parameter is u with the flag set, v with it clear.
    const auto of_profile = [&](const geometry::KnotVec& knots) {
      if (r->orientation) {
        add(knots, p.x, q.x);
      } else {
        add(knots, p.y, q.y);
      }
    };
    const auto& profile = static_cast<const geometry::Curve::variant&>(r->entity.curve);
    if (const auto* c = std::get_if<geometry::BsplineCurve<core::Point3>>(&profile)) of_profile(c->knot_vec);
    if (const auto* c = std::get_if<geometry::NurbsCurve>(&profile)) of_profile(c->knot_vec);
  }
  std::sort(out.begin(), out.end(), [](double l, double r) { return core::total_order_less(l, r); });
  std::vector<double> distinct;
  for (const double f : out) {
    if (distinct.empty() || f - distinct.back() > kKnotLineSlack) distinct.push_back(f);
  }
  return distinct;
}

// The straight parameter line of a new seam from p (at 0) to q (at 1). On a
// net it is a first-degree spline with a knot wherever it crosses one of the
// net's knot lines: the same line at the same speed, whose spans tell every
// quadrature along the edge where the surface is only piecewise smooth (one
// rule over the whole seam of a lofted or revolved net misses its volume by
// parts per million).
geometry::Curve2D seam_parameter_line(core::Point2 p, core::Point2 q, const geometry::Surface& surface) {
  const std::vector<double> crossings = knot_line_crossings(p, q, surface);
  if (crossings.empty()) return geometry::Line2D{p, q};
  std::vector<double> knots{0.0, 0.0};
  std::vector<core::Point2> points{p};
  for (const double f : crossings) {
    knots.push_back(f);
    points.push_back(p + (q - p) * f);
  }
  knots.insert(knots.end(), {1.0, 1.0});
  points.push_back(q);
  auto knot_vec = geometry::knot_vector_try_from_sorted(std::move(knots));
  if (!knot_vec) return geometry::Line2D{p, q};
  auto spline = geometry::bspline_curve_new(std::move(*knot_vec), std::move(points));
  if (!spline) return geometry::Line2D{p, q};
  return std::move(*spline);
}

// Traces the loops through the outgoing edges of each vertex; none when a
// vertex has no way on or more than two.
std::optional<std::vector<Loop>> trace_loops(std::map<std::uint64_t, std::vector<CompressedEdgeIndex>> outgoing,
                                             std::span<const CompressedEdge> edges,
                                             const std::unordered_set<std::uint64_t>& seam_set) {
  const auto is_seam = [&](const CompressedEdgeIndex& u) { return seam_set.count(u.index) != 0; };
  std::vector<Loop> result;
  while (!outgoing.empty()) {
    auto first = outgoing.begin();
    const std::uint64_t start = first->first;
    Loop loop{first->second.back()};
    first->second.pop_back();
    if (first->second.empty()) outgoing.erase(first);
    // Every step takes an edge out of the map, so the walk ends.
    while (true) {
      const CompressedEdgeIndex e = loop.back();
      const std::uint64_t w = end_vertex(edges, e);
      if (w == start) break;
      const auto it = outgoing.find(w);
      if (it == outgoing.end() || it->second.size() > 2) return std::nullopt;
      auto& list = it->second;
      std::size_t pick = 0;
      if (list.size() == 2) pick = (is_seam(e) != is_seam(list[0])) ? 0 : 1;
      loop.push_back(list[pick]);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(pick));
      if (list.empty()) outgoing.erase(it);
    }
    result.push_back(std::move(loop));
  }
  return result;
}

}  // namespace

std::optional<std::vector<Loop>> seam_face_loops(std::uint64_t face_index, std::span<const Loop> loops,
                                                 std::uint64_t a, std::uint64_t c, CompressedShell& shell,
                                                 EdgePolylines& edge_polylines, UvPolylineCache& cache,
                                                 double tolerance) {
  if (face_index >= shell.faces.size()) return std::nullopt;
  const CompressedFace& face = shell.faces[face_index];
  const geometry::Surface surface = face.surface;
  const std::vector<Loop> face_loops = face.boundaries;
  std::optional<LoopPolylines> polylines;
  {
    const LoopContext context{shell.edges, edge_polylines, cache, tolerance};
    polylines = face_loop_polylines(face_index, face_loops, face, context);
  }
  if (!polylines) return std::nullopt;

  // Vertex parameters; ordered by vertex so that seam points of equal t keep
  // a fixed order.
  std::map<std::uint64_t, core::Point2> vertex_uv;
  for (std::size_t l = 0; l < face_loops.size() && l < polylines->size(); ++l) {
    for (std::size_t k = 0; k < face_loops[l].size() && k < (*polylines)[l].size(); ++k) {
      const UvPolyline& p = (*polylines)[l][k];
      if (p.empty()) return std::nullopt;
      vertex_uv[start_vertex(shell.edges, face_loops[l][k])] = p.front();
    }
  }

  // The seam set: edges the given loops walk twice, then the new seam
  // edges. Only looked up.
  std::unordered_set<std::uint64_t> seam_set;
  {
    std::unordered_set<std::uint64_t> seen;
    for (const Loop& loop : loops) {
      for (const CompressedEdgeIndex& use : loop) {
        (void)edge_at(shell.edges, use.index);  // stops on an index beyond the edges
        if (!seen.insert(use.index).second) seam_set.insert(use.index);
      }
    }
  }

  const auto ita = vertex_uv.find(a);
  const auto itc = vertex_uv.find(c);
  if (ita == vertex_uv.end() || itc == vertex_uv.end()) return std::nullopt;
  const SurfacePeriodicity periodicity = surface_periodicity(surface);
  const core::Point2 uv_a = ita->second;
  const core::Point2 c_image = nearest_periodic_image(itc->second, uv_a, periodicity);
  const std::vector<SeamPoint> points = seam_points(vertex_uv, uv_a, c_image - uv_a, periodicity);
  if (points.size() % 2 != 0) return std::nullopt;

  std::vector<std::uint64_t> seam_edges;
  for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
    geometry::require_division_tolerance(tolerance, geometry::ToleranceText::Decimal);
    const SeamPoint& p = points[k];
    const SeamPoint& q = points[k + 1];
    const auto segment = net_segment(p.uv, q.uv, periodicity);
    if (!segment) return std::nullopt;
    const auto [p_uv, q_uv] = *segment;
    geometry::Curve seam(
        geometry::ParameterCurve{seam_parameter_line(p_uv, q_uv, surface), geometry::Box<geometry::Surface>(surface)});
    // The edge's polyline is the division of its own curve: the one the
    // meshing of the healed faces makes of the edge at the same tolerance,
    // which it then finds remembered instead of dividing the seam again.
    // Made with its tangents, which the meshing's refinement reads too.
    const auto [t0, t1] = geometry::curve_range_tuple(seam);
    auto division = geometry::curve_division_with_tangents(seam, t0, t1, tolerance).division;
    edge_polylines.push_back(std::move(division.points));
    seam_edges.push_back(shell.edges.size());
    shell.edges.push_back(CompressedEdge{{p.vertex, q.vertex}, std::move(seam)});
    seam_set.insert(seam_edges.back());
  }

  std::map<std::uint64_t, std::vector<CompressedEdgeIndex>> outgoing;
  for (const Loop& loop : loops) {
    for (const CompressedEdgeIndex& use : loop) outgoing[start_vertex(shell.edges, use)].push_back(use);
  }
  for (const std::uint64_t e : seam_edges) {
    outgoing[shell.edges[e].vertices[0]].push_back({e, true});
    outgoing[shell.edges[e].vertices[1]].push_back({e, false});
  }
  return trace_loops(std::move(outgoing), shell.edges, seam_set);
}

}  // namespace lv::healing
