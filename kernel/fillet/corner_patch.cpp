/*
 * Walks the edges around a vertex into a cyclic ring, and the later steps index by position in it:
 * ring edge k lies between ring faces k and k+1, so ring face k has edges k-1 and k at the corner.
 * From the ring come the edge directions, one corner point per face, one setback per edge and two
 * spring vertices per edge, each step reading the results of earlier ones. Curves between those
 * vertices close a loop, which vertex_blend_patch fills and oriented_face_from_wire turns into
 * faces. Geometry the method cannot handle returns an unsupported or failed stop instead of a
 * partial patch.
 */
#include "kernel/fillet/corner_patch.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/fillet/blend_face_orientation.hpp"
#include "kernel/fillet/vertex_blend.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Vertex;

namespace {

struct Line3 {
  Point3 point;
  Vector3 direction;
};

// Gives nothing for an edge with one face, more than two, or the same face on both sides, since
// the ring walk needs a definite other face to cross to.
std::optional<std::array<std::size_t, 2>> two_faces(const StraightBlendContext& c, const Edge& e) {
  const auto& list = c.faces_of(e);
  if (list.size() != 2 || list[0] == list[1]) return std::nullopt;
  return std::array<std::size_t, 2>{list[0], list[1]};
}

// The edges along a curve from front to back: one edge, or two halves that
// meet at a new vertex at the middle of the curve's parameter range.
std::vector<Edge> corner_curve_edges(const Vertex& front, const Vertex& back, geometry::Curve curve, bool split) {
  if (!split) return {Edge::make(front, back, std::move(curve))};
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const double tm = (t0 + t1) / 2.0;
  const Vertex middle(geometry::curve_subs(curve, tm));
  // Cutting changes curve itself: it keeps the part before tm and the part after is returned, so
  // the first edge can only be made from curve once this is done.
  geometry::Curve after = geometry::curve_cut(curve, tm);
  return {Edge::make(front, middle, std::move(curve)), Edge::make(middle, back, std::move(after))};
}

// The point at the middle of a B-spline surface's clamped domain.
Point3 surface_middle(const geometry::BsplineSurface<Point3>& s) {
  const auto mid = [](const geometry::KnotVec& k, std::size_t count) {
    // The degree follows from the counts, and the clamped domain runs from k[p] to k[count]. With
    // 3 control points and knots 0 0 0 1 1 1, p = 6 - 3 - 1 = 2, and the middle of k[2] = 0 and
    // k[3] = 1 is 0.5.
    const std::size_t p = k.size() - count - 1;
    return (k[p] + k[count]) / 2.0;
  };
  const double u = mid(s.knot_vecs.first, s.control_points.size());
  const double v = mid(s.knot_vecs.second, s.control_points.front().size());
  return geometry::surface_subs(geometry::Surface{s}, u, v);
}

}  // namespace

BlendResult<CornerPatch> corner_patch(const StraightBlendContext& context, const Vertex& vertex,
                                      std::span<const BlendEdgeRecord> blends,
                                      const std::unordered_map<const void*, std::size_t>& blend_index) {
  const double tol = context.tolerance();
  const double d = context.size;
  const Point3 pv = vertex.point();
  const auto& edges = context.edges_at(vertex);
  const auto no_ring = [] { return std::unexpected(unsupported_stop("the faces around a blended corner do not form a ring")); };
  for (const Edge& e : edges) {
    if (!edge_is_straight(e)) return std::unexpected(unsupported_stop("an edge at a blended corner is not straight"));
  }
  if (edges.empty()) return no_ring();

  // The ring of faces and edges about the vertex.
  CornerPatch out;
  const auto not_between = [] {
    return std::unexpected(unsupported_stop("an edge at a blended corner is not between two faces"));
  };
  Edge e = edges.front();
  const auto first = two_faces(context, e);
  if (!first) return not_between();
  const std::size_t f0 = (*first)[0];
  std::size_t f = f0;
  // Each pass starts with f a face of e, records both, and crosses e to its other face g; the ring
  // closes when g is the starting face.
  for (;;) {
    const auto ef = two_faces(context, e);
    if (!ef) return not_between();
    const std::size_t g = f == (*ef)[0] ? (*ef)[1] : (*ef)[0];
    out.ring_faces.push_back(f);
    out.ring_edges.push_back(e);
    // Bounds the walk: a ring has no more faces than the vertex has edges, so a walk that never
    // comes back to f0 stops here instead of looping forever.
    if (out.ring_faces.size() > edges.size()) return no_ring();
    if (g == f0) break;
    const Edge* next = nullptr;
    std::size_t count = 0;
    for (const Edge& c : edges) {
      if (c.same(e)) continue;
      const auto cf = two_faces(context, c);
      if (!cf || ((*cf)[0] != g && (*cf)[1] != g)) continue;
      if (count++ == 0) next = &c;
    }
    // Exactly one other edge of g may touch the vertex; with none or several there is no definite
    // way on.
    if (count != 1) return std::unexpected(unsupported_stop("a face meets a blended corner more than once"));
    e = *next;
    f = g;
  }
  const std::size_t n = out.ring_faces.size();
  // A ring shorter than the edge list means that some edges at the vertex were not reached from
  // the first one.
  if (n < 3 || n != edges.size()) return no_ring();
  for (const std::size_t face : out.ring_faces) {
    // The normals of these planes are dereferenced further down without another check.
    if (!context.planes.at(face)) return std::unexpected(unsupported_stop("a face next to a selected edge is not planar"));
  }
  for (const Edge& re : out.ring_edges) {
    const auto it = blend_index.find(re.identity());
    out.ring_blends.push_back(it == blend_index.end() ? std::nullopt : std::optional<std::size_t>(it->second));
  }
  const auto prev = [n](std::size_t k) { return (k + n - 1) % n; };
  const auto next = [n](std::size_t k) { return (k + 1) % n; };
  for (std::size_t k = 0; k < n; ++k) {
    // Between two unblended edges both guide lines would pass through the vertex, so the face's
    // corner point would be the vertex itself.
    if (!out.ring_blends[prev(k)] && !out.ring_blends[k]) {
      return std::unexpected(unsupported_stop("a face at the corner has no blended edge there"));
    }
  }
  std::vector<Vector3> dir(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Edge& re = out.ring_edges[k];
    const Point3 other = re.front().same(vertex) ? re.back().point() : re.front().point();
    dir[k] = core::normalize(other - pv);
  }
  const auto record = [&](std::size_t k) -> const BlendEdgeRecord& { return blends[out.ring_blends[k].value()]; };
  // The guide line of ring edge k on face `face`.
  const auto guide = [&](std::size_t k, std::size_t face) -> Line3 {
    // An unblended edge is its own guide line on both of its faces.
    if (!out.ring_blends[k]) return {pv, dir[k]};
    const BlendEdgeRecord& r = record(k);
    return {r.spring_points[r.faces[0] == face ? 0 : 1], r.direction};
  };

  std::vector<Point3> corner(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Line3 a = guide(prev(k), out.ring_faces[k]);
    const Line3 b = guide(k, out.ring_faces[k]);
    const auto x = segment_closest_points(a.point, a.direction, b.point, b.direction);
    if (!x) return std::unexpected(unsupported_stop("parallel edges at a blended corner"));
    if (x->gap > 100.0 * tol) return std::unexpected(failed_stop("blend lines do not meet on a face at the corner"));
    corner[k] = x->midpoint;
  }
  std::vector<double> setback(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Edge k has a corner point on each of its two faces, and the farther one sets how far the
    // blend is cut back. With projections 2 and 3 the setback is 3, so the spring on the first
    // face ends 1 beyond that face's corner point.
    const double a = core::dot(corner[k] - pv, dir[k]);
    const double b = core::dot(corner[next(k)] - pv, dir[k]);
    setback[k] = std::isnan(b) ? a : std::max(a, b);
    // Written as a negated comparison so that a NaN setback is rejected too.
    if (!(setback[k] > 10.0 * tol)) return std::unexpected(unsupported_stop("degenerate blended corner"));
  }
  std::vector<Vertex> springs;
  // Points within 10 tolerances share one vertex, because the tests below compare vertices by
  // identity, not by position.
  const auto merge_vertex = [&](Point3 p) {
    for (const Vertex& v : springs) {
      if (core::distance(v.point(), p) <= 10.0 * tol) return v;
    }
    springs.emplace_back(p);
    return springs.back();
  };
  const auto spring_point = [&](std::size_t k, std::size_t face) {
    const Line3 g = guide(k, face);
    // Solves for the point of the guide line whose projection on dir[k] is the setback. Dividing
    // by the dot product allows a line stored the other way round: setback 3, start at 1 and
    // direction -dir[k] give t = -2, which moves 2 along dir[k].
    const double t = (setback[k] - core::dot(g.point - pv, dir[k])) / core::dot(dir[k], g.direction);
    return g.point + g.direction * t;
  };
  for (std::size_t k = 0; k < n; ++k) {
    out.near_springs.push_back(merge_vertex(spring_point(k, out.ring_faces[k])));
    // For an unblended edge both calls give the same point, so near and far become one vertex.
    out.far_springs.push_back(merge_vertex(spring_point(k, out.ring_faces[next(k)])));
  }

  // The hole boundary: a corner curve on every face that keeps one, a
  // cross-section on every blended edge.
  std::vector<std::optional<geometry::Curve>> face_curves(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Vertex& va = out.far_springs[prev(k)];
    const Vertex& vb = out.near_springs[k];
    // The two springs meet in one point, so this face adds no curve to the hole.
    if (va.same(vb)) continue;
    const Point3 sa = va.point();
    const Point3 sb = vb.point();
    const Point3 p = corner[k];
    if (core::distance(p, sa) <= 10.0 * tol || core::distance(p, sb) <= 10.0 * tol) {
      // One spring ends at the corner point itself, so the cut follows the other guide line.
      face_curves[k] = geometry::Line{sa, sb};
    } else if (core::dot(p - sa, dir[prev(k)]) < 0.0 && core::dot(p - sb, dir[k]) < 0.0) {
      // The clamp keeps rounding from pushing the cosine past 1, where acos would give NaN.
      const double c = std::clamp(core::dot(core::normalize(sa - p), core::normalize(sb - p)), -1.0, 1.0);
      // A conic tangent to both guide lines, with p as its middle control point. This weight makes
      // it a circular arc when sa and sb are equally far from p; for a right angle it is sin(45°),
      // about 0.707.
      const double w = std::sin(std::acos(c) / 2.0);
      face_curves[k] = geometry::NurbsCurve{geometry::bezier_knot_vector(2),
                                            {core::to_homogeneous(sa), core::to_homogeneous(p, w), core::to_homogeneous(sb)}};
    } else {
      // A cubic that leaves sa and reaches sb along the edge directions, with handles a third of
      // the chord long.
      const double h = core::distance(sa, sb) / 3.0;
      face_curves[k] = geometry::BsplineCurve<Point3>{
          geometry::bezier_knot_vector(3), {sa, sa - dir[prev(k)] * h, sb - dir[k] * h, sb}};
    }
  }
  std::vector<std::optional<geometry::Curve>> sections(n);
  // The spring vertex of ring edge k on the blend's face 0 and face 1.
  const auto section_ends = [&](std::size_t k) {
    const BlendEdgeRecord& r = record(k);
    const bool near_is_face0 = r.faces[0] == out.ring_faces[k];
    return std::pair{near_is_face0 ? out.near_springs[k] : out.far_springs[k],
                     near_is_face0 ? out.far_springs[k] : out.near_springs[k]};
  };
  for (std::size_t k = 0; k < n; ++k) {
    if (!out.ring_blends[k]) continue;
    const BlendEdgeRecord& r = record(k);
    const auto [s0, s1] = section_ends(k);
    // A blend whose two spring points merged has no cross-section to bound
    // the hole with.
    if (s0.same(s1)) return std::unexpected(unsupported_stop("degenerate blended corner"));
    if (context.chamfer) {
      sections[k] = geometry::Line{s0.point(), s1.point()};
    } else if (context.curvature_continuous) {
      const double t = (setback[k] - core::dot(r.front.point() - pv, dir[k])) / core::dot(dir[k], r.direction);
      sections[k] = five_point_curve(profile_at(r, t));
    } else {
      // Slides the blend's centre along the edge until its projection on dir[k] equals the
      // setback, so the arc's ends match the spring vertices.
      const double t = (setback[k] - core::dot(r.center - pv, dir[k])) / core::dot(dir[k], r.direction);
      sections[k] = geometry::conic_arc_nurbs(r.center + r.direction * t, r.start_dir * d, r.sweep_dir * d, 0.0,
                                              r.sweep_angle);
    }
  }
  // Counts the hole's sides. On a cube corner with all three edges filleted the springs merge and
  // 3 sections remain, so each is split into halves; with only two edges filleted, 2 sections and
  // 2 face lines make 4, and the curves stay whole.
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; ++k) m += (face_curves[k] ? 1 : 0) + (sections[k] ? 1 : 0);
  if (m < 3) return std::unexpected(unsupported_stop("degenerate blended corner"));
  const bool split = m != 4;

  out.face_corner_edges.resize(n);
  out.section_edges.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (face_curves[k]) {
      out.face_corner_edges[k] =
          corner_curve_edges(out.far_springs[prev(k)], out.near_springs[k], std::move(*face_curves[k]), split);
    }
    if (sections[k]) {
      const auto [s0, s1] = section_ends(k);
      out.section_edges[k] = corner_curve_edges(s0, s1, std::move(*sections[k]), split);
    }
  }

  std::vector<HoleSide> sides;
  std::vector<Vector3> normals;
  for (std::size_t k = 0; k < n; ++k) {
    if (!out.face_corner_edges[k].empty()) {
      const Vector3 nf = context.planes[out.ring_faces[k]]->normal;
      const auto found = find_edge_in_face(context.faces.at(out.ring_faces[k]), out.ring_edges[prev(k)]);
      const Vector3 g = found && found->back().same(vertex) ? nf : -nf;
      sides.push_back(HoleSide{HoleSide::Kind::Face, g, out.face_corner_edges[k]});
      normals.push_back(g);
    }
    if (out.ring_blends[k]) {
      std::vector<Edge> side_edges = out.section_edges[k];
      // Sides must join end to end: face curve k ends at near_springs[k], and this section has to
      // lead from there to far_springs[k]. Reversing swaps the order of the halves as well as each
      // edge; section_edges itself keeps its order from face 0 to face 1.
      if (!side_edges.front().front().same(out.near_springs[k])) {
        std::vector<Edge> turned;
        for (auto it = side_edges.rbegin(); it != side_edges.rend(); ++it) turned.push_back(it->inverse());
        side_edges = std::move(turned);
      }
      const BlendEdgeRecord& r = record(k);
      Vector3 normal;
      if (context.chamfer) {
        normal = core::normalize(core::cross(r.spring_points[1] - r.spring_points[0], r.direction));
        const Vector3 sum = context.planes[r.faces[0]]->normal + context.planes[r.faces[1]]->normal;
        // The cross product's sign depends on how the edge is stored, so the normal is turned to
        // the side of the two face normals' sum.
        if (!(core::dot(normal, sum) > 0.0)) normal = -normal;
      } else {
        // The direction halfway round the arc: with a sweep of 90° it is the bisector of start_dir
        // and sweep_dir.
        normal = (r.start_dir * std::cos(r.sweep_angle / 2.0) + r.sweep_dir * std::sin(r.sweep_angle / 2.0)) * r.sign;
      }
      sides.push_back(HoleSide{HoleSide::Kind::Blend, -dir[k], std::move(side_edges)});
      normals.push_back(normal);
    }
  }
  auto patch = vertex_blend_patch(sides, normals);
  if (!patch) return std::unexpected(failed_stop(patch.error()));
  // One summed direction orients all patch faces alike.
  Vector3 reference = Vector3::zero();
  for (const Vector3& v : normals) reference = reference + v;
  for (PatchFace& pf : *patch) {
    if (pf.wire.edges.empty() || !pf.wire.is_closed()) {
      return std::unexpected(failed_stop("internal: corner patch is not closed"));
    }
    // Evaluated before the next call moves the surface away.
    const Point3 at = surface_middle(pf.surface);
    auto face = oriented_face_from_wire(std::move(pf.wire), geometry::Surface{std::move(pf.surface)}, at, reference);
    if (!face) return std::unexpected(failed_stop(face.error()));
    out.patch_faces.push_back(std::move(*face));
  }
  return out;
}

}  // namespace lv::fillet
