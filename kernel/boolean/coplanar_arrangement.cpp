#include "kernel/boolean/coplanar_arrangement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_set>
#include <utility>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/boolean/ring_index.hpp"
#include "kernel/boolean/vertex_pool.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"

namespace lv::boolean {

namespace {

using lv::core::kTwoPi;
constexpr double kMinTurn = 1e-12;
// A partner edge with the ends of an edge arranged before it (the face's
// own, or another partner's) is that edge where each polyline passes within
// this many tolerances of every point of the other's: each point of one
// division of a curve lies within the tolerance of the other's chords. No
// more: a different curve that close is taken for the edge and the sliver
// between them is lost (ten tolerances took a piece's circle for the ball's
// meridian it runs within six of). Both ways: an edge divided into its two
// ends alone (a short, nearly straight meridian) has every curve between
// the same ends pass near every point of its own, and a cap's long arc on
// the other piece's sphere, from end to end of the meridian that cuts a
// sliver off the cap, was taken for that meridian: the cap was never
// imprinted on the other face, and its lump was lost from the intersection.
constexpr double kDuplicateReach = 2.0;
constexpr double kProbe = 0.001;
// The least share of a lens's width by which the other operand's face
// across the partner's edge must turn toward the lens or away from it to
// tell which side of that operand the lens lies on.
constexpr double kLensTurn = 1e-3;

double lens_cross(core::Vector2 a, core::Vector2 b) { return a.x * b.y - a.y * b.x; }

std::vector<core::Point3> divide(const geometry::Curve& c, double tol) {
  const auto [t0, t1] = geometry::curve_range_tuple(c);
  return geometry::curve_division(c, t0, t1, tol).points;
}

// Whether some segment of a polyline lies within `reach` of p, the segments
// tried outward from `hint` (the segment that answered the point before;
// moved to the one that answers this one). Points taken in order along a
// polyline beside the other find their segment at once: two rims of one
// circle, thousands of points each on a copy magnified for a gap, took every
// point against every segment (most of the time of such an operation).
// Which segment answers does not change whether one does.
bool within_polyline3(std::span<const core::Point3> poly, core::Point3 p, double reach, std::size_t& hint) {
  const std::size_t n = poly.size() < 2 ? 0 : poly.size() - 1;
  if (n == 0) return false;
  if (hint >= n) hint = 0;
  const auto near = [&](std::size_t i) { return core::segment_distance(p, poly[i], poly[i + 1], kMinLength2) < reach; };
  if (near(hint)) return true;
  for (std::size_t step = 1; step < n; ++step) {
    const bool up = hint + step < n;
    const bool down = step <= hint;
    if (!up && !down) break;
    if (up && near(hint + step)) {
      hint += step;
      return true;
    }
    if (down && near(hint - step)) {
      hint -= step;
      return true;
    }
  }
  return false;
}

// Whether a polyline is shorter than tol along its length.
bool shorter_than(std::span<const core::Point3> poly, double tol) {
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
    length += core::distance(poly[i], poly[i + 1]);
    if (!(length < tol)) return false;
  }
  return true;
}

struct HalfEdge {
  std::vector<core::Point2> polyline;
  topology::Edge edge;
  std::size_t from = 0;
  std::size_t to = 0;
  double angle_out = 0.0;
  double angle_back = 0.0;
};

// The direction in the frame in which an edge's curve leaves its end at
// parameter t, `ahead` along the curve's parameter or against it: the chord
// to the curve's point a tolerance on, not the polyline's first chord. Where
// two edges meet at a grazing angle (two equal rims a hair off axis cross at
// about the offset over the radius) their first chords, each some root of
// the radius times the tolerance long, turn from the tangents by more than
// that angle, and the leftmost turn at the vertex took the wrong edge: the
// regions' wires crossed and no face was left between the rims. The chord
// a step h on runs, to second order in h, along the developed curve's
// direction at h / 2, which is read there: so it still orders edges that
// leave tangentially by their curvature, the development's own bending
// included (a sphere's or a torus's frame is not linear), and it is read
// from the curve where it is a polynomial over most of the step, not from
// a knot span at the end shorter than the step (a rim cut a hair before
// the double knot of its circle's arcs, 3e-12 long, whose second
// derivative is its rounding over that span squared: the term turned a
// sphere face's edge by two radians, and the coincident faces were
// refused). Within the edge's range (half of it for an edge shorter than
// the step); none where the curve has no direction at its end or there.
std::optional<double> leaving_angle(const geometry::Curve& curve, double t, bool ahead, double span,
                                    const CoplanarFrame& frame, double tol) {
  const double speed = core::magnitude(geometry::curve_der(curve, t));
  if (!(speed > 0.0) || !std::isfinite(speed) || !(tol > 0.0) || !(span > 0.0)) return std::nullopt;
  const double half = std::min(tol / speed, span) / 2.0;
  const auto ders = geometry::curve_ders(curve, 1, ahead ? t + half : t - half);
  const core::Vector3 d = ders.array[1];
  const core::Vector2 f = frame.flat(core::to_point(ders.array[0]), ahead ? d : -d);
  if (!core::all_finite(f) || (f.x == 0.0 && f.y == 0.0)) return std::nullopt;
  return std::atan2(f.y, f.x);
}

// The half-edge along the polyline from `from` to `to`, which runs in the
// curve's parameter order where `curve_order` holds.
std::optional<HalfEdge> half_edge(std::vector<core::Point2> poly, topology::Edge edge, std::size_t from,
                                  std::size_t to, bool curve_order, const CoplanarFrame& frame, double tol) {
  if (poly.size() < 2) return std::nullopt;
  const core::Point2 p0 = poly[0];
  const core::Point2 p1 = poly[1];
  const core::Point2 r = poly[poly.size() - 1];
  const core::Point2 q = poly[poly.size() - 2];
  const geometry::Curve curve = edge.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const auto out = leaving_angle(curve, curve_order ? t0 : t1, curve_order, t1 - t0, frame, tol);
  const auto back = leaving_angle(curve, curve_order ? t1 : t0, !curve_order, t1 - t0, frame, tol);
  return HalfEdge{std::move(poly), std::move(edge), from, to,
                  out ? *out : std::atan2(p1.y - p0.y, p1.x - p0.x), back ? *back : std::atan2(q.y - r.y, q.x - r.x)};
}

struct Cycle {
  std::vector<std::size_t> half_edges;
  Ring polygon;
  double area = 0.0;
};

topology::Wire cycle_to_wire(const Cycle& cycle, const std::vector<HalfEdge>& half_edges) {
  topology::Wire w;
  for (const std::size_t h : cycle.half_edges) w.edges.push_back(half_edges[h].edge);
  return w;
}

// The number of a cycle's corners at least tol from every corner counted
// before it, walked from the cycle's first half-edge.
std::size_t corners_apart(const Cycle& c, const std::vector<HalfEdge>& half_edges, const VertexPool& vertices,
                          double tol) {
  std::vector<core::Point3> kept;
  for (const std::size_t h : c.half_edges) {
    const core::Point3 p = vertices.vertices()[half_edges[h].from].point();
    const bool near =
        std::any_of(kept.begin(), kept.end(), [&](const core::Point3& q) { return core::distance(p, q) < tol; });
    if (!near) kept.push_back(p);
  }
  return kept.size();
}

bool point_in_cycle(const Cycle& c, core::Point2 p) {
  if (c.polygon.empty()) return false;
  return inside_rings(std::span<const Ring>(&c.polygon, 1), p);
}

// The box of a cycle's polygon.
struct CycleBox {
  core::Point2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  core::Point2 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
};

CycleBox cycle_box(const Cycle& c) {
  CycleBox b;
  for (const core::Point2& p : c.polygon) {
    b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y)};
    b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y)};
  }
  return b;
}

// How far from m, along the unit vector `along`, the hole's test point may
// stand and still lie in the material beside the hole's segment a-b (m its
// middle): `reach`, or half the way to the nearest side of an outer cycle
// the step crosses before it. The twin of the segment itself (the region
// the hole's edges bound on their other side, as a partner's cap inside
// the face) is passed over: it holds m. The material about a hole is as
// narrow as the gap between the hole and the cycle round it; coaxial rims
// 4.4e-4 apart on a cap magnified 256 times, whose chords are 0.47 long,
// had the point a thousandth of a chord (4.7e-4) off the inner rim, beyond
// the outer one: it lay in no outer cycle, every arrangement of the cap
// failed, and the runs went on without imprinting the caps.
double hole_probe_reach(std::span<const Cycle> cycles, std::span<const std::size_t> outers,
                        std::span<const CycleBox> boxes, core::Point2 a, core::Point2 b, core::Point2 m,
                        core::Vector2 along, double reach) {
  if (!(reach > 0.0) || !std::isfinite(reach)) return reach;
  const core::Point2 far = m + along * reach;
  const core::Point2 lo{std::min(m.x, far.x), std::min(m.y, far.y)};
  const core::Point2 hi{std::max(m.x, far.x), std::max(m.y, far.y)};
  double nearest = reach;
  for (std::size_t o = 0; o < outers.size(); ++o) {
    const CycleBox& box = boxes[o];
    if (box.hi.x < lo.x || box.lo.x > hi.x || box.hi.y < lo.y || box.lo.y > hi.y) continue;
    const Ring& poly = cycles[outers[o]].polygon;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const core::Point2 p = poly[i];
      const core::Point2 q = poly[(i + 1) % poly.size()];
      if ((p == b && q == a) || (p == a && q == b)) continue;
      const core::Vector2 e = q - p;
      const double denom = along.x * e.y - along.y * e.x;
      if (!(std::abs(denom) > 0.0)) continue;
      const core::Vector2 w = p - m;
      const double t = (w.x * e.y - w.y * e.x) / denom;
      const double u = (w.x * along.y - w.y * along.x) / denom;
      if (t > 0.0 && t < nearest && u >= 0.0 && u <= 1.0) nearest = t;
    }
  }
  return nearest < reach ? 0.5 * nearest : reach;
}

}  // namespace

std::vector<core::Point3> edge_polyline(const topology::Edge& edge, double tol) {
  std::vector<core::Point3> points = divide(edge.curve(), tol);
  if (!edge.orientation) std::reverse(points.begin(), points.end());
  return points;
}

CurveDivisions::Entry& CurveDivisions::entry(const topology::Edge& edge) {
  const auto it = divided_.find(edge.identity());
  if (it != divided_.end()) return it->second;
  return divided_.emplace(edge.identity(), Entry{edge, divide(edge.curve(), tol_), std::nullopt}).first->second;
}

const std::vector<core::Point3>& CurveDivisions::of(const topology::Edge& edge) { return entry(edge).points; }

const CurveDivisions::Box& CurveDivisions::box(const topology::Edge& edge) {
  Entry& e = entry(edge);
  if (!e.box) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Box b{{inf, inf, inf}, {-inf, -inf, -inf}, true};
    for (const core::Point3& p : e.points) {
      if (!core::all_finite(p)) {
        b.finite = false;
        continue;
      }
      b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
      b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
    }
    e.box = b;
  }
  return *e.box;
}

std::vector<core::Point3> CurveDivisions::polyline(const topology::Edge& edge) {
  std::vector<core::Point3> points = of(edge);
  if (!edge.orientation) std::reverse(points.begin(), points.end());
  return points;
}

namespace {

// The ring of one wire in face orientation: each edge's points in its sense
// but its last (its polyline, read in place).
Ring wire_ring(const topology::Wire& wire, const CoplanarFrame& frame, CurveDivisions& divisions) {
  Ring ring;
  for (const topology::Edge& e : wire.edges) {
    const std::vector<core::Point3>& points = divisions.of(e);
    const std::size_t n = points.size();
    for (std::size_t k = 0; k + 1 < n; ++k) ring.push_back(frame.project(points[e.orientation ? k : n - 1 - k]));
  }
  return ring;
}

// A partner face's rings for the test of a region's interior point, each
// projected only where the point could lie inside it or near it. In a
// plane's frame a projected coordinate is a sum of the products of a fixed
// axis with the point less the origin, each step rounded, so it never
// decreases (or never increases) with each coordinate of the point: over a
// box of points its least and greatest values are those of two corners. A
// ring whose box leaves the point's ordinate below all of its points' or at
// least as high as all of them has no segment crossing the point's row, and
// one whose box lies farther than the tolerance (with a margin for the
// distance's rounding) has no segment near it; a ring that is both adds
// nothing to either test and is not projected. A tool cap's arrangement
// tested its one region against every hole circle of the plate around it.
class PartnerRings {
 public:
  PartnerRings(const topology::Face& partner, const CoplanarFrame& frame, CurveDivisions& divisions)
      : frame_(frame), divisions_(divisions), wires_(partner.oriented_boundaries()) {
    const PlaneFrame* plane = frame.plane_frame();
    rings_.resize(wires_.size());
    if (frame.spherical()) {
      // Whether the partner develops inside out is read from the rings its
      // points are tested against (a sphere's frame projects every ring
      // anyway: none is boxed).
      double area = 0.0;
      for (std::size_t w = 0; w < wires_.size(); ++w) area += polygon_signed_area(ring(w));
      inside_out_ = face_rings_inside_out(partner, frame, area);
    }
    for (std::size_t w = 0; w < wires_.size(); ++w) {
      WireRing& r = rings_[w];
      if (plane == nullptr) continue;
      constexpr double inf = std::numeric_limits<double>::infinity();
      core::Point3 lo{inf, inf, inf};
      core::Point3 hi{-inf, -inf, -inf};
      bool finite = !wires_[w].edges.empty();
      for (const topology::Edge& e : wires_[w].edges) {
        const CurveDivisions::Box& b = divisions.box(e);
        finite = finite && b.finite;
        lo = {std::min(lo.x, b.lo.x), std::min(lo.y, b.lo.y), std::min(lo.z, b.lo.z)};
        hi = {std::max(hi.x, b.hi.x), std::max(hi.y, b.hi.y), std::max(hi.z, b.hi.z)};
      }
      if (!finite || !core::all_finite(lo) || !core::all_finite(hi)) continue;
      const auto corner = [&](const core::Vector3& axis, bool least) {
        const auto pick = [&](double a, double l, double h) { return (a >= 0.0) == least ? l : h; };
        return core::Point3{pick(axis.x, lo.x, hi.x), pick(axis.y, lo.y, hi.y), pick(axis.z, lo.z, hi.z)};
      };
      r.lo = {plane->project(corner(plane->u, true)).x, plane->project(corner(plane->v, true)).y};
      r.hi = {plane->project(corner(plane->u, false)).x, plane->project(corner(plane->v, false)).y};
      r.bounded = true;
    }
  }

  // inside_rings(rings, p) && !near_rings(rings, p, clearance) over the
  // partner's rings (the parity of all rings, the other parity for a
  // partner developed inside out, then the nearness of each).
  bool holds_clear(core::Point2 p, double clearance) {
    bool odd = false;
    for (std::size_t w = 0; w < rings_.size(); ++w) {
      const WireRing& r = rings_[w];
      if (r.bounded && (p.y < r.lo.y || p.y >= r.hi.y)) continue;
      if (inside_rings(std::span<const Ring>(&ring(w), 1), p)) odd = !odd;
    }
    if (odd == inside_out_) return false;
    for (std::size_t w = 0; w < rings_.size(); ++w) {
      const WireRing& r = rings_[w];
      if (r.bounded) {
        const double m = clearance +
                         kNearMargin * std::max({std::abs(r.lo.x), std::abs(r.hi.x), std::abs(r.lo.y), std::abs(r.hi.y),
                                                 std::abs(p.x), std::abs(p.y)}) +
                         kNearFloor;
        if (p.x < r.lo.x - m || p.x > r.hi.x + m || p.y < r.lo.y - m || p.y > r.hi.y + m) continue;
      }
      if (near_rings(std::span<const Ring>(&ring(w), 1), p, clearance)) return false;
    }
    return true;
  }

 private:
  // The distance's rounding is parts in 1e16 of the coordinates; the floor
  // keeps squares of distances beyond it from underflowing.
  static constexpr double kNearMargin = 1e-9;
  static constexpr double kNearFloor = 1e-100;

  struct WireRing {
    bool bounded = false;
    core::Point2 lo;
    core::Point2 hi;
    std::optional<Ring> ring;
  };
  const Ring& ring(std::size_t w) {
    if (!rings_[w].ring) rings_[w].ring = wire_ring(wires_[w], frame_, divisions_);
    return *rings_[w].ring;
  }

  const CoplanarFrame& frame_;
  CurveDivisions& divisions_;
  std::vector<topology::Wire> wires_;
  // A partner on a sphere that holds the point the frame's projection
  // leaves out (no frame fitted the face and all its partners) develops
  // inside out: its rings enclose the rest of the sphere, and it holds the
  // points outside them.
  bool inside_out_ = false;
  std::vector<WireRing> rings_;
};

}  // namespace

std::vector<Ring> face_polygons_2d(const topology::Face& face, const CoplanarFrame& frame, CurveDivisions& divisions) {
  std::vector<Ring> out;
  for (const topology::Wire& wire : face.oriented_boundaries()) out.push_back(wire_ring(wire, frame, divisions));
  return out;
}

std::vector<Ring> face_polygons_2d(const topology::Face& face, const CoplanarFrame& frame, double tol) {
  CurveDivisions divisions(tol);
  return face_polygons_2d(face, frame, divisions);
}

bool inside_rings(std::span<const Ring> rings, core::Point2 p) {
  bool odd = false;
  for (const Ring& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const core::Point2 a = r[i];
      const core::Point2 b = r[(i + 1) % r.size()];
      if ((p.y < a.y) != (p.y < b.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) odd = !odd;
    }
  }
  return odd;
}

bool near_rings(std::span<const Ring> rings, core::Point2 p, double tol) {
  for (const Ring& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (core::segment_distance(p, r[i], r[(i + 1) % r.size()], kMinLength2) < tol) return true;
    }
  }
  return false;
}

std::optional<std::vector<ArrangedRegion>> arrange_face(const topology::Face& face,
                                                        std::span<const topology::Face> partners, double tol) {
  const auto plane = face_plane(face.surface_cell, face.orientation);
  if (!plane) return std::nullopt;
  return arrange_face(face, PlaneFrame::of(plane->origin, plane->normal), partners, tol);
}

std::optional<std::vector<ArrangedRegion>> arrange_face(const topology::Face& face, const CoplanarFrame& frame,
                                                        std::span<const topology::Face> partners, double tol) {
  CurveDivisions divisions(tol);
  return arrange_face(face, frame, partners, divisions);
}

std::optional<std::vector<ArrangedRegion>> arrange_face(const topology::Face& face, const CoplanarFrame& frame,
                                                        std::span<const topology::Face> partners,
                                                        CurveDivisions& divisions,
                                                        std::span<const topology::Face> others) {
  const double tol = divisions.tolerance();
  const auto project = [&](std::span<const core::Point3> points) {
    std::vector<core::Point2> out;
    out.reserve(points.size());
    for (const core::Point3& p : points) out.push_back(frame.project(p));
    return out;
  };

  VertexPool vertices(tol);
  std::vector<HalfEdge> half_edges;
  // The polylines of the edges arranged so far, the face's own first.
  std::vector<std::vector<core::Point3>> arranged;
  // The face's own rings (as face_polygons_2d makes them) from the same
  // polylines and projections, each edge divided once; the partners' edges
  // are tested against them through an index that answers as the plain
  // tests do.
  std::vector<Ring> own_rings;
  for (const topology::Wire& wire : face.oriented_boundaries()) {
    Ring ring;
    for (const topology::Edge& e : wire.edges) {
      std::vector<core::Point3> poly = divisions.polyline(e);
      const std::size_t from = vertices.index_of_own(e.front());
      const std::size_t to = vertices.index_of_own(e.back());
      std::vector<core::Point2> flat = project(poly);
      if (!flat.empty()) ring.insert(ring.end(), flat.begin(), flat.end() - 1);
      auto h = half_edge(std::move(flat), e, from, to, e.orientation, frame, tol);
      if (!h) return std::nullopt;
      half_edges.push_back(std::move(*h));
      arranged.push_back(std::move(poly));
    }
    own_rings.push_back(std::move(ring));
  }
  const RingIndex own_index(own_rings, tol);

  const std::size_t own_half_edges = half_edges.size();
  // Two partners' edges between the same two vertices may run that close
  // too: a corner of the partners' operand narrower than the tolerance, its
  // two sides cut by an edge of the face within it of each other, is a lens
  // between them, and both taken pinch the cycles at its ends (the walk
  // then ran through the lens and back along the edges beside it, and the
  // region's wire crossed itself).
  const auto duplicate = [&](std::span<const core::Point3> poly) {
    return std::any_of(arranged.begin(), arranged.end(), [&](const auto& kept) {
      if (kept.empty()) return false;
      const bool ends =
          (core::distance(kept.front(), poly.front()) < tol && core::distance(kept.back(), poly.back()) < tol) ||
          (core::distance(kept.front(), poly.back()) < tol && core::distance(kept.back(), poly.front()) < tol);
      const auto near_all = [&](std::span<const core::Point3> of, std::span<const core::Point3> along) {
        std::size_t hint = 0;
        return std::all_of(of.begin(), of.end(), [&](const core::Point3& p) {
          return within_polyline3(along, p, kDuplicateReach * tol, hint);
        });
      };
      return ends && near_all(kept, poly) && near_all(poly, kept);
    });
  };
  // A partner edge joined to the arrangement by both its half-edges. One
  // whose ends meet in one vertex of the arrangement joins nothing: an edge
  // shorter than tol along its length is of no length here, and the
  // partner edges beside it meet at that vertex (a ball's seam passing a
  // hair beside a corner of the partner cuts off the corner's sliver by an
  // edge 7.9e-5 long; taken for a failure, it left the whole imprint out).
  // Any other edge that would join a vertex to itself (a whole circle of
  // one vertex) fails the arrangement: false. Each end joins the vertex
  // nearest it within the tolerance: the face's own vertices are kept
  // apart however near, and an end at one of them belongs to that one. A
  // turned ball's seam passing 1.2e-5 and 1.8e-5 beside the corner where a
  // box edge pierces the sphere leaves three of the face's vertices there;
  // the other piece's edges ending at the seam's crossing with one circle
  // were joined to its crossing with the other (the first of the three),
  // the leftmost walk from the corner came back through a half-edge it had
  // walked, and the union and the intersection of the piece with the ball
  // were refused at every rung.
  const auto take = [&](const topology::Edge& e, const std::vector<core::Point3>& poly) {
    const std::size_t from = vertices.index_nearest(e.vertices[0].point());
    const std::size_t to = vertices.index_nearest(e.vertices[1].point());
    if (from == to) return shorter_than(poly, tol);
    const topology::Edge made = topology::Edge::make(vertices.vertices()[from], vertices.vertices()[to], e.curve());
    std::vector<core::Point2> flat = project(poly);
    std::vector<core::Point2> reversed(flat.rbegin(), flat.rend());
    auto forward = half_edge(std::move(flat), made, from, to, true, frame, tol);
    auto backward = half_edge(std::move(reversed), made.inverse(), to, from, false, frame, tol);
    half_edges.push_back(std::move(*forward));
    half_edges.push_back(std::move(*backward));
    arranged.push_back(poly);
    return true;
  };
  // The partner edges left out for running along the face's own boundary,
  // in the order they were met.
  struct Along {
    const topology::Edge* edge;
    const std::vector<core::Point3>* poly;
  };
  std::vector<Along> along;

  // A partner edge between the same two vertices as an edge of the face,
  // within the tolerance of it all along but a different curve (a box's
  // side from a corner on a rim a hair off the rim's tangent, and the rim's
  // arc to the side's second crossing), bounds a lens with it narrower
  // than the run tells apart. Taken for a duplicate, the lens was no region:
  // the regions beside it were bounded by the face's edge where the
  // partner's ran, and the result's sewing joined the two curves, one of
  // them then off a face it bounds by the lens's width. Where the lens lies
  // inside the face, the face's edge bounds the lens alone, the partner's
  // takes its place for the rest of the face, and the lens is a region of
  // its own: covered by the partner where it lies on the partner's side of
  // the partner's edge, otherwise inside or outside the other operand as
  // the planar face of it across that edge turns (outside where that
  // face's normal points into the lens). Elsewhere the lens stays a
  // duplicate.
  struct Lens {
    HalfEdge own;
    HalfEdge partner;
    std::optional<std::size_t> covered_by;
    std::optional<bool> outside_other;
  };
  std::vector<Lens> lenses;
  std::vector<bool> replaced(own_half_edges, false);
  const PlaneFrame* plane = frame.plane_frame();
  const auto lens_beside = [&](const topology::Edge& e, std::size_t partner_index, const topology::Face& partner) {
    if (plane == nullptr || others.empty()) return;
    const auto from = vertices.find_nearest(e.vertices[0].point());
    const auto to = vertices.find_nearest(e.vertices[1].point());
    if (!from || !to || *from == *to) return;
    std::optional<std::size_t> own;
    for (std::size_t k = 0; k < own_half_edges; ++k) {
      const HalfEdge& h = half_edges[k];
      if (replaced[k] || h.edge.same(e)) continue;
      if ((h.from == *from && h.to == *to) || (h.from == *to && h.to == *from)) {
        if (own) return;  // two edges of the face between the vertices
        own = k;
      }
    }
    if (!own) return;
    const HalfEdge& h = half_edges[*own];
    const geometry::Curve pc = e.curve();
    const geometry::Curve oc = h.edge.curve();
    // Two lines between the same two points are one.
    if (std::holds_alternative<geometry::Line>(pc) && std::holds_alternative<geometry::Line>(oc)) return;
    const auto [p0, p1] = geometry::curve_range_tuple(pc);
    const core::Point3 pm = geometry::curve_subs(pc, 0.5 * (p0 + p1));
    const auto t = geometry::curve_search_nearest_parameter(oc, pm, std::nullopt, kSearchTrials);
    if (!t) return;
    const core::Point3 om = geometry::curve_subs(oc, *t);
    const core::Vector3 across = om - pm;
    const double gap = core::magnitude(across);
    if (!(gap > core::kTolerance) || !(gap < tol)) return;
    // The face lies left of its own walk: the lens is inside it where the
    // partner's edge lies left of the face's edge.
    const bool own_forward = h.edge.orientation;
    const core::Vector2 walk = frame.flat(om, geometry::curve_der(oc, *t) * (own_forward ? 1.0 : -1.0));
    const core::Vector2 to_partner = frame.flat(om, pm - om);
    if (!(lens_cross(walk, to_partner) > 0.0)) return;
    // The partner's own walk along its edge, seen in the frame (its normal
    // against the face's turns it over).
    const auto partner_plane = face_plane(partner.surface_cell, partner.orientation);
    const auto face_plane_here = face_plane(face.surface_cell, face.orientation);
    if (!partner_plane || !face_plane_here) return;
    const double facing = core::dot(partner_plane->normal, face_plane_here->normal) > 0.0 ? 1.0 : -1.0;
    std::optional<bool> along_curve;
    for (const topology::Wire& w : partner.boundaries) {
      for (const topology::Edge& pe : w.edges) {
        if (pe.same(e)) along_curve = pe.orientation == partner.orientation;
      }
    }
    if (!along_curve) return;
    const auto pt = geometry::curve_search_nearest_parameter(pc, pm, std::nullopt, kSearchTrials);
    if (!pt) return;
    const core::Vector2 partner_walk = frame.flat(pm, geometry::curve_der(pc, *pt) * (*along_curve ? 1.0 : -1.0));
    const bool covered = facing * lens_cross(partner_walk, frame.flat(pm, across)) > 0.0;
    Lens lens{h, h, std::nullopt, std::nullopt};
    if (covered) {
      lens.covered_by = partner_index;
    } else {
      // The other operand's planar face across the partner's edge.
      for (const topology::Face& q : others) {
        if (q.identity() == partner.identity()) continue;
        bool holds = false;
        for (const topology::Wire& w : q.boundaries) {
          for (const topology::Edge& qe : w.edges) holds = holds || qe.same(e);
        }
        if (!holds) continue;
        const auto q_plane = face_plane(q.surface_cell, q.orientation);
        if (!q_plane) return;
        const double turn = core::dot(q_plane->normal, across) / gap;
        if (!(std::abs(turn) > kLensTurn)) return;
        lens.outside_other = turn > 0.0;
        break;
      }
      if (!lens.outside_other) return;
    }
    // The partner's edge in the face's walk in place of the face's own,
    // between the arrangement's vertices.
    const bool forward = h.from == *from;
    const topology::Edge made = topology::Edge::make(vertices.vertices()[*from], vertices.vertices()[*to], pc);
    std::vector<core::Point2> flat;
    for (const core::Point3& q : divisions.of(e)) flat.push_back(frame.project(q));
    std::vector<core::Point2> reversed(flat.rbegin(), flat.rend());
    auto in_walk = forward ? half_edge(flat, made, *from, *to, true, frame, tol)
                           : half_edge(reversed, made.inverse(), *to, *from, false, frame, tol);
    auto back = forward ? half_edge(reversed, made.inverse(), *to, *from, false, frame, tol)
                        : half_edge(flat, made, *from, *to, true, frame, tol);
    if (!in_walk || !back) return;
    lens.partner = std::move(*back);
    lenses.push_back(std::move(lens));
    half_edges[*own] = std::move(*in_walk);
    replaced[*own] = true;
  };

  std::unordered_set<const void*> seen;
  for (std::size_t partner_index = 0; partner_index < partners.size(); ++partner_index) {
    const topology::Face& partner = partners[partner_index];
    // A partner's edges are each compared with the face's own edges: a
    // plate face with thousands of holes against a thousand tool caps.
    cancel::check_cancelled();
    for (const topology::Wire& wire : partner.boundaries) {
      const std::size_t n = wire.edges.size();
      for (std::size_t i = 0; i < n; ++i) {
        // The edges in the order the partner's oriented boundaries walk
        // them. What is read of an edge (its cell, its stored vertices, its
        // curve and that curve's division) does not depend on the sense it
        // is walked in, so the stored edge serves and no wire is copied.
        const topology::Edge& e = wire.edges[partner.orientation ? i : n - 1 - i];
        if (!seen.insert(e.identity()).second) continue;
        const std::vector<core::Point3>& poly = divisions.of(e);
        if (poly.size() < 2) return std::nullopt;
        if (duplicate(poly)) {
          lens_beside(e, partner_index, partner);
          continue;
        }
        // The probe from the one or two points it reads (each projected as
        // the whole polyline projects it): a cap's arrangement passes over
        // most of its plate's hundreds of edges without projecting them.
        const core::Point2 probe =
            poly.size() == 2 ? frame.project(poly[0]) + (frame.project(poly[1]) - frame.project(poly[0])) * 0.5
                             : frame.project(poly[poly.size() / 2]);
        if (own_index.near(probe)) {
          along.push_back({&e, &poly});
          continue;
        }
        if (!own_index.inside(probe)) continue;
        // A partner edge that would join a vertex to itself fails the
        // arrangement (the run goes on without it).
        if (!take(e, poly)) return std::nullopt;
      }
    }
  }
  // A partner edge whose middle lies within the tolerance of the face's
  // boundary is taken for a stretch of it, but one that ends where a
  // partner edge taken ends alone leaves that end loose, and the walk turns
  // back there: the region's wire runs out along the taken edge and back,
  // and passes its vertices twice. Such edges are taken, until no taken
  // edge ends alone at one of them. Two balls' meridians and a box's floor
  // circle meeting in a triangle under a tolerance high left the floor's
  // arc into one corner loose, the other two sides lying within the
  // tolerance of the face's meridian: the face was refused, and the
  // intersection found no boundary shells at the finer rungs.
  for (bool grown = !along.empty(); grown;) {
    grown = false;
    std::vector<std::size_t> ends(vertices.vertices().size(), 0);
    for (std::size_t h = 0; h < half_edges.size(); ++h) {
      ++ends[half_edges[h].from];
      if (h < own_half_edges) ++ends[half_edges[h].to];
    }
    const auto loose = [&](core::Point3 p) {
      const auto i = vertices.find_nearest(p);
      return i && *i < ends.size() && ends[*i] == 1;
    };
    for (Along& a : along) {
      if (a.edge == nullptr) continue;
      if (!loose(a.edge->vertices[0].point()) && !loose(a.edge->vertices[1].point())) continue;
      const Along taken = std::exchange(a, Along{nullptr, nullptr});
      if (duplicate(*taken.poly)) continue;
      if (!take(*taken.edge, *taken.poly)) return std::nullopt;
      grown = true;
    }
  }

  // Cycles: from each unvisited half-edge, always the leftmost turn.
  std::vector<bool> visited(half_edges.size(), false);
  std::vector<Cycle> cycles;
  for (std::size_t s = 0; s < half_edges.size(); ++s) {
    if (visited[s]) continue;
    Cycle cycle{{s}, {}, 0.0};
    visited[s] = true;
    std::size_t current = s;
    for (;;) {
      cancel::check_cancelled();  // each step of a cycle looks at every half-edge
      std::optional<std::size_t> best;
      double best_turn = 0.0;
      for (std::size_t c = 0; c < half_edges.size(); ++c) {
        if (half_edges[c].from != half_edges[current].to) continue;
        double turn = kTwoPi;
        if (!half_edges[c].edge.same(half_edges[current].edge)) {
          turn = half_edges[current].angle_back - half_edges[c].angle_out;
          while (turn <= kMinTurn) turn += kTwoPi;
          while (turn > kTwoPi) turn -= kTwoPi;
        }
        if (!best || core::total_order_less(turn, best_turn)) {
          best = c;
          best_turn = turn;
        }
      }
      if (!best) return std::nullopt;
      if (*best == s) break;
      if (visited[*best] || cycle.half_edges.size() > half_edges.size()) return std::nullopt;
      visited[*best] = true;
      cycle.half_edges.push_back(*best);
      current = *best;
    }
    for (const std::size_t h : cycle.half_edges) {
      const auto& p = half_edges[h].polyline;
      cycle.polygon.insert(cycle.polygon.end(), p.begin(), p.end() - 1);
    }
    cycle.area = polygon_signed_area(cycle.polygon);
    cycles.push_back(std::move(cycle));
  }

  const double t2 = tol * tol;
  std::vector<std::size_t> outers;
  std::vector<std::vector<std::size_t>> holes_of;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    if (cycles[c].area > t2) {
      outers.push_back(c);
      holes_of.emplace_back();
    }
  }
  // The outer cycles' boxes, made when a hole's point first needs them.
  std::vector<CycleBox> outer_boxes;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    if (!(cycles[c].area < -t2)) continue;
    cancel::check_cancelled();  // each hole is tried in every outer cycle
    const Ring& poly = cycles[c].polygon;
    std::size_t longest = 0;
    double length = -1.0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const double l = core::magnitude(poly[(i + 1) % poly.size()] - poly[i]);
      if (i == 0 || l >= length) {
        length = l;
        longest = i;
      }
    }
    const core::Point2 a = poly[longest];
    const core::Vector2 d = poly[(longest + 1) % poly.size()] - a;
    const double reach = std::isnan(4.0 * tol) ? kProbe * length : std::max(kProbe * length, 4.0 * tol);
    const core::Point2 middle = a + d * 0.5;
    const core::Vector2 left = core::Vector2{-d.y, d.x} / length;
    const auto enclosing = [&](core::Point2 probe) {
      std::optional<std::size_t> best;
      for (std::size_t o = 0; o < outers.size(); ++o) {
        if (!point_in_cycle(cycles[outers[o]], probe)) continue;
        if (!best || core::total_order_less(cycles[outers[o]].area, cycles[outers[*best]].area)) best = o;
      }
      return best;
    };
    std::optional<std::size_t> best = enclosing(middle + left * reach);
    // A point in no outer cycle lies beyond the material round the hole:
    // it is sought again within that material.
    if (!best) {
      if (outer_boxes.empty()) {
        outer_boxes.reserve(outers.size());
        for (const std::size_t o : outers) outer_boxes.push_back(cycle_box(cycles[o]));
      }
      const core::Point2 b = poly[(longest + 1) % poly.size()];
      const double within = hole_probe_reach(cycles, outers, outer_boxes, a, b, middle, left, reach);
      if (within < reach) best = enclosing(middle + left * within);
    }
    if (!best) return std::nullopt;
    holes_of[*best].push_back(c);
  }

  const geometry::Surface surface = face.surface();
  std::vector<PartnerRings> partner_rings;
  partner_rings.reserve(partners.size());
  for (const topology::Face& p : partners) partner_rings.emplace_back(p, frame, divisions);
  std::vector<ArrangedRegion> out;
  for (std::size_t o = 0; o < outers.size(); ++o) {
    cancel::check_cancelled();  // each region's interior point is sought among its holes
    std::vector<topology::Wire> wires{cycle_to_wire(cycles[outers[o]], half_edges)};
    std::vector<Ring> rings{cycles[outers[o]].polygon};
    for (const std::size_t h : holes_of[o]) {
      wires.push_back(cycle_to_wire(cycles[h], half_edges));
      rings.push_back(cycles[h].polygon);
    }
    if (!face.orientation) {
      for (topology::Wire& w : wires) w = w.inverse();
    }
    auto interior = polygon_interior_point(rings, tol);
    // A region with no point clear of its edges by the tolerance is a
    // sliver between them, narrower than the run tells apart: a lens
    // between two vertices is left out, and the result's sewing joins the
    // edges along it. The whole ball against a piece of it cut by a box had
    // a lens 0.83 long and under half a tolerance wide between an edge of
    // each, and every rung's arrangement failed: the union was refused as
    // coincident curved faces. A sliver with three corners or more apart
    // has edges the sewing cannot join (no two share both ends): it is kept
    // with a point clear by a share of the tolerance.
    bool sliver = false;
    if (!interior && holes_of[o].empty() && corners_apart(cycles[outers[o]], half_edges, vertices, tol) > 2) {
      interior = polygon_interior_point(rings, kSliverClearance * tol);
      sliver = true;
    }
    if (!interior) continue;
    ArrangedRegion region{*topology::Face::try_new({}, surface, face.orientation), false, 0};
    region.face.boundaries = std::move(wires);
    region.face.id = face.id;
    for (std::size_t p = 0; p < partner_rings.size(); ++p) {
      if (partner_rings[p].holds_clear(*interior, sliver ? kSliverClearance * tol : tol)) {
        region.has_partner = true;
        region.partner = p;
        break;
      }
    }
    out.push_back(std::move(region));
  }
  for (Lens& lens : lenses) {
    const std::size_t first = half_edges.size();
    half_edges.push_back(std::move(lens.own));
    half_edges.push_back(std::move(lens.partner));
    Cycle cycle{{first, first + 1}, {}, 0.0};
    topology::Wire wire = cycle_to_wire(cycle, half_edges);
    if (!face.orientation) wire = wire.inverse();
    ArrangedRegion region{*topology::Face::try_new({}, surface, face.orientation), false, 0};
    region.face.boundaries = {std::move(wire)};
    region.face.id = face.id;
    if (lens.covered_by) {
      region.has_partner = true;
      region.partner = *lens.covered_by;
    } else {
      region.outside_other = lens.outside_other;
    }
    out.push_back(std::move(region));
  }
  return out;
}

std::vector<std::size_t> partners_in_first(const FacePairs& pairs, std::size_t face) {
  std::vector<std::size_t> out;
  for (const auto& [i, j] : pairs) {
    if (i == face) out.push_back(j);
  }
  return out;
}

std::vector<std::size_t> partners_in_second(const FacePairs& pairs, std::size_t face) {
  std::vector<std::size_t> out;
  for (const auto& [i, j] : pairs) {
    if (j == face) out.push_back(i);
  }
  return out;
}

std::optional<std::vector<topology::Face>> arrange_coplanar_faces(
    std::span<const topology::Face> faces, std::span<const topology::Face> others, double tol, const FacePairs& pairs,
    std::vector<std::size_t> (*partners_of)(const FacePairs&, std::size_t),
    std::span<const std::optional<FaceSheet>> face_sheets, std::span<const std::optional<FaceSheet>> other_sheets,
    KnownStatusMap& statuses, CurveDivisions* shared_divisions) {
  CurveDivisions own_divisions(tol);
  CurveDivisions& divisions =
      shared_divisions != nullptr && shared_divisions->tolerance() == tol ? *shared_divisions : own_divisions;
  std::vector<topology::Face> out;
  for (std::size_t j = 0; j < faces.size(); ++j) {
    cancel::check_cancelled();
    const std::vector<std::size_t> partners = partners_of(pairs, j);
    if (partners.empty()) {
      out.push_back(faces[j]);
      continue;
    }
    std::vector<topology::Face> partner_faces;
    for (const std::size_t p : partners) {
      if (p >= others.size()) throw core::KernelFault("out of bounds access");
      partner_faces.push_back(others[p]);
    }
    if (j >= face_sheets.size() || !face_sheets[j]) return std::nullopt;
    const auto frame = SheetFrame::of(*face_sheets[j], faces[j], partner_faces, tol);
    if (!frame) return std::nullopt;
    auto regions = arrange_face(faces[j], *frame, partner_faces, divisions, others);
    if (!regions) return std::nullopt;
    for (ArrangedRegion& r : *regions) {
      if (r.has_partner) {
        const std::size_t y = partners[r.partner];
        if (y >= other_sheets.size() || !other_sheets[y]) return std::nullopt;
        set_face_status(statuses, r.face.identity(), sheet_status(*face_sheets[j], *other_sheets[y]));
      } else if (r.outside_other) {
        set_face_status(statuses, r.face.identity(), *r.outside_other ? kOutsideOther : kInsideOther);
      }
      out.push_back(std::move(r.face));
    }
  }
  return out;
}

}  // namespace lv::boolean
