/*
 * Works out where two blends meeting at one vertex end against each other, and the curve they
 * share there. For each face of blend a it takes the unselected edge bordering that face, crosses
 * it to a face of b, and places a corner point where both blends' spring lines reach the edge.
 * These two points and the vertex span a plane; unless the blends are chamfers, both
 * cross-sections carried onto it must agree before a's becomes the meeting curve. A failed check
 * gives nullopt.
 */
#include "kernel/fillet/saddle_corner.hpp"

#include <algorithm>
#include <cmath>

namespace lv::fillet {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Vertex;

std::optional<SaddleCorner> saddle_corner(const StraightBlendContext& context, const BlendEdgeRecord& a,
                                          const BlendEdgeRecord& b, const Vertex& vertex,
                                          const std::unordered_map<const void*, std::size_t>& selected) {
  const double tol = context.tolerance();
  const double d = context.size;
  const Point3 pv = vertex.point();
  std::vector<const Edge*> sharp;
  for (const Edge& e : context.edges_at(vertex)) {
    if (!selected.contains(e.identity())) sharp.push_back(&e);
  }
  if (sharp.size() != 2) return std::nullopt;
  for (const Edge* e : sharp) {
    if (!edge_is_straight(*e)) return std::nullopt;
  }

  SaddleCorner out{geometry::Line{}, Vertex(pv), Vertex(pv), {}};
  const Edge* used[2] = {nullptr, nullptr};
  for (std::size_t j = 0; j < 2; ++j) {
    const std::size_t f = a.faces[j];
    const Edge* edge = nullptr;
    for (const Edge* e : sharp) {
      const auto& faces = context.faces_of(*e);
      if (std::find(faces.begin(), faces.end(), f) != faces.end()) {
        edge = e;
        break;
      }
    }
    // One edge bordering both faces of a would put s0 and s1 on the same edge, so the second face
    // must lead to another one.
    if (edge == nullptr || (j == 1 && edge->same(*used[0]))) return std::nullopt;
    used[j] = edge;
    const auto& faces = context.faces_of(*edge);
    if (faces.size() != 2 || (faces[0] != f && faces[1] != f)) return std::nullopt;
    const std::size_t g = faces[0] == f ? faces[1] : faces[0];
    std::size_t k = 0;
    if (b.faces[0] == g) {
      k = 0;
    } else if (b.faces[1] == g) {
      k = 1;
    } else {
      return std::nullopt;
    }
    const Point3 far = edge->front().same(vertex) ? edge->back().point() : edge->front().point();
    const Vector3 e_dir = far - pv;
    const auto xa = segment_closest_points(a.spring_points[j], a.direction, pv, e_dir);
    const auto xb = segment_closest_points(b.spring_points[k], b.direction, pv, e_dir);
    // Written as negated comparisons so that a NaN is rejected too. With tol = 1e-6, a spring line
    // may miss the edge by 1e-5 and the two hits may lie 1e-4 apart.
    if (!xa || !xb || !(xa->gap <= 10.0 * tol) || !(xb->gap <= 10.0 * tol) ||
        !(core::distance(xa->midpoint, xb->midpoint) <= 100.0 * tol)) {
      return std::nullopt;
    }
    const Point3 m = core::midpoint(xa->midpoint, xb->midpoint);
    // e_dir keeps the edge's length, hence the magnitude on the right: the point must lie more
    // than 10 tol from the vertex, towards the far end.
    if (!(core::dot(m - pv, e_dir) > 10.0 * tol * core::magnitude(e_dir))) return std::nullopt;
    const Vertex s(m);
    (j == 0 ? out.s0 : out.s1) = s;
    out.corner_points.emplace_back(f, s);
    out.corner_points.emplace_back(g, s);
  }

  const Point3 s0 = out.s0.point();
  const Point3 s1 = out.s1.point();
  Vector3 n = core::cross(s0 - pv, s1 - pv);
  // The sine of the angle at the vertex must exceed 1e-9; points nearly in line fix no plane, and
  // the normal could not be normalised.
  if (!(core::magnitude(n) > 1e-9 * core::distance(s0, pv) * core::distance(s1, pv))) return std::nullopt;
  n = n / core::magnitude(n);

  if (context.chamfer) {
    out.meeting_curve = geometry::Line{s0, s1};
    return out;
  }
  if (context.curvature_continuous) {
    const auto pa = points_onto_plane(blend_profile(a), a.direction, pv, n);
    const auto pb = points_onto_plane(blend_profile(b), b.direction, pv, n);
    if (!pa || !pb || !profiles_match(*pa, *pb, tol)) return std::nullopt;
    if (!(core::distance(s0, (*pa)[0]) <= 100.0 * tol) || !(core::distance(s1, (*pa)[4]) <= 100.0 * tol)) {
      return std::nullopt;
    }
    out.meeting_curve = five_point_curve(*pa);
    return out;
  }
  const auto ea = axis_onto_plane(a, pv, n, d);
  const auto eb = axis_onto_plane(b, pv, n, d);
  if (!ea || !eb) return std::nullopt;
  const auto pa = [&](double x) { return point_on_arc(ea->centre, ea->a1, ea->a2, x); };
  const auto pb = [&](double x) { return point_on_arc(eb->centre, eb->a1, eb->a2, x); };
  const double lim = 100.0 * tol;
  const auto near = [lim](Point3 p, Point3 q) { return core::distance(p, q) <= lim; };
  const double ta = a.sweep_angle;
  const double tb = b.sweep_angle;
  // b's arc may run either way between the corner points. Ends alone do not fix an arc, so the
  // half-sweep points, the same in both directions, are compared as well.
  const bool b_matches = (near(s0, pb(0.0)) && near(s1, pb(tb))) || (near(s1, pb(0.0)) && near(s0, pb(tb)));
  if (!near(s0, pa(0.0)) || !near(s1, pa(ta)) || !b_matches || !near(pb(tb / 2.0), pa(ta / 2.0))) return std::nullopt;
  out.meeting_curve = section_arc(ea->centre, ea->a1, ea->a2, ta);
  return out;
}

}  // namespace lv::fillet
