#include "kernel/fillet/straight_blend_builder.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/validity.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/fillet/arc_blend_record.hpp"
#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/blend_face_orientation.hpp"
#include "kernel/fillet/cone_chamfer.hpp"
#include "kernel/fillet/corner_patch.hpp"
#include "kernel/fillet/face_merge.hpp"
#include "kernel/fillet/saddle_corner.hpp"
#include "kernel/fillet/two_face_end.hpp"
#include "kernel/fillet/vertex_chamfer.hpp"
#include "kernel/fillet/wrap_corner.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/planar_loops.hpp"
#include "kernel/modeling/profile_edges.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Face;
using topology::Vertex;
using topology::Wire;

namespace {

// Ends a run of the builder with its outcome; caught at the builder's entry
// and never leaves it.
struct StopBuild {
  BlendStop stop;
};
[[noreturn]] void stop_unsupported(std::string message) { throw StopBuild{unsupported_stop(std::move(message))}; }
[[noreturn]] void stop_failed(std::string message) { throw StopBuild{failed_stop(std::move(message))}; }

// Ends a run where a seam between two pieces of one surface, trimmed where
// it crosses a tangent join's springs, would be trimmed inside another
// blend's face: the seam and its end on the chain. Caught at the entry too.
struct SeamInsideBlend {
  Edge seam;
  Vertex end;
};
// The refusal where an unselected edge cannot be trimmed on its own curve.
constexpr std::string_view kTrimmedEdgeNotStraight = "an edge trimmed by a blend is not straight";

template <class T>
T take(BlendResult<T> result) {
  if (!result) throw StopBuild{std::move(result.error())};
  return std::move(*result);
}

// A lookup the earlier phases guarantee; a miss is a broken invariant.
template <class Map, class Key>
const typename Map::mapped_type& must(const Map& map, const Key& key, const char* what) {
  const auto it = map.find(key);
  if (it == map.end()) throw core::KernelFault(std::string("straight-edge blend: missing ") + what);
  return it->second;
}

using Key = const void*;

// The edge turned to start at `vertex`.
Edge edge_from_vertex(const Edge& edge, const Vertex& vertex) {
  if (edge.front().same(vertex)) return edge;
  if (edge.back().same(vertex)) return edge.inverse();
  stop_failed("internal: blend edges do not connect");
}

bool chain_closes(const std::vector<Edge>& edges) {
  if (edges.empty()) return true;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    if (!edges[i].back().same(edges[i + 1].front())) return false;
  }
  return edges.back().back().same(edges.front().front());
}

// A circular edge trimmed to new ends on its circle: the arc from `front`
// to `back` turning as the edge's does; nothing for any other curve or ends
// off it.
std::optional<Edge> trimmed_arc(const Edge& e, const Vertex& front, const Vertex& back, double tol) {
  const auto circle = edge_circle(e, tol);
  if (!circle || !circle->holds(front.point(), tol) || !circle->holds(back.point(), tol)) return std::nullopt;
  const Point3 centre = circle->centre;
  // The stored curve runs the oriented edge's way when its flag is set.
  const Vector3 turn_axis = e.orientation ? circle->axis : -circle->axis;
  const Vector3 u = front.point() - centre;
  const Vector3 w = back.point() - centre;
  double angle = std::atan2(core::dot(core::cross(u, w), turn_axis), core::dot(u, w));
  if (angle <= 0.0) angle += 2.0 * std::numbers::pi;
  const double half = angle / 2.0;
  const Point3 through = centre + u * std::cos(half) + core::cross(turn_axis, u) * std::sin(half) +
                         turn_axis * (core::dot(turn_axis, u) * (1.0 - std::cos(half)));
  auto arc = modeling::new_arc_edge(front, back, through);
  if (!arc) return std::nullopt;
  return std::move(*arc);
}

// Where the circle of a circular edge crosses the plane through q normal to
// the unit n: of its two crossings, the one nearer `near`; nothing for an
// edge that is not a circle or a circle that stays off the plane by more
// than 10 tol.
std::optional<Point3> edge_circle_meets_plane(const Edge& e, Point3 q, Vector3 n, Point3 near, double tol) {
  const auto circle = edge_circle(e, tol);
  if (!circle) return std::nullopt;
  const Vector3 radial = e.front().point() - circle->centre;
  const Vector3 e1 = radial / core::magnitude(radial);
  const Vector3 e2 = core::cross(circle->axis, e1);
  // r (a cos t + b sin t) = c along the circle c0 + r (e1 cos t + e2 sin t).
  const double a = circle->radius * core::dot(n, e1);
  const double b = circle->radius * core::dot(n, e2);
  const double c = core::dot(n, q - circle->centre);
  const double reach = std::hypot(a, b);
  if (!(reach > 10.0 * tol) || !(std::fabs(c) <= reach + 10.0 * tol)) return std::nullopt;
  const double phase = std::atan2(b, a);
  const double half = std::acos(std::clamp(c / reach, -1.0, 1.0));
  std::optional<Point3> best;
  for (const double t : {phase - half, phase + half}) {
    const Point3 x = circle->centre + (e1 * std::cos(t) + e2 * std::sin(t)) * circle->radius;
    if (!best || core::distance(x, near) < core::distance(*best, near)) best = x;
  }
  return best;
}

Point3 spring_point_on(const BlendEdgeRecord& r, std::size_t face) {
  return r.spring_points[r.faces[0] == face ? 0 : 1];
}


struct Builder {
  const StraightBlendContext& ctx;
  double tol;
  double d;
  std::vector<BlendEdgeRecord> recs;
  std::unordered_map<Key, std::size_t> selected;
  std::unordered_set<Key> selected_set;

  // Corner kinds, in classification order, and their lookup by vertex.
  std::vector<BlendCorner> corners;
  std::unordered_map<Key, std::size_t> corner_at;
  std::vector<CornerPatch> patches;
  std::map<Key, SaddleCorner> saddles;
  std::vector<Key> two_face_order;
  std::map<Key, TwoFaceEnd> two_face_ends;

  std::map<std::pair<Key, std::size_t>, Vertex> corner_points;
  std::map<Key, Point3> corner_centres;
  // Ball corners of blends along curved faces or edges, whose corner points
  // are placed where they are classified.
  std::set<Key> curved_corners;
  std::map<std::tuple<Key, std::size_t, std::size_t>, Vertex> spring_end;
  std::map<std::pair<std::size_t, std::size_t>, Edge> spring_edges;
  std::set<Key> trimmed;
  std::set<Key> removed;
  std::map<Key, Edge> replacements;
  // The edges that close a face's gap at a corner of two-face ends, in no
  // particular order (chained from the gap's start).
  std::map<std::pair<Key, std::size_t>, std::vector<Edge>> end_face_arcs;
  struct ConeSpringFits {
    std::array<geometry::BsplineCurve<Point3>, 2> rows;
    std::array<geometry::BsplineCurve<Point3>, 2> springs;
    // A round's face over the run of both springs.
    std::optional<ConeChamferFace> round;
  };
  std::map<std::size_t, ConeSpringFits> cone_spring_fits;
  std::map<std::pair<std::size_t, Key>, Edge> runout_curves;
  std::map<Key, Edge> meeting_curves;
  std::map<std::pair<std::size_t, Key>, Edge> three_blend_arcs;
  std::map<std::pair<Key, std::size_t>, Edge> chamfer_corner_edges;
  std::vector<Face> spherical_faces;
  std::vector<Face> new_faces;

  Builder(const StraightBlendContext& c) : ctx(c), tol(c.tolerance()), d(c.size) {}

  [[nodiscard]] bool is_selected(const Edge& e) const { return selected.contains(e.identity()); }
  [[nodiscard]] const BlendCorner* corner_of(const Vertex& v) const {
    const auto it = corner_at.find(v.identity());
    return it == corner_at.end() ? nullptr : &corners[it->second];
  }
  const Vertex& corner_point(const Vertex& v, std::size_t face) const {
    return must(corner_points, std::pair{v.identity(), face}, "corner point");
  }
  void set_corner(const Vertex& v, CornerKind kind, std::size_t a = 0, std::size_t b = 0, std::size_t c = 0) {
    corner_at[v.identity()] = corners.size();
    corners.push_back(BlendCorner{v, kind, a, b, c});
  }

  // ---- Records -------------------------------------------------------------

  // One record per edge: a repeated edge is blended once, at its first place
  // in the selection (a second record would build a second blend over the
  // first and look up its corners under the wrong record).
  void make_records(std::span<const Edge> edges) {
    for (const Edge& e : edges) {
      if (is_selected(e)) continue;
      recs.push_back(take(blend_edge_record(ctx, e)));
      selected[e.identity()] = recs.size() - 1;
      selected_set.insert(e.identity());
    }
  }

  // ---- Corner classification -------------------------------------------------

  void make_patch(const Vertex& v) {
    CornerPatch patch = take(corner_patch(ctx, v, recs, selected));
    patches.push_back(std::move(patch));
    set_corner(v, CornerKind::Patch, patches.size() - 1);
  }

  // The mitre test of two blends at a three-edge vertex: true when the
  // vertex can be closed by a planar mitre.
  bool mitre_accepted(const Vertex& v, const std::vector<Edge>& edges, const BlendEdgeRecord& a,
                      const BlendEdgeRecord& b, std::size_t f) {
    const Point3 p = v.point();
    const auto pf = segment_closest_points(spring_point_on(a, f), a.direction, spring_point_on(b, f), b.direction);
    if (!pf || !(pf->gap <= 10.0 * tol)) return false;
    const Edge* sharp = nullptr;
    for (const Edge& e : edges) {
      if (!is_selected(e)) {
        sharp = &e;
        break;
      }
    }
    if (sharp == nullptr) return false;
    const Vector3 e_dir = sharp->back().point() - sharp->front().point();
    const auto xa = segment_closest_points(spring_point_on(a, other_face(a, f)), a.direction, p, e_dir);
    const auto xb = segment_closest_points(spring_point_on(b, other_face(b, f)), b.direction, p, e_dir);
    if (!xa || !xb || !(xa->gap <= 10.0 * tol) || !(xb->gap <= 10.0 * tol)) return false;
    if (!(core::distance(xa->midpoint, xb->midpoint) <= 100.0 * tol)) return false;
    const Point3 s = core::midpoint(xa->midpoint, xb->midpoint);
    if (ctx.chamfer) return true;
    if (ctx.curvature_continuous) {
      const auto profile = planar_mitre_profile(ctx, a, b, f, p);
      if (!profile) return false;
      const bool f_is_face1 = a.faces[1] == f;
      const Point3 end_f = f_is_face1 ? (*profile)[4] : (*profile)[0];
      const Point3 end_other = f_is_face1 ? (*profile)[0] : (*profile)[4];
      return core::distance(pf->midpoint, end_f) <= 100.0 * tol && core::distance(s, end_other) <= 100.0 * tol;
    }
    const auto axes = segment_closest_points(a.center, a.direction, b.center, b.direction);
    if (!axes || !(axes->gap <= 10.0 * tol)) return false;
    const Point3 k = axes->midpoint;
    const auto& plane = ctx.planes.at(f);
    if (!plane) return false;
    const Vector3 nf = plane->normal;
    for (const Vector3 m : {a.direction + b.direction, a.direction - b.direction}) {
      if (core::magnitude(m) < 1e-9) continue;
      const Vector3 c = core::cross(nf, m);
      const Vector3 u = c / core::magnitude(c);
      const double bb = core::dot(u, a.direction);
      if (!(std::fabs(bb) >= 1e-9)) continue;
      const Vector3 a1 = (a.start_dir - a.direction * (core::dot(u, a.start_dir) / bb)) * d;
      const Vector3 a2 = (a.sweep_dir - a.direction * (core::dot(u, a.sweep_dir) / bb)) * d;
      const bool f_is_face1 = a.faces[1] == f;
      const Point3 end_f = point_on_arc(k, a1, a2, f_is_face1 ? a.sweep_angle : 0.0);
      const Point3 end_other = point_on_arc(k, a1, a2, f_is_face1 ? 0.0 : a.sweep_angle);
      if (core::distance(pf->midpoint, end_f) + core::distance(s, end_other) <= 100.0 * tol) return true;
    }
    return false;
  }

  // Where the blend of an arc runs on tangentially into the blend of a
  // straight edge or of another arc: three edges and three faces, the two
  // selected edges on one plane, the third edge unselected between their
  // other faces (tangent along it), or two edges between the same two faces
  // (a circle split in two); both blends with one cross-section at the
  // vertex. Any other vertex of an arc is refused.
  void tangent_join(const Vertex& v, std::size_t ne, std::size_t nf, const std::vector<std::size_t>& blends) {
    const std::string not_straight = "a selected edge is not straight";
    if (!((ne == 3 && nf == 3) || (ne == 2 && nf == 2)) || blends.size() != 2) stop_unsupported(not_straight);
    const BlendEdgeRecord& a = recs[blends[0]];
    const BlendEdgeRecord& b = recs[blends[1]];
    // The common plane (of two faces in common, the flat one).
    std::optional<std::size_t> common;
    for (const std::size_t f : a.faces) {
      if (has_face(b, f) && (!common || !ctx.planes.at(*common))) common = f;
    }
    if (!common || !(a.sign == b.sign) || !ctx.planes.at(*common)) stop_unsupported(not_straight);
    const BlendSection sa = blend_section_at(a, v);
    const BlendSection sb = blend_section_at(b, v);
    const auto on = [](const BlendEdgeRecord& r, const BlendSection& s, std::size_t f) {
      return s.spring_points[r.faces[0] == f ? 0 : 1];
    };
    const double gap = core::distance(sa.center, sb.center) +
                       core::distance(on(a, sa, *common), on(b, sb, *common)) +
                       core::distance(on(a, sa, other_face(a, *common)), on(b, sb, other_face(b, *common)));
    if (!(gap <= 100.0 * tol)) stop_unsupported(not_straight);
    set_corner(v, CornerKind::TangentJoin, blends[0], blends[1], *common);
  }

  // Whether the record's blend leaves a face that is not a plane or follows
  // an arc.
  [[nodiscard]] bool on_curved_faces(const BlendEdgeRecord& r) const {
    return r.arc || !ctx.planes.at(r.faces[0]) || !ctx.planes.at(r.faces[1]);
  }

  // The ball corner of three blends of one sense over three faces where a
  // face or an edge is curved (an arc's torus, a round along a cylinder): the
  // ball touching the three faces is where the blends' ball centres meet,
  // found from two of them (two straight lines not parallel, or a line and an
  // arc's circle) and checked on the third; each blend ends in its section
  // through that centre, and each face is touched where both its blends
  // touch it.
  void curved_three_blend(const Vertex& v, const std::vector<std::size_t>& blends, std::string_view refusal) {
    const auto refuse = [&] { stop_unsupported(std::string(refusal)); };
    const Point3 p = v.point();
    std::optional<Point3> centre;
    for (std::size_t i = 0; i < 3 && !centre; ++i) {
      for (std::size_t j = i + 1; j < 3 && !centre; ++j) {
        const BlendEdgeRecord& a = recs[blends[i]];
        const BlendEdgeRecord& b = recs[blends[j]];
        if (a.arc || b.arc) continue;
        const auto meet = segment_closest_points(a.center, a.direction, b.center, b.direction);
        if (meet && meet->gap <= 10.0 * tol) centre = meet->midpoint;
      }
    }
    for (std::size_t i = 0; i < 3 && !centre; ++i) {
      const BlendEdgeRecord& line = recs[blends[i]];
      if (line.arc) continue;
      for (std::size_t j = 0; j < 3 && !centre; ++j) {
        const BlendEdgeRecord& round = recs[blends[j]];
        if (!round.arc) continue;
        centre = line_meets_centre_circle(line, round, p);
      }
    }
    if (!centre) refuse();
    const Point3 x = *centre;
    std::vector<std::size_t> faces;
    std::map<std::size_t, Point3> touch;
    for (const std::size_t b : blends) {
      const BlendEdgeRecord& r = recs[b];
      const BlendSection section = blend_section_through(r, x);
      if (!(core::distance(section.center, x) <= 100.0 * tol)) refuse();
      for (std::size_t k = 0; k < 2; ++k) {
        const auto [it, fresh] = touch.try_emplace(r.faces[k], section.spring_points[k]);
        if (fresh) {
          faces.push_back(r.faces[k]);
        } else if (!(core::distance(it->second, section.spring_points[k]) <= 100.0 * tol)) {
          refuse();
        }
      }
    }
    if (faces.size() != 3) refuse();
    const Key key = v.identity();
    for (const std::size_t f : faces) corner_points.insert_or_assign(std::pair{key, f}, Vertex(touch.at(f)));
    corner_centres.insert_or_assign(key, x);
    curved_corners.insert(key);
    set_corner(v, CornerKind::ThreeBlend, blends[0], blends[1], blends[2]);
  }

  // The corner of three chamfers of one sense over three faces where an
  // arc's cone or a chamfer along a cylinder takes part: each face keeps the
  // point where its two chamfers' springs meet (two lines, or a line and a
  // circle), and the three chamfers meet in one point, the apex.
  void curved_three_chamfer(const Vertex& v, const std::vector<std::size_t>& blends, std::string_view refusal) {
    const auto refuse = [&] { stop_unsupported(std::string(refusal)); };
    const Point3 p = v.point();
    std::vector<std::size_t> faces;
    std::map<std::size_t, std::vector<std::size_t>> touching;
    for (const std::size_t b : blends) {
      for (const std::size_t f : recs[b].faces) {
        if (std::find(faces.begin(), faces.end(), f) == faces.end()) faces.push_back(f);
        touching[f].push_back(b);
      }
    }
    if (faces.size() != 3) refuse();
    const Key key = v.identity();
    for (const std::size_t f : faces) {
      const auto& two = touching.at(f);
      if (two.size() != 2) refuse();
      const auto x = paths_meet(spring_path(recs[two[0]], f), spring_path(recs[two[1]], f), p, tol);
      if (!x) refuse();
      corner_points.insert_or_assign(std::pair{key, f}, Vertex(*x));
    }
    const BlendEdgeRecord* three[3] = {&recs[blends[0]], &recs[blends[1]], &recs[blends[2]]};
    const auto apex = three_chamfers_meet(three, p, tol);
    if (!apex) refuse();
    corner_centres.insert_or_assign(key, *apex);
    curved_corners.insert(key);
    set_corner(v, CornerKind::ThreeBlend, blends[0], blends[1], blends[2]);
  }

  // Where the straight record's line of ball centres meets the arc record's
  // circle of them: the one crossing of the circle's plane, or of two in
  // that plane the one nearer p; nothing when they do not meet.
  std::optional<Point3> line_meets_centre_circle(const BlendEdgeRecord& line, const BlendEdgeRecord& round,
                                                 Point3 p) const {
    const auto& arc = *round.arc;
    const Point3 c0 = arc.centre + arc.axis * core::dot(round.center - arc.centre, arc.axis);
    return line_meets_circle(line.center, line.direction, c0, arc.axis, core::distance(round.center, c0), p, tol);
  }

  // The wrap corner of one blend and two of the other sense, when the
  // corner is of that kind.
  bool wrapped(const Vertex& v, const std::vector<std::size_t>& blends) {
    auto wrap = take(wrap_corner(ctx, v, recs, blends));
    if (!wrap) return false;
    patches.push_back(std::move(*wrap));
    set_corner(v, CornerKind::Patch, patches.size() - 1);
    return true;
  }

  void classify(const Vertex& v) {
    const auto& edges = ctx.edges_at(v);
    std::vector<std::size_t> faces;
    std::vector<std::size_t> blends;
    for (const Edge& e : edges) {
      for (const std::size_t f : ctx.faces_of(e)) {
        if (std::find(faces.begin(), faces.end(), f) == faces.end()) faces.push_back(f);
      }
      const auto it = selected.find(e.identity());
      if (it != selected.end()) blends.push_back(it->second);
    }
    const std::size_t ne = edges.size();
    const std::size_t nf = faces.size();
    const std::size_t ns = blends.size();
    bool mixed = false;
    for (const std::size_t b : blends) {
      if (!(recs[b].sign == recs[blends.front()].sign)) mixed = true;
    }
    bool any_arc = false;
    bool curved = false;
    for (const std::size_t b : blends) {
      any_arc = any_arc || recs[b].arc.has_value();
      curved = curved || on_curved_faces(recs[b]);
    }
    // A chamfer along a cone's ruling ends where the cone runs on past a
    // plane across its axis, or is wrapped with the end wall's rim round the
    // end of the concave edge between the walls; it meets no other blend.
    for (const std::size_t b : blends) {
      if (!recs[b].cone) continue;
      if (ne == 3 && nf == 3 && ns == 3 && mixed && wrapped(v, blends)) return;
      auto end = ns == 1 ? cone_ruling_end(ctx, recs[b], v, selected_set) : std::nullopt;
      if (!end) stop_unsupported("a face next to a selected edge is not planar");
      two_face_order.push_back(v.identity());
      two_face_ends.insert_or_assign(v.identity(), std::move(*end));
      set_corner(v, CornerKind::TwoFaceEnd);
      return;
    }
    // An arc's blend that ends on a plane through its axis, where its
    // turned face runs on past the plane (the end wall's rim of a sector
    // cut out of a turned part), ends in its section there.
    if (ne == 4 && nf == 4 && ns == 1 && recs[blends[0]].arc) {
      if (auto end = axial_plane_end(ctx, recs[blends[0]], v, selected_set)) {
        two_face_order.push_back(v.identity());
        two_face_ends.insert_or_assign(v.identity(), std::move(*end));
        set_corner(v, CornerKind::TwoFaceEnd);
        return;
      }
    }
    // One blend meeting two of the other sense that share a face it does
    // not touch is wrapped by them, whether its faces and theirs are flat or
    // curved, rounded or chamfered; between flat faces with straight edges a
    // corner of no wrap meets in the corner patch.
    if (ne == 3 && nf == 3 && ns == 3 && mixed && wrapped(v, blends)) return;
    // Blends along arcs or curved faces meet in a ball corner of three, or
    // run on tangentially into one another (an arc's); any other corner of
    // theirs is refused with the text its record once had.
    if (curved) {
      const std::string_view refusal =
          any_arc ? "a selected edge is not straight" : "a face next to a selected edge is not planar";
      if (ne == 3 && nf == 3 && ns == 3 && !mixed && ctx.chamfer) {
        curved_three_chamfer(v, blends, refusal);
      } else if (ne == 3 && nf == 3 && ns == 3 && !mixed && !ctx.curvature_continuous) {
        curved_three_blend(v, blends, refusal);
      } else if (any_arc) {
        tangent_join(v, ne, nf, blends);
      } else {
        stop_unsupported(std::string(refusal));
      }
      return;
    }

    if (ne == 4 && nf == 4 && ns == 2) {
      const BlendEdgeRecord& a = recs[blends[0]];
      const BlendEdgeRecord& b = recs[blends[1]];
      const bool share = has_face(b, a.faces[0]) || has_face(b, a.faces[1]);
      if (a.sign == b.sign && !share) {
        if (auto saddle = saddle_corner(ctx, a, b, v, selected)) {
          saddles.insert_or_assign(v.identity(), std::move(*saddle));
          set_corner(v, CornerKind::Saddle);
          return;
        }
      }
      make_patch(v);
      return;
    }
    if (ne == 4 && nf == 4 && ns == 1) {
      auto end = two_face_end(ctx, recs[blends[0]], v, selected_set);
      if (!end) end = cone_run_out_end(ctx, recs[blends[0]], v, selected_set);
      if (end) {
        two_face_order.push_back(v.identity());
        two_face_ends.insert_or_assign(v.identity(), std::move(*end));
        set_corner(v, CornerKind::TwoFaceEnd);
        return;
      }
      make_patch(v);
      return;
    }
    if (ne == 3 && nf == 3 && (!mixed || ns <= 1)) {
      if (ns == 1) {
        const BlendEdgeRecord& r = recs[blends[0]];
        std::optional<std::size_t> side;
        for (const std::size_t f : faces) {
          if (f != r.faces[0] && f != r.faces[1]) {
            side = f;
            break;
          }
        }
        if (!side) stop_failed("internal: no side face");
        if (!ctx.planes.at(*side)) stop_unsupported("a face next to a selected edge is not planar");
        for (const Edge& e : edges) {
          if (!e.same(r.edge) && !edge_is_straight(e)) stop_unsupported("an edge next to a blend end is not straight");
        }
        set_corner(v, CornerKind::RunOut, blends[0], *side);
        return;
      }
      if (ns == 2) {
        const BlendEdgeRecord& a = recs[blends[0]];
        const BlendEdgeRecord& b = recs[blends[1]];
        std::size_t f = 0;
        if (has_face(b, a.faces[0])) {
          f = a.faces[0];
        } else if (has_face(b, a.faces[1])) {
          f = a.faces[1];
        } else {
          stop_unsupported("two blends meet without a common face");
        }
        for (const Edge& e : edges) {
          if (!edge_is_straight(e)) stop_unsupported("an edge next to a blend corner is not straight");
        }
        if (mitre_accepted(v, edges, a, b, f)) {
          set_corner(v, CornerKind::Mitre, f, blends[0], blends[1]);
        } else {
          make_patch(v);
        }
        return;
      }
      if (ctx.curvature_continuous) {
        make_patch(v);
      } else {
        set_corner(v, CornerKind::ThreeBlend, blends[0], blends[1], blends[2]);
      }
      return;
    }
    make_patch(v);
  }

  void classify_corners() {
    for (std::size_t i = 0; i < recs.size(); ++i) {
      for (const Vertex* v : {&recs[i].front, &recs[i].back}) {
        if (!corner_at.contains(v->identity())) classify(*v);
      }
    }
  }

  // ---- Corner points ---------------------------------------------------------

  void corner_points_of(const BlendCorner& c) {
    const Vertex& v = c.vertex;
    const Point3 p = v.point();
    const Key key = v.identity();
    switch (c.kind) {
      case CornerKind::RunOut: {
        const BlendEdgeRecord& r = recs[c.first];
        const FacePlane plane = take(plane_of_face(ctx, c.second));
        const double m = core::dot(plane.normal, r.direction);
        if (!(std::fabs(m) >= 1e-6)) stop_unsupported("a blend runs parallel to the face it ends on");
        for (std::size_t k = 0; k < 2; ++k) {
          const Point3 q = r.spring_points[k];
          const Point3 x = q + r.direction * (core::dot(plane.origin - q, plane.normal) / m);
          corner_points.insert_or_assign(std::pair{key, r.faces[k]}, Vertex(x));
        }
        return;
      }
      case CornerKind::Mitre: {
        const std::size_t f = c.first;
        const BlendEdgeRecord& a = recs[c.second];
        const BlendEdgeRecord& b = recs[c.third];
        const auto pf = segment_closest_points(spring_point_on(a, f), a.direction, spring_point_on(b, f), b.direction);
        if (!pf) stop_unsupported("parallel blends at a corner");
        if (!(pf->gap <= 10.0 * tol)) stop_failed("blend lines do not meet on the shared face");
        const Edge* sharp = nullptr;
        for (const Edge& e : ctx.edges_at(v)) {
          if (!is_selected(e)) {
            sharp = &e;
            break;
          }
        }
        if (sharp == nullptr) stop_failed("internal: no sharp edge");
        const Vector3 e_dir = sharp->back().point() - sharp->front().point();
        const auto xa = segment_closest_points(spring_point_on(a, other_face(a, f)), a.direction, p, e_dir);
        if (!xa) stop_unsupported("blend parallel to the sharp edge");
        const auto xb = segment_closest_points(spring_point_on(b, other_face(b, f)), b.direction, p, e_dir);
        if (!xb) stop_unsupported("blend parallel to the sharp edge");
        if (!(xa->gap <= 10.0 * tol) || !(xb->gap <= 10.0 * tol) ||
            !(core::distance(xa->midpoint, xb->midpoint) <= 100.0 * tol)) {
          stop_unsupported("two blends meet a sharp edge at different points (unequal angles)");
        }
        const Vertex s(core::midpoint(xa->midpoint, xb->midpoint));
        corner_points.insert_or_assign(std::pair{key, f}, Vertex(pf->midpoint));
        corner_points.insert_or_assign(std::pair{key, other_face(a, f)}, s);
        corner_points.insert_or_assign(std::pair{key, other_face(b, f)}, s);
        return;
      }
      case CornerKind::ThreeBlend: {
        if (curved_corners.contains(key)) return;
        const BlendEdgeRecord* three[3] = {&recs[c.first], &recs[c.second], &recs[c.third]};
        std::vector<std::size_t> faces;
        for (const auto* r : three) {
          for (const std::size_t f : r->faces) {
            if (std::find(faces.begin(), faces.end(), f) == faces.end()) faces.push_back(f);
          }
        }
        if (faces.size() != 3) stop_unsupported("three blends at a corner do not bound three faces");
        FacePlane planes[3];
        for (std::size_t j = 0; j < 3; ++j) planes[j] = take(plane_of_face(ctx, faces[j]));
        if (!ctx.chamfer) {
          const double s = three[0]->sign;
          const auto x = three_plane_point(planes[0].normal, planes[1].normal, planes[2].normal, -s * d, -s * d,
                                           -s * d);
          if (!x) stop_unsupported("corner faces do not meet in a point");
          const Point3 centre = p + *x;
          corner_centres.insert_or_assign(key, centre);
          for (std::size_t j = 0; j < 3; ++j) {
            corner_points.insert_or_assign(std::pair{key, faces[j]}, Vertex(centre + planes[j].normal * (s * d)));
          }
          return;
        }
        for (std::size_t j = 0; j < 3; ++j) {
          std::vector<const BlendEdgeRecord*> on;
          for (const auto* r : three) {
            if (has_face(*r, faces[j])) on.push_back(r);
          }
          if (on.size() < 2) stop_unsupported("parallel chamfers");
          const auto pj = segment_closest_points(spring_point_on(*on[0], faces[j]), on[0]->direction,
                                                 spring_point_on(*on[1], faces[j]), on[1]->direction);
          if (!pj) stop_unsupported("parallel chamfers");
          if (!(pj->gap <= 10.0 * tol)) stop_failed("chamfer lines do not meet");
          corner_points.insert_or_assign(std::pair{key, faces[j]}, Vertex(pj->midpoint));
        }
        Vector3 normals[3];
        double offsets[3];
        for (std::size_t j = 0; j < 3; ++j) {
          const BlendEdgeRecord& r = *three[j];
          const Vector3 c3 = core::cross(r.spring_points[1] - r.spring_points[0], r.direction);
          normals[j] = c3 / core::magnitude(c3);
          offsets[j] = core::dot(normals[j], core::to_vector(r.spring_points[0]));
        }
        const auto x = three_plane_point(normals[0], normals[1], normals[2], offsets[0], offsets[1], offsets[2]);
        if (!x) stop_unsupported("chamfer planes do not meet in a point");
        corner_centres.insert_or_assign(key, core::to_point(*x));
        return;
      }
      case CornerKind::Patch:
        return;
      case CornerKind::Saddle: {
        for (const auto& [face, vertex] : must(saddles, key, "saddle").corner_points) {
          corner_points.insert_or_assign(std::pair{key, face}, vertex);
        }
        return;
      }
      case CornerKind::TangentJoin: {
        const BlendEdgeRecord& a = recs[c.first];
        const BlendEdgeRecord& b = recs[c.second];
        const BlendSection s = tangent_join_section(c);
        for (std::size_t k = 0; k < 2; ++k) {
          corner_points.insert_or_assign(std::pair{key, a.faces[k]}, Vertex(s.spring_points[k]));
        }
        // The two side faces meet along the unselected edge: both blends
        // leave it at one point.
        corner_points.insert_or_assign(std::pair{key, other_face(b, c.third)}, corner_point(v, other_face(a, c.third)));
        return;
      }
      case CornerKind::TwoFaceEnd: {
        const BlendEdgeRecord* r = nullptr;
        for (const auto& rec : recs) {
          if (rec.front.same(v) || rec.back.same(v)) {
            r = &rec;
            break;
          }
        }
        if (r == nullptr) stop_failed("internal: run-out blend");
        const TwoFaceEnd& end = must(two_face_ends, key, "two-face end");
        corner_points.insert_or_assign(std::pair{key, r->faces[0]}, end.side_vertices[0]);
        corner_points.insert_or_assign(std::pair{key, r->faces[1]}, end.side_vertices[1]);
        return;
      }
    }
  }

  // The last unselected edge at v (a tangent join has one), or nothing.
  [[nodiscard]] const Edge* unselected_edge_at(const Vertex& v) const {
    const Edge* seam = nullptr;
    for (const Edge& e : ctx.edges_at(v)) {
      if (!is_selected(e)) seam = &e;
    }
    return seam;
  }

  // The section in which the two blends of a tangent join part: through
  // the vertex, or, where the unselected edge between their other faces is
  // a circle that the arc's spring on them crosses off the vertex's section
  // (a seam between two faces of one ball in a plane that does not hold the
  // arc's axis), through that crossing, so that the edge is trimmed on its
  // own circle. The blends there are one surface turned about the axis, so
  // either record's section through the crossing is both blends'.
  [[nodiscard]] BlendSection tangent_join_section(const BlendCorner& c) const {
    const BlendEdgeRecord& a = recs[c.first];
    const BlendSection at = blend_section_at(a, c.vertex);
    if (!a.arc) return at;
    const Edge* seam = unselected_edge_at(c.vertex);
    if (seam == nullptr || edge_is_straight(*seam)) return at;
    const std::size_t slot = a.faces[0] == c.third ? 1 : 0;
    const Point3 q = at.spring_points[slot];
    const auto x = edge_circle_meets_plane(*seam, q, a.arc->axis, q, tol);
    if (!x || core::distance(*x, q) <= 10.0 * tol) return at;
    // Both blends' sections through the crossing are one, and the faces
    // meet smoothly across the seam there.
    const BlendEdgeRecord& b = recs[c.second];
    const BlendSection moved = blend_section_through(a, *x);
    const BlendSection other = blend_section_through(b, *x);
    const std::size_t b_slot = b.faces[0] == c.third ? 1 : 0;
    const std::size_t a_face = a.faces[slot];
    const std::size_t b_face = b.faces[b_slot];
    const auto na = face_normal_near(ctx, a_face, *x);
    const auto nb = face_normal_near(ctx, b_face, *x);
    if (!(core::distance(moved.spring_points[slot], *x) <= 10.0 * tol) ||
        !(core::distance(other.spring_points[b_slot], *x) <= 10.0 * tol) ||
        !(core::distance(moved.spring_points[1 - slot], other.spring_points[1 - b_slot]) <= 10.0 * tol) || !na ||
        !nb || !(na->gap <= 10.0 * tol) || !(nb->gap <= 10.0 * tol) ||
        !(core::dot(na->normal, nb->normal) >= 1.0 - kSmoothSeamCosine)) {
      return at;
    }
    return moved;
  }

  // The seam of a tangent join whose section was moved (below).
  [[nodiscard]] Edge join_seam(const Vertex& v) const {
    const Edge* seam = unselected_edge_at(v);
    if (seam == nullptr) stop_failed("internal: a moved join has no seam");
    return *seam;
  }

  // Whether v is a tangent join whose section was moved off v to where a
  // seam crosses the springs.
  [[nodiscard]] bool moved_join(const Vertex& v) const {
    const BlendCorner* c = corner_of(v);
    if (c == nullptr || c->kind != CornerKind::TangentJoin) return false;
    const BlendSection at = blend_section_at(recs[c->first], v);
    return core::distance(tangent_join_section(*c).center, at.center) > 10.0 * tol;
  }

  // ---- Spring edges and shortened neighbours ----------------------------------

  // The new end of the unselected edge e at v, when the corner at v moves it.
  std::optional<Vertex> neighbour_end_vertex(const Vertex& v, const Edge& e) const {
    const BlendCorner* c = corner_of(v);
    if (c == nullptr) return std::nullopt;
    if (c->kind == CornerKind::Patch) {
      const CornerPatch& patch = patches.at(c->first);
      for (std::size_t k = 0; k < patch.ring_edges.size(); ++k) {
        if (patch.ring_edges[k].same(e)) return patch.near_springs.at(k);
      }
      return std::nullopt;
    }
    if (c->kind == CornerKind::TwoFaceEnd) {
      const TwoFaceEnd& end = must(two_face_ends, v.identity(), "two-face end");
      if (end.ridge == e.identity()) return end.ridge_vertex;
    }
    for (const std::size_t f : ctx.faces_of(e)) {
      const auto it = corner_points.find(std::pair{v.identity(), f});
      if (it != corner_points.end()) return it->second;
    }
    return std::nullopt;
  }

  void spring_end_vertices() {
    for (std::size_t i = 0; i < recs.size(); ++i) {
      const BlendEdgeRecord& r = recs[i];
      for (const Vertex* v : {&r.front, &r.back}) {
        const BlendCorner& c = *corner_of(*v);
        for (const std::size_t f : r.faces) {
          std::optional<Vertex> vertex;
          if (c.kind == CornerKind::Patch) {
            const CornerPatch& patch = patches.at(c.first);
            for (std::size_t k = 0; k < patch.ring_blends.size(); ++k) {
              if (patch.ring_blends[k] == i) {
                vertex = f == patch.ring_faces.at(k) ? patch.near_springs.at(k) : patch.far_springs.at(k);
                break;
              }
            }
            if (!vertex) stop_failed("internal: corner ring");
          } else {
            vertex = corner_point(*v, f);
          }
          spring_end.insert_or_assign(std::tuple{v->identity(), i, f}, *vertex);
        }
      }
    }
  }

  // The spring curves of record i's chamfer along a cone, fitted once: on
  // each face from its spring's end at the front to the one at the back,
  // the sections across the axis that hold them, and the rows of the
  // chamfer's surface over the run of both. Where the chamfer ends at a
  // vertex the two springs end in the vertex's own section; where a corner
  // ends it short of the vertex, each may end in a section of its own (the
  // wrap of a cone's corner, whose triangle cuts the chamfer between its
  // springs' ends). The surface's rows are the springs wherever their runs
  // are the surface's.
  const ConeSpringFits& cone_springs(std::size_t i) {
    if (const auto it = cone_spring_fits.find(i); it != cone_spring_fits.end()) return it->second;
    const BlendEdgeRecord& r = recs[i];
    const auto section_of = [&](const Vertex& v, std::size_t f) {
      return cone_axial(*r.cone, must(spring_end, std::tuple{v.identity(), i, r.faces[f]}, "spring end").point());
    };
    const std::array<double, 2> u0{section_of(r.front, 0), section_of(r.front, 1)};
    const std::array<double, 2> u1{section_of(r.back, 0), section_of(r.back, 1)};
    const bool rising = cone_axial(*r.cone, r.back.point()) > cone_axial(*r.cone, r.front.point());
    const auto outer = [&](double x, double y, bool low) { return (low == rising) ? std::min(x, y) : std::max(x, y); };
    const double run0 = outer(u0[0], u0[1], true);
    const double run1 = outer(u1[0], u1[1], false);
    const auto fit = [&](double from, double to) {
      auto curves = cone_spring_curves(r, d, from, to, tol);
      if (!curves) stop_failed("the size is too large for the curved face");
      return std::move(*curves);
    };
    ConeSpringFits fits{fit(run0, run1), {}, std::nullopt};
    if (!ctx.chamfer) {
      // The round's face runs on past both ends by the size: where a corner
      // ends it in the arc of one ball, the arc bulges past both its feet's
      // sections.
      const double past = rising ? d : -d;
      fits.round = cone_round_face(r, d, run0 - past, run1 + past, tol);
      if (!fits.round) stop_failed("the size is too large for the curved face");
    }
    for (std::size_t f = 0; f < 2; ++f) {
      if (std::fabs(u0[f] - run0) <= 10.0 * tol && std::fabs(u1[f] - run1) <= 10.0 * tol) {
        fits.springs[f] = fits.rows[f];
      } else {
        fits.springs[f] = std::move(fit(u0[f], u1[f])[f]);
      }
    }
    return cone_spring_fits.emplace(i, std::move(fits)).first->second;
  }

  void make_spring_edges() {
    for (std::size_t i = 0; i < recs.size(); ++i) {
      const BlendEdgeRecord& r = recs[i];
      for (const std::size_t f : r.faces) {
        const Vertex& a = must(spring_end, std::tuple{r.front.identity(), i, f}, "spring end");
        const Vertex& b = must(spring_end, std::tuple{r.back.identity(), i, f}, "spring end");
        if (r.cone) {
          const auto& fits = cone_springs(i);
          spring_edges.insert_or_assign(std::pair{i, f},
                                        Edge::make(a, b, geometry::Curve{fits.springs[f == r.faces[0] ? 0 : 1]}));
          continue;
        }
        if (r.arc) {
          // A spring that turns more than half a turn past its edge's own
          // turn runs the long way round: its ends have passed each other.
          auto arc = arc_spring_edge(r, a, b, 10.0 * tol, r.arc->turn + std::numbers::pi);
          if (!arc) {
            // The seam's crossing lies past where the blend meets the next
            // corner: the seam would be trimmed by that corner's face. The
            // blend runs over it once it is taken out.
            for (const Vertex* v : {&r.front, &r.back}) {
              if (moved_join(*v)) throw SeamInsideBlend{join_seam(*v), *v};
            }
          }
          if (!arc) stop_failed("the size is too large for the edge length");
          spring_edges.insert_or_assign(std::pair{i, f}, std::move(*arc));
          continue;
        }
        // Strict, so that a value that is not a number passes.
        if (10.0 * tol > core::dot(b.point() - a.point(), r.direction)) {
          stop_failed("the size is too large for the edge length");
        }
        spring_edges.insert_or_assign(std::pair{i, f}, modeling::new_edge_checked(a, b));
      }
    }
  }

  void shorten_neighbours() {
    for (const Key key : two_face_order) {
      const TwoFaceEnd& end = two_face_ends.at(key);
      if (!end.ridge_vertex) {
        removed.insert(end.ridge);
        trimmed.insert(end.ridge);
      }
      for (const auto& [old, replacement] : end.shortened_edges) {
        if (!trimmed.insert(old).second) stop_failed("internal: an edge is trimmed by two run-outs");
        replacements.insert_or_assign(old, replacement);
      }
    }
    for (const BlendCorner& c : corners) {
      for (const Edge& e : ctx.edges_at(c.vertex)) {
        if (is_selected(e) || trimmed.contains(e.identity())) continue;
        trimmed.insert(e.identity());
        const Vertex front = neighbour_end_vertex(e.front(), e).value_or(e.front());
        const Vertex back = neighbour_end_vertex(e.back(), e).value_or(e.back());
        // The edge's own direction, of unit length: the shortened edge's
        // length along it is what must stay above the tolerance (a
        // direction as long as the edge compared the product of two
        // lengths with one, and refused every such edge of a part under
        // some 0.003 across).
        const Vector3 old_dir = core::normalize(e.back().point() - e.front().point());
        std::optional<Edge> replacement;
        if (edge_is_straight(e)) {
          if (10.0 * tol > core::dot(back.point() - front.point(), old_dir)) {
            stop_failed("the size is too large for a neighbouring edge");
          }
          replacement = modeling::new_edge_checked(front, back);
        } else {
          // A seam between two faces of one ball or cylinder, say, where the
          // blends run on over it: the same circle between the new ends.
          replacement = trimmed_arc(e, front, back, tol);
          if (!replacement) stop_unsupported(std::string(kTrimmedEdgeNotStraight));
        }
        // The replacement runs the way e runs in the stored edge, so that a
        // boundary that uses e reversed uses it reversed too.
        if (!e.orientation) replacement = replacement->inverse();
        replacements.insert_or_assign(e.identity(), std::move(*replacement));
      }
    }
  }

  // ---- Corner end curves -------------------------------------------------------

  void spherical_corner(const BlendCorner& c, Point3 z) {
    const std::size_t ids[3] = {c.first, c.second, c.third};
    const Key key = c.vertex.identity();
    std::vector<Edge> ring;
    std::vector<bool> used(3, false);
    ring.push_back(must(three_blend_arcs, std::pair{ids[0], key}, "corner arc"));
    used[0] = true;
    for (int round = 0; round < 2; ++round) {
      const Vertex e = ring.back().back();
      bool found = false;
      for (std::size_t k = 1; k < 3 && !found; ++k) {
        if (used[k]) continue;
        const Edge& arc = must(three_blend_arcs, std::pair{ids[k], key}, "corner arc");
        if (arc.front().same(e) || arc.back().same(e)) {
          ring.push_back(edge_from_vertex(arc, e));
          used[k] = true;
          found = true;
        }
      }
      if (!found) stop_failed("internal: corner arcs do not chain");
    }
    if (!ring.front().front().same(ring.back().back())) stop_failed("internal: corner patch is not closed");
    Vector3 m = Vector3::zero();
    Point3 first{};
    bool have_first = false;
    for (const std::size_t id : ids) {
      for (const std::size_t f : recs[id].faces) {
        const Point3 q = corner_point(c.vertex, f).point();
        if (!have_first) {
          first = q;
          have_first = true;
        }
        m = m + (q - z);
      }
    }
    m = m / 6.0;
    const Vector3 a = m / core::magnitude(m);
    const Vector3 w = first - z;
    const Vector3 axw = core::cross(a, w);
    const Vector3 b = axw / core::magnitude(axw);
    const core::Matrix4 frame{core::extend(-a, 0.0), core::extend(core::cross(a, b), 0.0), core::extend(b, 0.0),
                              core::to_homogeneous(z)};
    const geometry::Surface sphere{geometry::SphericalSurface{geometry::Sphere{Point3{0, 0, 0}, d}, frame, true}};
    Wire wire;
    wire.edges.assign(ring.begin(), ring.end());
    auto face = oriented_face_from_wire(std::move(wire), sphere, z + a * d, a * recs[ids[0]].sign);
    if (!face) stop_failed(face.error());
    spherical_faces.push_back(std::move(*face));
  }

  void end_curves_of(const BlendCorner& c) {
    const Vertex& v = c.vertex;
    const Key key = v.identity();
    const Point3 p = v.point();
    switch (c.kind) {
      case CornerKind::RunOut: {
        const BlendEdgeRecord& r = recs[c.first];
        const Vertex& a = corner_point(v, r.faces[0]);
        const Vertex& b = corner_point(v, r.faces[1]);
        Edge edge = [&] {
          if (ctx.chamfer) return modeling::new_edge_checked(a, b);
          const FacePlane plane = take(plane_of_face(ctx, c.second));
          if (ctx.curvature_continuous) {
            const auto profile = points_onto_plane(blend_profile(r), r.direction, plane.origin, plane.normal);
            if (!profile) stop_unsupported("a blend runs parallel to the face it ends on");
            return Edge::make(a, b, geometry::Curve{five_point_curve(*profile)});
          }
          const auto section = axis_onto_plane(r, plane.origin, plane.normal, d);
          if (!section) stop_unsupported("a blend runs parallel to the face it ends on");
          return Edge::make(a, b, geometry::Curve{section_arc(section->centre, section->a1, section->a2, r.sweep_angle)});
        }();
        runout_curves.insert_or_assign(std::pair{c.first, key}, std::move(edge));
        return;
      }
      case CornerKind::Mitre: {
        const std::size_t f = c.first;
        const BlendEdgeRecord& ra = recs[c.second];
        const BlendEdgeRecord& rb = recs[c.third];
        const Vertex& a = corner_point(v, ra.faces[0]);
        const Vertex& b = corner_point(v, ra.faces[1]);
        Edge edge = [&] {
          if (ctx.chamfer) return modeling::new_edge_checked(a, b);
          if (ctx.curvature_continuous) {
            const auto profile = planar_mitre_profile(ctx, ra, rb, f, p);
            if (!profile || !(core::distance(a.point(), (*profile)[0]) + core::distance(b.point(), (*profile)[4]) <=
                              100.0 * tol)) {
              stop_unsupported("two blends do not meet in a planar mitre (unequal angles)");
            }
            return Edge::make(a, b, geometry::Curve{five_point_curve(*profile)});
          }
          const auto axes = segment_closest_points(ra.center, ra.direction, rb.center, rb.direction);
          if (!axes) stop_unsupported("parallel blend axes");
          if (!(axes->gap <= 10.0 * tol)) stop_failed("blend axes do not meet at a corner");
          const Point3 k = axes->midpoint;
          const Vector3 nf = take(plane_of_face(ctx, f)).normal;
          std::optional<geometry::NurbsCurve> chosen;
          double best = 0.0;
          for (const Vector3 m : {ra.direction + rb.direction, ra.direction - rb.direction}) {
            if (core::magnitude(m) < 1e-9) continue;
            const Vector3 cr = core::cross(nf, m);
            const Vector3 u = cr / core::magnitude(cr);
            const double bb = core::dot(u, ra.direction);
            if (!(std::fabs(bb) >= 1e-9)) continue;
            const Vector3 a1 = (ra.start_dir - ra.direction * (core::dot(u, ra.start_dir) / bb)) * d;
            const Vector3 a2 = (ra.sweep_dir - ra.direction * (core::dot(u, ra.sweep_dir) / bb)) * d;
            const double dev = core::distance(a.point(), point_on_arc(k, a1, a2, 0.0)) +
                               core::distance(b.point(), point_on_arc(k, a1, a2, ra.sweep_angle));
            if (!chosen || dev < best) {
              chosen = section_arc(k, a1, a2, ra.sweep_angle);
              best = dev;
            }
          }
          if (!chosen) stop_unsupported("no mitre plane");
          if (!(best <= 100.0 * tol)) stop_unsupported("two blends do not meet in a planar mitre (unequal angles)");
          return Edge::make(a, b, geometry::Curve{std::move(*chosen)});
        }();
        meeting_curves.insert_or_assign(key, std::move(edge));
        return;
      }
      case CornerKind::ThreeBlend: {
        const Point3 x = must(corner_centres, key, "corner centre");
        const std::size_t ids[3] = {c.first, c.second, c.third};
        if (ctx.chamfer) {
          const Vertex apex(x);
          for (const std::size_t id : ids) {
            for (const std::size_t f : recs[id].faces) {
              const auto slot = std::pair{key, f};
              if (chamfer_corner_edges.contains(slot)) continue;
              // The two chamfers on f meet from its corner point to the apex:
              // in a line, or in a conic where one of them is an arc's cone.
              const BlendEdgeRecord* round = recs[id].arc ? &recs[id] : nullptr;
              const BlendEdgeRecord* flat = recs[id].arc ? nullptr : &recs[id];
              for (const std::size_t other : ids) {
                if (other == id || !has_face(recs[other], f)) continue;
                (recs[other].arc ? round : flat) = &recs[other];
              }
              if (round == nullptr || flat == nullptr) {
                chamfer_corner_edges.insert_or_assign(slot, modeling::new_edge_checked(corner_point(v, f), apex));
                continue;
              }
              auto conic = chamfer_meets_plane(*round, corner_point(v, f), apex, chamfer_plane_normal(*flat), tol);
              if (!conic) stop_failed("a chamfer's cone does not meet the corner's chamfer planes");
              chamfer_corner_edges.insert_or_assign(slot, std::move(*conic));
            }
          }
          return;
        }
        for (const std::size_t id : ids) {
          const BlendEdgeRecord& r = recs[id];
          // The section through the corner's centre: a straight blend's frame
          // is the same all along, an arc's is turned there.
          Vector3 start = r.start_dir;
          Vector3 sweep = r.sweep_dir;
          if (r.arc) {
            const BlendSection s = blend_section_through(r, x);
            start = s.start_dir;
            sweep = s.sweep_dir;
          }
          three_blend_arcs.insert_or_assign(
              std::pair{id, key},
              Edge::make(corner_point(v, r.faces[0]), corner_point(v, r.faces[1]),
                         geometry::Curve{section_arc(x, start * d, sweep * d, r.sweep_angle)}));
        }
        spherical_corner(c, x);
        return;
      }
      case CornerKind::Patch:
      case CornerKind::TwoFaceEnd:
        return;
      case CornerKind::TangentJoin: {
        const BlendEdgeRecord& a = recs[c.first];
        const Vertex& a0 = corner_point(v, a.faces[0]);
        const Vertex& a1 = corner_point(v, a.faces[1]);
        if (ctx.chamfer) {
          meeting_curves.insert_or_assign(key, modeling::new_edge_checked(a0, a1));
          return;
        }
        const BlendSection s = tangent_join_section(c);
        meeting_curves.insert_or_assign(
            key, Edge::make(a0, a1, geometry::Curve{section_arc(s.center, s.start_dir * d, s.sweep_dir * d, s.sweep_angle)}));
        return;
      }
      case CornerKind::Saddle: {
        const SaddleCorner& s = must(saddles, key, "saddle");
        meeting_curves.insert_or_assign(key, Edge::make(s.s0, s.s1, s.meeting_curve));
        return;
      }
    }
  }

  void end_curves() {
    for (const Key key : two_face_order) {
      const TwoFaceEnd& end = two_face_ends.at(key);
      for (const TwoFaceEndArc& arc : end.end_edges) {
        const auto slot = std::pair{arc.corner.identity(), arc.face};
        if (end_face_arcs.contains(slot)) stop_failed("internal: two run-out curves on one face corner");
        end_face_arcs[slot].push_back(arc.arc);
      }
      for (const TwoFaceEndArc& arc : end.gap_edges) end_face_arcs[std::pair{arc.corner.identity(), arc.face}].push_back(arc.arc);
    }
    for (const BlendCorner& c : corners) end_curves_of(c);
  }

  // ---- Blend faces --------------------------------------------------------------

  std::vector<Edge> blend_end_boundary(std::size_t i, const BlendEdgeRecord& r, int end) const {
    const Vertex& v = end == 0 ? r.front : r.back;
    const Key key = v.identity();
    const Vertex& s = must(spring_end, std::tuple{key, i, r.faces[0]}, "spring end");
    const BlendCorner& c = *corner_of(v);
    switch (c.kind) {
      case CornerKind::RunOut:
        return {edge_from_vertex(must(runout_curves, std::pair{i, key}, "run-out curve"), s)};
      case CornerKind::Mitre:
      case CornerKind::Saddle:
      case CornerKind::TangentJoin:
        return {edge_from_vertex(must(meeting_curves, key, "meeting curve"), s)};
      case CornerKind::ThreeBlend: {
        if (!ctx.chamfer) return {edge_from_vertex(must(three_blend_arcs, std::pair{i, key}, "corner arc"), s)};
        Edge first = edge_from_vertex(must(chamfer_corner_edges, std::pair{key, r.faces[0]}, "corner edge"), s);
        Edge second =
            edge_from_vertex(must(chamfer_corner_edges, std::pair{key, r.faces[1]}, "corner edge"), first.back());
        return {std::move(first), std::move(second)};
      }
      case CornerKind::Patch: {
        const CornerPatch& patch = patches.at(c.first);
        for (std::size_t k = 0; k < patch.ring_blends.size(); ++k) {
          if (patch.ring_blends[k] != i) continue;
          const auto& section = patch.section_edges.at(k);
          if (section.empty()) stop_failed("internal: corner arc");
          if (!section.front().front().same(s)) stop_failed("internal: corner arc does not start on the blend");
          return section;
        }
        stop_failed("internal: corner ring");
      }
      case CornerKind::TwoFaceEnd: {
        std::vector<Edge> out;
        Vertex at = s;
        for (const TwoFaceEndArc& arc : must(two_face_ends, key, "two-face end").end_edges) {
          out.push_back(edge_from_vertex(arc.arc, at));
          at = out.back().back();
        }
        return out;
      }
    }
    throw core::KernelFault("straight-edge blend: unknown corner kind");
  }

  double axial_position(const Vertex& end, std::size_t i, Point3 x0) const {
    const BlendEdgeRecord& r = recs[i];
    return core::dot(must(spring_end, std::tuple{end.identity(), i, r.faces[0]}, "spring end").point() - x0,
                     r.direction);
  }

  void blend_face(std::size_t i) {
    const BlendEdgeRecord& r = recs[i];
    std::vector<Edge> boundary;
    boundary.push_back(must(spring_edges, std::pair{i, r.faces[0]}, "spring edge"));
    for (Edge& e : blend_end_boundary(i, r, 1)) boundary.push_back(std::move(e));
    boundary.push_back(must(spring_edges, std::pair{i, r.faces[1]}, "spring edge").inverse());
    auto front_end = blend_end_boundary(i, r, 0);
    for (auto it = front_end.rbegin(); it != front_end.rend(); ++it) boundary.push_back(it->inverse());
    if (!chain_closes(boundary)) stop_failed("internal: blend face boundary is not closed");

    const Point3 p0 = r.front.point();
    const Point3 p1 = r.back.point();
    const Point3 q0 = r.spring_points[0];
    const Point3 q1 = r.spring_points[1];
    const Vector3 t = r.direction;
    geometry::Surface surface{geometry::Plane{}};
    Point3 reference;
    Vector3 normal;
    if (r.cone) {
      const ConeSpringFits& fits = must(cone_spring_fits, i, "cone springs");
      ConeChamferFace cone = fits.round ? *fits.round : cone_chamfer_face(r, fits.rows);
      surface = std::move(cone.surface);
      reference = cone.reference;
      normal = cone.normal;
    } else if (r.arc) {
      ArcBlendSurface torus = take(arc_blend_surface(r, d, ctx.chamfer));
      surface = std::move(torus.surface);
      reference = torus.reference;
      normal = torus.normal;
    } else if (ctx.chamfer) {
      // The frame's step along the edge at the part's own length: a unit
      // step on a strip microns wide left the meshes a frame far larger
      // than the face (unchanged for an edge or a width of 1 and more).
      const double step = geometry::loops_judging_length(std::max(core::distance(p0, p1), core::distance(q0, q1)));
      surface = geometry::Plane{q0, q0 + t * step, q1};
      reference = core::midpoint(q0, q1) + t * (core::distance(p0, p1) / 2.0);
      normal = chamfer_plane_normal(r);
    } else {
      const Point3 x0 = ctx.curvature_continuous ? p0 : r.center;
      double lo = std::numeric_limits<double>::infinity();
      double hi = -std::numeric_limits<double>::infinity();
      for (const Edge& e : boundary) {
        const geometry::Curve curve = e.curve();
        const auto [t0, t1] = geometry::curve_range_tuple(curve);
        for (int k = 0; k <= 8; ++k) {
          const double a = core::dot(geometry::curve_subs(curve, t0 + k * (t1 - t0) / 8.0) - x0, t);
          if (std::isnan(a)) continue;
          lo = std::min(lo, a);
          hi = std::max(hi, a);
        }
      }
      const double ext = (hi - lo) * 0.05 + d;
      const double mid = (axial_position(r.front, i, x0) + axial_position(r.back, i, x0)) / 2.0;
      const Vector3 bisector = r.start_dir * std::cos(r.sweep_angle / 2.0) + r.sweep_dir * std::sin(r.sweep_angle / 2.0);
      normal = bisector * r.sign;
      if (ctx.curvature_continuous) {
        const auto row0 = profile_at(r, lo - ext);
        const auto row1 = profile_at(r, hi + ext);
        std::vector<std::vector<Point3>> net(5);
        for (std::size_t j = 0; j < 5; ++j) net[j] = {row0[j], row1[j]};
        surface = geometry::BsplineSurface<Point3>{
            {geometry::bezier_knot_vector(4), geometry::knot_vector_from_vec({0.0, 0.0, 1.0, 1.0})}, std::move(net)};
        const auto curve = five_point_curve(profile_at(r, mid));
        reference = geometry::curve_subs(geometry::Curve{curve}, 0.5);
      } else {
        const geometry::NurbsCurve arc =
            geometry::conic_arc_nurbs(Point3{0, 0, 0}, r.start_dir * d, r.sweep_dir * d, 0.0, r.sweep_angle);
        std::vector<std::vector<core::Vector4>> net;
        net.reserve(arc.control_points.size());
        for (const core::Vector4& h : arc.control_points) {
          const Vector3 base = core::Vector3{h.x, h.y, h.z};
          const Vector3 near = core::to_vector(r.center + t * (lo - ext)) * h.w;
          const Vector3 far = core::to_vector(r.center + t * (hi + ext)) * h.w;
          net.push_back({core::extend(base + near, h.w), core::extend(base + far, h.w)});
        }
        surface = geometry::NurbsSurface{{arc.knot_vec, geometry::knot_vector_from_vec({0.0, 0.0, 1.0, 1.0})},
                                         std::move(net)};
        reference = r.center + t * mid + bisector * d;
      }
    }
    Wire wire;
    wire.edges.assign(boundary.begin(), boundary.end());
    auto face = oriented_face_from_wire(std::move(wire), std::move(surface), reference, normal);
    if (!face) stop_failed(face.error());
    new_faces.push_back(std::move(*face));
  }

  // ---- Rebuilt faces -------------------------------------------------------------

  struct Item {
    Edge edge;
    Vertex old_front;
    Vertex old_back;
    // The back vertices of the removed edges that follow the old edge in the
    // boundary, up to the next item.
    std::vector<Vertex> skipped;
  };

  [[nodiscard]] bool boundary_touched(const Wire& wire) const {
    for (const Edge& e : wire.edges) {
      const Key k = e.identity();
      if (selected.contains(k) || replacements.contains(k) || removed.contains(k)) return true;
    }
    return false;
  }

  std::vector<Item> rebuilt_boundary_items(const Wire& oriented, std::size_t face) const {
    std::vector<Item> items;
    std::vector<Vertex> leading;
    for (const Edge& o : oriented.edges) {
      const Key k = o.identity();
      if (removed.contains(k)) {
        (items.empty() ? leading : items.back().skipped).push_back(o.back());
        continue;
      }
      // A new edge is stored the way the old edge is stored, so it is turned
      // the way the old one runs here; an unchanged edge already runs so.
      std::optional<Edge> e;
      if (const auto it = selected.find(k); it != selected.end()) {
        e = must(spring_edges, std::pair{it->second, face}, "spring edge");
      } else if (const auto rep = replacements.find(k); rep != replacements.end()) {
        e = rep->second;
      }
      if (!e) {
        e = o;
      } else if (!o.orientation) {
        e = e->inverse();
      }
      items.push_back(Item{std::move(*e), o.front(), o.back(), {}});
    }
    if (!items.empty()) items.back().skipped.insert(items.back().skipped.end(), leading.begin(), leading.end());
    return items;
  }

  // Appends the gap's edges to the wire from c on, each turned to start
  // where the last one ends.
  static void chain_gap(Wire& wire, const std::vector<Edge>& gap, Vertex c) {
    std::vector<bool> used(gap.size(), false);
    for (std::size_t n = 0; n < gap.size(); ++n) {
      std::size_t k = 0;
      while (k < gap.size() && (used[k] || !(gap[k].front().same(c) || gap[k].back().same(c)))) ++k;
      if (k == gap.size()) stop_failed("internal: a face's gap at a corner does not chain");
      used[k] = true;
      wire.edges.push_back(edge_from_vertex(gap[k], c));
      c = wire.edges.back().back();
    }
  }

  void close_gap(Wire& wire, const Item& item, std::size_t j) {
    const Vertex& w = item.old_back;
    const Vertex c = wire.edges.back().back();
    if (const auto arc = end_face_arcs.find(std::pair{w.identity(), j}); arc != end_face_arcs.end()) {
      chain_gap(wire, arc->second, c);
      return;
    }
    // A gap that spans a removed ridge is closed by the arc of the corner at
    // the ridge's far end.
    for (const Vertex& v : item.skipped) {
      if (const auto arc = end_face_arcs.find(std::pair{v.identity(), j}); arc != end_face_arcs.end()) {
        chain_gap(wire, arc->second, c);
        return;
      }
    }
    const BlendCorner* corner = corner_of(w);
    if (corner == nullptr) stop_failed("internal: face boundary gap at a blend corner");
    switch (corner->kind) {
      case CornerKind::Patch: {
        const CornerPatch& patch = patches.at(corner->first);
        const auto pos = std::find(patch.ring_faces.begin(), patch.ring_faces.end(), j);
        if (pos == patch.ring_faces.end()) stop_failed("internal: face not at its corner");
        const auto& edges = patch.face_corner_edges.at(static_cast<std::size_t>(pos - patch.ring_faces.begin()));
        if (edges.empty()) stop_failed("internal: missing spring curve");
        if (edges.front().front().same(c)) {
          for (const Edge& e : edges) wire.edges.push_back(e);
        } else if (edges.back().back().same(c)) {
          for (auto it = edges.rbegin(); it != edges.rend(); ++it) wire.edges.push_back(it->inverse());
        } else {
          stop_failed("internal: spring curve does not connect");
        }
        return;
      }
      case CornerKind::TwoFaceEnd:
        stop_failed("internal: run-out on an unexpected face");
      case CornerKind::RunOut:
        if (corner->second != j) stop_failed("internal: blend end on an unexpected face");
        wire.edges.push_back(
            edge_from_vertex(must(runout_curves, std::pair{corner->first, w.identity()}, "run-out curve"), c));
        return;
      default:
        stop_failed("internal: face boundary gap at a blend corner");
    }
  }

  void rebuild_face(std::size_t j) {
    const Face& face = ctx.faces[j];
    bool touched = false;
    for (const Wire& w : face.boundaries) touched = touched || boundary_touched(w);
    if (!touched) {
      new_faces.push_back(face);
      return;
    }
    std::vector<Wire> wires;
    for (const Wire& oriented : face.oriented_boundaries()) {
      const auto items = rebuilt_boundary_items(oriented, j);
      Wire wire;
      const std::size_t n = items.size();
      for (std::size_t p = 0; p < n; ++p) {
        wire.edges.push_back(items[p].edge);
        const std::size_t q = (p + 1) % n;
        if (!wire.edges.back().back().same(items[q].edge.front())) close_gap(wire, items[p], j);
      }
      if (!wire.edges.empty() && !wire.is_closed()) stop_failed("internal: rebuilt face boundary is not closed");
      // The wire was built in the face's own sense; a reversed face stores it
      // the other way round.
      wires.push_back(face.orientation ? std::move(wire) : wire.inverse());
    }
    auto rebuilt = Face::try_new(std::move(wires), face.surface(), face.orientation);
    if (!rebuilt) stop_failed("internal: rebuilt face boundary is not closed");
    new_faces.push_back(std::move(*rebuilt));
  }

  BlendOutcome run(std::span<const Edge> selection) {
    make_records(selection);
    classify_corners();
    for (const BlendCorner& c : corners) corner_points_of(c);
    spring_end_vertices();
    make_spring_edges();
    shorten_neighbours();
    end_curves();
    for (std::size_t i = 0; i < recs.size(); ++i) blend_face(i);
    for (Face& f : spherical_faces) new_faces.push_back(std::move(f));
    for (const Key key : two_face_order) {
      for (const Face& f : two_face_ends.at(key).added_faces) new_faces.push_back(f);
    }
    for (CornerPatch& patch : patches) {
      for (const Face& f : patch.patch_faces) new_faces.push_back(f);
    }
    for (std::size_t j = 0; j < ctx.faces.size(); ++j) rebuild_face(j);
    std::vector<std::string> notes;
    if (ctx.curvature_continuous && !patches.empty()) {
      notes.push_back(fmt::format(
          "{} corner patch(es) where blends meet are tangent-continuous (G1), not curvature-continuous",
          patches.size()));
    }
    const auto condition = topology::shell_condition(new_faces);
    if (condition != topology::ShellCondition::Closed) {
      return Failed{fmt::format("the blended shell is not closed ({})", adapter::shell_condition_name(condition))};
    }
    return Built{std::move(new_faces), std::move(notes)};
  }
};

}  // namespace

BlendOutcome build_straight_blend(const StraightBlendContext& context, std::span<const Edge> selected) {
  // A seam whose crossing of a chain's springs falls inside a corner's
  // blend is taken out (its two pieces of one surface joined, the chain's
  // two edges at its end joined into one) and the shell built again; each
  // run that asks for it has one face fewer, so the runs end.
  const double size = context.size;
  const bool chamfer = context.chamfer;
  const bool curvature_continuous = context.curvature_continuous;
  std::vector<Face> shell;
  std::vector<Edge> chain;
  std::optional<StraightBlendContext> joined;
  const StraightBlendContext* ctx = &context;
  std::span<const Edge> edges = selected;
  while (true) {
    Builder builder(*ctx);
    try {
      return builder.run(edges);
    } catch (const StopBuild& stop) {
      return outcome_of(stop.stop);
    } catch (const SeamInsideBlend& inside) {
      auto join = join_across_seam(ctx->faces, edges, inside.seam, inside.end);
      if (!join) return Unsupported{std::string(kTrimmedEdgeNotStraight)};
      shell = std::move(join->faces);
      chain = std::move(join->selected);
      joined = straight_blend_context(shell, size, chamfer, curvature_continuous);
      ctx = &*joined;
      edges = chain;
    }
  }
}

}  // namespace lv::fillet
