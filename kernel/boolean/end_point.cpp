#include "kernel/boolean/end_point.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/corner_cuts.hpp"
#include "kernel/boolean/exact_crossing.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::boolean {

namespace {

// Relative rounding of a clamped segment projection beyond its segment's box
// (a few units in the last place).
constexpr double kBoxRounding = 1e-14;
// A vertex the end pass matches stands off the other surface where it lies
// farther from it than this share of the reach of a point on a surface
// (1e-8 of the model): the edges at it are then asked where they cross the
// surface beside it.
constexpr double kVertexOffShare = 1e-3;

EndPointLocation tagged(EndPointTag tag) {
  EndPointLocation out;
  out.tag = tag;
  return out;
}

// Whether p lies so far outside the polyline's box that no clamped segment
// projection can agree with it within `near` per axis (the pass's own
// nearness): the projection lies in the box up to rounding, which the
// margin covers beside twice the nearness. A margin fixed at twice 1e-6
// passed over edges a pass held wider takes: an end 5e-6 beside a box's
// straight edge, whose box is flat across it, was on no loop at a nearness
// of 1e-5 (on the loop with the edge's box left out).
bool far_from_box(const PolylineSummary& s, core::Point3 p, double near) {
  if (s.empty) return true;
  if (!s.boxed) return false;
  const double scale = std::max({std::abs(s.lo.x), std::abs(s.lo.y), std::abs(s.lo.z), std::abs(s.hi.x),
                                 std::abs(s.hi.y), std::abs(s.hi.z)});
  const double margin = 2.0 * near + kBoxRounding * scale;
  return p.x < s.lo.x - margin || p.x > s.hi.x + margin || p.y < s.lo.y - margin || p.y > s.hi.y + margin ||
         p.z < s.lo.z - margin || p.z > s.hi.z + margin;
}

// Front, Back or Inside of a parameter against a curve's range.
EdgePlace place_on_curve(const BooleanCurve& curve, double t) {
  const auto [t0, t1] = boolean_curve_range(curve);
  const auto [front, back] = boolean_curve_end_speeds(curve);
  if (within_end_snap(t - t0, front)) return EdgePlace::Front;
  if (within_end_snap(t1 - t, back)) return EdgePlace::Back;
  return EdgePlace::Inside;
}

// The point of an edge lying in the other surface where the curve ending
// on it meets it: such an edge does not cross the surface (the circle of a
// ball's piece cut by a plane lies on the sphere of the other piece of
// that ball, and the crossing search finds no change of side along it).
// The curve's end matched the edge's polyline, which keeps within the
// run's tolerance of the edge, so the edge's point nearest to the aim is
// the end's, with its parameter, where that point lies on the surface
// within `reach` (on_surface_distance); none otherwise.
std::optional<std::pair<core::Point3, double>> point_along_surface(const BooleanCurve& curve,
                                                                   const geometry::Surface& surface,
                                                                   core::Point3 aim, double reach) {
  const auto t = boolean_curve_search_parameter(curve, aim, std::nullopt, kSearchTrials);
  if (!t) return std::nullopt;
  const core::Point3 c = boolean_curve_point(curve, *t);
  const auto off = distance_off_surface(surface, c);
  if (!off || !(*off <= reach)) return std::nullopt;
  return std::pair{c, *t};
}

}  // namespace

bool is_cut_in(const GeometricEdge& e) {
  return e.curve_cell.with([](const BooleanCurve& c) { return std::holds_alternative<IntersectionCurve>(c); });
}

// Both matches read each polyline in place under its cell's lock (a copy
// per edge would cost more than the test on a face with many loops).
double end_match_distance(double tau) noexcept { return std::min(kEndMatchDistance, tau); }

double segment_near_distance(double tau) noexcept {
  return std::min(kSegmentNearShare * end_match_distance(tau), kMaxSegmentNear);
}

double planar_end_match_distance(double tau) noexcept { return std::min(kEndMatchDistance, tau / kTauFactor[0]); }

std::optional<double> distance_off_surface(const geometry::Surface& surface, core::Point3 p) {
  const auto uv = geometry::surface_search_nearest_parameter(surface, p, std::nullopt, kSearchTrials);
  if (!uv) return std::nullopt;
  return core::distance(geometry::surface_subs(surface, uv->first, uv->second), p);
}

namespace {

// The foot of p on the segment from a to b, as the fraction along it and its
// distance from p; none for a segment without length.
struct SegmentFoot {
  double tau = 0.0;
  double distance = 0.0;
};
std::optional<SegmentFoot> segment_foot(core::Point3 p, core::Point3 a, core::Point3 b) {
  const core::Vector3 ab = b - a;
  const double length2 = core::magnitude2(ab);
  if (!(length2 > 0.0)) return std::nullopt;
  const double tau = std::clamp(core::dot(p - a, ab) / length2, 0.0, 1.0);
  return SegmentFoot{tau, core::distance(p, a + ab * tau)};
}

// The loop indices 0 .. n - 1, as the walk over every loop takes them.
struct EveryLoop {
  std::size_t n = 0;
  struct Iterator {
    std::size_t l;
    std::size_t operator*() const { return l; }
    Iterator& operator++() {
      ++l;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return l != o.l; }
  };
  [[nodiscard]] Iterator begin() const { return {0}; }
  [[nodiscard]] Iterator end() const { return {n}; }
};

template <class Order>
std::optional<PolylineMatch> match_ends_in(const PolygonFaceLoops& loops, const Order& order, core::Point3 p,
                                           double distance) {
  const ReachQuery query = reach_query(p, distance);
  std::optional<PolylineMatch> best;
  double best_distance = distance;
  const auto consider = [&](std::size_t l, std::size_t k, core::Point3 front, core::Point3 back) {
    if (const double d = core::distance(p, front); d < best_distance) {
      best_distance = d;
      best = PolylineMatch{l, k, EdgePlace::Front};
    }
    if (const double d = core::distance(p, back); d < best_distance) {
      best_distance = d;
      best = PolylineMatch{l, k, EdgePlace::Back};
    }
  };
  for (const std::size_t l : order) {
    if (l >= loops.size()) continue;
    if (!reach_may_come_within(loops[l].reach, query)) continue;
    const auto& edges = loops[l].wire.edges;
    for (std::size_t k = 0; k < edges.size(); ++k) {
      // The summary holds the same two end points: the test below without
      // the lock, on a face with many loops the whole cost of the pass.
      if (const PolylineSummary* summary = edges[k].summary.get()) {
        if (!summary->empty) consider(l, k, summary->front, summary->back);
        continue;
      }
      edges[k].curve_cell.with([&](const PolylineCurve& polyline) {
        if (!polyline.points.empty()) consider(l, k, polyline.points.front(), polyline.points.back());
      });
    }
  }
  return best;
}

template <class Order>
std::optional<PolylineMatch> match_segments_in(const PolygonFaceLoops& loops, const Order& order, core::Point3 p,
                                               double near = core::kTolerance) {
  for (const std::size_t l : order) {
    if (l >= loops.size()) continue;
    // The loop's box holds every edge's box, and its margin is at least
    // theirs: a point far from it is far from each of them.
    if (loops[l].reach.bounded && far_from_box(loops[l].reach.box, p, near)) continue;
    const auto& edges = loops[l].wire.edges;
    for (std::size_t k = 0; k < edges.size(); ++k) {
      if (const PolylineSummary* summary = edges[k].summary.get(); summary && far_from_box(*summary, p, near)) {
        continue;
      }
      const std::optional<PolylineMatch> match = edges[k].curve_cell.with([&](const PolylineCurve& polyline) {
        std::optional<PolylineMatch> out;
        const auto& q = polyline.points;
        const double last = static_cast<double>(q.size()) - 1.0;
        for (std::size_t i = 0; i + 1 < q.size(); ++i) {
          const core::Vector3 ab = q[i + 1] - q[i];
          // Zero length: 0 / 0 is not a number and the box test fails.
          const double tau = std::clamp(core::dot(p - q[i], ab) / core::magnitude2(ab), 0.0, 1.0);
          const core::Point3 foot = q[i] + ab * tau;
          if (std::abs(p.x - foot.x) > near || std::abs(p.y - foot.y) > near || std::abs(p.z - foot.z) > near) continue;
          const double s = static_cast<double>(i) + tau;
          const auto [front, back] = polyline_end_speeds(polyline);
          if (within_end_snap(std::abs(s), front)) {
            out = PolylineMatch{l, k, EdgePlace::Front, s};
          } else if (within_end_snap(std::abs(last - s), back)) {
            out = PolylineMatch{l, k, EdgePlace::Back, s};
          } else if (s > 0.0 && s < last) {
            out = PolylineMatch{l, k, EdgePlace::Inside, s};
          }
          // The first matching segment decides for the edge, whatever it says.
          break;
        }
        return out;
      });
      if (match) return match;
    }
  }
  return std::nullopt;
}


// Whether p lies farther than `reach` outside the box of the summary.
bool beyond_box(const PolylineSummary& s, core::Point3 p, double reach) {
  if (s.empty) return true;
  if (!s.boxed) return false;
  return p.x < s.lo.x - reach || p.x > s.hi.x + reach || p.y < s.lo.y - reach || p.y > s.hi.y + reach ||
         p.z < s.lo.z - reach || p.z > s.hi.z + reach;
}

// The segment pass within `reach` of p over the face's own boundary: the
// nearest segment foot on an edge that is the face's boundary or a piece of
// it (the curves cut into the face are met at their vertices, by the end
// pass), the first of equally near ones in the walk's order, placed as the
// per-axis pass places it. `exact` is the geometric store's face, of the same
// shape.
template <class Order>
std::optional<PolylineMatch> match_nearest_segment_in(const PolygonFaceLoops& loops, const GeometricFaceLoops& exact,
                                                      const Order& order, core::Point3 p, double reach) {
  std::optional<PolylineMatch> best;
  double best_distance = reach;
  for (const std::size_t l : order) {
    if (l >= loops.size()) continue;
    if (loops[l].reach.bounded && beyond_box(loops[l].reach.box, p, reach)) continue;
    const auto& edges = loops[l].wire.edges;
    for (std::size_t k = 0; k < edges.size(); ++k) {
      if (const PolylineSummary* summary = edges[k].summary.get(); summary && beyond_box(*summary, p, reach)) continue;
      if (is_cut_in(checked_edge(checked_at(exact, l).wire, k))) continue;
      edges[k].curve_cell.with([&](const PolylineCurve& polyline) {
        const auto& q = polyline.points;
        const double last = static_cast<double>(q.size()) - 1.0;
        for (std::size_t i = 0; i + 1 < q.size(); ++i) {
          const std::optional<SegmentFoot> foot = segment_foot(p, q[i], q[i + 1]);
          if (!foot) continue;
          const double d = foot->distance;
          if (!(d < best_distance)) continue;
          const double s = static_cast<double>(i) + foot->tau;
          const auto [front, back] = polyline_end_speeds(polyline);
          std::optional<EdgePlace> place;
          if (within_end_snap(std::abs(s), front)) {
            place = EdgePlace::Front;
          } else if (within_end_snap(std::abs(last - s), back)) {
            place = EdgePlace::Back;
          } else if (s > 0.0 && s < last) {
            place = EdgePlace::Inside;
          }
          if (!place) continue;
          best_distance = d;
          best = PolylineMatch{l, k, *place, s};
        }
      });
    }
  }
  return best;
}

// Whether the vertex the end pass matched stands off the other surface by
// more than `reach` where the curve's own end `exact` lies on it within
// `reach`. The end pass joins an end to a vertex within its distance (1e-4)
// whatever the vertex's place: a ball sunk a hair over a box's corner meets
// the upright edge less than that below the corner, and its arcs on the two
// sides, joined to the corner, ended as far off the ball. The end is the
// curve's point on both surfaces, not the polyline's end the pass matched:
// that one is a crossing of the meshes, off the surfaces by up to the run's
// tolerance, and at a rung coarser than the reach it never lay on the other
// surface. A ball passing 1.9e-4 from a torus's corner, the corner inside
// it, at a tolerance of 6.3e-4: the traced polyline ended 5.5e-5 from the
// corner and 2.4e-4 off the ball, the corner was joined, and the union's
// edges ran through a vertex 1.9e-4 off the ball. Passed over, the end goes
// onto the edge beside it, whose crossing with the ball lies past the
// corner: the curve came into the wrong face at that rung, the end fails,
// and a finer rung places the crossings.
bool stands_off_where_end_lies_on(const GeometricStore& geometric, std::size_t face, const PolylineMatch& m,
                                  core::Point3 exact, const geometry::Surface& other_surface, double reach) {
  EndPointLocation at;
  at.tag = EndPointTag::Located;
  at.place = m.place;
  at.loop_index = m.loop;
  at.edge_index = m.edge;
  const std::optional<core::Point3> v = point_at_location(geometric, face, at);
  // A vertex within the reach of the end is as near the surface as the end is.
  if (!v || !(core::distance(*v, exact) > reach)) return false;
  const auto v_off = distance_off_surface(other_surface, *v);
  if (!v_off || !(*v_off > reach)) return false;
  const auto end_off = distance_off_surface(other_surface, exact);
  return end_off && *end_off <= reach;
}

// The foot of p on the polyline nearest to it, as i + tau, where it lies
// strictly inside the polyline (beyond the end snap of both ends); none
// otherwise or for a polyline without a segment of length.
std::optional<double> inner_polyline_foot(const PolylineCurve& polyline, core::Point3 p) {
  const auto& q = polyline.points;
  std::optional<double> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < q.size(); ++i) {
    const std::optional<SegmentFoot> foot = segment_foot(p, q[i], q[i + 1]);
    if (!foot || !(foot->distance < best_distance)) continue;
    best_distance = foot->distance;
    best = static_cast<double>(i) + foot->tau;
  }
  if (!best) return std::nullopt;
  const double last = static_cast<double>(q.size()) - 1.0;
  const auto [front, back] = polyline_end_speeds(polyline);
  if (within_end_snap(*best, front) || within_end_snap(last - *best, back)) return std::nullopt;
  return best;
}

// Whether q, where an edge of `face` at v crosses `other_surface` on its
// line beyond v, is where an edge at v of another face crosses that
// surface strictly inside the edge (within the end snap of q); edges of
// `face` itself and curves cut into a face do not count. The curve's end
// then lies on that face's boundary, not on this one's: the meshes' curve
// passed the vertex on its far side. A meridian through a ball's pole runs
// on past it as the meridian across, which bounds the faces beside; an
// edge of a box or of a cap's circle ends where its face turns, and no
// edge of another face runs on along its line (the crossing past a lying
// cylinder's cap vertex lies on the cap's own other arc).
bool crossed_inside_another_face(const GeometricStore& store, std::size_t face, const Vertex& v, core::Point3 q,
                                 const geometry::Surface& other_surface) {
  std::vector<const void*> own;
  for (const GeometricLoop& loop : checked_at(store, face)) {
    for (const GeometricEdge& e : loop.wire.edges) own.push_back(e.identity());
  }
  for (std::size_t f = 0; f < store.size(); ++f) {
    if (f == face) continue;
    for (const GeometricLoop& loop : store[f]) {
      for (const GeometricEdge& e : loop.wire.edges) {
        if (!e.vertices[0].same(v) && !e.vertices[1].same(v)) continue;
        if (is_cut_in(e) || std::find(own.begin(), own.end(), e.identity()) != own.end()) continue;
        const BooleanCurve curve = e.curve();
        const std::optional<ExactCrossing> crossing = exact_crossing(curve, other_surface, q);
        if (crossing && place_on_curve(curve, crossing->t) == EdgePlace::Inside &&
            core::distance(crossing->point, q) <= kEndSnap) {
          return true;
        }
      }
    }
  }
  return false;
}

// Where the curve ends on an edge at the vertex the end pass matched, where
// that vertex stands off the other surface: the crossing with that surface
// of each edge of the face's own boundary at the vertex (curves cut into the
// face lie in the other surface, which they cross nowhere), the nearest to
// the curve's own end `aim` within `reach`. A crossing strictly inside its
// edge is the end's exact point there, the polyline split at its foot; one
// at the edge's far end is that vertex. Either way the end lies on an edge
// the meshes' curve may not have reached, and the location carries that
// edge's polyline point there (the foot or the far end) for the polygon end
// to move to. The end pass's vertex once left the polygon end where the
// meshes crossed, 2.9e-4 off the polyline of the circle the curve ends on
// (on the normalised copy of two tori, the first's surface passing 9e-5
// off a corner of the second's faces where a tube circle and a meridian
// meet, and crossing the circle 0.0115 from it at a cosine of 0.0079): the
// split was refused, and both cuts with it at every rung run ("no boundary
// shells"). The end pass joins an end to a
// vertex within its distance whatever the vertex's place; a vertex off the
// surface by less than the reach went unnoticed, and for one farther off
// the segment pass finds no segment where the meshes' curve ends more than
// the kernel tolerance off the edge's polyline: a cone passing 3e-5 inside
// a ball's pole, the pieces' ends within 1e-4 of it, joined to the pole,
// left every operation's edges running through a vertex 3e-5 off the cone
// (the cone's face left to its mesh, the intersection 1.3e-4 small). None
// where every edge meets the surface at the vertex or past it (the end
// snap takes both for the vertex), or nowhere near. Failed where none
// meets it at the vertex or inside and a crossing past it lies inside an
// edge of another face (crossed_inside_another_face): a cone passing
// 6.1e-6 inside a ball's pole cuts a corner off the face between two of the
// meridians there and crosses the meridians of the face across the pole
// only 1.5e-5 past it, on the meridians of the faces beside the corner; a
// coarse rung's curve through the face across, its ends joined to the
// pole, left every operation's vertex 6.1e-6 off the cone.
std::optional<EndPointLocation> crossing_beside_vertex(const PolygonFaceLoops& polygon, const GeometricStore& store,
                                                       std::size_t face, const PolylineMatch& m, core::Point3 aim,
                                                       const geometry::Surface& other_surface, double reach) {
  const GeometricFaceLoops& geometric = checked_at(store, face);
  const GeometricEdge& matched = checked_edge(checked_at(geometric, m.loop).wire, m.edge);
  const Vertex& v = matched.vertices[m.place == EdgePlace::Front ? 0 : 1];
  std::optional<EndPointLocation> best;
  double best_distance = reach;
  // Crossings of this face's edges at the vertex on their lines beyond it,
  // and whether one meets the surface at the vertex itself.
  std::vector<core::Point3> beyond;
  bool at_vertex = false;
  for (std::size_t l = 0; l < geometric.size(); ++l) {
    const auto& edges = geometric[l].wire.edges;
    for (std::size_t k = 0; k < edges.size(); ++k) {
      const GeometricEdge& e = edges[k];
      const bool at_front = e.vertices[0].same(v);
      if (!at_front && !e.vertices[1].same(v)) continue;
      if (is_cut_in(e)) continue;
      const BooleanCurve curve = e.curve();
      const std::optional<ExactCrossing> crossing = exact_crossing(curve, other_surface, aim);
      if (!crossing) continue;
      const double d = core::distance(crossing->point, aim);
      if (!(d < reach)) continue;
      const EdgePlace place = place_on_curve(curve, crossing->t);
      if (place == (at_front ? EdgePlace::Front : EdgePlace::Back)) {
        if (core::distance(crossing->point, v.point()) > kEndSnap) {
          beyond.push_back(crossing->point);
        } else {
          at_vertex = true;
        }
        continue;
      }
      if (!(d < best_distance)) continue;
      EndPointLocation out;
      out.loop_index = l;
      out.edge_index = k;
      out.place = place;
      out.exact_parameter = crossing->t;
      out.crossing_cosine = crossing->cosine;
      const PolylineCurve polyline = checked_edge(checked_at(polygon, l).wire, k).curve();
      if (polyline.points.empty()) continue;
      if (place == EdgePlace::Inside) {
        const std::optional<double> s = inner_polyline_foot(polyline, crossing->point);
        if (!s) continue;
        out.tag = EndPointTag::Exact;
        out.exact_point = crossing->point;
        out.polyline_parameter = *s;
        out.off_polyline = true;
        out.polyline_reach = reach;
        out.polygon_point = polyline_point(polyline, *s);
      } else {
        out.tag = EndPointTag::Located;
        out.polygon_point = place == EdgePlace::Front ? polyline.points.front() : polyline.points.back();
      }
      best_distance = d;
      best = out;
    }
  }
  if (best || at_vertex || beyond.empty()) return best;
  for (const core::Point3 q : beyond) {
    if (crossed_inside_another_face(store, face, v, q, other_surface)) return tagged(EndPointTag::Failed);
  }
  return best;
}

}  // namespace

std::optional<PolylineMatch> match_polyline_ends(const PolygonFaceLoops& loops, core::Point3 p, double distance) {
  return match_ends_in(loops, EveryLoop{loops.size()}, p, distance);
}

std::optional<PolylineMatch> match_polyline_segments(const PolygonFaceLoops& loops, core::Point3 p) {
  return match_segments_in(loops, EveryLoop{loops.size()}, p);
}

std::optional<PolylineMatch> match_polyline_ends(const PolygonFaceLoops& loops,
                                                 std::span<const std::uint32_t> candidates, core::Point3 p,
                                                 double distance) {
  return match_ends_in(loops, candidates, p, distance);
}

std::optional<PolylineMatch> match_polyline_segments(const PolygonFaceLoops& loops,
                                                     std::span<const std::uint32_t> candidates, core::Point3 p) {
  return match_segments_in(loops, candidates, p);
}

EndPointLocation locate_end_point(const PolygonStore& polygon, const GeometricStore& geometric, std::size_t face,
                                  const Vertex& searched, const Vertex& reference,
                                  const geometry::Surface& other_surface, bool nearest_mode, double match_distance,
                                  LoopBoxIndex* boxes, double segment_reach, double crossing_reach,
                                  double surface_reach, double segment_near) {
  const PolygonFaceLoops& loops = checked_at(polygon, face);
  const core::Point3 p = searched.point();
  std::optional<std::span<const std::uint32_t>> candidates;
  if (boxes) candidates = boxes->candidates(loops, face, p, match_distance);
  std::optional<PolylineMatch> match =
      candidates ? match_ends_in(loops, *candidates, p, match_distance) : match_polyline_ends(loops, p, match_distance);
  bool on_segment = !match;
  if (match && !nearest_mode) {
    // The crossing beside a vertex off the other surface, where an edge at
    // it has one.
    EndPointLocation at;
    at.tag = EndPointTag::Located;
    at.place = match->place;
    at.loop_index = match->loop;
    at.edge_index = match->edge;
    const std::optional<core::Point3> v = point_at_location(geometric, face, at);
    const auto v_off = v ? distance_off_surface(other_surface, *v) : std::nullopt;
    if (v_off && *v_off > kVertexOffShare * surface_reach) {
      std::optional<EndPointLocation> beside =
          crossing_beside_vertex(loops, geometric, face, *match, reference.point(), other_surface, match_distance);
      // Where the meshes' end alone joined the vertex, the exact curve ending
      // farther than the match distance from it, and the vertex stands off
      // the other surface by more than the model's distance, the curve does
      // not end there: the crossing beside it is sought as far as the run's
      // tolerance reaches, which the meshes cannot resolve. A box's edge
      // crossing a cylinder's cap 1.4e-4 off the side, at a tolerance of
      // 4.4e-4: the curve where a side of the box meets the cylinder's side
      // ends where that edge pierces the side, past the edge's vertex on
      // the cap; joined to that vertex, it split the rim there, and the
      // side, a corner off its surface, was measured over its mesh (the cut
      // 1.3e-4 small). An exact end already at the vertex (a cone's ends
      // joined to a ball's pole) or a crossing found within the match
      // distance keeps the narrow search's answer.
      if (!beside && *v_off > surface_reach && std::isfinite(crossing_reach) && crossing_reach > match_distance &&
          core::distance(reference.point(), *v) > match_distance) {
        beside =
            crossing_beside_vertex(loops, geometric, face, *match, reference.point(), other_surface, crossing_reach);
      }
      if (beside) {
        // The meshes' end stays where the split's edges meet it anyway (a
        // box and its copy turned 2.4e-7 rad, its ends moved to the feet
        // there, had its intersection and cut 8e-10 mm^3 off).
        if (beside->polygon_point &&
            core::distance(p, *beside->polygon_point) < std::max(kEndMatchDistance, beside->polyline_reach)) {
          beside->polygon_point.reset();
        }
        return *beside;
      }
    }
  }
  if (match && stands_off_where_end_lies_on(geometric, face, *match, reference.point(), other_surface, surface_reach)) {
    // The end lies on an edge short of the vertex: the segment pass places
    // it inside that edge, where it meets the other surface, or at the end
    // of a piece of it already split there. Where no segment holds it, the
    // vertex stands.
    if (auto on = candidates ? match_segments_in(loops, *candidates, p, segment_near)
                              : match_segments_in(loops, EveryLoop{loops.size()}, p, segment_near);
        on && (on->place == EdgePlace::Inside ||
               !stands_off_where_end_lies_on(geometric, face, *on, reference.point(), other_surface, surface_reach))) {
      match = on;
      on_segment = true;
    }
  }
  if (!match) {
    match = candidates ? match_segments_in(loops, *candidates, p, segment_near)
                       : match_segments_in(loops, EveryLoop{loops.size()}, p, segment_near);
  }
  bool off_polyline = false;
  if (!match && segment_reach > 0.0) {
    const GeometricFaceLoops& exact = checked_at(geometric, face);
    match = candidates ? match_nearest_segment_in(loops, exact, *candidates, p, segment_reach)
                       : match_nearest_segment_in(loops, exact, EveryLoop{loops.size()}, p, segment_reach);
    off_polyline = match.has_value();
  }
  if (!match) return tagged(EndPointTag::NotOnLoops);

  EndPointLocation out;
  out.off_polyline = off_polyline;
  out.place = match->place;
  out.loop_index = match->loop;
  out.edge_index = match->edge;
  if (on_segment) out.polyline_parameter = match->parameter;
  // The split of the boundary polyline meets the end as near as the pass
  // found it.
  if (on_segment && !off_polyline) out.polyline_reach = segment_near;
  if (match->place != EdgePlace::Inside) {
    out.tag = EndPointTag::Located;
    return out;
  }

  const GeometricFaceLoops& exact_loops = checked_at(geometric, face);
  const GeometricEdge& edge = checked_edge(checked_at(exact_loops, match->loop).wire, match->edge);
  const BooleanCurve curve = edge.curve();
  const core::Point3 aim = reference.point();
  core::Point3 c;
  double t = 0.0;
  std::optional<ExactCrossing> crossing;
  std::optional<double> nearest;
  std::optional<std::pair<core::Point3, double>> along;
  if (!nearest_mode && !off_polyline) {
    crossing = exact_crossing(curve, other_surface, aim);
    if (!crossing) {
      along = point_along_surface(curve, other_surface, aim, surface_reach);
      if (!along) return tagged(EndPointTag::Failed);
    }
    // At an end or past it (the end snap takes either for the end) and
    // beyond the reach: not where this end meets the edge where the edge
    // runs along the other surface there, its point nearest to the
    // reference on that surface.
    if (crossing && !(core::distance(crossing->point, aim) <= crossing_reach) &&
        place_on_curve(curve, crossing->t) != EdgePlace::Inside) {
      if (const auto on = point_along_surface(curve, other_surface, aim, surface_reach)) {
        crossing.reset();
        nearest = on->second;
      }
    }
  }
  if (crossing) {
    c = crossing->point;
    t = crossing->t;
    out.crossing_cosine = crossing->cosine;
  } else if (along) {
    // An edge lying in the other surface: the steepest crossing wins the
    // reconciling of two placements.
    c = along->first;
    t = along->second;
    out.crossing_cosine = 0.0;
  } else {
    const auto found = nearest ? nearest : boolean_curve_search_parameter(curve, aim, std::nullopt, kSearchTrials);
    if (!found) return tagged(off_polyline ? EndPointTag::NotOnLoops : EndPointTag::Failed);
    t = *found;
    c = boolean_curve_point(curve, t);
  }
  out.exact_parameter = t;
  out.place = place_on_curve(curve, t);
  if (out.place == EdgePlace::Inside) {
    out.tag = EndPointTag::Exact;
    out.exact_point = c;
  } else {
    out.tag = EndPointTag::Located;
    // The end snap takes a crossing past the edge's end for the end itself,
    // however far past it lies. Where the edge meets the other surface at
    // a shallow angle, a crossing a little beyond the end leaves the end's
    // vertex well off that surface (a ball passing 1.7e-4 beyond a
    // torus's corner where two of its circles meet crossed one of them
    // 1.4e-2 past the corner at a cosine of 0.012, the other 2.2e-4 past
    // it, and the corner, taken for both ends in a coarse run, stood
    // 1.7e-4 off the ball): the curve meets the boundary beyond this edge,
    // which the run cannot place, so the end fails rather than join a
    // vertex off the surface. A vertex nearer the surface than the reach
    // gives way to the crossing of another edge at it, as a vertex the end
    // pass matches does (a ball passing 1e-6 inside the torus's corner, 8e-6
    // on the normalised copy, within the reach, crosses the corner's circles
    // 9.6e-6 and 1.6e-5 from it there, where the sliver's cut ends; joined
    // to the corner, the curves beside the sliver left the shells open), and
    // stands without one.
    if (crossing) {
      const auto [lo, hi] = boolean_curve_range(curve);
      const core::Point3 end = boolean_curve_point(curve, out.place == EdgePlace::Front ? lo : hi);
      const auto off = distance_off_surface(other_surface, end);
      if (off && *off > kVertexOffShare * surface_reach) {
        // The curve meets the boundary on another edge at that vertex, within
        // a corner's reach (a ball passing 1e-4 inside a torus's corner cuts a
        // sliver off one of the four faces there; a mesh coarser than that
        // brings the crossing of a face beside the sliver onto the circle
        // bounding the face across the corner, whose own crossing with the
        // ball lies past the corner; the face's other circle there crosses
        // the ball where the curve leaves the face). The curve's polygon end
        // moves onto that edge's polyline, where the sliver's cut, which
        // ends on the boundary polylines, meets it on both faces.
        // Where the edge runs from the curve's end to that vertex within the
        // reach of the surface, the meshes may stop short of the vertex by
        // as much (they cross the edge's polyline wherever the curve runs
        // beside it closer than the tolerance): the crossing is sought as far
        // beyond the end as the vertex lies from it. Two tori whose curve
        // runs 4e-4 beside one's tube circle for 1.3 mm, the circle crossing
        // the other torus 0.075 past a corner at a sine of 0.0026 and the
        // curve leaving the face by the meridian there 2.7e-4 from the corner,
        // ended 0.011 short of the corner: the crossing lay past the reach.
        const PolylineMatch at_end{match->loop, match->edge, out.place};
        double beside_reach = kCornerCrossingReach * crossing_reach;
        const auto foot = boolean_curve_search_parameter(curve, aim, std::nullopt, kSearchTrials);
        if (foot && curve_within_surface_between(curve, other_surface, *foot, out.place == EdgePlace::Front ? lo : hi,
                                                 crossing_reach)) {
          beside_reach += core::distance(aim, end);
        }
        if (auto beside =
                crossing_beside_vertex(loops, geometric, face, at_end, aim, other_surface, beside_reach)) {
          return *beside;
        }
        if (*off > surface_reach) return tagged(EndPointTag::Failed);
      }
    }
  }
  return out;
}

EndPointLocation locate_end_beside_boundary(const PolygonStore& polygon, const GeometricStore& geometric,
                                            std::size_t face, core::Point3 p, core::Point3 aim,
                                            const geometry::Surface& other_surface, double reach,
                                            LoopBoxIndex* boxes) {
  const PolygonFaceLoops& loops = checked_at(polygon, face);
  const GeometricFaceLoops& exact = checked_at(geometric, face);
  std::optional<std::span<const std::uint32_t>> candidates;
  if (boxes) candidates = boxes->candidates(loops, face, p, reach);
  const std::optional<PolylineMatch> match =
      candidates ? match_nearest_segment_in(loops, exact, *candidates, p, reach)
                 : match_nearest_segment_in(loops, exact, EveryLoop{loops.size()}, p, reach);
  if (!match) return tagged(EndPointTag::NotOnLoops);
  const BooleanCurve curve = checked_edge(checked_at(exact, match->loop).wire, match->edge).curve();
  const std::optional<ExactCrossing> crossing = exact_crossing(curve, other_surface, aim);
  if (!crossing || !(core::distance(crossing->point, aim) <= reach)) return tagged(EndPointTag::NotOnLoops);
  EndPointLocation out;
  out.loop_index = match->loop;
  out.edge_index = match->edge;
  out.place = place_on_curve(curve, crossing->t);
  if (out.place != EdgePlace::Inside) {
    // The crossing at an end of the edge: the boundary is split there
    // already (by the piece on the other side of the crossings) or turns
    // there, and the end joins that vertex.
    out.tag = EndPointTag::Located;
    return out;
  }
  // Inside the edge the polyline is split at the segment's foot, which must
  // lie inside the polyline too.
  if (match->place != EdgePlace::Inside) return tagged(EndPointTag::NotOnLoops);
  out.tag = EndPointTag::Exact;
  out.polyline_parameter = match->parameter;
  out.off_polyline = true;
  out.polyline_reach = reach;
  out.exact_point = crossing->point;
  out.exact_parameter = crossing->t;
  out.crossing_cosine = crossing->cosine;
  return out;
}

void reconcile_end_locations(EndPointLocation& r0, EndPointLocation& r1, const GeometricStore& store0,
                             std::size_t face0, const GeometricStore& store1, std::size_t face1) {
  // The steeper crossing is the firmer point; R0 wins a tie.
  const bool first_firm = !(r1.crossing_cosine > r0.crossing_cosine);
  const EndPointLocation& firm = first_firm ? r0 : r1;
  EndPointLocation& moved = first_firm ? r1 : r0;
  const GeometricStore& firm_store = first_firm ? store0 : store1;
  const std::size_t firm_face = first_firm ? face0 : face1;
  const GeometricStore& moved_store = first_firm ? store1 : store0;
  const std::size_t moved_face = first_firm ? face1 : face0;

  std::optional<core::Point3> q;
  if (firm.place == EdgePlace::Inside) {
    if (firm.tag != EndPointTag::Exact || !firm.exact_point) return;
    q = firm.exact_point;
  } else {
    q = point_at_location(firm_store, firm_face, firm);
  }
  if (!q) return;
  if (moved.place != EdgePlace::Inside || !std::isfinite(moved.crossing_cosine) || moved.tag != EndPointTag::Exact ||
      !moved.exact_point || !(core::distance(*q, *moved.exact_point) > core::kTolerance)) {
    return;
  }
  // Two crossings computed inside both edges, neither of them grazing
  // (kGrazingSine), farther apart than a reconciled point may move, are two
  // points of the curve, not one found twice: the curve crosses the two
  // boundaries apart, and the stretch between them is the pair's beside
  // (apart_crossings). Moved onto the firm one, the end split the other
  // edge as far off its own crossing: a ball's seam crossed a box's side
  // 2.5e-5 along their curve from where the box's edge pierced the sphere,
  // 7.2e-6 from that edge; split at its point nearest the seam's crossing,
  // the edge's vertex stood 3.4e-6 off the sphere (the edge meeting it at 8
  // degrees) and the seam's end 7.2e-6 off that vertex. An edge meeting the
  // surface at a grazing angle has its crossing anywhere along a stretch
  // that runs within rounding of the surface (a box's copy turned 1.45e-7
  // rad: crossings of one corner at cosines of 1e-7, found up to 100 apart),
  // and an edge lying in the surface (cosine 0) none of its own: those give
  // way to the firm point.
  if (firm.place == EdgePlace::Inside && std::isfinite(firm.crossing_cosine) &&
      moved.crossing_cosine >= kGrazingSine && core::distance(*q, *moved.exact_point) > kReconcileDistance) {
    return;
  }
  const GeometricFaceLoops& loops = checked_at(moved_store, moved_face);
  const BooleanCurve curve = checked_edge(checked_at(loops, moved.loop_index).wire, moved.edge_index).curve();
  const auto t = boolean_curve_search_parameter(curve, *q, std::nullopt, kSearchTrials);
  if (!t) return;
  const core::Point3 c = boolean_curve_point(curve, *t);
  if (core::distance(*q, c) > kReconcileDistance) return;
  const auto [lo, hi] = boolean_curve_range(curve);
  const auto [front, back] = boolean_curve_end_speeds(curve);
  if (*t - lo < kEndSnap && (*t - lo) * front < kEndSnap) {
    moved.place = EdgePlace::Front;
    moved.tag = EndPointTag::Located;
    moved.exact_point.reset();
  } else if (within_end_snap(hi - *t, back)) {
    moved.place = EdgePlace::Back;
    moved.tag = EndPointTag::Located;
    moved.exact_point.reset();
  } else {
    moved.exact_point = *q;
    moved.exact_parameter = *t;
    moved.tag = EndPointTag::Exact;
    moved.curve_reach = core::distance(*q, c);
  }
}

}  // namespace lv::boolean
