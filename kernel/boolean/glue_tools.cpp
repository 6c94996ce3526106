/*
 * Reduces faces to oriented planes and flat edge lists, and compares curved edges through sampled
 * polylines instead of curve equations. Coverage is a one-way sample test. Cutting runs in two
 * layers: one function picks the parameters of the points on an edge, and the other makes each
 * single cut. Pairing works on edge lists that are already cut, since it needs equal counts and
 * matching ends. The ray vote looks for volume overlap away from the common plane. The functions
 * keep no state between calls.
 */
#include "kernel/boolean/glue_tools.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/adapter/edge_shape.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

namespace {

constexpr std::size_t kPolylineSegments = 512;
constexpr std::size_t kCoverageSegments = 32;
// Must divide kPolylineSegments: over 513 points the indices 0, 16, ... 512 give 33 tests that
// include both ends of the edge.
constexpr std::size_t kShapeStride = 16;
constexpr double kSamePoint = 1e-12;
// Serves both as a length per coordinate and as a margin in curve parameter.
constexpr double kCutSlack = 1e-6;
// Three directions, none along a coordinate axis; the odd count means a vote cannot tie.
constexpr std::array<core::Vector3, 3> kProbeRays{core::Vector3{0.5773503, 0.577407, 0.577177},
                                             core::Vector3{-0.6123724, 0.7, 0.3674235},
                                             core::Vector3{0.2672612, -0.5345225, 0.8017837}};

// A polyline of fewer than two points has no segment and gives infinity, so it counts as out of
// reach for any finite tolerance.
double polyline_distance(std::span<const core::Point3> poly, core::Point3 p) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
    const core::Vector3 ab = poly[i + 1] - poly[i];
    const double l2 = core::magnitude2(ab);
    // The clamp keeps the foot on the segment: with length 2 (l2 = 4) and a dot product of 6, t is
    // 1.5 and becomes 1, the segment's end. A segment of zero length is measured from its first
    // point, which avoids dividing by zero.
    const double t = l2 == 0.0 ? 0.0 : std::clamp(core::dot(p - poly[i], ab) / l2, 0.0, 1.0);
    const double d = core::distance(p, poly[i] + ab * t);
    if (!std::isnan(d)) best = std::min(best, d);
  }
  return best;
}

std::vector<core::Point3> polyline_of(const topology::Edge& e) { return adapter::edge_shape_samples(e, kPolylineSegments); }

}  // namespace

std::optional<std::pair<core::Point3, core::Vector3>> plane_of_face(const topology::Face& face) {
  // Inversion keeps a surface's kind: only a plane is looked at, in place.
  const auto stored = face.surface_cell.with([](const geometry::Surface& s) -> std::optional<geometry::Plane> {
    if (const auto* plane = std::get_if<geometry::Plane>(&s)) return *plane;
    return std::nullopt;
  });
  if (!stored) return std::nullopt;
  const geometry::Plane plane =
      face.orientation ? *stored : std::get<geometry::Plane>(geometry::surface_inverted(geometry::Surface{*stored}));
  // The normal follows the order of the plane's three points: o at the origin, p on x and q on y
  // give +z.
  return std::pair{plane.o, core::normalize(core::cross(plane.p - plane.o, plane.q - plane.o))};
}

std::vector<topology::Edge> face_edges(const topology::Face& face) {
  std::vector<topology::Edge> out;
  for (const topology::Wire& w : face.oriented_boundaries()) out.insert(out.end(), w.edges.begin(), w.edges.end());
  return out;
}

// Holds one way only: second may reach beyond first, so equal boundaries need a call in each
// direction. The samples of one first edge may be reached by different second edges, so the two
// need not be divided alike. An empty first list is covered.
bool edges_covered(std::span<const topology::Edge> first, std::span<const topology::Edge> second, double tol) {
  std::vector<std::vector<core::Point3>> polylines;
  for (const topology::Edge& e : second) polylines.push_back(polyline_of(e));
  for (const topology::Edge& e : first) {
    for (const core::Point3& p : adapter::edge_shape_samples(e, kCoverageSegments)) {
      const bool reached = std::any_of(polylines.begin(), polylines.end(),
                                       [&](const auto& poly) { return polyline_distance(poly, p) <= tol; });
      if (!reached) return false;
    }
  }
  return true;
}

std::vector<core::Point3> distinct_vertex_points(std::span<const topology::Edge> edges) {
  std::vector<core::Point3> out;
  const auto add = [&](core::Point3 p) {
    if (std::none_of(out.begin(), out.end(), [&](core::Point3 q) { return core::distance(p, q) < kSamePoint; })) {
      out.push_back(p);
    }
  };
  for (const topology::Edge& e : edges) {
    add(e.front().point());
    add(e.back().point());
  }
  return out;
}

std::optional<std::pair<topology::Edge, topology::Edge>> cut_edge_at(const topology::Edge& edge, double t,
                                                                    const topology::Vertex& vertex) {
  geometry::Curve before = edge.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(before);
  const core::Point3 at = geometry::curve_subs(before, t);
  const core::Point3 v = vertex.point();
  // Written as a negated conjunction so that a coordinate that is not a number refuses the cut.
  if (!(std::abs(at.x - v.x) <= kCutSlack && std::abs(at.y - v.y) <= kCutSlack && std::abs(at.z - v.z) <= kCutSlack)) {
    return std::nullopt;
  }
  if (!(t0 + kCutSlack <= t && t <= t1 - kCutSlack)) return std::nullopt;
  // Shortens `before` to the part up to t and returns the rest, so the range has to be read and
  // checked ahead of this call.
  geometry::Curve after = geometry::curve_cut(before, t);
  topology::Edge head = topology::Edge::make(edge.vertices[0], vertex, std::move(before));
  topology::Edge tail = topology::Edge::make(vertex, edge.vertices[1], std::move(after));
  head.orientation = edge.orientation;
  tail.orientation = edge.orientation;
  // Both pieces are built in curve order; a reversed edge starts at vertices[1], so its tail is
  // the piece that comes first.
  if (edge.orientation) return std::pair{std::move(head), std::move(tail)};
  return std::pair{std::move(tail), std::move(head)};
}

std::optional<std::vector<topology::Edge>> split_edge_at_points(const topology::Edge& edge,
                                                               std::span<const core::Point3> points, double tol) {
  const std::vector<core::Point3> poly = polyline_of(edge);
  const core::Point3 front = edge.front().point();
  const core::Point3 back = edge.back().point();
  const geometry::Curve curve = edge.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  std::vector<double> params;
  for (const core::Point3& p : points) {
    // Points at the edge's ends need no cut, and points off its polyline belong to other edges;
    // both are passed over without failing the split.
    if (core::distance(p, front) <= tol || core::distance(p, back) <= tol) continue;
    if (polyline_distance(poly, p) > tol) continue;
    const auto t = geometry::curve_search_nearest_parameter(curve, p, std::nullopt, kSearchTrials);
    if (!t || core::distance(geometry::curve_subs(curve, *t), p) > tol || *t <= t0 || *t >= t1) return std::nullopt;
    params.push_back(*t);
  }
  if (params.empty()) return std::vector<topology::Edge>{edge};
  // The loop below cuts only what is left after the previous cut, so parameters must ascend. Two
  // points at one place make the second cut fall at the end of the remainder, where cut_edge_at
  // refuses it.
  std::stable_sort(params.begin(), params.end(), core::total_order_less);
  // Cut along the curve (the edge taken forwards), pieces in curve order.
  topology::Edge current = edge;
  // Taken forwards, cut->first is the piece at lower parameters: cuts at 0.2 and 0.7 of a range 0
  // to 1 give 0 to 0.2, 0.2 to 0.7, and 0.7 to 1.
  current.orientation = true;
  std::vector<topology::Edge> out;
  for (const double t : params) {
    // A cut curve may be parameterised afresh (a line is): each point's
    // parameter is found again on what is left.
    const core::Point3 q = geometry::curve_subs(curve, t);
    const auto tt = geometry::curve_search_nearest_parameter(current.curve(), q, std::nullopt, kSearchTrials);
    if (!tt) return std::nullopt;
    topology::Vertex v(q);
    auto cut = cut_edge_at(current, *tt, v);
    if (!cut) return std::nullopt;
    out.push_back(std::move(cut->first));
    current = std::move(cut->second);
  }
  out.push_back(std::move(current));
  // Only the flag is restored, not the list order: the pieces of a reversed edge are listed
  // against the way the edge runs.
  for (topology::Edge& e : out) e.orientation = edge.orientation;
  return out;
}

// Entry k of the result belongs to second[k] and holds an index into first. Each first edge is
// given out once, to the first edge of second that fits it.
std::optional<std::vector<std::pair<std::size_t, bool>>> match_split_edges(std::span<const topology::Edge> first,
                                                                          std::span<const topology::Edge> second,
                                                                          double tol) {
  if (first.size() != second.size()) return std::nullopt;
  std::vector<std::vector<core::Point3>> polylines;
  for (const topology::Edge& e : first) polylines.push_back(polyline_of(e));
  std::vector<bool> taken(first.size(), false);
  std::vector<std::pair<std::size_t, bool>> out;
  const auto shape_within = [&](const std::vector<core::Point3>& a, const std::vector<core::Point3>& b) {
    for (std::size_t i = 0; i < a.size(); i += kShapeStride) {
      if (!(polyline_distance(b, a[i]) <= tol)) return false;
    }
    return true;
  };
  for (const topology::Edge& g : second) {
    const core::Point3 p0 = g.front().point();
    const core::Point3 p1 = g.back().point();
    const std::vector<core::Point3> gp = polyline_of(g);
    bool matched = false;
    for (std::size_t h = 0; h < first.size() && !matched; ++h) {
      if (taken[h]) continue;
      const core::Point3 q0 = first[h].front().point();
      const core::Point3 q1 = first[h].back().point();
      bool same = false;
      // The same direction is tried first, so it is the one reported when both pairings of the
      // ends are within tol.
      if (core::distance(p0, q0) <= tol && core::distance(p1, q1) <= tol) {
        same = true;
      } else if (!(core::distance(p1, q0) <= tol && core::distance(p0, q1) <= tol)) {
        continue;
      }
      // Both directions are needed: a curve that follows the other but makes a detour would still
      // pass when only the other's points are measured.
      if (!shape_within(gp, polylines[h]) || !shape_within(polylines[h], gp)) continue;
      taken[h] = true;
      out.emplace_back(h, same);
      matched = true;
    }
    if (!matched) return std::nullopt;
  }
  return out;
}

bool inside_by_ray_votes(std::span<const FaceTriangles> records, const void* excluded,
                         std::span<const Triangle> triangles, core::Point3 origin, core::Vector3 normal, double band) {
  if (records.empty() || triangles.empty()) return false;
  for (const FaceTriangles& r : records) {
    if (r.face.identity() == excluded) continue;
    for (const Triangle& t : r.triangles) {
      const core::Point3 m = core::to_point((core::to_vector(t[0]) + core::to_vector(t[1]) + core::to_vector(t[2])) / 3.0);
      // Centroids in the band around the plane are left out, because there the touching faces
      // themselves would decide the crossings.
      if (!(std::abs(core::dot(m - origin, normal)) > band)) continue;
      int odd = 0;
      for (const core::Vector3& d : kProbeRays) {
        // An odd number of crossings with a closed triangle set means the centroid is inside.
        odd += adapter::ray_crossings(triangles, m, d) % 2 == 1 ? 1 : 0;
      }
      // Counts of 1, 2 and 3 crossings give two odd votes, so one ray miscounted at a triangle's
      // edge is outvoted. A single such centroid settles the answer.
      if (odd >= 2) return true;
    }
  }
  // Also reached when every centroid was left out, so false means that no inside point was found.
  return false;
}

std::vector<topology::Edge> clone_edge_list(std::span<const topology::Edge> edges) { return {edges.begin(), edges.end()}; }

}  // namespace lv::boolean
