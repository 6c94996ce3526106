/*
 * Both functions try to end a fillet exactly at a vertex and return nothing as soon as a test
 * fails, so a result means that each condition held. The first finds the faces and edges about the
 * corner, extends the springs onto the end planes, then follows the ridge as a ray into the fillet
 * cylinder. Where the ray enters decides between two arcs that meet on the ridge and three arcs
 * that run over the face beyond it. The second handles a blend along an arc that stops in a plane
 * through its axis. Neither changes the model: new vertices, arcs and replacement edges go back in
 * the result.
 */
#include "kernel/fillet/two_face_end.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/fillet/arc_blend_record.hpp"
#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Vertex;

namespace {

// A plane holds a line when the cosine of the line's angle to the plane's
// normal is at most this.
constexpr double kAxisInPlaneSine = 1e-9;

// The point of the edge's end that is not `v`, minus p.
Vector3 vector_to_far_end(const Edge& e, const Vertex& v, Point3 p) {
  const Vertex& far = e.front().same(v) ? e.back() : e.front();
  return far.point() - p;
}

// The fillet's surface as an endless cylinder about the line through r.center along r.direction,
// with radius d. It keeps a reference to the record, so the record must outlive it.
struct Cylinder {
  const BlendEdgeRecord& r;
  double d;
  double tol;

  // Where the ray X + t D first enters the fillet cylinder beyond 10 tol:
  // nothing when it runs along the axis or X is not outside; +infinity when
  // the line misses.
  [[nodiscard]] std::optional<double> ray_enters(Point3 x, Vector3 dir) const {
    const Vector3 t = r.direction;
    // Only the part of the ray across the axis matters, so the problem becomes a line against a
    // circle. For a unit dir, h is the squared sine of its angle to the axis, and near zero the
    // quadratic below would have no usable leading term.
    const Vector3 dp = dir - t * core::dot(dir, t);
    const double h = core::dot(dp, dp);
    if (h < 1e-18) return std::nullopt;
    const Vector3 w = (x - r.center) - t * core::dot(x - r.center, t);
    const double v = core::dot(w, w) - d * d;
    if (!(v > tol)) return std::nullopt;
    const double b = 2.0 * core::dot(dp, w);
    // The roots solve h s² + b s + v = 0. With d = 1, X two units from the axis and a unit ray
    // straight at it, h = 1, b = -4 and v = 3, so delta = 4 and the roots are 1 and 3; 1 is
    // returned. A ray pointing away gives -3 and -1, which ends as a miss.
    const double delta = b * b - 4.0 * h * v;
    const double inf = std::numeric_limits<double>::infinity();
    if (!(delta > 0.0)) return inf;
    const double r0 = (-b - std::sqrt(delta)) / (2.0 * h);
    const double r1 = (-b + std::sqrt(delta)) / (2.0 * h);
    // X is outside, so both roots have the same sign and the smaller one is the entry. Roots
    // within 10 tol of X are passed over, so that a start almost on the surface does not count as
    // a crossing.
    if (r0 > 10.0 * tol) return r0;
    if (r1 > 10.0 * tol) return r1;
    return inf;
  }

  // Drops the part of p along the axis and measures the rest from start_dir (0) towards sweep_dir
  // (a quarter turn). Equal parts along both give pi/4. The result lies between -pi and pi, so a
  // point before the start comes out negative and fails the callers' range tests.
  [[nodiscard]] double angle_about_axis(Point3 p) const {
    const Vector3 w = (p - r.center) - r.direction * core::dot(p - r.center, r.direction);
    return std::atan2(core::dot(r.sweep_dir, w), core::dot(r.start_dir, w));
  }

  // The arc of the cylinder's section by the plane from angle alpha (at a)
  // to beta (at b), when its ends match and its middle lies inside the
  // corner's wedge (k; u, v).
  [[nodiscard]] std::optional<geometry::NurbsCurve> section_arc_on_plane(const FacePlane& plane, double alpha, Point3 a,
                                                                         double beta, Point3 b, Point3 k, Vector3 u,
                                                                         Vector3 v) const {
    const auto section = axis_onto_plane(r, plane.origin, plane.normal, d);
    if (!section) return std::nullopt;
    const auto p = [&](double x) { return point_on_arc(section->centre, section->a1, section->a2, x); };
    // The section is parametrised by the same angle as angle_about_axis, which lets the callers
    // pass angles measured on the cylinder. The two distance tests confirm this for the actual end
    // points. They are written negated so that a NaN is refused too.
    if (!(core::distance(p(alpha), a) <= 100.0 * tol) || !(core::distance(p(beta), b) <= 100.0 * tol)) {
      return std::nullopt;
    }
    const double uu = core::dot(u, u);
    const double vv = core::dot(v, v);
    const double uv = core::dot(u, v);
    const double g = uu * vv - uv * uv;
    if (!(std::fabs(g) >= 1e-18)) return std::nullopt;
    // Writes the arc's middle, seen from the corner k, as kappa u + mu v by solving the 2 by 2
    // system of dot products. For perpendicular u and v of lengths 2 and 1 and q = (1, 0.5), both
    // factors are 0.5. Both must be positive, otherwise the arc bulges out of the corner between
    // the two edges. A g near zero means u and v are parallel and span no wedge.
    const Vector3 q = p((alpha + beta) / 2.0) - k;
    const double kappa = (vv * core::dot(u, q) - uv * core::dot(v, q)) / g;
    const double mu = (uu * core::dot(v, q) - uv * core::dot(u, q)) / g;
    if (!(kappa > 0.0) || !(mu > 0.0)) return std::nullopt;
    return geometry::conic_arc_nurbs(section->centre, section->a1, section->a2, alpha, beta);
  }
};

}  // namespace

std::optional<TwoFaceEnd> two_face_end(const StraightBlendContext& context, const BlendEdgeRecord& record,
                                       const Vertex& vertex, const std::unordered_set<const void*>& selected) {
  // The arcs below are sections of a circular cylinder, which neither a chamfer nor a
  // curvature-continuous blend has.
  if (context.chamfer || context.curvature_continuous) return std::nullopt;
  const double tol = context.tolerance();
  const Point3 p = vertex.point();
  const auto& edges = context.edges_at(vertex);
  // Later steps treat every edge here as the segment from p to its far vertex, both for the
  // springs' position and for the ridge ray, so a single curved edge rules the corner out.
  for (const Edge& e : edges) {
    if (!edge_is_straight(e)) return std::nullopt;
  }
  std::vector<const Edge*> unselected;
  for (const Edge& e : edges) {
    if (!selected.contains(e.identity())) unselected.push_back(&e);
  }
  if (unselected.size() != 3) return std::nullopt;

  const Edge* side[2] = {nullptr, nullptr};
  std::size_t end_face[2] = {0, 0};
  // For each of the fillet's faces, finds the unselected edge in which it leaves the corner. The
  // other face on that edge is the end face on that side. Index k keeps this pairing through the
  // whole function: side[k], end_face[k], planes[k], x[k] and w[k] belong together.
  for (std::size_t k = 0; k < 2; ++k) {
    const std::size_t f = record.faces[k];
    for (const Edge* e : unselected) {
      if (holds(context.faces_of(*e), f)) {
        side[k] = e;
        break;
      }
    }
    if (side[k] == nullptr) return std::nullopt;
    const auto& faces = context.faces_of(*side[k]);
    if (faces.size() != 2 || !holds(faces, f)) return std::nullopt;
    end_face[k] = faces[0] == f ? faces[1] : faces[0];
  }
  const std::size_t e0 = end_face[0];
  const std::size_t e1 = end_face[1];
  if (e0 == e1) return std::nullopt;
  for (const std::size_t e : end_face) {
    if (e == record.faces[0] || e == record.faces[1]) return std::nullopt;
  }
  const Edge* ridge = nullptr;
  // The ridge is the unselected edge shared by both end faces. Without it the two arcs would have
  // no common edge to meet on.
  for (const Edge* e : unselected) {
    const auto& faces = context.faces_of(*e);
    if (holds(faces, e0) && holds(faces, e1)) {
      ridge = e;
      break;
    }
  }
  if (ridge == nullptr) return std::nullopt;
  const auto& plane0 = context.planes.at(e0);
  const auto& plane1 = context.planes.at(e1);
  if (!plane0 || !plane1) return std::nullopt;
  const FacePlane planes[2] = {*plane0, *plane1};

  const Vector3 t = record.direction;
  Point3 x[2];
  Vector3 w[2];
  for (std::size_t k = 0; k < 2; ++k) {
    // m is the cosine between the plane's normal and the fillet's direction. Near zero the spring
    // runs along the end plane and the division below has no stable answer.
    const double m = core::dot(planes[k].normal, t);
    if (!(std::fabs(m) >= 1e-6)) return std::nullopt;
    const Point3 q = record.spring_points[k];
    // Moves the spring point along the fillet until it lies in the end plane. With the spring at
    // the origin, t = (0, 0, 1), normal (0.6, 0, 0.8) and plane origin (0, 0, 3), the step is 2.4
    // / 0.8 = 3.
    x[k] = q + t * (core::dot(planes[k].origin - q, planes[k].normal) / m);
    w[k] = vector_to_far_end(*side[k], vertex, p);
    // lambda is the position along the side edge, 0 at the vertex and 1 at its far end. The spring
    // must hit strictly between them and on the edge itself, because a hit at or past the far end
    // would use up the whole edge.
    const double lambda = core::dot(x[k] - p, w[k]) / core::dot(w[k], w[k]);
    if (!(lambda > 1e-9 && lambda < 0.999999999)) return std::nullopt;
    if (!(core::distance(x[k], p + w[k] * lambda) <= 10.0 * tol)) return std::nullopt;
  }
  const Cylinder cyl{record, context.size, tol};
  const Vector3 w2 = vector_to_far_end(*ridge, vertex, p);
  const double len = core::magnitude(w2);
  const Vector3 dir = w2 / len;
  const auto entry = cyl.ray_enters(p, dir);
  // No value means that the ridge runs along the axis or that the vertex is not outside the
  // cylinder. A miss is not refused here: it arrives as infinity and takes the branch for a ridge
  // cut away whole.
  if (!entry) return std::nullopt;
  const double theta = record.sweep_angle;

  const Vertex s0(x[0]);
  const Vertex s1(x[1]);
  TwoFaceEnd out{{}, {}, {s0, s1}, std::nullopt, ridge->identity(), {}, {}};

  // The ridge must reach the cylinder clearly before its far end. With a length of 5 and an entry
  // at 2, z lies 2 along the ridge and the remaining 3 survive.
  if (len - 10.0 * tol > *entry) {
    const Point3 z = p + dir * *entry;
    const double phi = cyl.angle_about_axis(z);
    // Keeps z off both springs, so that each of the two arcs has a positive sweep.
    if (!(phi > 1e-6 && phi < theta - 1e-6)) return std::nullopt;
    const auto arc0 = cyl.section_arc_on_plane(planes[0], 0.0, x[0], phi, z, p, w[0], w2);
    const auto arc1 = cyl.section_arc_on_plane(planes[1], phi, z, theta, x[1], p, w[1], w2);
    if (!arc0 || !arc1) return std::nullopt;
    // One vertex object serves as the end of the first arc and the start of the second. That
    // shared identity joins the two edges, and equal coordinates alone would not.
    const Vertex rz(z);
    out.end_edges.push_back({e0, vertex, Edge::make(s0, rz, geometry::Curve{*arc0})});
    out.end_edges.push_back({e1, vertex, Edge::make(rz, s1, geometry::Curve{*arc1})});
    out.ridge_vertex = rz;
    return out;
  }

  // The ridge lies wholly in the part cut away: the end also crosses the
  // face beyond the ridge's far vertex.
  const Vertex& rv = far_vertex(*ridge, vertex);
  const Point3 rp = rv.point();
  const auto& r_edges = context.edges_at(rv);
  // Beyond the far vertex only one further face can be handled, so exactly the ridge and one edge
  // on each end face may meet there.
  if (r_edges.size() != 3) return std::nullopt;
  for (const Edge& e : r_edges) {
    if (!edge_is_straight(e) || selected.contains(e.identity())) return std::nullopt;
  }
  const Edge* g[2] = {nullptr, nullptr};
  std::size_t h[2] = {0, 0};
  for (std::size_t k = 0; k < 2; ++k) {
    for (const Edge& e : r_edges) {
      if (!e.same(*ridge) && holds(context.faces_of(e), end_face[k])) {
        g[k] = &e;
        break;
      }
    }
    if (g[k] == nullptr) return std::nullopt;
    const auto& faces = context.faces_of(*g[k]);
    if (faces.size() != 2 || !holds(faces, end_face[k])) return std::nullopt;
    // Both neighbour edges must lead to the same third face, since a single arc has to bridge the
    // gap between them.
    h[k] = faces[0] == end_face[k] ? faces[1] : faces[0];
    if (k == 1 && h[1] != h[0]) return std::nullopt;
  }
  const std::size_t third = h[0];
  if (third == record.faces[0] || third == record.faces[1] || third == e0 || third == e1) return std::nullopt;
  for (std::size_t k = 0; k < 2; ++k) {
    // The replacement edges keep their far vertices unchanged. A selected edge at one of those
    // vertices is therefore refused.
    for (const Edge& e : context.edges_at(far_vertex(*g[k], rv))) {
      if (selected.contains(e.identity())) return std::nullopt;
    }
  }
  const auto& plane_f = context.planes.at(third);
  if (!plane_f) return std::nullopt;
  Point3 gp[2];
  Point3 y[2];
  for (std::size_t k = 0; k < 2; ++k) {
    gp[k] = far_vertex(*g[k], rv).point();
    const double glen = core::distance(gp[k], rp);
    const Vector3 dk = (gp[k] - rp) / glen;
    const auto tk = cyl.ray_enters(rp, dk);
    // The cylinder must cut each neighbour edge before its far end. An infinite tk fails this
    // comparison, so a miss is refused here as well.
    if (!tk || !(*tk < glen - 10.0 * tol)) return std::nullopt;
    y[k] = rp + dk * *tk;
  }
  const double phi_a = cyl.angle_about_axis(y[0]);
  const double phi_b = cyl.angle_about_axis(y[1]);
  // The three arcs need angles in strictly rising order. For a sweep of 1.57, crossings at 0.5 and
  // 1.0 give the pieces 0 to 0.5, 0.5 to 1.0 and 1.0 to 1.57; swapped crossings would make the
  // middle arc run backwards.
  if (!(1e-6 < phi_a && phi_a < phi_b - 1e-6 && phi_b < theta - 1e-6)) return std::nullopt;
  const auto arc0 = cyl.section_arc_on_plane(planes[0], 0.0, x[0], phi_a, y[0], p, w[0], w2);
  // The middle arc cuts the corner at the ridge's far vertex, so its wedge is spanned by the two
  // neighbour edges from rp, while the outer arcs are tested at p.
  const auto arc_f = cyl.section_arc_on_plane(*plane_f, phi_a, y[0], phi_b, y[1], rp, gp[0] - rp, gp[1] - rp);
  const auto arc1 = cyl.section_arc_on_plane(planes[1], phi_b, y[1], theta, x[1], p, w[1], w2);
  if (!arc0 || !arc_f || !arc1) return std::nullopt;
  const Vertex b0(y[0]);
  const Vertex b1(y[1]);
  const Vertex bs[2] = {b0, b1};
  for (std::size_t k = 0; k < 2; ++k) {
    const Edge& old = *g[k];
    // The new vertex takes the place of rv at whichever end rv had, so the replacement runs the
    // same way as the old edge.
    Edge replacement = old.front().same(rv) ? modeling::new_edge_checked(bs[k], old.back())
                                            : modeling::new_edge_checked(old.front(), bs[k]);
    // Stored the way the old edge is stored (the builder turns it with the
    // old edge's use in each boundary).
    if (!old.orientation) replacement = replacement.inverse();
    out.shortened_edges.emplace_back(old.identity(), std::move(replacement));
  }
  // The order runs from the first spring to the second, each arc starting at the vertex where the
  // one before ends. The middle arc names rv as its corner and ridge_vertex stays empty.
  out.end_edges.push_back({e0, vertex, Edge::make(s0, b0, geometry::Curve{*arc0})});
  out.end_edges.push_back({third, rv, Edge::make(b0, b1, geometry::Curve{*arc_f})});
  out.end_edges.push_back({e1, vertex, Edge::make(b1, s1, geometry::Curve{*arc1})});
  return out;
}

std::optional<TwoFaceEnd> axial_plane_end(const StraightBlendContext& context, const BlendEdgeRecord& record,
                                          const Vertex& vertex, const std::unordered_set<const void*>& selected) {
  if (!record.arc || context.curvature_continuous) return std::nullopt;
  const double tol = context.tolerance();
  const Point3 p = vertex.point();
  const auto& edges = context.edges_at(vertex);
  if (edges.size() != 4) return std::nullopt;
  // The record's flat face (across the axis) and its turned face.
  const std::size_t flat_slot = context.planes.at(record.faces[0]) ? 0 : 1;
  const std::size_t flat_face = record.faces[flat_slot];
  const std::size_t round_face = record.faces[1 - flat_slot];
  if (!context.planes.at(flat_face) || context.planes.at(round_face)) return std::nullopt;
  // The flat face's edge into the end plane and the seam the turned face
  // runs on across.
  const Edge* side = nullptr;
  const Edge* seam = nullptr;
  // Sorts the other three edges by the face they lie on. An edge on both record faces would be
  // taken as side and seam at once, which is refused after the loop.
  for (const Edge& e : edges) {
    if (e.same(record.edge)) continue;
    if (selected.contains(e.identity())) return std::nullopt;
    const auto& faces = context.faces_of(e);
    if (faces.size() != 2) return std::nullopt;
    if (holds(faces, flat_face)) side = &e;
    if (holds(faces, round_face)) seam = &e;
  }
  if (side == nullptr || seam == nullptr || side == seam) return std::nullopt;
  if (!edge_is_straight(*side) || !edge_is_straight(*seam)) return std::nullopt;
  const auto& side_faces = context.faces_of(*side);
  const std::size_t end_face = side_faces[0] == flat_face ? side_faces[1] : side_faces[0];
  const auto& seam_faces = context.faces_of(*seam);
  const std::size_t next_face = seam_faces[0] == round_face ? seam_faces[1] : seam_faces[0];
  // The end plane holds the axis and the seam; the face beyond the seam is
  // the turned face's surface run on.
  const auto& end_plane = context.planes.at(end_face);
  if (!end_plane || context.planes.at(next_face) || next_face == end_face) return std::nullopt;
  const Vector3 axis = core::normalize(record.arc->axis);
  // The axis lies in the end plane when it is perpendicular to the normal and the arc's centre is
  // in the plane. Both are needed, because a parallel axis could still run beside the plane.
  if (!(std::fabs(core::dot(end_plane->normal, axis)) <= kAxisInPlaneSine) ||
      !(std::fabs(core::dot(record.arc->centre - end_plane->origin, end_plane->normal)) <= 10.0 * tol)) {
    return std::nullopt;
  }
  const Point3 seam_far = far_vertex(*seam, vertex).point();
  if (!(std::fabs(core::dot(seam_far - end_plane->origin, end_plane->normal)) <= 10.0 * tol)) return std::nullopt;

  // Along an arc the section turns with the position, so the springs are taken from the section at
  // this vertex and not from the record's own fields.
  const BlendSection section = blend_section_at(record, vertex);
  // The seam is smooth where the spring crosses it: the face beyond has
  // the turned face's normal there.
  const Point3 on_seam = section.spring_points[1 - flat_slot];
  const auto n_round = face_normal_near(context, round_face, on_seam);
  const auto n_next = face_normal_near(context, next_face, on_seam);
  if (!n_round || !n_next || !(n_round->gap <= 10.0 * tol) || !(n_next->gap <= 10.0 * tol) ||
      !(core::dot(n_round->normal, n_next->normal) >= 1.0 - kSmoothSeamCosine)) {
    return std::nullopt;
  }
  // Each spring lies inside its edge: on the flat face's edge into the end
  // plane, on the seam.
  const auto inside = [&](const Edge& e, Point3 x) {
    // The same test as for the sides in two_face_end: a spring 3 along an edge of length 10 gives
    // 0.3 and passes, while one at either end or off the line fails.
    const Vector3 span = far_vertex(e, vertex).point() - p;
    const double lambda = core::dot(x - p, span) / core::dot(span, span);
    return lambda > 1e-9 && lambda < 0.999999999 && core::distance(x, p + span * lambda) <= 10.0 * tol;
  };
  if (!inside(*side, section.spring_points[flat_slot]) || !inside(*seam, section.spring_points[1 - flat_slot])) {
    return std::nullopt;
  }
  const std::array<Vertex, 2> ends{Vertex(section.spring_points[0]), Vertex(section.spring_points[1])};
  const Edge across =
      context.chamfer ? modeling::new_edge_checked(ends[0], ends[1])
                      : Edge::make(ends[0], ends[1],
                                   geometry::Curve{section_arc(section.center, section.start_dir * context.size,
                                                               section.sweep_dir * context.size, section.sweep_angle)});
  // No ridge is cut here, so ridge is null, and ridge_vertex holds the corner vertex itself, which
  // the gap edge still uses.
  TwoFaceEnd out{{}, {}, ends, vertex, nullptr, {}, {}};
  out.end_edges.push_back({end_face, vertex, across});
  // Both faces receive the same edge, so they stay joined along the piece of seam between the
  // spring and the vertex.
  const Edge back_to_vertex = modeling::new_edge_checked(ends[1 - flat_slot], vertex);
  out.gap_edges.push_back({end_face, vertex, back_to_vertex});
  out.gap_edges.push_back({next_face, vertex, back_to_vertex});
  return out;
}

}  // namespace lv::fillet
