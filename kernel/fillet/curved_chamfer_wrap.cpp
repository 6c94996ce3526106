#include "kernel/fillet/curved_chamfer_wrap.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/arc_blend_record.hpp"
#include "kernel/fillet/blend_face_orientation.hpp"
#include "kernel/fillet/cone_chamfer.hpp"
#include "kernel/fillet/vertex_chamfer.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/sample_interpolation.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;
using geometry::NurbsCurve;
using geometry::NurbsSurface;
using topology::Edge;
using topology::Vertex;

namespace {

// The search for a corner's parameters about a cone's axis: the steps of the
// scan out from the vertex's angle, and the bisections of a step where the
// sought quantity changes sign.
constexpr int kRootScanSteps = 512;
constexpr int kRootBisections = 100;
// The chords of each of a triangle's curved sides in the test that they do
// not cross.
constexpr int kCrossingChords = 32;

// The curve p0 + u cos(t) + v sin(t) for t from t0 to t1 (less than a half
// turn apart) as the rational quadratic it is: an affine image of the unit
// circle's arc.
NurbsCurve trig_arc(Point3 p0, Vector3 u, Vector3 v, double t0, double t1) {
  const double tm = (t0 + t1) / 2.0;
  const double w = std::cos((t1 - t0) / 2.0);
  const Point3 a = p0 + u * std::cos(t0) + v * std::sin(t0);
  const Point3 m = p0 + (u * std::cos(tm) + v * std::sin(tm)) / w;
  const Point3 b = p0 + u * std::cos(t1) + v * std::sin(t1);
  return NurbsCurve{geometry::knot_vector_from_vec({0, 0, 0, 1, 1, 1}),
                    {core::to_homogeneous(a), {m.x * w, m.y * w, m.z * w, w}, core::to_homogeneous(b)}};
}

// The angle nearest `near` where a + b cos(t) + c sin(t) = 0; nothing when
// there is none.
std::optional<double> trig_root(double a, double b, double c, double near) {
  const double rho = std::hypot(b, c);
  if (!(rho > 0.0) || !(std::fabs(a) <= rho)) return std::nullopt;
  const double phi = std::atan2(c, b);
  const double spread = std::acos(-a / rho);
  const auto wrapped = [&](double t) { return near + std::remainder(t - near, 2.0 * core::kPi); };
  const double t1 = wrapped(phi + spread);
  const double t2 = wrapped(phi - spread);
  return std::fabs(t1 - near) <= std::fabs(t2 - near) ? t1 : t2;
}

// The parameter nearest t0, within `reach` of it, where f (a function that
// may have no value) changes sign: scanned outward from t0 on both sides in
// steps of reach / kRootScanSteps, then bisected.
template <class F>
std::optional<double> nearest_sign_change(const F& f, double t0, double reach) {
  const double step = reach / kRootScanSteps;
  const auto at = [&](double t) -> std::optional<double> { return f(t); };
  const auto f0 = at(t0);
  if (!f0) return std::nullopt;
  if (*f0 == 0.0) return t0;
  for (int k = 1; k <= kRootScanSteps; ++k) {
    for (const double dir : {1.0, -1.0}) {
      const double a = t0 + dir * step * (k - 1);
      const double b = t0 + dir * step * k;
      auto fa = at(a);
      const auto fb = at(b);
      if (!fa || !fb || ((*fa < 0.0) == (*fb < 0.0) && *fb != 0.0)) continue;
      double lo = a;
      double hi = b;
      for (int r = 0; r < kRootBisections && lo != hi; ++r) {
        const double mid = (lo + hi) / 2.0;
        const auto fm = at(mid);
        if (!fm) return std::nullopt;
        if ((*fm < 0.0) == (*fa < 0.0)) {
          lo = mid;
          fa = fm;
        } else {
          hi = mid;
        }
      }
      return (lo + hi) / 2.0;
    }
  }
  return std::nullopt;
}

// One rim's side of a chamfer wrap on a curved common face T, K's springs
// on T and on the odd chamfer's plane C given by the functions on_top and
// on_c of a parameter t: the rim's spring on T meets K's at t_top, and K's
// spring on C meets the odd chamfer's spring on the rim's wall at t_q. The
// side closes with the triangle of those points and the one where the rim's
// spring on its wall meets the odd chamfer's: the rim's end in the
// triangle's plane and K's end the curve its rulings cross that plane in.
struct CurvedSide {
  WrapSide side;
  double t_top, t_q;
};

// K's end where its rulings between the parameters t0 and t1 cross the plane
// through x0 (unit normal n), from `first` to `last` (its ends at t0 and t1);
// nothing where a ruling misses the plane between its springs.
template <class OnTop, class OnC>
std::optional<Edge> rulings_cross_plane(const OnTop& on_top, const OnC& on_c, double t0, double t1, Point3 x0,
                                        Vector3 n, const Vertex& first, const Vertex& last) {
  constexpr std::size_t kEndPoints = 33;
  // Sized once and written in place: growing them here, in every one of
  // this template's instances, moved the vectors' growth out of line for the
  // rest of the library's combined unit.
  std::vector<double> params(kEndPoints);
  std::vector<Point3> points(kEndPoints);
  for (std::size_t k = 0; k < kEndPoints; ++k) {
    const double f = static_cast<double>(k) / static_cast<double>(kEndPoints - 1);
    const double t = t0 + (t1 - t0) * f;
    const Point3 top = on_top(t);
    const Vector3 along = on_c(t) - top;
    const double across = core::dot(n, along);
    if (!(std::fabs(across) > 0.0)) return std::nullopt;
    const double u = core::dot(n, x0 - top) / across;
    if (!(u >= -1e-9 && u <= 1.0 + 1e-9)) return std::nullopt;
    params[k] = f;
    points[k] = k == 0 ? first.point() : k == kEndPoints - 1 ? last.point() : top + along * u;
  }
  auto fitted = geometry::interpolate_curve(params, points);
  if (!fitted) return std::nullopt;
  return Edge::make(first, last, geometry::Curve{std::move(*fitted)});
}

// The rim's end in the plane (unit normal n) of its side's triangle, from its
// spring vertex on the common face to the one on its wall: a line for a
// straight rim, the conic of an arc's cone.
std::optional<Edge> rim_end_in_plane(const BlendEdgeRecord& r, std::size_t top, const Vertex& on_top,
                                     const Vertex& on_wall, Vector3 n, double tol) {
  const auto end = r.faces[0] == top ? chamfer_meets_plane(r, on_top, on_wall, n, tol)
                                     : chamfer_meets_plane(r, on_wall, on_top, n, tol);
  if (!end) return std::nullopt;
  return r.faces[0] == top ? *end : end->inverse();
}

// Where two curves that leave one point (the edges' first vertex) first
// cross on their way to their other ends, seen across the plane (unit normal
// n) they lie in: the crossing's fraction of the way along b's parameter, by
// their polylines of kCrossingChords chords each, less the first chords'
// common end; nothing where they keep apart.
std::optional<double> ends_cross(const Edge& a, const Edge& b, Vector3 n) {
  const auto polyline = [](const Edge& e) {
    geometry::Curve curve = e.curve();
    if (!e.orientation) curve = geometry::curve_inverted(curve);
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    std::vector<Point3> points(kCrossingChords + 1);
    for (int k = 0; k <= kCrossingChords; ++k) {
      points[k] = geometry::curve_subs(curve, t0 + (t1 - t0) * k / kCrossingChords);
    }
    return points;
  };
  const std::vector<Point3> pa = polyline(a);
  const std::vector<Point3> pb = polyline(b);
  const Point3 o = pa.front();
  const Vector3 u = core::normalize(pa.back() - o);
  const Vector3 w = core::cross(n, u);
  const auto flat = [&](Point3 x) { return std::pair{core::dot(x - o, u), core::dot(x - o, w)}; };
  const auto side = [](std::pair<double, double> p, std::pair<double, double> q, std::pair<double, double> r) {
    return (q.first - p.first) * (r.second - p.second) - (q.second - p.second) * (r.first - p.first);
  };
  std::optional<double> first;
  for (int i = 0; i < kCrossingChords; ++i) {
    const auto a0 = flat(pa[i]);
    const auto a1 = flat(pa[i + 1]);
    for (int j = 0; j < kCrossingChords; ++j) {
      if (i == 0 && j == 0) continue;
      const auto b0 = flat(pb[j]);
      const auto b1 = flat(pb[j + 1]);
      const double s0 = side(a0, a1, b0);
      const double s1 = side(a0, a1, b1);
      const bool apart_a = (s0 > 0.0) != (s1 > 0.0);
      const bool apart_b = (side(b0, b1, a0) > 0.0) != (side(b0, b1, a1) > 0.0);
      if (!apart_a || !apart_b) continue;
      const double f = (j + s0 / (s0 - s1)) / kCrossingChords;
      if (!first || f < *first) first = f;
    }
  }
  return first;
}

// Where the rim's chamfer (where `level` is 0) meets K once their ends in
// the plane through x0 = on_top(t0) (unit normal n) cross: the curve from x0
// to the crossing x along which the two turn through each other short of the
// plane, and the parameter t of K's ruling through x. Each of the curve's
// points is where a ruling of K crosses the rim's chamfer on the part of it
// K keeps (between its spring on T and the plane, or between the plane and
// its spring on C); x is where K's end in the plane, from t0 to t1, does,
// sought within a chord of the polylines' crossing `near` (its fraction of
// the way from t0 to t1).
struct ChamfersMeet {
  Edge edge;
  double t = 0.0;
};
template <class OnTop, class OnC, class Level>
std::optional<ChamfersMeet> rim_meets_k(const OnTop& on_top, const OnC& on_c, const Level& level, double t0,
                                        double t1, const Vertex& first, Vector3 n, double near, double tol) {
  constexpr std::size_t kMeetPoints = 33;
  const Point3 x0 = first.point();
  // A ruling's fraction where it crosses the plane.
  const auto to_plane = [&](double t) -> std::optional<double> {
    const Vector3 along = on_c(t) - on_top(t);
    const double across = core::dot(n, along);
    if (!(std::fabs(across) > 0.0)) return std::nullopt;
    return core::dot(n, x0 - on_top(t)) / across;
  };
  const auto end_level = [&](double t) -> std::optional<double> {
    const auto s = to_plane(t);
    if (!s) return std::nullopt;
    const double g = level(on_top(t) + (on_c(t) - on_top(t)) * *s);
    if (std::isnan(g)) return std::nullopt;
    return g;
  };
  const double span = t1 - t0;
  const double reach = std::min(std::fabs(span) / kCrossingChords, 0.9 * std::fabs(span) * near);
  const auto t_x = nearest_sign_change(end_level, t0 + span * near, reach);
  if (!t_x) return std::nullopt;
  const auto s_x = to_plane(*t_x);
  if (!s_x) return std::nullopt;
  const Vertex at_x(on_top(*t_x) + (on_c(*t_x) - on_top(*t_x)) * *s_x);
  if (!(core::distance(at_x.point(), x0) > 10.0 * tol)) return std::nullopt;
  std::vector<double> params(kMeetPoints);
  std::vector<Point3> points(kMeetPoints);
  std::optional<bool> beyond;
  for (std::size_t k = 0; k < kMeetPoints; ++k) {
    const double f = static_cast<double>(k) / static_cast<double>(kMeetPoints - 1);
    params[k] = f;
    if (k == 0 || k == kMeetPoints - 1) {
      points[k] = k == 0 ? x0 : at_x.point();
      continue;
    }
    const double t = t0 + (*t_x - t0) * f;
    const auto s_plane = to_plane(t);
    if (!s_plane) return std::nullopt;
    const Point3 top = on_top(t);
    const Vector3 along = on_c(t) - top;
    // The ruling's part K keeps: from its spring on T to the plane, or from
    // the plane to its spring on C, the same for every ruling; the one the
    // rim's chamfer crosses.
    const auto crossed = [&](double from, double to) {
      return (level(top + along * from) < 0.0) != (level(top + along * to) < 0.0);
    };
    if (!beyond) beyond = !crossed(0.0, *s_plane) && crossed(*s_plane, 1.0);
    double lo = *beyond ? *s_plane : 0.0;
    double hi = *beyond ? 1.0 : *s_plane;
    if (!crossed(lo, hi)) return std::nullopt;
    const double g_lo = level(top + along * lo);
    for (int r = 0; r < kRootBisections && lo != hi; ++r) {
      const double mid = (lo + hi) / 2.0;
      if ((level(top + along * mid) < 0.0) == (g_lo < 0.0)) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    points[k] = top + along * ((lo + hi) / 2.0);
  }
  auto fitted = geometry::interpolate_curve(params, points);
  if (!fitted) return std::nullopt;
  return ChamfersMeet{Edge::make(first, at_x, geometry::Curve{std::move(*fitted)}), *t_x};
}

// The side of rim r from its three points: pt = on_top(t_top) on the common
// face, where its spring there meets K's; p on its wall, where its spring
// there meets the odd chamfer's; and q = on_c(t_q), where K's spring on C
// does. `rim_end` gives the rim's end in the triangle's plane from a point
// of the rim's chamfer in it to the rim's spring on the wall, `rim_level` a
// signed measure of a point's side of the rim's chamfer (0 on it).
template <class OnTop, class OnC, class RimEnd, class RimLevel>
std::optional<CurvedSide> curved_side(const StraightBlendContext& context, const Vertex& vertex,
                                      const BlendEdgeRecord& odd, std::size_t wall, const OnTop& on_top,
                                      const OnC& on_c, double t_top, double t_q, Point3 p, const RimEnd& rim_end,
                                      const RimLevel& rim_level) {
  const double tol = context.tolerance();
  const Vector3 away = odd.front.same(vertex) ? odd.direction : -odd.direction;
  const SpringPath odd_wall = spring_path(odd, wall);
  const Point3 pt = on_top(t_top);
  const Point3 q = on_c(t_q);
  if (!(off_path(odd_wall, q) <= 10.0 * tol)) return std::nullopt;
  if (!(core::distance(p, q) > 10.0 * tol) || !(core::distance(p, pt) > 10.0 * tol) ||
      !(core::distance(q, pt) > 10.0 * tol)) {
    return std::nullopt;
  }
  Vector3 n = core::cross(p - pt, q - pt);
  if (!(core::magnitude(n) > 10.0 * tol * core::distance(p, q))) return std::nullopt;
  n = core::normalize(n);
  const Vertex at_q(q);
  CurvedSide out{WrapSide{Vertex(pt), Vertex(p), at_q, at_q, {}, {}, {}, {}, std::nullopt}, t_top, t_q};
  WrapSide& s = out.side;
  const bool wall_cut = core::dot(q - p, away) > 0.0;
  if (!wall_cut) s.odd = s.wall;
  const std::optional<Edge> rim = rim_end(s.top, s.wall, n);
  if (!rim) return std::nullopt;
  const auto k_end = rulings_cross_plane(on_top, on_c, t_top, t_q, pt, n, s.top, s.on_line);
  if (!k_end) return std::nullopt;
  const Edge cut = modeling::new_edge_checked(s.wall, s.on_line);
  (wall_cut ? s.wall_cut : s.odd_cut) = {cut};
  const std::optional<double> crossing = ends_cross(*rim, *k_end, n);
  if (!crossing) {
    s.rim_end = {*rim};
    s.k_side = {*k_end};
    s.mitre = std::array<Edge, 3>{*rim, cut, *k_end};
    return out;
  }
  // The rim's end and K's cross (where both come to the odd chamfer's
  // spring nearly at one point, the rim's chamfer and K turn through each
  // other between): from pt to the crossing the two meet in the curve where
  // K's rulings cross the rim's chamfer, and the triangle closes the corner
  // from the crossing on.
  const auto meet = rim_meets_k(on_top, on_c, rim_level, t_top, t_q, s.top, n, *crossing, tol);
  if (!meet) return std::nullopt;
  const Vertex& at_x = meet->edge.back();
  const std::optional<Edge> rim_rest = rim_end(at_x, s.wall, n);
  const auto k_rest = rulings_cross_plane(on_top, on_c, meet->t, t_q, pt, n, at_x, s.on_line);
  if (!rim_rest || !k_rest || ends_cross(*rim_rest, *k_rest, n)) return std::nullopt;
  s.rim_end = {meet->edge, *rim_rest};
  s.k_side = {meet->edge, *k_rest};
  s.mitre = std::array<Edge, 3>{*rim_rest, cut, *k_rest};
  return out;
}

// The wrap's patch from its two sides and the corner's face K over
// `surface`, bounded by K's springs between the sides on the common face
// (`top`) and on the odd chamfer's plane (`low`); `middle` is a point of K
// and `out_normal` points out of the material there. Each side closes with
// its triangle.
BlendResult<std::optional<CornerPatch>> wrap_patch(std::span<const BlendEdgeRecord> blends, const WrapRing& ring,
                                                   const WrapSide& sa, const WrapSide& sb, const Edge& top,
                                                   const Edge& low, geometry::Surface surface, Point3 middle,
                                                   Vector3 out_normal) {
  const BlendEdgeRecord& odd = blends[ring.io];
  const BlendEdgeRecord& a = blends[ring.ia];
  const BlendEdgeRecord& b = blends[ring.ib];
  std::vector<Edge> odd_end = sa.odd_cut;
  odd_end.push_back(low);
  for (const Edge& e : sb.odd_cut) odd_end.push_back(e.inverse());
  topology::Wire wire;
  wire.edges = {top};
  for (const Edge& e : sb.k_side) wire.edges.push_back(e);
  wire.edges.push_back(low.inverse());
  for (const Edge& e : walked_back(sa.k_side)) wire.edges.push_back(e);
  if (!wire.is_closed()) return std::unexpected(failed_stop("internal: corner patch is not closed"));
  auto face = oriented_face_from_wire(std::move(wire), std::move(surface), middle, out_normal);
  if (!face) return std::unexpected(failed_stop(face.error()));

  CornerPatch patch;
  patch.ring_faces = {ring.top, ring.wa, ring.wb};
  patch.ring_edges = {a.edge, odd.edge, b.edge};
  patch.ring_blends = {ring.ia, ring.io, ring.ib};
  patch.near_springs = {sa.top, sa.odd, sb.wall};
  patch.far_springs = {sa.wall, sb.odd, sb.top};
  patch.section_edges = {from_face0(a, ring.top, sa.rim_end), from_face0(odd, ring.wa, odd_end),
                         from_face0(b, ring.wb, walked_back(sb.rim_end))};
  patch.face_corner_edges = {{top.inverse()}, sa.wall_cut, walked_back(sb.wall_cut)};
  patch.patch_faces.push_back(std::move(*face));
  if (auto closed = add_mitre_triangles(patch, {&sa, &sb}); !closed) return std::unexpected(std::move(closed.error()));
  return patch;
}

// K's springs on a curved common face and on the odd chamfer's plane, each
// p0 + u cos(t) + v sin(t) in the angle t about an axis, and the angle of
// the corner's vertex.
struct RuledSprings {
  Point3 top_base;
  Vector3 top_u, top_v;
  Point3 c_base;
  Vector3 c_u, c_v;
  double t_v = 0.0;
};

// The ruled wrap of a chamfer on a curved common face T from K's springs on
// T and on the odd chamfer's plane C (`top_angle` the angle where a rim's
// spring on T meets K's, `outward_at` a normal out of the material at an
// angle): K ends each rim's chamfer where their springs on T meet, and each
// side closes with the triangle of that point, the rim's spring on its wall
// and K's spring on C where they meet the odd chamfer's spring on the wall.
template <class TopAngle, class OutwardAt>
BlendResult<std::optional<CornerPatch>> ruled_chamfer_wrap(const StraightBlendContext& context, const Vertex& vertex,
                                                           std::span<const BlendEdgeRecord> blends,
                                                           const WrapRing& ring, const RuledSprings& k,
                                                           const TopAngle& top_angle, const OutwardAt& outward_at) {
  const double tol = context.tolerance();
  const BlendEdgeRecord& odd = blends[ring.io];
  const BlendEdgeRecord& a = blends[ring.ia];
  const BlendEdgeRecord& b = blends[ring.ib];
  const Vector3 nc = chamfer_plane_normal(odd);
  const Point3& base = k.top_base;
  const Vector3& top_u = k.top_u;
  const Vector3& top_v = k.top_v;
  const Point3& c_base = k.c_base;
  const Vector3& c_u = k.c_u;
  const Vector3& c_v = k.c_v;
  const auto on_top = [&](double t) { return base + top_u * std::cos(t) + top_v * std::sin(t); };
  const auto on_c = [&](double t) { return c_base + c_u * std::cos(t) + c_v * std::sin(t); };

  const auto side_of = [&](const BlendEdgeRecord& r, std::size_t wall) -> std::optional<CurvedSide> {
    const std::optional<double> t_top = top_angle(r);
    if (!t_top) return std::nullopt;
    // Where K's spring on C meets the odd chamfer's spring on the wall (a
    // line in C): across that line within C it is at 0.
    const SpringPath odd_wall = spring_path(odd, wall);
    const Vector3 m = core::normalize(core::cross(nc, odd_wall.direction));
    const auto t_q = trig_root(core::dot(c_base - odd_wall.point, m), core::dot(c_u, m), core::dot(c_v, m), *t_top);
    const auto p = paths_meet(spring_path(r, wall), odd_wall, vertex.point(), tol);
    if (!t_q || !p || !(off_path(spring_path(r, ring.top), on_top(*t_top)) <= 10.0 * tol)) return std::nullopt;
    const auto rim_end = [&](const Vertex& x, const Vertex& y, Vector3 n) {
      return rim_end_in_plane(r, ring.top, x, y, n, tol);
    };
    const auto rim_level = [&](Point3 x) { return chamfer_level(r, x); };
    return curved_side(context, vertex, odd, wall, on_top, on_c, *t_top, *t_q, *p, rim_end, rim_level);
  };
  // The corner is of this kind from here on: where its points cannot be
  // placed the size is too large for it (the rims' and the odd chamfer's
  // springs on a wall no longer meet once the end wall is used up).
  const auto too_large = [] { return std::unexpected(failed_stop("the size is too large for this corner")); };
  const auto ca = side_of(a, ring.wa);
  const auto cb = side_of(b, ring.wb);
  if (!ca || !cb) return too_large();
  const WrapSide& sa = ca->side;
  const WrapSide& sb = cb->side;
  // K's surface over the four angles and a margin beyond them.
  const double lo = std::min({ca->t_top, ca->t_q, cb->t_top, cb->t_q});
  const double hi = std::max({ca->t_top, ca->t_q, cb->t_top, cb->t_q});
  const double margin = (hi - lo) / 8.0;
  if (!(hi - lo > 0.0) || !(hi - lo + 2.0 * margin < 0.9 * core::kPi)) return too_large();
  const NurbsCurve k_top_row = trig_arc(base, top_u, top_v, lo - margin, hi + margin);
  const NurbsCurve k_c_row = trig_arc(c_base, c_u, c_v, lo - margin, hi + margin);
  std::vector<std::vector<core::Vector4>> net(3);
  for (std::size_t i = 0; i < 3; ++i) net[i] = {k_top_row.control_points[i], k_c_row.control_points[i]};
  const NurbsSurface k_surface{{k_top_row.knot_vec, geometry::knot_vector_from_vec({0, 0, 1, 1})}, std::move(net)};

  const Edge top_arc = Edge::make(sa.top, sb.top, geometry::Curve{trig_arc(base, top_u, top_v, ca->t_top, cb->t_top)});
  const Edge c_arc = Edge::make(sa.on_line, sb.on_line, geometry::Curve{trig_arc(c_base, c_u, c_v, ca->t_q, cb->t_q)});
  const double tm = (ca->t_top + cb->t_top + ca->t_q + cb->t_q) / 4.0;
  return wrap_patch(blends, ring, sa, sb, top_arc, c_arc, geometry::Surface{k_surface},
                    core::midpoint(on_top(tm), on_c(tm)), outward_at(tm));
}

// The chamfer's wrap where the common face is a cylinder, one rim straight
// along it and the other an arc about its axis: the end of a wrench flat on a
// shaft (the material inside the cylinder, the rims convex), of a flat in a
// bore (the material outside, the rims concave), of a rib on a shaft or of a
// keyway in a bore. The odd chamfer's plane C crosses the cylinder in an
// ellipse L, an edge of the rims' sense, and the corner's face K is L's
// chamfer as a straight edge along a cylinder takes it: the chord of the ball
// of the size on the material's side of both for convex rims and on the other
// side for concave ones, whose centres run round the plane d off C on the
// cylinder d off the axis's radius.
// Both its springs (the ball's feet on the cylinder and on C) are ellipses,
// p0 + u cos(t) + v sin(t) in the angle t about the axis, and K is the ruled
// surface between them, exact as a rational surface of degree 2 by 1. K ends
// each rim's chamfer where their springs on the cylinder meet, and each side
// closes with the triangle of that point, the rim's spring on its wall and
// K's spring on C where they meet the odd chamfer's spring on the wall, as
// for a flat common face: the rim's end in its plane or cone, K's end the
// curve its rulings cross that plane in.
BlendResult<std::optional<CornerPatch>> cylinder_chamfer_wrap(const StraightBlendContext& context,
                                                              const Vertex& vertex,
                                                              std::span<const BlendEdgeRecord> blends,
                                                              const WrapRing& ring) {
  const std::optional<CornerPatch> none;
  const double tol = context.tolerance();
  const double d = context.size;
  const BlendEdgeRecord& odd = blends[ring.io];
  const BlendEdgeRecord& a = blends[ring.ia];
  const BlendEdgeRecord& b = blends[ring.ib];
  if (a.arc.has_value() == b.arc.has_value()) return none;
  if (!context.planes.at(ring.wa) || !context.planes.at(ring.wb)) return none;
  const BlendEdgeRecord& round = a.arc ? a : b;
  const BlendEdgeRecord& line = a.arc ? b : a;
  const Point3 v = vertex.point();
  const Point3 o = round.arc->centre;
  const Vector3 ax = core::normalize(round.arc->axis);
  const Vector3 radial = (v - o) - ax * core::dot(v - o, ax);
  const double big = core::magnitude(radial);
  if (!(big > 0.0)) return none;
  const Vector3 e1 = radial / big;
  const Vector3 e2 = core::cross(ax, e1);
  const auto angle_of = [&](Point3 x) { return std::atan2(core::dot(x - o, e2), core::dot(x - o, e1)); };
  // The common face is that cylinder, the material inside it (its normal
  // outward from the axis) or outside, and the straight rim runs along it.
  const auto foot = face_foot(context, ring.top, v);
  if (!foot) return none;
  const double outward = core::dot(foot->normal, e1);
  if (!(std::fabs(outward) > 1.0 - 1e-9)) return none;
  const double inside = outward > 0.0 ? 1.0 : -1.0;
  // The ball's centres: on the rims' side of C (the material's for convex
  // rims), and on the cylinder of radius big - d where that side lies inside
  // the cylinder, big + d where it lies outside.
  const double sense = a.sign;
  const double rc = big - sense * inside * d;
  if (!(rc > d)) return none;
  const Point3 line_top = line.spring_points[slot_of(line, ring.top)];
  const Vector3 line_radial = (line_top - o) - ax * core::dot(line_top - o, ax);
  if (!(core::magnitude(core::cross(line.direction, ax)) <= kAcrossSine) ||
      !(std::fabs(core::magnitude(line_radial) - big) <= tol)) {
    return none;
  }
  const Vector3 nc = chamfer_plane_normal(odd);
  const double na = core::dot(nc, ax);
  if (!(std::fabs(na) >= kChamferCrossingSine)) return none;
  // The centres' height along the axis, hc0 + hc1 cos(t) + hc2 sin(t).
  const double hc0 = (-sense * d - core::dot(nc, o - odd.spring_points[0])) / na;
  const double hc1 = -rc * core::dot(nc, e1) / na;
  const double hc2 = -rc * core::dot(nc, e2) / na;
  const Point3 base = o + ax * hc0;
  const RuledSprings k{base,
                       e1 * big + ax * hc1,
                       e2 * big + ax * hc2,
                       base + nc * (sense * d),
                       e1 * rc + ax * hc1,
                       e2 * rc + ax * hc2,
                       angle_of(v)};
  // Where the rim's spring on the cylinder meets K's: its line's angle, or
  // where the arc's circle stands at K's spring's height.
  const auto top_angle = [&](const BlendEdgeRecord& r) -> std::optional<double> {
    if (!r.arc) return angle_of(line_top);
    const double z = core::dot(r.spring_points[slot_of(r, ring.top)] - o, ax);
    return trig_root(hc0 - z, hc1, hc2, k.t_v);
  };
  const auto outward_at = [&](double t) { return (e1 * std::cos(t) + e2 * std::sin(t)) * inside + nc; };
  return ruled_chamfer_wrap(context, vertex, blends, ring, k, top_angle, outward_at);
}

// The chamfer's wrap where the common face is a ball and both rims are arcs
// on it (each about an axis of its own through the ball's centre): a square
// notch in a ball's top, at the top of its upright edges and where its floor
// leaves the ball. The odd chamfer's plane C crosses the ball in a circle L
// about the axis through the centre along C's normal, and the corner's face
// K is L's chamfer as an arc edge between a ball and a plane takes it: the
// chord of the ball of the size inside both (outside the ball for concave
// rims), whose centres run round the circle d off C on the ball d inside or
// outside it. Both springs are circles about that axis and K the cone
// between them; each side closes with its triangle as on a cylinder.
BlendResult<std::optional<CornerPatch>> sphere_chamfer_wrap(const StraightBlendContext& context, const Vertex& vertex,
                                                            std::span<const BlendEdgeRecord> blends,
                                                            const WrapRing& ring) {
  const std::optional<CornerPatch> none;
  const double tol = context.tolerance();
  const double d = context.size;
  const BlendEdgeRecord& odd = blends[ring.io];
  const BlendEdgeRecord& a = blends[ring.ia];
  const BlendEdgeRecord& b = blends[ring.ib];
  if (!a.arc || !b.arc) return none;
  if (!context.planes.at(ring.wa) || !context.planes.at(ring.wb)) return none;
  // The ball's centre: where the rims' axes meet; its radius the vertex's
  // distance from there. The common face is that ball where its normal at
  // the vertex and at both rims' springs on it runs through the centre.
  const auto meet = segment_closest_points(a.arc->centre, a.arc->axis, b.arc->centre, b.arc->axis);
  if (!meet || !(meet->gap <= tol)) return none;
  const Point3 centre = meet->midpoint;
  const Point3 v = vertex.point();
  const double radius = core::distance(v, centre);
  if (!(radius > 0.0)) return none;
  std::optional<double> inside;
  for (const Point3 x : {v, a.spring_points[slot_of(a, ring.top)], b.spring_points[slot_of(b, ring.top)]}) {
    const auto foot = face_foot(context, ring.top, x);
    if (!foot || !(core::distance(foot->point, x) <= 10.0 * tol) ||
        !(std::fabs(core::distance(x, centre) - radius) <= 10.0 * tol)) {
      return none;
    }
    const double outward = core::dot(foot->normal, core::normalize(x - centre));
    if (!(std::fabs(outward) > 1.0 - 1e-9)) return none;
    const double side = outward > 0.0 ? 1.0 : -1.0;
    if (inside && !(*inside == side)) return none;
    inside = side;
  }
  // The ball's centres: on the rims' side of C, and on the ball of radius
  // radius - d where that side lies inside it, radius + d where outside.
  const double sense = a.sign;
  const double rc = radius - sense * *inside * d;
  if (!(rc > d)) return none;
  const Vector3 nc = chamfer_plane_normal(odd);
  const double hc = core::dot(nc, odd.spring_points[0] - centre) - sense * d;
  const double rho = std::sqrt(std::max(0.0, rc * rc - hc * hc));
  const Vector3 off = (v - centre) - nc * core::dot(v - centre, nc);
  if (!(rho > 10.0 * tol) || !(core::magnitude(off) > 10.0 * tol)) return none;
  const Vector3 e1 = core::normalize(off);
  const Vector3 e2 = core::cross(nc, e1);
  const double ratio = radius / rc;
  const RuledSprings k{centre + nc * (hc * ratio), e1 * (rho * ratio), e2 * (rho * ratio),
                       centre + nc * (hc + sense * d), e1 * rho, e2 * rho, 0.0};
  // Where the rim's spring on the ball (a circle in a plane across its
  // axis) meets K's.
  const auto top_angle = [&](const BlendEdgeRecord& r) -> std::optional<double> {
    const Vector3 ax = core::normalize(r.arc->axis);
    const Point3 spring = r.spring_points[slot_of(r, ring.top)];
    return trig_root(core::dot(ax, k.top_base - spring), core::dot(ax, k.top_u), core::dot(ax, k.top_v), k.t_v);
  };
  const auto outward_at = [&](double t) {
    const Point3 x = k.top_base + k.top_u * std::cos(t) + k.top_v * std::sin(t);
    return core::normalize(x - centre) * *inside + nc;
  };
  return ruled_chamfer_wrap(context, vertex, blends, ring, k, top_angle, outward_at);
}

// K's springs where the common face is a cone: the ball of the size touching
// the cone and the odd chamfer's plane C (inside the cone and under C for
// convex rims, outside both for concave ones) has its centre on the cone d
// off it, about the same axis, and on the plane d off C. At the angle t about
// the axis (from e1, the vertex's way out from it) the centre's place along
// the axis is a ratio of sines and cosines of t; its feet on the cone and on
// C are the springs.
struct ConeWrapSprings {
  BlendEdgeRecord::ConeRuling cone;
  Vector3 e1, e2;
  Vector3 nc;
  double offset = 0.0;       // the centres' radius less the cone's at their place
  double level = 0.0;        // nc . x of the centres
  double cone_reach = 0.0;   // from a centre to its foot on the cone, along its normal from the axis
  double plane_reach = 0.0;  // from a centre to its foot on C, along nc
  [[nodiscard]] std::optional<Point3> centre(double t) const {
    const Vector3 w = e1 * std::cos(t) + e2 * std::sin(t);
    const double across = core::dot(nc, w);
    const double den = core::dot(nc, cone.axis) + cone.slope * across;
    if (!(std::fabs(den) > 1e-12)) return std::nullopt;
    const double u = (level - core::dot(nc, core::to_vector(cone.origin)) - (cone.radius + offset) * across) / den;
    const double rho = cone.radius + cone.slope * u + offset;
    if (!(rho > 0.0)) return std::nullopt;
    return cone.origin + cone.axis * u + w * rho;
  }
  [[nodiscard]] std::optional<Point3> on_top(double t) const {
    const auto c = centre(t);
    if (!c) return std::nullopt;
    const Vector3 w = e1 * std::cos(t) + e2 * std::sin(t);
    const double h = std::hypot(1.0, cone.slope);
    return *c + (w - cone.axis * cone.slope) * (cone_reach / h);
  }
  [[nodiscard]] std::optional<Point3> on_c(double t) const {
    const auto c = centre(t);
    if (!c) return std::nullopt;
    return *c + nc * plane_reach;
  }
};

// The chamfer's wrap where the common face is a cone, one rim along its
// ruling in a wall through its axis and the other an arc about its axis in
// an end wall across it (the corner of a sector cut out of a cone where the
// end wall, the wall through the axis and the cone meet). The odd chamfer's
// plane C crosses the cone in a conic L, and the corner's face K is L's
// chamfer as an edge between a cone and a plane takes it: the chord of the
// ball of the size touching both (ConeWrapSprings), ruled between its feet
// and fitted as the ruling's chamfer is. Each side closes with its triangle
// as on a cylinder: the arc's spring on the cone (a circle across the axis)
// meets K's where K's reaches its place along the axis, the ruling's where
// K's turns past it about the axis; the ruling's spring on its wall meets the
// odd chamfer's in the section across the axis that holds the latter, and
// the ruling's chamfer ends where its rulings cross the triangle's plane.
BlendResult<std::optional<CornerPatch>> cone_chamfer_wrap(const StraightBlendContext& context, const Vertex& vertex,
                                                          std::span<const BlendEdgeRecord> blends,
                                                          const WrapRing& ring) {
  const std::optional<CornerPatch> none;
  const double tol = context.tolerance();
  const double d = context.size;
  const BlendEdgeRecord& odd = blends[ring.io];
  const BlendEdgeRecord& a = blends[ring.ia];
  const BlendEdgeRecord& b = blends[ring.ib];
  const bool ruling_is_a = a.cone != nullptr;
  const BlendEdgeRecord& ruling = ruling_is_a ? a : b;
  const BlendEdgeRecord& round = ruling_is_a ? b : a;
  const std::size_t ruling_wall = ruling_is_a ? ring.wa : ring.wb;
  const std::size_t round_wall = ruling_is_a ? ring.wb : ring.wa;
  if (!ruling.cone || !round.arc || round.cone) return none;
  if (!context.planes.at(ring.wa) || !context.planes.at(ring.wb)) return none;
  const BlendEdgeRecord::ConeRuling& cone = *ruling.cone;
  if (ruling.faces[1 - cone.wall_slot] != ring.top) return none;
  // The arc turns about the cone's axis, and the odd chamfer's spring on the
  // ruling's wall lies across it (in one section).
  const Vector3 ax = cone.axis;
  const Point3 round_centre = round.arc->centre;
  if (!(core::magnitude(core::cross(core::normalize(round.arc->axis), ax)) <= kAcrossSine) ||
      !(core::magnitude((round_centre - cone.origin) - ax * core::dot(round_centre - cone.origin, ax)) <= tol) ||
      !(std::fabs(core::dot(odd.direction, ax)) <= kAcrossSine)) {
    return none;
  }
  const Point3 v = vertex.point();
  const Vector3 radial = (v - cone.origin) - ax * core::dot(v - cone.origin, ax);
  if (!(core::magnitude(radial) > 10.0 * tol)) return none;
  const double sense = a.sign;
  // The centres lie on the rims' side of C (the material's for convex rims)
  // and of the cone.
  ConeWrapSprings k{cone, core::normalize(radial), {}, chamfer_plane_normal(odd), 0.0, 0.0, 0.0, 0.0};
  k.e2 = core::cross(ax, k.e1);
  k.offset = -sense * cone.sense * d * std::hypot(1.0, cone.slope);
  k.level = core::dot(k.nc, core::to_vector(odd.spring_points[0])) - sense * d;
  k.cone_reach = sense * cone.sense * d;
  k.plane_reach = sense * d;
  // The springs as points (not a number where there is no ball), for the
  // sides' checks and crossings.
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  const auto on_top = [&](double t) { return k.on_top(t).value_or(Point3{kNone, kNone, kNone}); };
  const auto on_c = [&](double t) { return k.on_c(t).value_or(Point3{kNone, kNone, kNone}); };
  const auto axial_of = [&](std::optional<Point3> x, double u) -> std::optional<double> {
    if (!x) return std::nullopt;
    return cone_axial(cone, *x) - u;
  };
  const auto on_wall = [&](std::optional<Point3> x, std::size_t wall) -> std::optional<double> {
    if (!x) return std::nullopt;
    const FacePlane& plane = *context.planes.at(wall);
    return core::dot(*x - plane.origin, plane.normal);
  };
  constexpr double kReach = 0.45 * core::kPi;
  const auto too_large = [] { return std::unexpected(failed_stop("the size is too large for this corner")); };

  // The arc's side: its spring on the cone is the circle at one place along
  // the axis.
  const double u_round = cone_axial(cone, round.spring_points[slot_of(round, ring.top)]);
  const auto t_round_top = nearest_sign_change([&](double t) { return axial_of(k.on_top(t), u_round); }, 0.0, kReach);
  const auto t_round_q = nearest_sign_change([&](double t) { return on_wall(k.on_c(t), round_wall); }, 0.0, kReach);
  const auto p_round = paths_meet(spring_path(round, round_wall), spring_path(odd, round_wall), v, tol);
  if (!t_round_top || !t_round_q || !p_round) return too_large();
  const auto round_end = [&](const Vertex& x, const Vertex& y, Vector3 n) {
    return rim_end_in_plane(round, ring.top, x, y, n, tol);
  };
  const auto round_level = [&](Point3 x) { return chamfer_level(round, x); };
  const auto round_side = curved_side(context, vertex, odd, round_wall, on_top, on_c, *t_round_top, *t_round_q,
                                      *p_round, round_end, round_level);
  if (!round_side) return too_large();

  // The ruling's side: its spring on the wall meets the odd chamfer's in the
  // section across the axis that holds the latter; its spring on the cone
  // meets K's where K's turns past it about the axis.
  const SpringPath odd_wall = spring_path(odd, ruling_wall);
  const double u_wall = cone_axial(cone, odd_wall.point);
  const std::size_t cone_slot = 1 - cone.wall_slot;
  const auto ruling_at = [&](double u, std::size_t slot) {
    const auto springs = cone_springs_at(ruling, d, u);
    return springs ? (*springs)[slot] : Point3{kNone, kNone, kNone};
  };
  const auto turn_past = [&](double t) -> std::optional<double> {
    const auto x = k.on_top(t);
    if (!x) return std::nullopt;
    const Point3 y = ruling_at(cone_axial(cone, *x), cone_slot);
    const double sine = core::dot(core::cross(*x - cone.origin, y - cone.origin), ax);
    if (std::isnan(sine)) return std::nullopt;
    return sine;
  };
  const auto t_top = nearest_sign_change(turn_past, 0.0, kReach);
  const auto t_q = nearest_sign_change([&](double t) { return on_wall(k.on_c(t), ruling_wall); }, 0.0, kReach);
  if (!t_top || !t_q) return too_large();
  const Point3 p_ruling = ruling_at(u_wall, cone.wall_slot);
  const double u_top = cone_axial(cone, on_top(*t_top));
  if (!(off_path(odd_wall, p_ruling) <= 10.0 * tol) ||
      !(core::distance(on_top(*t_top), ruling_at(u_top, cone_slot)) <= 10.0 * tol)) {
    return too_large();
  }
  // The ruling's end in the triangle's plane from x: where its rulings (each
  // in a section across the axis) cross it, from the one through x.
  const auto ruling_end = [&](const Vertex& x, const Vertex& y, Vector3 n) {
    return rulings_cross_plane([&](double u) { return ruling_at(u, cone_slot); },
                               [&](double u) { return ruling_at(u, cone.wall_slot); }, cone_axial(cone, x.point()),
                               u_wall, x.point(), n, x, y);
  };
  // A point's side of the ruling's chamfer: across its ruling in the point's
  // section.
  const auto ruling_level = [&](Point3 x) {
    const double u = cone_axial(cone, x);
    const Point3 on_cone = ruling_at(u, cone_slot);
    return core::dot(core::cross(ruling_at(u, cone.wall_slot) - on_cone, x - on_cone), ax);
  };
  const auto ruling_side = curved_side(context, vertex, odd, ruling_wall, on_top, on_c, *t_top, *t_q, p_ruling,
                                       ruling_end, ruling_level);
  if (!ruling_side) return too_large();
  const CurvedSide& ca = ruling_is_a ? *ruling_side : *round_side;
  const CurvedSide& cb = ruling_is_a ? *round_side : *ruling_side;
  const WrapSide& sa = ca.side;
  const WrapSide& sb = cb.side;
  const double ta_top = ca.t_top;
  const double tb_top = cb.t_top;
  const double ta_q = ca.t_q;
  const double tb_q = cb.t_q;

  // K over the four parameters and a margin beyond them; its springs
  // between the sides, fitted as the ruling's chamfer's are.
  const double lo = std::min({ta_top, ta_q, tb_top, tb_q});
  const double hi = std::max({ta_top, ta_q, tb_top, tb_q});
  const double margin = (hi - lo) / 8.0;
  if (!(hi - lo > 0.0)) return too_large();
  const auto net = fitted_paths(
      2,
      [&](double f, std::span<Point3> points) {
        const double t = lo - margin + (hi - lo + 2.0 * margin) * f;
        const auto top = k.on_top(t);
        const auto low = k.on_c(t);
        if (!top || !low) return false;
        points[0] = *top;
        points[1] = *low;
        return true;
      },
      tol);
  const auto top_fit = fitted_paths(
      1,
      [&](double f, std::span<Point3> points) {
        const auto x = k.on_top(ta_top + (tb_top - ta_top) * f);
        if (x) points[0] = *x;
        return x.has_value();
      },
      tol);
  const auto c_fit = fitted_paths(
      1,
      [&](double f, std::span<Point3> points) {
        const auto x = k.on_c(ta_q + (tb_q - ta_q) * f);
        if (x) points[0] = *x;
        return x.has_value();
      },
      tol);
  if (!net || !top_fit || !c_fit) return too_large();
  const Edge top_curve = Edge::make(sa.top, sb.top, geometry::Curve{std::move(top_fit->front())});
  const Edge c_curve = Edge::make(sa.on_line, sb.on_line, geometry::Curve{std::move(c_fit->front())});
  const double tm = (ta_top + tb_top + ta_q + tb_q) / 4.0;
  const Vector3 w = k.e1 * std::cos(tm) + k.e2 * std::sin(tm);
  return wrap_patch(blends, ring, sa, sb, top_curve, c_curve, geometry::Surface{ruled_between((*net)[0], (*net)[1])},
                    core::midpoint(on_top(tm), on_c(tm)), core::normalize(w - ax * cone.slope) * cone.sense + k.nc);
}

}  // namespace

BlendResult<std::optional<CornerPatch>> curved_chamfer_wrap(const StraightBlendContext& context, const Vertex& vertex,
                                                            std::span<const BlendEdgeRecord> blends,
                                                            const WrapRing& ring) {
  const BlendEdgeRecord& a = blends[ring.ia];
  const BlendEdgeRecord& b = blends[ring.ib];
  if (a.cone || b.cone) return cone_chamfer_wrap(context, vertex, blends, ring);
  return a.arc && b.arc ? sphere_chamfer_wrap(context, vertex, blends, ring)
                        : cylinder_chamfer_wrap(context, vertex, blends, ring);
}

}  // namespace lv::fillet
