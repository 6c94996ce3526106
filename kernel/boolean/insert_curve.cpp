#include "kernel/boolean/insert_curve.hpp"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/attach_end.hpp"
#include "kernel/boolean/attachment_slot.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/loop_status.hpp"
#include "kernel/boolean/splice.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/geometry/domain_projection.hpp"

namespace lv::boolean {

namespace {

// Squared segment lengths below this floor count as this in the coverage
// test's projection.
constexpr double kMinSegmentLength2 = 1e-300;
// Relative size below which a face's product with the side of a curve
// (touches_along_edge) decides nothing, as the touched loops' does.
constexpr double kTouchingProduct = 1e-9;

// Whether x lies strictly within tau of some segment of q.
bool within_segments(const std::vector<core::Point3>& q, core::Point3 x, double tau) {
  for (std::size_t i = 0; i + 1 < q.size(); ++i) {
    if (core::segment_distance(x, q[i], q[i + 1], kMinSegmentLength2) < tau) return true;
  }
  return false;
}

// Whether the polyline of a loop edge passes strictly within tau of p; an
// edge whose box lies farther than tau from p is not measured.
bool polyline_passes_near(const PolygonEdge& e, core::Point3 p, double tau) {
  if (e.summary && e.summary->boxed) {
    const PolylineSummary& b = *e.summary;
    if (p.x < b.lo.x - tau || p.x > b.hi.x + tau || p.y < b.lo.y - tau || p.y > b.hi.y + tau || p.z < b.lo.z - tau ||
        p.z > b.hi.z + tau) {
      return false;
    }
  }
  return within_segments(e.curve().points, p, tau);
}

// The status estimate from the polyline's longest segment (the last among
// equal lengths in the total order) when the curve's own status is not
// decided; none when a normal is missing or the product decides nothing.
std::optional<LoopStatus> estimate_status(const std::vector<core::Point3>& p, const geometry::Surface& s0,
                                          const geometry::Surface& s1) {
  if (p.size() < 2) return std::nullopt;
  std::size_t best = 0;
  double best_length2 = 0.0;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const double l2 = core::distance2(p[i], p[i + 1]);
    if (i == 0 || !core::total_order_less(l2, best_length2)) {
      best = i;
      best_length2 = l2;
    }
  }
  const core::Vector3 d = p[best + 1] - p[best];
  const core::Point3 m = p[best] + d * 0.5;
  const auto n0 = normal_at_point(m, s0);
  if (!n0) return std::nullopt;
  const auto n1 = normal_at_point(m, s1);
  if (!n1) return std::nullopt;
  const double s = core::dot(core::cross(*n0, d), *n1);
  // Zero or not a number decides nothing: refused as for a missing normal.
  if (s > 0.0) return LoopStatus::Or;
  if (s < 0.0) return LoopStatus::And;
  return std::nullopt;
}

// Appends a closed curve as two loops of one face: the reversed wire with
// the inverted status first, then the wire with the face's status.
template <class C>
void append_loop_pair(FaceLoops<C>& loops, const BooleanWire<C>& wire, LoopStatus s) {
  const LoopReach reach = wire_reach(wire);
  loops.push_back({wire_inverse(wire), inverted(s), reach});
  loops.push_back({wire, s, reach});
}

// The end's vertex ends the leader. A vertex the end was joined to (one
// already on a face's loop) may lie past the leader points next to it along
// the curve: the leader then ran from the vertex back over them and on
// again, and so did the edge. Each such point goes, with its parameters,
// while the leader runs from the end to the next point and on against
// itself.
void write_leader_end(IntersectionCurve& curve, const Vertex& v, bool at_start) {
  auto& points = curve.leader.points;
  if (points.empty()) throw core::KernelFault("intersection curve with an empty leader");
  (at_start ? points.front() : points.back()) = v.point();
  auto& parameters = curve.parameters;
  const bool with_parameters = parameters.size() == points.size();
  while (points.size() >= 3) {
    const std::size_t end = at_start ? 0 : points.size() - 1;
    const std::size_t next = at_start ? 1 : end - 1;
    const std::size_t after = at_start ? 2 : end - 2;
    if (!(core::dot(points[next] - points[end], points[after] - points[next]) < 0.0)) return;
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(next));
    if (with_parameters) parameters.erase(parameters.begin() + static_cast<std::ptrdiff_t>(next));
  }
}

// Whether the location is at vertex v of the face's loops.
bool located_at(const GeometricStore& store, std::size_t face, const EndPointLocation& r, const Vertex& v) {
  if (r.tag != EndPointTag::Located) return false;
  const GeometricEdge& e = checked_edge(checked_at(checked_at(store, face), r.loop_index).wire, r.edge_index);
  return e.vertices[r.place == EdgePlace::Front ? 0 : 1].same(v);
}

// Whether the location lies inside an edge of the face's own boundary, or
// at an end of one, whose curve is not a line (a circle's arc): there the
// meshes' boundary is a chain of chords, within the run's tolerance inside
// the curve. At a vertex every edge of the face's loops there counts, not
// only the one the search named: where a curve cut into the face already
// ends at a point of its rim, the search names that curve's edge or the
// rim's as the loops' order has them. A box's corner on a cylinder's base
// rim, its face beside the corner 0.0032 rad off tangent to the side: the
// line where the box's other face there crosses the base ended on the
// base's chords 3.792e-5 short of the corner (the planar join's reach
// 3.788e-5); the base held it at the corner's vertex, where the grazing
// face's line had split the rim, named at that line's edge, the box's face
// on none of its loops, and the line hung into the box's face: the box
// less the cylinder's shell stayed open.
bool located_on_curved_boundary(const GeometricStore& store, std::size_t face, const EndPointLocation& r) {
  if (r.tag != EndPointTag::Exact && r.tag != EndPointTag::Located) return false;
  const auto curved = [](const GeometricEdge& e) {
    return e.curve_cell.with([](const BooleanCurve& c) {
      const auto* kernel = std::get_if<geometry::Curve>(&c);
      return kernel != nullptr &&
             !std::holds_alternative<geometry::Line>(static_cast<const geometry::Curve::variant&>(*kernel));
    });
  };
  const GeometricFaceLoops& loops = checked_at(store, face);
  const GeometricEdge& e = checked_edge(checked_at(loops, r.loop_index).wire, r.edge_index);
  if (curved(e)) return true;
  if (r.tag != EndPointTag::Located) return false;
  const Vertex& v = e.vertices[r.place == EdgePlace::Front ? 0 : 1];
  for (const auto& loop : loops) {
    for (const GeometricEdge& other : loop.wire.edges) {
      if ((other.vertices[0].same(v) || other.vertices[1].same(v)) && curved(other)) return true;
    }
  }
  return false;
}

// Whether both faces of the pair are planar.
bool planar_pair(const FacePairInsertion& pair) {
  return geometry::surface_plane(pair.surface0).has_value() && geometry::surface_plane(pair.surface1).has_value();
}

struct CurveEnds {
  Vertex polygon_start;
  Vertex polygon_end;
  Vertex geometric_start;
  Vertex geometric_end;
  EndReplacementMaps start_maps;
  EndReplacementMaps end_maps;

  [[nodiscard]] const Vertex& polygon(bool start) const { return start ? polygon_start : polygon_end; }
  [[nodiscard]] const Vertex& geometric(bool start) const { return start ? geometric_start : geometric_end; }
  [[nodiscard]] EndReplacementMaps& maps(bool start) { return start ? start_maps : end_maps; }
};

EndPointLocation locate(const OperandLoops& op, std::size_t face, const CurveEnds& ends, bool start,
                        const geometry::Surface& other, bool nearest_mode, double tau, double magnification,
                        bool planes, bool exact_ends = false) {
  // A single-face curve runs along the boundary of the face it is not
  // inserted into (nearest mode) within the run's tolerance: its ends lie on
  // that boundary as far off it as the curve, and are split into it there, so
  // that the crossings ending on the curve find them. An edge's crossing
  // with the other surface at or past an end of the edge and farther than
  // tau from the curve's end is not where the curve meets it, where the
  // edge runs along that surface there. The end of a line where two planes
  // cross joins a vertex only within the run's own tolerance; an exact end,
  // only at its own point.
  const double match = exact_ends ? kEndSnap : planes ? planar_end_match_distance(tau) : end_match_distance(tau);
  return locate_end_point(op.polygon, op.geometric, face, ends.polygon(start), ends.geometric(start), other,
                          nearest_mode, match, op.loop_boxes, nearest_mode ? match : 0.0, tau,
                          on_surface_distance(magnification), segment_near_distance(tau));
}

// Whether an end of a single-face curve, placed where the insertion places
// it on the boundary of the face it runs along (y), lies off the surface of
// the face it goes into by more than the reconcile distance (as a length of
// the model, on_surface_distance). The curve is
// taken along that boundary because the meshes met within the run's
// tolerance of it, which a boundary edge crossing the surface at a grazing
// angle does over a whole stretch: such an edge only pierces the surface,
// and bounding the face by it would leave an edge off its surface (a box
// edge entering a torus's tube at a sixth of a degree stood up to 6e-4 off
// the tube at a tolerance of 2e-3; such curves 4.8e-4 off a cone and 1.3e-2
// off a ball, each cut by a box, gave coarse runs whose volumes passed the
// ladder's bounds but stood 7e-5 and 8e-4 off). An end the search cannot
// place or measure tells nothing.
bool end_leaves_surface(const OperandLoops& y_op, std::size_t y_face, const CurveEnds& ends, bool start,
                        const geometry::Surface& x_surface, const FacePairInsertion& pair) {
  const EndPointLocation r =
      locate(y_op, y_face, ends, start, x_surface, true, pair.tau, pair.magnification, planar_pair(pair));
  std::optional<core::Point3> q;
  if (r.tag == EndPointTag::Exact) {
    q = r.exact_point;
  } else if (r.tag == EndPointTag::Located) {
    q = point_at_location(y_op.geometric, y_face, r);
  }
  if (!q) return false;
  const auto off = distance_off_surface(x_surface, *q);
  return off && *off > on_surface_distance(pair.magnification);
}

// How far p lies from the curves of the edges of face y whose polylines
// pass within tau of it (each edge's point nearest to p); none where no
// edge passes so near or no search lands.
std::optional<double> distance_off_boundary(const OperandLoops& y_op, std::size_t y_face, core::Point3 p,
                                            double tau) {
  std::optional<double> best;
  const PolygonFaceLoops& polygon = checked_at(y_op.polygon, y_face);
  const GeometricFaceLoops& geometric = checked_at(y_op.geometric, y_face);
  for (std::size_t l = 0; l < polygon.size(); ++l) {
    const PolygonWire& wire = polygon[l].wire;
    for (std::size_t k = 0; k < wire.edges.size(); ++k) {
      if (!polyline_passes_near(wire.edges[k], p, tau)) continue;
      const BooleanCurve curve = checked_edge(checked_at(geometric, l).wire, k).curve();
      const auto t = boolean_curve_search_parameter(curve, p, std::nullopt, kSearchTrials);
      if (!t) continue;
      const double d = core::distance(boolean_curve_point(curve, *t), p);
      if (!best || core::total_order_less(d, *best)) best = d;
    }
  }
  return best;
}

// Whether a single-face curve, taken along the boundary of face y because
// it runs within the run's tolerance of it, parts from that boundary's own
// curves between its ends: a point of it at a quarter, a half or three
// quarters of its polyline lies off the nearest boundary edge by more than
// the reconcile distance. It then bounds a sliver of y of its own (a ball
// sunk a hair into a box's top beside its edge meets the side along an arc
// that dips under the edge, within the tolerance but not on it), and goes
// into both faces, so that the sliver is cut off y; a curve along the
// boundary lies on it to the rounding of the placements. The line where two
// planes cross, a polyline of its two ends, is sampled at those fractions of
// its chord, which lies on both planes.
bool parts_from_boundary(const OperandLoops& y_op, std::size_t y_face, const IntersectionCurveRecord& record,
                         const FacePairInsertion& pair) {
  const std::vector<core::Point3>& p = record.polyline;
  std::vector<core::Point3> samples;
  if (p.size() >= 3) {
    for (const std::size_t i : {p.size() / 4, p.size() / 2, (3 * p.size()) / 4}) {
      if (i == 0 || i + 1 >= p.size()) continue;
      if (!samples.empty() && samples.back() == p[i]) continue;
      samples.push_back(p[i]);
    }
  } else if (p.size() == 2 && planar_pair(pair)) {
    for (const double t : {0.25, 0.5, 0.75}) samples.push_back(p[0] + (p[1] - p[0]) * t);
  }
  const double reach = on_surface_distance(pair.magnification);
  return std::any_of(samples.begin(), samples.end(), [&](core::Point3 x) {
    const auto off = distance_off_boundary(y_op, y_face, x, pair.tau);
    return off && *off > reach;
  });
}

// Whether the other operand only touches face X along a curve that runs
// along face y's boundary: the faces of the other operand beside the edge
// of y the polyline's middle lies by (within tau of its polyline; y and
// the faces holding both its vertices) each tell from their outward
// normal nG there which side of the curve in X lies inside them, by the
// sign of nG . (nX x d), d the polyline's chord. Where two of them
// disagree, the line through the curve across X misses the wedge the two
// faces bound (or, at a hollow edge, the hollow between them): both sides
// of the curve lie on one side of the other operand, and the curve parts
// nothing. Products within 1e-9 of their vectors' lengths decide nothing.
// The middle is that of the longest segment: a line along a box's edge
// taken in closed form had a point a tolerance from its top end, the
// middle by index stood at the corner, and the box's top face there, flush
// with the side's end, came in beside the edge with a product a rounding
// off zero and the other sign: the line was never put into the side.
bool touches_along_edge(const OperandLoops& y_op, std::size_t y_face, const FaceSide& x,
                        std::span<const core::Point3> p, double tau) {
  if (p.size() < 2) return false;
  const core::Point3 mid = longest_segment_midpoint(p);
  const auto nx = normal_at_point(mid, x.surface);
  if (!nx) return false;
  const core::Vector3 side = core::cross(x.orientation ? *nx : -*nx, p.back() - p.front());
  // The faces beside the edges of y the middle lies by.
  std::vector<std::size_t> beside{y_face};
  const PolygonFaceLoops& loops = checked_at(y_op.polygon, y_face);
  for (const PolygonLoop& loop : loops) {
    for (const PolygonEdge& e : loop.wire.edges) {
      if (!polyline_passes_near(e, mid, tau)) continue;
      for (const std::size_t f : y_op.vertex_faces.faces_of(e.vertices[0])) {
        if (f == y_face || f >= y_op.polygon.size() || f >= y_op.faces.size()) continue;
        if (std::find(beside.begin(), beside.end(), f) != beside.end()) continue;
        const auto holds = [&](const PolygonLoop& other) {
          return std::any_of(other.wire.edges.begin(), other.wire.edges.end(), [&](const PolygonEdge& g) {
            return (g.vertices[0].same(e.vertices[0]) && g.vertices[1].same(e.vertices[1])) ||
                   (g.vertices[0].same(e.vertices[1]) && g.vertices[1].same(e.vertices[0]));
          });
        };
        const PolygonFaceLoops& other = y_op.polygon[f];
        if (std::any_of(other.begin(), other.end(), holds)) beside.push_back(f);
      }
    }
  }
  if (beside.size() < 2) return false;
  bool inside = false;
  bool outside = false;
  for (const std::size_t f : beside) {
    const BooleanFace& g = checked_at(y_op.faces, f);
    const auto ng = normal_at_point(mid, g.surface());
    if (!ng) continue;
    const double t = core::dot(g.orientation ? *ng : -*ng, side);
    if (!(std::abs(t) > kTouchingProduct * core::magnitude(*ng) * core::magnitude(side))) continue;
    (t > 0.0 ? outside : inside) = true;
  }
  return inside && outside;
}

bool attach(OperandLoops& op, std::size_t face, const EndPointLocation& r, CurveEnds& ends, bool start) {
  // An end inside an edge splits the edge wherever it is used, in the faces
  // holding its first vertex, and grows those loops' boxes (an end at a
  // vertex changes no box).
  std::optional<Vertex> split_from;
  if (op.loop_boxes && r.place == EdgePlace::Inside) {
    split_from = checked_edge(checked_at(checked_at(op.polygon, face), r.loop_index).wire, r.edge_index).vertices[0];
  }
  if (!attach_curve_end(op.polygon, op.geometric, op.vertex_faces, face, r, ends.polygon(start),
                        ends.geometric(start), ends.maps(start))) {
    return false;
  }
  if (split_from) {
    const auto bits = vertex_reach_bits(*split_from);
    for (const std::size_t f : op.vertex_faces.faces_of(*split_from)) {
      if (f >= op.polygon.size() || !op.loop_boxes->indexed(f)) continue;
      const PolygonFaceLoops& loops = op.polygon[f];
      for (std::size_t l = 0; l < loops.size(); ++l) {
        if (reach_may_hold(loops[l].reach, bits)) op.loop_boxes->refresh(loops, f, l);
      }
    }
  }
  return true;
}

void splice_into(OperandLoops& op, std::size_t face, const geometry::Surface& surface, const PolygonEdge& ep,
                 const GeometricEdge& eg, LoopStatus s) {
  GeometricFaceLoops& geometric = checked_at(op.geometric, face);
  const AttachmentChoice end = choose_attachment_slot(geometric, surface, eg, eg.back(), true);
  const AttachmentChoice start = choose_attachment_slot(geometric, surface, eg, eg.front(), false);
  PolygonFaceLoops& polygon = checked_at(op.polygon, face);
  const SpliceSlots taken = splice_edge(polygon, ep, s, end.slot, start.slot);
  if (op.loop_boxes) {
    // The loops at the slots changed in place (the start's may now hold the
    // loop that was last), and one loop came or went at the end.
    if (taken.end) op.loop_boxes->refresh(polygon, face, taken.end->loop);
    if (taken.start) op.loop_boxes->refresh(polygon, face, taken.start->loop);
    op.loop_boxes->resize(polygon, face);
  }
  // Without a slot the geometric splice would look up the same first edges
  // the choice already found (the polygon splice leaves these loops alone).
  splice_edge(geometric, eg, s, end.slot ? end.slot : end.first, start.slot ? start.slot : start.first);
  for (const Vertex* v : {&ep.vertices[0], &ep.vertices[1], &eg.vertices[0], &eg.vertices[1]}) {
    op.vertex_faces.add(*v, face);
  }
}

// The parameter (i + t) of the polyline's point nearest to p: the first
// segment's foot among equally near ones.
double nearest_polyline_parameter(const PolylineCurve& polyline, core::Point3 p) {
  const auto& q = polyline.points;
  double best = 0.0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < q.size(); ++i) {
    const core::Vector3 d = q[i + 1] - q[i];
    const double l2 = core::magnitude2(d);
    const double t = l2 > 0.0 ? std::clamp(core::dot(p - q[i], d) / l2, 0.0, 1.0) : 0.0;
    const double dist = core::distance(p, q[i] + d * t);
    if (dist < best_distance) {
      best_distance = dist;
      best = static_cast<double>(i) + t;
    }
  }
  return best;
}

// Where vertex v ends an edge of the face's loops: the first edge in loop
// and edge order that starts or ends at it; none where the face does not
// hold it.
std::optional<EndPointLocation> location_of_vertex(const GeometricStore& store, std::size_t face, const Vertex& v) {
  const GeometricFaceLoops& loops = checked_at(store, face);
  for (std::size_t l = 0; l < loops.size(); ++l) {
    const auto& edges = loops[l].wire.edges;
    for (std::size_t k = 0; k < edges.size(); ++k) {
      for (const EdgePlace place : {EdgePlace::Front, EdgePlace::Back}) {
        if (!edges[k].vertices[place == EdgePlace::Front ? 0 : 1].same(v)) continue;
        EndPointLocation out;
        out.tag = EndPointTag::Located;
        out.place = place;
        out.loop_index = l;
        out.edge_index = k;
        return out;
      }
    }
  }
  return std::nullopt;
}

// The vertex a location is at, in the face's loops; none inside an edge.
std::optional<Vertex> vertex_at_location(const GeometricStore& store, std::size_t face, const EndPointLocation& r) {
  if (r.tag != EndPointTag::Located) return std::nullopt;
  const GeometricEdge& e = checked_edge(checked_at(checked_at(store, face), r.loop_index).wire, r.edge_index);
  return e.vertices[r.place == EdgePlace::Front ? 0 : 1];
}

// The other face of the operand whose loops hold the edge at location r of
// `face` (the face beside it across that edge, the first in face order);
// none for a curve cut into the face or an edge no other face holds.
std::optional<std::size_t> face_across(const OperandLoops& op, std::size_t face, const EndPointLocation& r) {
  const GeometricEdge& e = checked_edge(checked_at(checked_at(op.geometric, face), r.loop_index).wire, r.edge_index);
  if (is_cut_in(e)) return std::nullopt;
  for (const std::size_t f : op.vertex_faces.faces_of(e.vertices[0])) {
    if (f == face || f >= op.geometric.size()) continue;
    for (const GeometricLoop& loop : op.geometric[f]) {
      for (const GeometricEdge& g : loop.wire.edges) {
        if (g.identity() == e.identity()) return f;
      }
    }
  }
  return std::nullopt;
}

// The stretch of a curve between its crossings of the two faces'
// boundaries at one end, where the two lie farther apart than the
// reconciling of the placements joins: the piece of the pair ends at the
// inner crossing (on the boundary of the face of the operand `inner_first`
// names), and the stretch out to the outer crossing lies in the face
// `across` beside it, of the same operand, and in the pair's face
// `outer_face` of the other, whose boundary it meets there. Built as that
// pair's own edge, from the piece's end vertex to the outer crossing's,
// along the surfaces of those two faces.
struct EndStretch {
  bool inner_first = true;
  std::size_t across = 0;
  std::size_t outer_face = 0;
  PolygonEdge polygon;
  GeometricEdge geometric;
};

// Where an end location stands on the face's boundary as a crossing of
// it: the exact point inside an edge (with its crossing computed), or the
// point of the vertex it is at. None otherwise.
std::optional<core::Point3> location_crossing_point(const GeometricStore& store, std::size_t face,
                                                    const EndPointLocation& r) {
  if (r.tag == EndPointTag::Exact) {
    if (!r.exact_point || !std::isfinite(r.crossing_cosine)) return std::nullopt;
    return r.exact_point;
  }
  if (r.tag == EndPointTag::Located) return point_at_location(store, face, r);
  return std::nullopt;
}

// The other faces of the operand at a location on the face's boundary: the
// face across the edge inside which it lies, or the faces whose loops hold
// the vertex it is at, ascending.
std::vector<std::size_t> faces_beside(const OperandLoops& op, std::size_t face, const EndPointLocation& r) {
  std::vector<std::size_t> out;
  if (r.tag == EndPointTag::Exact) {
    if (const auto across = face_across(op, face, r)) out.push_back(*across);
  } else if (const auto v = vertex_at_location(op.geometric, face, r)) {
    for (const std::size_t f : op.vertex_faces.faces_of(*v)) {
      if (f != face && f < op.geometric.size() && location_of_vertex(op.geometric, f, *v)) out.push_back(f);
    }
  }
  return out;
}

// Whether a curve the face pair traced ends within twice the run's
// tolerance of one of the points (the crossings about the end of another
// pair's curve): that stretch is then the pair's own.
bool traced_end_near(const FacePairInsertion& pair, std::pair<std::size_t, std::size_t> face_pair,
                     std::initializer_list<core::Point3> points) {
  const auto [lo, hi] = std::equal_range(pair.traced.begin(), pair.traced.end(), TracedEnd{face_pair, {}},
                                         [](const TracedEnd& a, const TracedEnd& b) { return a.faces < b.faces; });
  for (auto it = lo; it != hi; ++it) {
    for (const core::Point3 p : points) {
      if (core::distance(it->at, p) <= 2.0 * pair.tau) return true;
    }
  }
  return false;
}

// Whether the first face's crossing x0 is the inner of two crossings of an
// end with its faces' boundaries, x1 the second's: the one nearer the piece
// along the leader's last segment at that end, where the curve leaves the
// first of its faces. None where the leader has no segment or the
// crossings lie square to it.
std::optional<bool> inner_crossing_first(core::Point3 x0, core::Point3 x1, const IntersectionCurve& k, bool start) {
  const auto& leader = k.leader.points;
  if (leader.size() < 2) return std::nullopt;
  const core::Vector3 out = start ? leader[0] - leader[1] : leader.back() - leader[leader.size() - 2];
  const double along = core::dot(x1 - x0, out);
  if (!(along != 0.0)) return std::nullopt;
  return along > 0.0;
}

// Where the end of a two-face curve lies on both faces' boundaries at two
// crossings of them (exact inside their edges, or at vertices of them),
// off each other by more than the reconcile distance and by at most twice
// the run's tolerance: each lies within it of the curve's end, as the end
// pass and the search beside the boundary find them (a box's edge crossing
// a torus 3.8e-5 from where a side's curve crosses the tube's circle, at a
// tolerance of 3.4e-5: the edge's vertex was matched 3.35e-5 from the end,
// the circle's crossing 4.5e-6 from it). The inner one is nearer the piece
// along the leader's last segment at that end; beyond it the curve leaves
// the inner face. Where it goes on into the face beside, across the inner
// crossing's edge (the outer crossing lies on that face's surface), the
// stretch to the outer crossing is that face's pair's (`across`); the inner
// crossing must then be exact. Where the outer crossing lies on none of the
// inner operand's faces at the inner crossing (a box's edge, the curve of
// one side going on past it in that side's plane), the curve ends at the
// inner crossing and meets the outer face's boundary only out there, off
// the operand (`beyond`). None where the crossings are not such, or the
// pair of the stretch traced curves of its own.
struct ApartCrossings {
  bool inner_first = true;
  bool beyond = false;
  std::size_t across = 0;
};
std::optional<ApartCrossings> apart_crossings(const FacePairInsertion& pair, const EndPointLocation& r0,
                                              const EndPointLocation& r1, const IntersectionCurve& k, bool start) {
  const auto x0 = location_crossing_point(pair.first.geometric, pair.face0, r0);
  const auto x1 = location_crossing_point(pair.second.geometric, pair.face1, r1);
  if (!x0 || !x1) return {};
  const double gap = core::distance(*x0, *x1);
  if (!(gap > kReconcileDistance) || !(gap <= 2.0 * pair.tau)) return {};
  const auto first_inner = inner_crossing_first(*x0, *x1, k, start);
  if (!first_inner) return {};
  const bool inner_first = *first_inner;
  const OperandLoops& op = inner_first ? pair.first : pair.second;
  const EndPointLocation& inner = inner_first ? r0 : r1;
  const core::Point3 outer_at = inner_first ? *x1 : *x0;
  const std::vector<std::size_t> beside = faces_beside(op, inner_first ? pair.face0 : pair.face1, inner);
  if (beside.empty()) return {};
  // The first face beside whose surface holds the outer crossing; a search
  // that finds no nearest point tells nothing.
  std::optional<std::size_t> on;
  for (const std::size_t f : beside) {
    const auto off = distance_off_surface(op.faces.at(f).surface(), outer_at);
    if (!off) return {};
    if (*off <= on_surface_distance(pair.magnification)) {
      on = f;
      break;
    }
  }
  if (!on) return ApartCrossings{inner_first, true, 0};
  const std::pair<std::size_t, std::size_t> stretch_pair =
      inner_first ? std::pair{*on, pair.face1} : std::pair{pair.face0, *on};
  if (traced_end_near(pair, stretch_pair, {*x0, *x1})) return {};
  if (inner.tag != EndPointTag::Exact) return {};
  return ApartCrossings{inner_first, false, *on};
}

// Splices the stretch into its two faces with the status of their pair;
// where the stretch's own decides nothing, with the statuses the piece it
// goes on from took in its faces (`piece_s0` in the first operand's,
// `piece_s1` in the second's): the stretch runs on in the piece's
// direction, with the same side of it to its left. Read as the status of
// the stretch's own pair, the piece's product would take the orientation of
// the face across, not of the piece's face whose normal it holds: on pieces
// of one ball, a stretch across a gap of 2.1e-5 between the two boxes'
// sides on the shared sphere swapped the statuses of the strip between the
// sides and of the rest of the face.
void splice_stretch(FacePairInsertion& pair, const EndStretch& stretch, LoopStatus piece_s0, LoopStatus piece_s1) {
  const std::size_t fa = stretch.inner_first ? stretch.across : stretch.outer_face;
  const std::size_t fb = stretch.inner_first ? stretch.outer_face : stretch.across;
  const BooleanFace& a = pair.first.faces.at(fa);
  const BooleanFace& b = pair.second.faces.at(fb);
  const geometry::Surface sa = a.surface();
  const geometry::Surface sb = b.surface();
  const std::optional<LoopStatus> m = stretch.geometric.curve_cell.with([](const BooleanCurve& c) {
    return intersection_curve_status(std::get<IntersectionCurve>(c));
  });
  const LoopStatus s0 = !m ? piece_s0 : b.orientation ? *m : inverted(*m);
  const LoopStatus s1 = !m ? piece_s1 : a.orientation ? inverted(*m) : *m;
  splice_into(pair.first, fa, sa, stretch.polygon, stretch.geometric, s0);
  splice_into(pair.second, fb, sb, stretch.polygon, stretch.geometric, s1);
}

}  // namespace

bool polyline_covered_by(const std::vector<core::Point3>& q, const std::vector<core::Point3>& p, double tau) {
  if (q.size() < 2) return false;
  return std::all_of(p.begin(), p.end(), [&](core::Point3 x) { return within_segments(q, x, tau); });
}

bool insert_intersection_curve(IntersectionCurveRecord record, FacePairInsertion& pair) {
  IntersectionCurve& k = record.curve;
  std::vector<core::Point3>& polyline = record.polyline;
  const std::vector<core::Point3>& p = polyline;
  const FaceSide first{pair.surface0, pair.orientation0};
  const FaceSide second{pair.surface1, pair.orientation1};

  if (record.single_face == 2) {
    // Along both boundaries within the tolerance: it bounds a face of its
    // own only where it parts from that face's boundary curves (a line
    // across a corner of three faces thinner than the tolerance, beside the
    // arcs where each of the two faces meets the third). Into the faces it
    // parts from, as a curve off their boundaries; where it parts from
    // neither, the faces only touch along it.
    if (p.empty()) throw core::KernelFault("intersection polyline without points");
    const bool parts0 = parts_from_boundary(pair.first, pair.face0, record, pair);
    const bool parts1 = parts_from_boundary(pair.second, pair.face1, record, pair);
    if (!parts0 && !parts1) return true;
    record.single_face = parts0 && parts1 ? 0 : 1;
    record.face_selector = parts0 ? 1 : 0;
  }
  // With a single-face curve: X is the face it goes into (the first
  // operand's for a non-zero selector, as the touched-loop marking reads
  // it), Y the other.
  bool single = record.single_face == 1;
  const bool x_is_first = record.face_selector != 0;

  if (single) {
    if (p.empty()) throw core::KernelFault("intersection polyline without points");
    // Where the boundary it was taken along leaves the surface it would go
    // into, before anything is changed, the curve does not run along that
    // boundary: it crosses both faces (it lies on both surfaces) and goes
    // into both, where the crossings of the faces beside it meet it.
    const CurveEnds placed{Vertex(p.front()), Vertex(p.back()), Vertex(p.front()), Vertex(p.back()), {}, {}};
    const OperandLoops& y_op = x_is_first ? pair.second : pair.first;
    const std::size_t y_face = x_is_first ? pair.face1 : pair.face0;
    const geometry::Surface& x_surface = x_is_first ? pair.surface0 : pair.surface1;
    // A curve whose leader was found on that boundary's curves parts from
    // it nowhere, wherever its polyline strayed: a box face 0.008 rad off
    // tangent to a cylinder's side crosses the side along the box's edge,
    // and the meshes' crossing there had its middle 6e-5 off the edge and
    // 1.6e-5 above the box's bottom edge; measured against the bottom edge,
    // the curve was cut into the box face too, and the face's piece inside
    // the cylinder went with the rest of the face, outside.
    if (end_leaves_surface(y_op, y_face, placed, true, x_surface, pair) ||
        end_leaves_surface(y_op, y_face, placed, false, x_surface, pair) ||
        (!record.leader_along && parts_from_boundary(y_op, y_face, record, pair))) {
      single = false;
      record.single_face = 0;
    }
  }
  const bool into0 = !single || x_is_first;
  const bool into1 = !single || !x_is_first;
  if (single) {
    OperandLoops& x_op = x_is_first ? pair.first : pair.second;
    OperandLoops& y_op = x_is_first ? pair.second : pair.first;
    // Where the other operand only touches X along the edge the curve runs
    // by, the curve parts nothing: both sides of it lie on one side of the
    // other operand, whatever the one face of the pair says of them (a box
    // whose corner edge stands on a cylinder's side, each of the box's two
    // faces there crossing the side along that edge, split the side with
    // the status of the one face it met first). A curve whose leader was
    // found on that boundary's curves is read by its leader: the meshes'
    // crossing of a face grazing the side strays from the edge by more than
    // the tolerance (a box face 0.007 rad off tangent, the box past both
    // ends of the cylinder: its middle found no edge of the grazing face,
    // the face beside it went unasked, and the side took the grazing face's
    // status on both sides of the edge).
    const std::size_t y_face = x_is_first ? pair.face1 : pair.face0;
    const std::span<const core::Point3> along_points =
        record.leader_along && k.leader.points.size() >= 2 ? std::span<const core::Point3>(k.leader.points)
                                                           : std::span<const core::Point3>(p);
    if (touches_along_edge(y_op, y_face, x_is_first ? first : second, along_points, pair.tau)) {
      mark_touched_loops(p, record.single_face, record.face_selector, first, second, y_op.geometric, y_op.faces);
      return true;
    }
    auto& list = checked_at(x_op.coincident, x_is_first ? pair.face0 : pair.face1);
    const bool repeated = std::any_of(list.begin(), list.end(), [&](const std::vector<core::Point3>& q) {
      return polyline_covered_by(q, p, pair.tau);
    });
    if (repeated) {
      mark_touched_loops(p, record.single_face, record.face_selector, first, second, y_op.geometric, y_op.faces);
      return true;
    }
    list.push_back(p);
  }

  std::optional<LoopStatus> m = intersection_curve_status(k);
  if (!m) m = estimate_status(p, pair.surface0, pair.surface1);
  if (!m) return false;
  const LoopStatus s0 = pair.orientation1 ? *m : inverted(*m);
  const LoopStatus s1 = pair.orientation0 ? inverted(*m) : *m;

  if (p.empty()) throw core::KernelFault("intersection polyline without points");
  if (box_near(p.front(), p.back())) {
    PolylineCurve head{p};
    const PolylineCurve tail = polyline_cut(head, (static_cast<double>(p.size()) - 1.0) / 2.0);
    if (head.points.empty() || tail.points.empty()) throw core::KernelFault("closed intersection polyline cut empty");
    const Vertex v0(head.points.front());
    const Vertex v1(tail.points.front());
    PolygonWire wp;
    wp.edges.push_back(PolygonEdge::make(v0, v1, head));
    wp.edges.push_back(PolygonEdge::make(v1, v0, tail));

    IntersectionCurve k1 = k;
    IntersectionCurve k2 = intersection_curve_cut(k1, (static_cast<double>(k.leader.points.size()) - 1.0) / 2.0);
    if (k1.leader.points.empty() || k2.leader.points.empty()) {
      throw core::KernelFault("closed intersection curve cut empty");
    }
    const Vertex g0(k1.leader.points.front());
    const Vertex g1(k2.leader.points.front());
    GeometricWire wg;
    wg.edges.push_back(GeometricEdge::make(g0, g1, BooleanCurve(std::move(k1))));
    wg.edges.push_back(GeometricEdge::make(g1, g0, BooleanCurve(std::move(k2))));

    const auto append = [&](OperandLoops& op, std::size_t face, LoopStatus s) {
      append_loop_pair(checked_at(op.polygon, face), wp, s);
      if (op.loop_boxes) op.loop_boxes->resize(op.polygon[face], face);
      append_loop_pair(checked_at(op.geometric, face), wg, s);
      op.vertex_faces.add_wire(wp, face);
      op.vertex_faces.add_wire(wg, face);
    };
    if (into0) append(pair.first, pair.face0, s0);
    if (into1) append(pair.second, pair.face1, s1);
    return true;
  }

  // The geometric store's ends are the leader's, the curve's points on both
  // surfaces: the polyline's ends are crossings of the meshes, off the
  // surfaces by up to the run's tolerance, and stand for the curve only in
  // the polygon store's matching. The placement aims at the leader's ends
  // and asks of them whether the curve ends on the other surface.
  if (k.leader.points.empty()) throw core::KernelFault("intersection curve with an empty leader");
  CurveEnds ends{Vertex(p.front()), Vertex(p.back()), Vertex(k.leader.points.front()), Vertex(k.leader.points.back()),
                 {}, {}};
  const bool planes = planar_pair(pair);
  std::vector<EndStretch> stretches;
  if (single) {
    OperandLoops& x_op = x_is_first ? pair.first : pair.second;
    OperandLoops& y_op = x_is_first ? pair.second : pair.first;
    const std::size_t x_face = x_is_first ? pair.face0 : pair.face1;
    const std::size_t y_face = x_is_first ? pair.face1 : pair.face0;
    const geometry::Surface& x_surface = x_is_first ? pair.surface0 : pair.surface1;
    const geometry::Surface& y_surface = x_is_first ? pair.surface1 : pair.surface0;
    const auto place = [&](OperandLoops& op, std::size_t face, const geometry::Surface& other, bool nearest) {
      for (const bool start : {true, false}) {
        const EndPointLocation r = locate(op, face, ends, start, other, nearest, pair.tau, pair.magnification, planes);
        if (r.tag == EndPointTag::Failed) return false;
        if (r.tag == EndPointTag::NotOnLoops) continue;
        if (r.polygon_point) {
          ends.polygon(start).point_cell.set(*r.polygon_point);
          (start ? polyline.front() : polyline.back()) = *r.polygon_point;
        }
        if (!attach(op, face, r, ends, start)) return false;
        write_leader_end(k, ends.geometric(start), start);
      }
      return true;
    };
    if (!place(x_op, x_face, y_surface, false)) return false;
    if (!place(y_op, y_face, x_surface, true)) return false;
    mark_touched_loops(p, record.single_face, record.face_selector, first, second, y_op.geometric, y_op.faces);
  } else {
    for (const bool start : {true, false}) {
      EndPointLocation r0 = locate(pair.first, pair.face0, ends, start, pair.surface1, false, pair.tau,
                                   pair.magnification, planes, k.corner_cut);
      EndPointLocation r1 = locate(pair.second, pair.face1, ends, start, pair.surface0, false, pair.tau,
                                   pair.magnification, planes, k.corner_cut);
      if (r0.tag == EndPointTag::Failed || r1.tag == EndPointTag::Failed) return false;
      // An end placed on an edge beside the one its polyline reached takes
      // that edge's polyline point at the split for its polygon end, and the
      // other face is asked again where that point lies.
      if (r0.polygon_point.has_value() != r1.polygon_point.has_value()) {
        const bool moved0 = r0.polygon_point.has_value();
        const core::Point3 q = moved0 ? *r0.polygon_point : *r1.polygon_point;
        ends.polygon(start).point_cell.set(q);
        (start ? polyline.front() : polyline.back()) = q;
        if (moved0) {
          r1 = locate(pair.second, pair.face1, ends, start, pair.surface0, false, pair.tau, pair.magnification, planes,
                      k.corner_cut);
        } else {
          r0 = locate(pair.first, pair.face0, ends, start, pair.surface1, false, pair.tau, pair.magnification, planes,
                      k.corner_cut);
        }
        if (r0.tag == EndPointTag::Failed || r1.tag == EndPointTag::Failed) return false;
      }
      // An end on one face's boundary and inside the other face, within the
      // tolerance of that face's boundary where the boundary crosses the
      // first face's surface, lies on both boundaries (the stretch between
      // the crossings is dropped by the pair beside). A line where two planes
      // cross ends where it leaves its faces, solved from the planes; but
      // where one face places the end on a curved edge, the meshes' line left
      // that face across the edge's chords, and its end stands short of the
      // other face's edge by up to their sag. Two pieces of one ball, a box's
      // edge crossing the other piece's cap floor 8.9e-6 inside its rim: the
      // line of the box's side ended on the rim in the floor and 5.2e-4 short
      // of the edge in the side (at a tolerance of 2e-3 on the normalised
      // copy), off the side's loops, and hung into the side from its other
      // end.
      const bool curved_end = planes && (r0.tag == EndPointTag::NotOnLoops
                                             ? located_on_curved_boundary(pair.second.geometric, pair.face1, r1)
                                             : located_on_curved_boundary(pair.first.geometric, pair.face0, r0));
      if ((!planes || curved_end) && (r0.tag == EndPointTag::NotOnLoops) != (r1.tag == EndPointTag::NotOnLoops)) {
        const bool loose0 = r0.tag == EndPointTag::NotOnLoops;
        OperandLoops& op = loose0 ? pair.first : pair.second;
        const std::size_t face = loose0 ? pair.face0 : pair.face1;
        const EndPointLocation beside = locate_end_beside_boundary(
            op.polygon, op.geometric, face, ends.polygon(start).point(), ends.geometric(start).point(),
            loose0 ? pair.surface1 : pair.surface0, pair.tau, op.loop_boxes);
        // Never onto the vertex the curve's start took: a piece shorter than
        // the reach would close on itself there.
        if (start || !located_at(op.geometric, face, beside, ends.geometric(true))) (loose0 ? r0 : r1) = beside;
      }
      // A line where two planes cross ends where it leaves one of its faces'
      // meshes, on that face's boundary polyline. An end neither face's loops
      // hold lies beside a boundary edge whose polyline stands off its plane,
      // a vertex of the edge merged off it within the tolerance: the end goes
      // onto the edges beside it that cross the other plane there. Pieces of
      // one ball cut by two boxes, a corner of one box 1.1e-5 outside the
      // sphere: the corner's vertex, three sides' arcs merged into it, stood
      // 3.6e-4 off one side's plane on the normalised copy, that side's
      // upright edge 1.1e-4 off it where the other box's top crossed it; the
      // top's line across the side was joined to nothing there, the line
      // across the box's other side split the edge, and the side's wire in
      // the union passed that point twice (no boundary shells at any rung).
      // An exact end (a corner's cut) stands at its own point.
      if (planes && !k.corner_cut && r0.tag == EndPointTag::NotOnLoops && r1.tag == EndPointTag::NotOnLoops) {
        const auto beside = [&](OperandLoops& op, std::size_t face, const geometry::Surface& other) {
          const EndPointLocation at =
              locate_end_beside_boundary(op.polygon, op.geometric, face, ends.polygon(start).point(),
                                         ends.geometric(start).point(), other, pair.tau, op.loop_boxes);
          if (start || !located_at(op.geometric, face, at, ends.geometric(true))) return at;
          EndPointLocation none;
          none.tag = EndPointTag::NotOnLoops;
          return none;
        };
        r0 = beside(pair.first, pair.face0, pair.surface1);
        r1 = beside(pair.second, pair.face1, pair.surface0);
        // The polygon end moves onto the boundary polyline at the split, as
        // the line across the face beside, which ends on that polyline, ends
        // there: the two meet at one vertex inside the face they both cross.
        for (const auto& [r, op, face] : {std::tuple{&r0, &pair.first, pair.face0}, {&r1, &pair.second, pair.face1}}) {
          if (r->tag != EndPointTag::Exact || !r->off_polyline) continue;
          const PolylineCurve line =
              checked_edge(checked_at(checked_at(op->polygon, face), r->loop_index).wire, r->edge_index).curve();
          if (line.points.empty()) return false;
          const core::Point3 q = polyline_point(line, r->polyline_parameter);
          ends.polygon(start).point_cell.set(q);
          (start ? polyline.front() : polyline.back()) = q;
          break;
        }
      }
      // An end at a vertex of one face where the other face's search found
      // none of its loops, and the other face's loops hold that vertex too,
      // ends there on both where a corner's cut is on either side of the
      // join: the new curve is the cut (whose exact ends match only at their
      // own points), or the vertex is where the other face's first curve
      // there is a cut (the cut split the first face's edge at its end, and
      // this curve, the pair beside's, was found there on that face alone).
      // Attached to the one face alone, the end's vertex took the old one's
      // place in that operand's store only, and the other's kept the curve
      // ending there on the old one: a ball's pole 1e-5 outside a cone, the
      // cut between two meridians' crossings, lost the cone's piece beside
      // it (its curves there spikes); a ball passing 1e-4 from a torus
      // corner left the cut hanging in the ball's face from the vertex it
      // joined to the crossing where the next torus face's curve began, the
      // ball less the torus not closed. Asked of every curve it moves two
      // rows of balls sunk a hair beside an edge 1.7e-9 mm^3.
      if ((r0.tag == EndPointTag::NotOnLoops) != (r1.tag == EndPointTag::NotOnLoops)) {
        const bool loose0 = r0.tag == EndPointTag::NotOnLoops;
        const auto v = loose0 ? vertex_at_location(pair.second.geometric, pair.face1, r1)
                              : vertex_at_location(pair.first.geometric, pair.face0, r0);
        if (v) {
          auto held = loose0 ? location_of_vertex(pair.first.geometric, pair.face0, *v)
                             : location_of_vertex(pair.second.geometric, pair.face1, *v);
          const auto ends_cut = [&](const EndPointLocation& h) {
            const GeometricStore& st = loose0 ? pair.first.geometric : pair.second.geometric;
            const GeometricEdge& e =
                checked_edge(checked_at(checked_at(st, loose0 ? pair.face0 : pair.face1), h.loop_index).wire, h.edge_index);
            return e.curve_cell.with([](const BooleanCurve& c) {
              const auto* ic = std::get_if<IntersectionCurve>(&c);
              return ic != nullptr && ic->corner_cut;
            });
          };
          if (held && (k.corner_cut || ends_cut(*held))) (loose0 ? r0 : r1) = *held;
        }
      }
      // Where the two faces place an end at two vertices, both are merged
      // into one at the second's point. Farther apart than the reconciling
      // of two placements joins, and one of them held by the other face's
      // loops too (the end of a curve already joined there on both sides),
      // the end lies there on both instead: merged, a curve ending at the
      // outer of two crossings of both boundaries a few tolerances apart
      // took the stretch between them, and the inner crossing's vertex,
      // with it, and the edges there stood that far off their vertex.
      if (const auto v0 = vertex_at_location(pair.first.geometric, pair.face0, r0)) {
        if (const auto v1 = vertex_at_location(pair.second.geometric, pair.face1, r1);
            v1 && !v0->same(*v1) && core::distance(v0->point(), v1->point()) > kReconcileDistance) {
          if (auto held = location_of_vertex(pair.first.geometric, pair.face0, *v1)) {
            r0 = *held;
          } else if (auto held1 = location_of_vertex(pair.second.geometric, pair.face1, *v0)) {
            r1 = *held1;
          }
        }
      }
      bool on0 = r0.tag != EndPointTag::NotOnLoops;
      bool on1 = r1.tag != EndPointTag::NotOnLoops;
      if (on0 && on1) reconcile_end_locations(r0, r1, pair.first.geometric, pair.face0, pair.second.geometric, pair.face1);
      // Crossings of both boundaries apart: the piece ends at the inner one,
      // and the stretch out to the outer one goes in as its own edge, or,
      // where the curve leaves the inner operand there, the end lies inside
      // the outer face: off its loops, or at the inner crossing's vertex
      // where they hold it too (a curve already joined there). Joined at the
      // outer crossing instead, the end of a box side's curve beside the
      // box's edge went 1.5e-4 off the side's plane to where the other side's
      // plane crosses a torus's tube circle, with the edge's crossing.
      std::optional<ApartCrossings> apart;
      if (on0 && on1) apart = apart_crossings(pair, r0, r1, k, start);
      if (apart && apart->beyond) {
        const bool inner_first = apart->inner_first;
        const auto v = inner_first ? vertex_at_location(pair.first.geometric, pair.face0, r0)
                                   : vertex_at_location(pair.second.geometric, pair.face1, r1);
        std::optional<EndPointLocation> held;
        if (v) {
          held = inner_first ? location_of_vertex(pair.second.geometric, pair.face1, *v)
                             : location_of_vertex(pair.first.geometric, pair.face0, *v);
        }
        EndPointLocation& outer = inner_first ? r1 : r0;
        if (held) {
          outer = *held;
        } else {
          outer = EndPointLocation{};
          outer.tag = EndPointTag::NotOnLoops;
        }
        on0 = r0.tag != EndPointTag::NotOnLoops;
        on1 = r1.tag != EndPointTag::NotOnLoops;
        apart.reset();
      }
      if (apart) {
        const bool inner_first = apart->inner_first;
        const EndPointLocation& inner = inner_first ? r0 : r1;
        const EndPointLocation& outer = inner_first ? r1 : r0;
        OperandLoops& inner_op = inner_first ? pair.first : pair.second;
        OperandLoops& outer_op = inner_first ? pair.second : pair.first;
        const std::size_t inner_face = inner_first ? pair.face0 : pair.face1;
        const std::size_t outer_face = inner_first ? pair.face1 : pair.face0;
        const PolygonEdge& outer_edge =
            checked_edge(checked_at(checked_at(outer_op.polygon, outer_face), outer.loop_index).wire, outer.edge_index);
        std::optional<CurveEnds> outer_ends;
        EndPointLocation outer_at_polyline = outer;
        if (outer.tag == EndPointTag::Located) {
          // At a vertex of the outer face (a curve's end split its edge
          // there, and may go on into the other operand's faces from it):
          // the stretch ends at that vertex in both stores.
          const Vertex& vp = outer_edge.vertices[outer.place == EdgePlace::Front ? 0 : 1];
          const auto vg = vertex_at_location(outer_op.geometric, outer_face, outer);
          if (!vg) return false;
          outer_ends = CurveEnds{vp, vp, *vg, *vg, {}, {}};
        } else {
          const PolylineCurve outer_polyline = outer_edge.curve();
          if (outer_polyline.points.empty()) return false;
          // The stretch's outer end, at the split of the outer face's edge
          // in either store (only this end's side is used): in the polygon
          // store at the polyline's point nearest the outer crossing. The
          // location's own split lies beside the piece's end, up to the
          // gap away; there the curve later ending at the outer crossing
          // found no end of the stretch within the end pass's distance on
          // the face beside, and ended inside it, joined to nothing (a
          // copy magnified 14 times, the crossings 5.4e-4 apart).
          outer_at_polyline.polyline_parameter = nearest_polyline_parameter(outer_polyline, *outer.exact_point);
          const core::Point3 outer_at = polyline_point(outer_polyline, outer_at_polyline.polyline_parameter);
          outer_ends = CurveEnds{Vertex(outer_at), Vertex(outer_at), Vertex(*outer.exact_point),
                                 Vertex(*outer.exact_point), {}, {}};
        }
        if (!attach(inner_op, inner_face, inner, ends, start)) return false;
        if (outer.tag != EndPointTag::Located && !attach(outer_op, outer_face, outer_at_polyline, *outer_ends, start)) {
          return false;
        }
        write_leader_end(k, ends.geometric(start), start);
        const Vertex& piece_p = ends.polygon(start);
        const Vertex& piece_g = ends.geometric(start);
        const Vertex& outer_p = outer_ends->polygon(start);
        const Vertex& outer_g = outer_ends->geometric(start);
        // Solved between two exact crossings of the faces' boundaries with
        // the other surface, as a corner's cut is: with the piece of the
        // boundary edge between the inner crossing and the curve beside it,
        // it may bound a piece of the face beside smaller than the run's
        // tolerance, which the face's division keeps only so (a turned box's
        // corner cutting a torus's tube circle, the piece beyond the circle a
        // triangle of sides 2.5e-4 at a tolerance of 4e-3 on the normalised
        // copy: dropped, the cut of the box by the torus was left open there).
        //
        // Not where the inner crossing's edge parts two pieces of one
        // surface (a ball's meridian): the piece of the face beside it is
        // then the inner face's own surface, and the sewing's merge of the
        // crossings moves nothing off it, while the loop kept is a face
        // under the tolerance that the split of coincident faces meets
        // again (pieces of one ball cut by two turned boxes, a triangle of
        // sides 1.1e-3 at a tolerance of 2e-3 beyond the ball's meridian:
        // kept, the shared sphere was refused as coincident curved faces at
        // every rung, no boundary shells).
        const bool one_surface = geometry::same_surface(inner_op.faces.at(inner_face).surface(),
                                                        inner_op.faces.at(apart->across).surface());
        IntersectionCurve along{k.surface0, k.surface1, PolylineCurve{}, {}, !one_surface};
        if (inner_first) {
          along.surface0 = pair.first.faces.at(apart->across).surface();
        } else {
          along.surface1 = pair.second.faces.at(apart->across).surface();
        }
        along.leader.points = start ? std::vector<core::Point3>{outer_g.point(), piece_g.point()}
                                    : std::vector<core::Point3>{piece_g.point(), outer_g.point()};
        const std::vector<core::Point3> stretch_polyline =
            start ? std::vector<core::Point3>{outer_p.point(), piece_p.point()}
                  : std::vector<core::Point3>{piece_p.point(), outer_p.point()};
        stretches.push_back(EndStretch{
            inner_first, apart->across, outer_face,
            PolygonEdge::make(start ? outer_p : piece_p, start ? piece_p : outer_p, PolylineCurve{stretch_polyline}),
            GeometricEdge::make(start ? outer_g : piece_g, start ? piece_g : outer_g, BooleanCurve(std::move(along)))});
        continue;
      }
      // Both faces split their edges at exact crossings that the reconciling
      // left apart (each farther than the reconcile distance off the other's
      // edge): the end's one vertex takes the point of the face attached
      // last, which must be the inner crossing's, where the curve leaves the
      // first of its faces and which lies on both. Taken in operand order, a
      // box's bottom crossing its turned copy's side ended 1.25e-5 apart on
      // the box's edge and on the copy's upright edge in the copy magnified
      // 4,096 times: the vertex went onto the copy's edge, 3e-9 off the
      // box's side whose face it bounds, and that face swept a tent of the
      // offset times its area, the box less its copy 1.3e-3 of itself short
      // where the copy less the box came out right.
      bool first_last = false;
      if (on0 && on1 && r0.tag == EndPointTag::Exact && r1.tag == EndPointTag::Exact && r0.exact_point &&
          r1.exact_point && core::distance(*r0.exact_point, *r1.exact_point) > core::kTolerance) {
        first_last = inner_crossing_first(*r0.exact_point, *r1.exact_point, k, start).value_or(false);
      }
      const auto attach0 = [&] { return !on0 || attach(pair.first, pair.face0, r0, ends, start); };
      const auto attach1 = [&] { return !on1 || attach(pair.second, pair.face1, r1, ends, start); };
      if (!(first_last ? attach1() && attach0() : attach0() && attach1())) return false;
      if (on0 || on1) write_leader_end(k, ends.geometric(start), start);
    }
  }

  // A piece whose two ends were placed on one point has no length on either
  // face: its leader collapses to that point and no edge can be made of it.
  // Spliced in, it hung off the boundary there as an edge from a vertex to
  // its twin, and every face kept with it was refused (two tori, a piece of
  // 2e-5 at a tolerance of 2e-3 on the normalised copy, both its ends
  // located on both faces at the one loop vertex beside them: b - a was
  // refused, "no boundary shells", at every rung run). The ends stay as
  // placed, and its end stretches go in.
  if (core::distance(ends.geometric_start.point(), ends.geometric_end.point()) <= core::kTolerance) {
    for (const EndStretch& stretch : stretches) splice_stretch(pair, stretch, s0, s1);
    return true;
  }
  const PolygonEdge ep = PolygonEdge::make(ends.polygon_start, ends.polygon_end, PolylineCurve{p});
  const GeometricEdge eg = GeometricEdge::make(ends.geometric_start, ends.geometric_end, BooleanCurve(std::move(k)));
  if (into0) splice_into(pair.first, pair.face0, pair.surface0, ep, eg, s0);
  if (into1) splice_into(pair.second, pair.face1, pair.surface1, ep, eg, s1);
  for (const EndStretch& stretch : stretches) splice_stretch(pair, stretch, s0, s1);
  return true;
}

}  // namespace lv::boolean
