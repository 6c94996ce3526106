/*
 * Works on edges whose curves sit in shared cells: the cell's identity says which edge is meant,
 * and its value is copied out before it is evaluated. Splitting divides a curve and builds two new
 * edges that meet at the given vertex. The walk functions take an EdgeWalk by reference and
 * advance it, so a second call resumes behind the last edge read. The near-curve searches rest on
 * two sampled measures: squared distance from an edge's end points to the curve, which admits a
 * candidate, and polyline length, which ranks it.
 */
#include "kernel/fillet/edge_services.hpp"

#include <limits>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/knot_insertion.hpp"

namespace lv::fillet {

namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

// Samples of the distance test, and segments of the length comparison.
constexpr std::size_t kDistanceSegments = 24;
constexpr std::size_t kLengthSegments = 8;

// The point at fraction x of a segment, in the split's own order of terms.
Point2 split_point(const ParameterCurve& c, double x) {
  // x = 0.25 on a segment from (0, 0) to (4, 8) gives (1, 2); x is not clamped to 0..1.
  return {x * (c.end.x - c.start.x) + c.start.x, x * (c.end.y - c.start.y) + c.start.y};
}

// Divides the curve at x: it keeps the part before, the part after is returned.
FilletCurve cut_curve(FilletCurve& curve, double x) {
  return std::visit(geometry::Overloaded{
                        [&](NurbsCurve& c) -> FilletCurve { return geometry::bspline_curve_split(c, x); },
                        [&](ParameterCurve& c) -> FilletCurve {
                          const Point2 mid = split_point(c, x);
                          // The later part is built while c.end still holds the old end; moving
                          // c.end first would leave it running from mid to mid.
                          ParameterCurve after{c.surface, mid, c.end};
                          c.end = mid;
                          return after;
                        },
                        [&](IntersectionCurve& c) -> FilletCurve {
                          const Point2 mid = split_point(c.leader, x);
                          // Both parts keep the two surfaces; only the leader's segment is
                          // divided.
                          IntersectionCurve after{c.surface0, c.surface1, ParameterCurve{c.leader.surface, mid, c.leader.end}};
                          c.leader.end = mid;
                          return after;
                        },
                    },
                    curve);
}

double polyline_length(const FilletCurve& curve, std::size_t n) {
  const auto [a, b] = fillet_curve_range(curve);
  const double segments = static_cast<double>(n);
  Point3 previous = fillet_curve_subs(curve, a);
  double length = -0.0;
  for (std::size_t i = 1; i <= n; ++i) {
    const double t = i < n ? (static_cast<double>(i) * (b - a)) / segments + a : a + ((b - a) * segments) / segments;
    const Point3 p = fillet_curve_subs(curve, t);
    length += core::distance(previous, p);
    previous = p;
  }
  return length;
}

}  // namespace

// ---- Splits -------------------------------------------------------------------------

std::pair<FilletEdge, FilletEdge> split_edge_at_vertex_in_fillet(const FilletEdge& edge, const topology::Vertex& v,
                                                                FilletCurve curve, double x) {
  // The cut shortens `curve` in place, so it must come before the move into the first edge. The
  // pieces are built in the stored direction, from vertices[0] to vertices[1].
  FilletCurve after = cut_curve(curve, x);
  FilletEdge first = FilletEdge::make(edge.vertices[0], v, std::move(curve));
  FilletEdge second = FilletEdge::make(v, edge.vertices[1], std::move(after));
  if (edge.orientation) return {std::move(first), std::move(second)};
  first.orientation = false;
  second.orientation = false;
  // A reversed edge is traversed from vertices[1] to vertices[0], so the wire meets the stored
  // second piece first.
  return {std::move(second), std::move(first)};
}

std::optional<std::pair<FilletEdge, FilletEdge>> split_edge_at_parameter_in_fillet(const FilletEdge& edge,
                                                                                   const topology::Vertex& v,
                                                                                   double x) {
  // Both the range test and the cut use this copy, so the edge's own cell keeps its whole curve.
  FilletCurve copy = edge.curve();
  if (!fillet_parameter_inside(copy, x)) return std::nullopt;
  return split_edge_at_vertex_in_fillet(edge, v, std::move(copy), x);
}

// ---- Walks around a vertex -------------------------------------------------------------

std::optional<FilletEdge> next_edge_at_vertex_in_fillet(EdgeWalk& walk, EdgeId current, const topology::Vertex& v) {
  while (auto e = walk.next()) {
    // Identity ignores orientation, so a second use of the same edge in the opposite direction is
    // passed over too.
    if (e->identity() == current) continue;
    if (e->touches(v)) return e;
  }
  return std::nullopt;
}

std::optional<std::size_t> other_face_at_vertex_in_fillet(EdgeWalk& walk, const FaceLookup& faces,
                                                          const topology::Vertex& v, std::size_t a, std::size_t b) {
  while (auto e = walk.next()) {
    if (!e->touches(v)) continue;
    const auto it = faces.find(e->identity());
    if (it == faces.end()) continue;
    for (const std::size_t f : it->second) {
      // With a = 2 and b = 5, an entry {2, 5, 7} gives 7, while {5, 2} lets the walk go on.
      if (f != a && f != b) return f;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> adjacent_face_index(std::span<const FilletFace> faces, std::size_t f,
                                               const FilletEdge& edge) {
  const EdgeId id = edge.identity();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // Face f is skipped by position, so an edge that only f holds, even twice as a seam, gives
    // none.
    if (i == f) continue;
    for (const FilletWire& wire : faces[i].boundaries) {
      for (const FilletEdge& e : wire.edges) {
        if (e.identity() == id) return i;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::size_t>> adjacent_face_indices(std::span<const FilletFace> faces, std::size_t f,
                                                              const FilletWire& wire) {
  std::vector<std::size_t> out;
  out.reserve(wire.edges.size());
  for (const FilletEdge& e : wire.edges) {
    const auto i = adjacent_face_index(faces, f, e);
    if (!i) return std::nullopt;
    out.push_back(*i);
  }
  return out;
}

// ---- Edges along a curve ---------------------------------------------------------------

double curve_samples_min_distance_sq_in_fillet(const FilletCurve& curve, Point3 p) {
  // Here b is the start of the range and a its end. On a range from 0 to 1, i = 6 samples t = 6 /
  // 24 = 0.25.
  const auto [b, a] = fillet_curve_range(curve);
  const double n = static_cast<double>(kDistanceSegments);
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i <= kDistanceSegments; ++i) {
    const double t = i < kDistanceSegments ? static_cast<double>(i) * (a - b) / n + b : b + (a - b) * n / n;
    const double d = core::distance2(fillet_curve_subs(curve, t), p);
    if (d < best) best = d;
  }
  return best;
}

bool edge_near_curve_in_fillet(const FilletCurve& curve, double tolerance2, const FilletEdge& edge) {
  const Point3 front = edge.front().point();
  // The tolerance is squared: with 1e-12, an end 2e-6 from the nearest sample measures 4e-12 and
  // fails. The back end is sampled only once the front has passed.
  if (!(curve_samples_min_distance_sq_in_fillet(curve, front) < tolerance2)) return false;
  const Point3 back = edge.back().point();
  return curve_samples_min_distance_sq_in_fillet(curve, back) < tolerance2;
}

std::optional<FilletEdge> first_edge_near_curve_in_fillet(EdgeWalk& walk, const EdgeSet& excluded,
                                                          const FilletCurve& curve, double tolerance2) {
  while (auto e = walk.next()) {
    if (excluded.contains(e->identity())) continue;
    if (edge_near_curve_in_fillet(curve, tolerance2, *e)) return e;
  }
  return std::nullopt;
}

FilletEdge longest_edge_near_curve_in_fillet(std::span<EdgeWalk> walks, const EdgeSet& excluded,
                                             const FilletCurve& curve, double tolerance2, FilletEdge best) {
  // The starting edge competes by length alone: it is tested neither against the curve nor against
  // the excluded set.
  double best_length = fillet_curve_polyline_length(best.curve_cell, kLengthSegments);
  for (EdgeWalk& walk : walks) {
    while (auto e = walk.next()) {
      if (excluded.contains(e->identity()) || !edge_near_curve_in_fillet(curve, tolerance2, *e)) continue;
      const double length = fillet_curve_polyline_length(e->curve_cell, kLengthSegments);
      // Only a strictly shorter candidate keeps the best: the last of equals wins.
      if (core::total_order_less(length, best_length)) continue;
      best = std::move(*e);
      best_length = length;
    }
  }
  return best;
}

// ---- Edge curves -----------------------------------------------------------------------

Vector3 edge_end_tangent_in_fillet(const topology::SharedCell<FilletCurve>& cell, bool orientation, bool front) {
  FilletCurve curve = cell.get();
  if (!orientation) curve = fillet_curve_inverted(curve);
  const auto [a, b] = fillet_curve_range(curve);
  const Vector3 d = fillet_curve_der(curve, front ? a : b);
  const Vector3 unit = d / core::magnitude(d);
  // For a straight edge read from (0, 0, 0) to (2, 0, 0), the front gives (1, 0, 0) and the back
  // (-1, 0, 0).
  return front ? unit : -unit;
}

double fillet_curve_polyline_length(const topology::SharedCell<FilletCurve>& cell, std::size_t n) {
  // Zero segments would skip the sampling loop and return a zero length as if it had been
  // measured.
  if (n == 0) throw core::KernelFault("a polyline length needs at least one segment");
  return polyline_length(cell.get(), n);
}

}  // namespace lv::fillet
