#include "kernel/fillet/wrap_corner.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/arc_blend_record.hpp"
#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/blend_face_orientation.hpp"
#include "kernel/fillet/curved_chamfer_wrap.hpp"
#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/fillet/vertex_chamfer.hpp"
#include "kernel/fillet/wrap_corner_ring.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/sample_interpolation.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Vertex;

namespace {

// The two blends' centres lie apart about the torus axis by more than this
// sine of the turn between them (parallel rims make no corner).
constexpr double kLeastTurnSine = 1e-9;

// Sections of a wrap that is not a torus, end sections included (odd, so
// that the middle one is a section): first this many, doubled (less one)
// while the boundaries between them leave the faces, up to the most; and the
// rounds of the searches that place them.
constexpr std::size_t kPipeSections = 17;
constexpr std::size_t kMostPipeSections = 129;
constexpr int kTouchRounds = 400;
constexpr int kLevelRounds = 40;
// Boundary points checked on the faces per section span.
constexpr int kBoundaryChecks = 4;

// Where a blend's ball centres come nearest the odd blend's line (through o
// along up), starting level with the corner's vertex: projected back and
// forth between the two, a line of centres settles at once, a circle of them
// in a few hundred rounds at most. (Started from the record's own section, a
// circle split at the point nearest the line would stay there.)
struct Touch {
  Point3 centre;
  Point3 foot;
};
Touch touch_of(const BlendEdgeRecord& r, Point3 o, Vector3 up, Point3 start, double tol) {
  Point3 foot = o + up * core::dot(start - o, up);
  Point3 centre = r.center;
  for (int k = 0; k < kTouchRounds; ++k) {
    centre = blend_section_through(r, foot).center;
    const Point3 next = o + up * core::dot(centre - o, up);
    const double step = core::distance(next, foot);
    foot = next;
    if (step <= 1e-6 * tol) break;
  }
  return {centre, foot};
}

// The wrap's surface where it is not a torus: the ball touching the common
// face and the odd blend's cylinder, its centre on the cylinder of twice
// the size about the odd blend's line, turned from a's touch to b's about
// that line; each centre is moved along the line until the ball touches the
// face. The surface carries these sections; its two long boundaries are
// checked on the face and on the cylinder.
struct PipeWrap {
  NurbsSurface surface;
  NurbsCurve top_curve;
  NurbsCurve odd_curve;
  Point3 reference;
  Vector3 normal;
};
std::optional<PipeWrap> pipe_wrap_of(const StraightBlendContext& context, std::size_t top, double sign, Point3 foot,
                                     Vector3 up, Vector3 e1, Vector3 e2, double turn, double rise, std::size_t count) {
  const double d = context.size;
  const double tol = context.tolerance();
  // The ball's signed reach into the face: the size inside the material for
  // a convex blend, outside for a concave one.
  const auto level = [&](Point3 c) -> std::optional<double> {
    const auto f = face_foot(context, top, c);
    if (!f) return std::nullopt;
    return core::dot(c - f->point, f->normal) + sign * d;
  };
  std::vector<FilletSection> sections;
  for (std::size_t i = 0; i < count; ++i) {
    const double phi = turn * static_cast<double>(i) / static_cast<double>(count - 1);
    const Vector3 w = e1 * std::cos(phi) + e2 * std::sin(phi);
    // Along the line by the secant method from the straight guess.
    double s0 = rise * static_cast<double>(i) / static_cast<double>(count - 1);
    double s1 = s0 + d * 1e-3;
    auto h0 = level(foot + up * s0 + w * (2.0 * d));
    auto h1 = level(foot + up * s1 + w * (2.0 * d));
    for (int k = 0; k < kLevelRounds && h0 && h1 && std::fabs(*h1) > 1e-4 * tol; ++k) {
      if (!(std::fabs(*h1 - *h0) > 0.0)) return std::nullopt;
      const double s2 = s1 - *h1 * (s1 - s0) / (*h1 - *h0);
      s0 = s1;
      h0 = h1;
      s1 = s2;
      h1 = level(foot + up * s1 + w * (2.0 * d));
    }
    if (!h1 || !(std::fabs(*h1) <= 1e-2 * tol)) return std::nullopt;
    const Point3 c = foot + up * s1 + w * (2.0 * d);
    const auto f = face_foot(context, top, c);
    if (!f) return std::nullopt;
    const Point3 on_odd = foot + up * s1 + w * d;
    const Vector3 mid = (f->point - c) + (on_odd - c);
    if (!(core::magnitude(mid) > 0.0)) return std::nullopt;
    FilletSection section{};
    section.center = c;
    section.contact0 = f->point;
    section.contact1 = on_odd;
    section.arc_point = c + core::normalize(mid) * d;
    sections.push_back(section);
  }
  auto surface = blend_surface_from_sections(sections, false, false);
  if (!surface) return std::nullopt;
  PipeWrap out{*surface,
               NurbsCurve{surface->knot_vecs.second, surface->control_points.front()},
               NurbsCurve{surface->knot_vecs.second, surface->control_points.back()},
               sections[count / 2].arc_point,
               core::normalize(sections[count / 2].arc_point - sections[count / 2].center) * sign};
  // Between the sections the boundaries must still lie on the face and on
  // the odd blend's cylinder.
  const auto [t0, t1] = geometry::curve_range_tuple(geometry::Curve{out.top_curve});
  const int checks = kBoundaryChecks * static_cast<int>(count - 1);
  for (int k = 0; k <= checks; ++k) {
    const double t = t0 + (t1 - t0) * k / checks;
    const Point3 p = geometry::curve_subs(geometry::Curve{out.top_curve}, t);
    const auto f = face_foot(context, top, p);
    if (!f || !(core::distance(f->point, p) <= tol)) return std::nullopt;
    const Point3 q = geometry::curve_subs(geometry::Curve{out.odd_curve}, t);
    const Vector3 off = (q - foot) - up * core::dot(q - foot, up);
    if (!(std::fabs(core::magnitude(off) - d) <= tol)) return std::nullopt;
  }
  return out;
}

// The wrap through as many sections as its boundaries need (a large size
// turns the ball about the line further between them).
std::optional<PipeWrap> pipe_wrap(const StraightBlendContext& context, std::size_t top, double sign, Point3 foot,
                                  Vector3 up, Vector3 e1, Vector3 e2, double turn, double rise) {
  for (std::size_t count = kPipeSections; count <= kMostPipeSections; count = 2 * count - 1) {
    if (auto wrap = pipe_wrap_of(context, top, sign, foot, up, e1, e2, turn, rise, count)) return wrap;
  }
  return std::nullopt;
}

// The section of a blend as an arc edge between its two spring vertices
// (face 0 to face 1).
Edge section_edge(const BlendSection& s, const std::array<Vertex, 2>& springs, double d) {
  return Edge::make(springs[0], springs[1],
                    geometry::Curve{section_arc(s.center, s.start_dir * d, s.sweep_dir * d, s.sweep_angle)});
}

// The chamfer's wrap: the corner that chamfering the odd edge first and then
// the chain of rims it leaves on the common face makes. The odd chamfer's
// plane C crosses the common face T in a line L; the corner's face K is the
// chamfer of L, through the line in T the size away from L (on the corner's
// side) and the line in C the size away from L (along the odd edge). K ends
// the two rims' chamfers where their springs on T meet its line in T (a
// line for a plane, a conic for an arc's cone), and the odd chamfer along
// its line in C; each rim's side is closed as WrapSide says (two points for
// straight rims on plane walls only).
BlendResult<std::optional<CornerPatch>> chamfer_wrap(const StraightBlendContext& context, const Vertex& vertex,
                                                     std::span<const BlendEdgeRecord> blends, const WrapRing& ring) {
  const std::optional<CornerPatch> none;
  const double tol = context.tolerance();
  const double d = context.size;
  const BlendEdgeRecord& odd = blends[ring.io];
  const BlendEdgeRecord& a = blends[ring.ia];
  const BlendEdgeRecord& b = blends[ring.ib];
  const auto& plane = context.planes.at(ring.top);
  if (!plane) return curved_chamfer_wrap(context, vertex, blends, ring);
  const Point3 v = vertex.point();
  const Vector3 nt = plane->normal;
  const Vector3 nc = chamfer_plane_normal(odd);
  const Vector3 cross_tc = core::cross(nt, nc);
  if (!(core::magnitude(cross_tc) >= kChamferCrossingSine)) return none;
  const Vector3 along = cross_tc / core::magnitude(cross_tc);
  const auto on_l = three_plane_point(nt, nc, along, core::dot(plane->origin - v, nt),
                                      core::dot(odd.spring_points[0] - v, nc), 0.0);
  if (!on_l) return none;
  const Point3 l = v + *on_l;
  // Into T towards the corner, and into C along the odd edge away from it.
  Vector3 into_t = core::normalize(core::cross(along, nt));
  const double side = core::dot(into_t, v - l);
  if (!(std::fabs(side) > 10.0 * tol)) return none;
  if (side < 0.0) into_t = -into_t;
  const Vector3 away = odd.front.same(vertex) ? odd.direction : -odd.direction;
  Vector3 into_c = core::normalize(core::cross(along, nc));
  const double leave = core::dot(into_c, away);
  if (!(std::fabs(leave) > kChamferCrossingSine)) return none;
  if (leave < 0.0) into_c = -into_c;
  const Point3 k_top = l + into_t * d;
  const Point3 k_low = l + into_c * d;
  Vector3 nk = core::normalize(core::cross(k_low - k_top, along));
  if (!(core::dot(nk, nt + nc) > 0.0)) nk = -nk;

  const auto side_of = [&](const BlendEdgeRecord& r, std::size_t wall) -> std::optional<WrapSide> {
    const auto p_top = line_meets_path(k_top, along, spring_path(r, ring.top), v, tol);
    const SpringPath odd_wall = spring_path(odd, wall);
    const auto q = line_meets_path(k_low, along, odd_wall, v, tol);
    if (!p_top || !q) return std::nullopt;
    const auto end_of = [&](const Vertex& on_top, const Vertex& on_wall) {
      return r.faces[0] == ring.top ? chamfer_meets_plane(r, on_top, on_wall, nk, tol)
                                    : chamfer_meets_plane(r, on_wall, on_top, nk, tol);
    };
    const Vertex at_q(*q);
    WrapSide out{Vertex(*p_top), at_q, at_q, at_q, {}, {}, {}, {}, std::nullopt};
    if (off_path(spring_path(r, wall), *q) <= 100.0 * tol) {
      const auto end = end_of(out.top, out.wall);
      if (!end) return std::nullopt;
      const Edge top_to_wall = r.faces[0] == ring.top ? *end : end->inverse();
      out.rim_end = {top_to_wall};
      out.k_side = {top_to_wall};
      return out;
    }
    // Two points: only straight rims' planes and plane walls.
    if (r.arc || odd_wall.centre || !context.planes.at(wall)) return std::nullopt;
    const auto p = paths_meet(spring_path(r, wall), odd_wall, v, tol);
    if (!p || !(core::distance(*p, *q) > 10.0 * tol) || !(core::distance(*p, *p_top) > 10.0 * tol)) {
      return std::nullopt;
    }
    const Vector3 n = core::cross(*p - *p_top, *q - *p_top);
    if (!(core::magnitude(n) > 10.0 * tol * core::distance(*p, *q))) return std::nullopt;
    out.wall = Vertex(*p);
    const bool wall_cut = core::dot(*q - *p, away) > 0.0;
    if (!wall_cut) out.odd = out.wall;
    const Edge rim = modeling::new_edge_checked(out.top, out.wall);
    const Edge k_line = modeling::new_edge_checked(out.top, out.on_line);
    const Edge cut = modeling::new_edge_checked(out.wall, out.on_line);
    out.rim_end = {rim};
    out.k_side = {k_line};
    (wall_cut ? out.wall_cut : out.odd_cut) = {cut};
    out.mitre = std::array<Edge, 3>{rim, cut, k_line};
    return out;
  };
  const auto sa = side_of(a, ring.wa);
  const auto sb = side_of(b, ring.wb);
  if (!sa || !sb) return none;
  for (const auto& [p, q] : {std::pair{sa->top.point(), sb->top.point()}, std::pair{sa->on_line.point(), sb->on_line.point()},
                             std::pair{sa->top.point(), sa->on_line.point()},
                             std::pair{sb->top.point(), sb->on_line.point()}}) {
    if (!(core::distance(p, q) > 10.0 * tol)) return none;
  }
  const Edge top_line = modeling::new_edge_checked(sa->top, sb->top);
  const Edge odd_line = modeling::new_edge_checked(sa->on_line, sb->on_line);

  // The odd chamfer's end from its spring on a's wall to the one on b's.
  std::vector<Edge> odd_end = sa->odd_cut;
  odd_end.push_back(odd_line);
  for (const Edge& e : sb->odd_cut) odd_end.push_back(e.inverse());

  topology::Wire wire;
  wire.edges = {top_line};
  for (const Edge& e : sb->k_side) wire.edges.push_back(e);
  wire.edges.push_back(odd_line.inverse());
  for (const Edge& e : walked_back(sa->k_side)) wire.edges.push_back(e);
  if (!wire.is_closed()) return std::unexpected(failed_stop("internal: corner patch is not closed"));
  const Point3 middle =
      core::midpoint(core::midpoint(sa->top.point(), sb->top.point()), core::midpoint(sa->on_line.point(), sb->on_line.point()));
  auto face = oriented_face_from_wire(std::move(wire), geometry::Surface{geometry::Plane{k_top, k_top + along, k_low}},
                                      middle, nk);
  if (!face) return std::unexpected(failed_stop(face.error()));

  CornerPatch patch;
  patch.ring_faces = {ring.top, ring.wa, ring.wb};
  patch.ring_edges = {a.edge, odd.edge, b.edge};
  patch.ring_blends = {ring.ia, ring.io, ring.ib};
  patch.near_springs = {sa->top, sa->odd, sb->wall};
  patch.far_springs = {sa->wall, sb->odd, sb->top};
  patch.section_edges = {from_face0(a, ring.top, sa->rim_end), from_face0(odd, ring.wa, odd_end),
                         from_face0(b, ring.wb, walked_back(sb->rim_end))};
  patch.face_corner_edges = {{top_line.inverse()}, sa->wall_cut, walked_back(sb->wall_cut)};
  patch.patch_faces.push_back(std::move(*face));
  if (auto closed = add_mitre_triangles(patch, {&*sa, &*sb}); !closed) return std::unexpected(std::move(closed.error()));
  return patch;
}


}  // namespace

BlendResult<std::optional<CornerPatch>> wrap_corner(const StraightBlendContext& context, const Vertex& vertex,
                                                    std::span<const BlendEdgeRecord> blends,
                                                    std::span<const std::size_t> at_vertex) {
  const std::optional<CornerPatch> none;
  if (context.curvature_continuous) return none;
  const auto ring = wrap_ring(blends, at_vertex);
  if (!ring) return none;
  if (context.chamfer) return chamfer_wrap(context, vertex, blends, *ring);
  const double tol = context.tolerance();
  const double d = context.size;
  const std::size_t io = ring->io;
  const std::size_t ia = ring->ia;
  const std::size_t ib = ring->ib;
  const BlendEdgeRecord& odd = blends[io];
  const BlendEdgeRecord& a = blends[ia];
  const BlendEdgeRecord& b = blends[ib];
  const std::optional<std::size_t> top = ring->top;
  const std::size_t wa = ring->wa;
  const std::size_t wb = ring->wb;
  // Each rim's spring on its wall must reach the odd blend's there: where
  // one misses it the blends use the wall up short of the corner (as the
  // chamfers do, whose springs are the same balls' feet).
  for (const auto& [r, wall] : {std::pair{&a, wa}, std::pair{&b, wb}}) {
    if (!paths_meet(spring_path(*r, wall), spring_path(odd, wall), vertex.point(), tol)) {
      return std::unexpected(failed_stop("the size is too large for this corner"));
    }
  }

  // Where a's and b's ball centres touch the cylinder of twice the size
  // about the odd blend's line; the odd blend's sections there meet each
  // wall where the other blend does.
  const Vector3 up = odd.direction;
  const double big = 2.0 * d;
  const Touch ta = touch_of(a, odd.center, up, vertex.point(), tol);
  const Touch tb = touch_of(b, odd.center, up, vertex.point(), tol);
  const BlendSection sa = blend_section_through(a, ta.foot);
  const BlendSection sb = blend_section_through(b, tb.foot);
  const BlendSection soa = blend_section_through(odd, ta.foot);
  const BlendSection sob = blend_section_through(odd, tb.foot);
  for (const Touch* t : {&ta, &tb}) {
    if (!(std::fabs(core::distance(t->centre, t->foot) - big) <= 10.0 * tol)) return none;
  }
  if (!(core::distance(sa.center, ta.centre) <= 10.0 * tol) || !(core::distance(sb.center, tb.centre) <= 10.0 * tol) ||
      !(core::distance(soa.spring_points[slot_of(odd, wa)], sa.spring_points[slot_of(a, wa)]) <= 100.0 * tol) ||
      !(core::distance(sob.spring_points[slot_of(odd, wb)], sb.spring_points[slot_of(b, wb)]) <= 100.0 * tol)) {
    return none;
  }
  // The wrap turns from a's touch to b's the short way about the line.
  const Vector3 ua = ta.centre - ta.foot;
  const Vector3 ub = tb.centre - tb.foot;
  const Vector3 normal = core::cross(ua, ub);
  const double sine = core::magnitude(normal) / (big * big);
  if (!(sine > kLeastTurnSine)) return none;
  const Vector3 axis = normal / core::magnitude(normal);
  const double turn = std::atan2(core::magnitude(normal), core::dot(ua, ub));
  const double rise = core::dot(tb.foot - ta.foot, axis);

  // A flat common face across the line keeps both touches level: the torus.
  const auto& plane = context.planes.at(*top);
  const bool torus_wrap = plane && core::magnitude(core::cross(up, plane->normal)) <= kAcrossSine &&
                          std::fabs(rise) <= 10.0 * tol;
  geometry::Surface wrap_surface{geometry::Plane{}};
  Point3 reference;
  Vector3 outward;
  std::optional<BlendEdgeRecord> torus;
  std::optional<PipeWrap> pipe;
  if (torus_wrap) {
    torus = a;
    torus->spring_points = sa.spring_points;
    torus->center = sa.center;
    torus->direction = core::normalize(core::cross(axis, ua));
    torus->start_dir = sa.start_dir;
    torus->sweep_dir = sa.sweep_dir;
    torus->sweep_angle = sa.sweep_angle;
    torus->arc = BlendEdgeRecord::Arc{ta.foot, axis, turn};
    auto surface = arc_blend_surface(*torus, d, false);
    if (!surface) return std::unexpected(std::move(surface.error()));
    wrap_surface = std::move(surface->surface);
    reference = surface->reference;
    outward = surface->normal;
  } else {
    const Vector3 e1 = ua / core::magnitude(ua);
    pipe = pipe_wrap(context, *top, a.sign, ta.foot, axis, e1, core::cross(axis, e1), turn, rise);
    if (!pipe) return none;
    wrap_surface = geometry::Surface{pipe->surface};
    reference = pipe->reference;
    outward = pipe->normal;
  }

  const std::array<Vertex, 2> a_springs{Vertex(sa.spring_points[0]), Vertex(sa.spring_points[1])};
  const std::array<Vertex, 2> b_springs{Vertex(sb.spring_points[0]), Vertex(sb.spring_points[1])};
  const Vertex& a_top = a_springs[slot_of(a, *top)];
  const Vertex& a_wall = a_springs[slot_of(a, wa)];
  const Vertex& b_top = b_springs[slot_of(b, *top)];
  const Vertex& b_wall = b_springs[slot_of(b, wb)];
  std::optional<Edge> top_arc;
  std::optional<Edge> odd_arc;
  if (torus) {
    top_arc = arc_spring_edge(*torus, a_top, b_top, 10.0 * tol, core::kTwoPi);
    odd_arc = arc_spring_edge(*torus, a_wall, b_wall, 10.0 * tol, core::kTwoPi);
  } else {
    const auto ends_at = [&](const NurbsCurve& curve, const Vertex& front, const Vertex& back) {
      const geometry::Curve c{curve};
      const auto [t0, t1] = geometry::curve_range_tuple(c);
      return core::distance(geometry::curve_subs(c, t0), front.point()) <= 10.0 * tol &&
             core::distance(geometry::curve_subs(c, t1), back.point()) <= 10.0 * tol;
    };
    if (!ends_at(pipe->top_curve, a_top, b_top) || !ends_at(pipe->odd_curve, a_wall, b_wall)) return none;
    top_arc = Edge::make(a_top, b_top, geometry::Curve{pipe->top_curve});
    odd_arc = Edge::make(a_wall, b_wall, geometry::Curve{pipe->odd_curve});
  }
  if (!top_arc || !odd_arc) return std::unexpected(failed_stop("the size is too large for this corner"));
  const Edge a_section = section_edge(sa, a_springs, d);
  const Edge b_section = section_edge(sb, b_springs, d);
  // Each section as the builder ends its blend face: from the spring on the
  // record's face 0 to the one on its face 1.
  const Edge odd_section = odd.faces[0] == wa ? *odd_arc : odd_arc->inverse();

  topology::Wire wire;
  wire.edges = {*top_arc, b.faces[0] == *top ? b_section : b_section.inverse(), odd_arc->inverse(),
                a.faces[0] == wa ? a_section : a_section.inverse()};
  if (!wire.is_closed()) return std::unexpected(failed_stop("internal: corner patch is not closed"));
  auto face = oriented_face_from_wire(std::move(wire), std::move(wrap_surface), reference, outward);
  if (!face) return std::unexpected(failed_stop(face.error()));

  // The ring: the common face, a's wall, b's wall, with a, the odd blend and
  // b between them; a's wall and b's wall keep no corner curve of their own
  // (the odd blend's springs are the other blends').
  CornerPatch patch;
  patch.ring_faces = {*top, wa, wb};
  patch.ring_edges = {a.edge, odd.edge, b.edge};
  patch.ring_blends = {ia, io, ib};
  patch.near_springs = {a_top, a_wall, b_wall};
  patch.far_springs = {a_wall, b_wall, b_top};
  patch.section_edges = {{a_section}, {odd_section}, {b_section}};
  patch.face_corner_edges = {{top_arc->inverse()}, {}, {}};
  patch.patch_faces.push_back(std::move(*face));
  return patch;
}

}  // namespace lv::fillet
