#include "kernel/boolean/face_division.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/mesh/point_in_polygon.hpp"
#include "kernel/meshing/pole_jumps.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

namespace {

constexpr double kPeriod = 2.0 * std::numbers::pi;
constexpr double kNearestReach = 10.0;
// A point where a whole turn of the angle parameter moves the surface by
// less than this share of the tolerance is a pole.
constexpr double kPoleShare = 1e-3;
// Two points of a wire at a pole lie on one collapsed side when their
// coordinates across the angle agree to this (copies of one searched point).
constexpr double kPoleLineTolerance = 1e-9;
// A hole's probe stands off its longest edge by this share of the edge's
// length, outwards; where no outer loop holds it, by half as much again,
// down to kHoleProbeFloor times the ray test's edge tolerance (nearer, the
// test takes the probe for a point on the hole's own edge).
constexpr double kHoleProbe = 0.001;
constexpr double kHoleProbeFloor = 4.0;
// The tolerances of the ray test for a point on a loop, and the share of a
// loop's size its box is grown by beyond them before a point is taken to be
// outside without the test.
constexpr double kContainsEdgeTolerance = 1e-6;
constexpr double kContainsBoxShare = 1e-3;
constexpr int kMaxBridgeRounds = 16;
constexpr double kBridgeNear = 1e-9;
constexpr double kParallel = 1e-300;
// Up to this many edge pairs, two wires are compared pair by pair rather
// than through a set of one wire's edges.
constexpr std::size_t kPairwiseEdgeComparisons = 256;
// Up to this many wires, touching pairs are looked for pair by pair rather
// than through the vertices the wires start edges at.
constexpr std::size_t kPairwiseWires = 8;
constexpr double kSegmentLow = -1e-9;
constexpr double kSegmentHigh = 1.000000001;

double coordinate(core::Point2 p, int k) { return k == 0 ? p.x : p.y; }
void shift(core::Point2& p, int k, double by) { (k == 0 ? p.x : p.y) += by; }

// The exact search (through the wire's chain of searches, which answers
// what surface_search_parameter answers), else the nearest search accepted
// within 10 tol.
std::optional<geometry::SurfaceParameter> point_parameter(geometry::SurfaceSearchChain& chain,
                                                          const geometry::Surface& s, core::Point3 p,
                                                          const geometry::SurfaceHint& hint, double tol) {
  if (auto uv = chain.search(p, hint, kSearchTrials)) return uv;
  if (auto uv = geometry::surface_search_nearest_parameter(s, p, hint, kSearchTrials)) {
    if (core::distance(geometry::surface_subs(s, uv->first, uv->second), p) <= kNearestReach * tol) return uv;
  }
  return std::nullopt;
}

// The side of a cylinder over an arc (not a whole circle, whose seam
// parameter the search's start decides), or none.
std::optional<geometry::CylinderSide> cylinder_arc(const geometry::Surface& s) {
  auto side = geometry::cylinder_side(s);
  if (!side || side->full_circle) return std::nullopt;
  return side;
}

// On a cylinder side over an arc, the parameters at which it passes through
// p in closed form: the point's angle and height, where the exact search
// from any start near the arc settles (within its last step's rounding).
// Only for a point within 1e-6 per coordinate of the cylinder, as the
// search's own test, and within the arc up to the closed-form start's
// margin; none otherwise, and the searches run.
std::optional<geometry::SurfaceParameter> side_parameter(const geometry::CylinderSide& side, core::Point3 p) {
  const auto uv = geometry::cylinder_side_parameter(side, p, geometry::kArcStartMargin);
  if (!uv) return std::nullopt;
  const core::Vector3 w = p - side.centre;
  const double height = core::dot(w, side.axis);
  const core::Vector3 across = w - side.axis * height;
  const core::Point3 foot = side.centre + side.axis * height + across * (side.radius / core::magnitude(across));
  if (!core::near(foot, p)) return std::nullopt;
  return uv;
}

// On a plane, the exact search's answer from the plane's frame taken once:
// the point's coordinates where it lies within 1e-6 of the plane, as the
// search accepts them; none otherwise, and the searches run (and refuse it
// as well, before the nearest search).
std::optional<geometry::SurfaceParameter> plane_parameter(const geometry::PlaneFrame& frame, core::Point3 p) {
  const auto c = geometry::plane_coordinates(frame, p);
  if (!c || !(std::abs(c->w) <= geometry::kSearchTolerance)) return std::nullopt;
  return geometry::SurfaceParameter{c->u, c->v};
}

// The exact search, else the nearest search without a distance check.
std::optional<geometry::SurfaceParameter> any_parameter(const geometry::Surface& s, core::Point3 p) {
  if (auto uv = geometry::surface_search_parameter(s, p, std::nullopt, kSearchTrials)) return uv;
  return geometry::surface_search_nearest_parameter(s, p, std::nullopt, kSearchTrials);
}

const std::vector<core::Point3>& edge_points(const GeometricEdge& edge, PolylineCache& cache, double tol) {
  const auto it = cache.find(edge.identity());
  if (it != cache.end()) return it->second;
  const BooleanCurve curve = edge.curve();
  const auto [t0, t1] = boolean_curve_range(curve);
  return cache.emplace(edge.identity(), boolean_curve_division(curve, t0, t1, tol).points).first->second;
}

double normal_size(const geometry::Surface& s, core::Point2 p) {
  return core::magnitude(core::cross(geometry::surface_uder(s, p.x, p.y), geometry::surface_vder(s, p.x, p.y)));
}

// The shoelace sum over a polyline, closing segment included, and the
// bound on its rounding: each term (x_i + x_(i+1)) (y_(i+1) - y_i) rounds
// by three units in the last place and the running sum by one per term, so
// (n + 3) units of the sum of the terms' magnitudes; both halved, as the
// area is. A loop and the same loop walked the other way from another
// start sum the negated terms in another order: their areas cancel to
// within the two bounds, not to zero (a circle of 16,000 points on a face
// hundreds of units across, to 1e-9, above a fine rung's square).
struct AreaSum {
  double area = 0.0;
  double rounding = 0.0;
};

AreaSum uv_area_sum(std::span<const core::Point2> p) noexcept {
  double sum = 0.0;
  double magnitude = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const core::Point2 a = p[i];
    const core::Point2 b = p[(i + 1) % p.size()];
    const double term = (a.x + b.x) * (b.y - a.y);
    sum += term;
    magnitude += std::abs(term);
  }
  constexpr double kUnit = std::numeric_limits<double>::epsilon() * 0.5;
  return {sum * 0.5, (static_cast<double>(p.size()) + 3.0) * kUnit * magnitude * 0.5};
}

// The area scale of a loop in the parameter plane: the largest |Su x Sv|
// along it (at a pole, such as a cone's apex, where a loop may start, it
// is 0, and every loop through it looked negligible).
//
// Whether a loop of this parameter area is negligible: tol^2 above |area|
// times that largest size. The running largest only grows and the product
// with |area| rounds monotonically, so the walk stops at the first point
// that makes the loop count, with the answer of the whole walk.
bool negligible_loop(const geometry::Surface& s, std::span<const core::Point2> polyline, double area, double tol2) {
  const double a = std::abs(area);
  double largest = 0.0;
  if (!(tol2 > a * largest)) return false;
  for (const core::Point2& p : polyline) {
    largest = core::fmax_skip_nan(largest, normal_size(s, p));
    if (!(tol2 > a * largest)) return false;
  }
  return true;
}

// The kind of an edge's curve: the face's own boundary, a corner's cut
// (IntersectionCurve::corner_cut) or a curve traced over the meshes.
enum class CurveKind : std::uint8_t { Boundary, CornerCut, Traced };

CurveKind curve_kind(const GeometricEdge& e) {
  return e.curve_cell.with([](const BooleanCurve& c) {
    const auto* crossing = std::get_if<IntersectionCurve>(&c);
    if (crossing == nullptr) return CurveKind::Boundary;
    return crossing->corner_cut ? CurveKind::CornerCut : CurveKind::Traced;
  });
}

using EndPair = std::pair<const void*, const void*>;

bool end_pair_less(const EndPair& x, const EndPair& y) {
  const std::less<const void*> less;
  return less(x.first, y.first) || (x.first == y.first && less(x.second, y.second));
}

// The vertices each traced curve of the wires joins, each pair in both
// orders, sorted.
std::vector<EndPair> traced_end_pairs(const std::vector<StatusWire>& wires) {
  std::vector<EndPair> out;
  for (const StatusWire& w : wires) {
    for (const GeometricEdge& e : w.wire.edges) {
      if (curve_kind(e) != CurveKind::Traced) continue;
      out.emplace_back(e.front().identity(), e.back().identity());
      out.emplace_back(e.back().identity(), e.front().identity());
    }
  }
  std::sort(out.begin(), out.end(), end_pair_less);
  return out;
}

// Whether a loop is a lens of the face's own: two edges of its boundary
// alone, nothing traced (a region the coplanar arrangement cut between an
// edge of the face and a partner's beside it, and classified itself). Its
// polyline may enclose nothing (an arc a hair off a chord, divided into that
// chord), but dropped, its two edges had to be joined across it.
bool face_lens(const GeometricWire& w) {
  return w.edges.size() == 2 && std::all_of(w.edges.begin(), w.edges.end(), [](const GeometricEdge& e) {
           return curve_kind(e) == CurveKind::Boundary;
         });
}

// Whether the loop is a corner's sliver bounded exactly: corners' cuts and
// pieces of the face's own boundary edges, at least one of each, and no
// traced curve. The cut's ends are the edges' exact crossings with the
// other surface and every side lies on its curve, so the loop stands
// however small it is (the piece a cone cuts off a ball's pole 1e-6 inside
// its side is a triangle of sides 2.5e-6 to 3.6e-6, less than a fine
// rung's square in area; dropped, the sewing closed the shell over its
// hole). Not where a traced curve of the face (`traced`, from
// traced_end_pairs) joins a cut's two ends as well: the face then holds
// the curve twice, the meshes' crossing beside the cut, and the other face
// takes the traced one (a ball passing 1e-6 outside a torus's corner, on
// the normalised copy: the sliver kept against the traced curve's lens
// left the cut's edge with one face, and the rung's result ran through the
// corner, 1e-6 off the ball). What makes a loop negligible is a traced
// curve's stray from its surfaces, or a cut met again on its way back: a
// loop of cuts alone is one cut given twice, no piece of the face.
bool exact_corner_loop(const GeometricWire& w, const std::vector<EndPair>& traced) {
  bool cut = false;
  bool boundary = false;
  for (const GeometricEdge& e : w.edges) {
    switch (curve_kind(e)) {
      case CurveKind::Traced:
        return false;
      case CurveKind::Boundary:
        boundary = true;
        break;
      case CurveKind::CornerCut: {
        const EndPair ends{e.front().identity(), e.back().identity()};
        if (std::binary_search(traced.begin(), traced.end(), ends, end_pair_less)) return false;
        cut = true;
        break;
      }
    }
  }
  return cut && boundary;
}

std::vector<Vertex> front_vertices(const GeometricWire& w) {
  std::vector<Vertex> out;
  out.reserve(w.edges.size());
  for (const GeometricEdge& e : w.edges) out.push_back(e.front());
  return out;
}

bool has_vertex(const std::vector<Vertex>& list, const Vertex& v) {
  return std::any_of(list.begin(), list.end(), [&](const Vertex& x) { return x.same(v); });
}

FaceStatus to_face_status(LoopStatus s) { return static_cast<FaceStatus>(static_cast<std::uint8_t>(s)); }

bool known(FaceStatus s) { return s != FaceStatus::Undecided; }

// The bridge from P0 to P1 crosses no polyline segment (segments touching
// either end are not looked at).
bool crosses_nothing(const std::vector<UvPolyline>& polylines, core::Point2 p0, core::Point2 p1) {
  const core::Vector2 d = p1 - p0;
  for (const UvPolyline& poly : polylines) {
    for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
      const core::Point2 q0 = poly[i];
      const core::Point2 q1 = poly[i + 1];
      if (core::magnitude(q0 - p0) < kBridgeNear || core::magnitude(q0 - p1) < kBridgeNear ||
          core::magnitude(q1 - p0) < kBridgeNear || core::magnitude(q1 - p1) < kBridgeNear) {
        continue;
      }
      const core::Vector2 e = q1 - q0;
      const double den = d.x * e.y - d.y * e.x;
      if (std::abs(den) <= kParallel) continue;
      const core::Vector2 w = q0 - p0;
      const double s = (w.x * e.y - w.y * e.x) / den;
      const double r = (w.x * d.y - w.y * d.x) / den;
      if (s >= kSegmentLow && s <= kSegmentHigh && r >= kSegmentLow && r <= kSegmentHigh) return false;
    }
  }
  return true;
}

bool inside_region(const std::vector<UvPolyline>& polylines, core::Point2 p0, core::Point2 p1) {
  const core::Vector2 d = p1 - p0;
  for (const double f : {0.25, 0.5, 0.75}) {
    const core::Point2 x = p0 + d * f;
    int sum = 0;
    for (const UvPolyline& poly : polylines) {
      if (uv_contains(poly, x)) sum += uv_signed_area(poly) > 0.0 ? 1 : -1;
    }
    if (sum != 1) return false;
  }
  return true;
}

struct Endpoint {
  Vertex vertex;
  core::Point2 uv;
};

// The vertices of wire o that are not vertices of k, with their parameters.
std::vector<Endpoint> bridge_endpoints(const std::vector<StatusWire>& wires, std::size_t o, std::size_t k,
                                       const geometry::Surface& surface) {
  const std::vector<Vertex> other = front_vertices(wires[k].wire);
  std::vector<Endpoint> out;
  for (const Vertex& v : front_vertices(wires[o].wire)) {
    if (has_vertex(other, v)) continue;
    const auto uv = any_parameter(surface, v.point());
    if (!uv) continue;
    out.push_back({v, {uv->first, uv->second}});
  }
  return out;
}

// The first edge of the rotated wire whose back is the vertex.
std::optional<std::size_t> edge_ending_at(const std::vector<GeometricEdge>& edges, const Vertex& v) {
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].back().same(v)) return i;
  }
  return std::nullopt;
}

void remove_by_moving_last(std::vector<StatusWire>& wires, std::size_t i) {
  if (i + 1 != wires.size()) wires[i] = std::move(wires.back());
  wires.pop_back();
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> first_touching_pair(const std::vector<StatusWire>& wires,
                                                                       Vertex* at) {
  const auto touching = [&](std::size_t i, std::size_t j) {
    const auto t = touching_vertex(wires[i].wire, wires[j].wire);
    if (t && at) *at = *t;
    return t.has_value();
  };
  if (wires.size() <= kPairwiseWires) {
    for (std::size_t i = 0; i < wires.size(); ++i) {
      cancel::check_cancelled();
      for (std::size_t j = i + 1; j < wires.size(); ++j) {
        if (touching(i, j)) return std::pair{i, j};
      }
    }
    return std::nullopt;
  }
  // Two wires touch only at a vertex where both start an edge: each wire is
  // tried against the later wires it shares such a vertex with, in order,
  // and the pairs sharing none (touching_vertex finds nothing there) are
  // passed over.
  std::unordered_map<const void*, std::vector<std::size_t>> starting;
  for (std::size_t i = 0; i < wires.size(); ++i) {
    for (const GeometricEdge& e : wires[i].wire.edges) {
      std::vector<std::size_t>& list = starting[e.front().identity()];
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }
  std::vector<std::size_t> later;
  for (std::size_t i = 0; i < wires.size(); ++i) {
    cancel::check_cancelled();  // every wire against those it meets: a face with many holes
    later.clear();
    for (const GeometricEdge& e : wires[i].wire.edges) {
      for (const std::size_t j : starting[e.front().identity()]) {
        if (j > i) later.push_back(j);
      }
    }
    std::sort(later.begin(), later.end());
    later.erase(std::unique(later.begin(), later.end()), later.end());
    for (const std::size_t j : later) {
      if (touching(i, j)) return std::pair{i, j};
    }
  }
  return std::nullopt;
}

std::optional<geometry::Curve> make_bridge_line(const geometry::Surface& surface, core::Point2 a, core::Point2 b) {
  return geometry::Curve{geometry::ParameterCurve{geometry::Curve2D{geometry::Line2D{a, b}}, surface}};
}

double uv_signed_area(std::span<const core::Point2> p) noexcept { return uv_area_sum(p).area; }

std::array<bool, 2> periodic_parameters(const geometry::Surface& surface) {
  if (const auto* r = std::get_if<geometry::RevolutionSurface>(&surface)) {
    return r->orientation ? std::array{false, true} : std::array{true, false};
  }
  if (const auto* s = std::get_if<geometry::SphericalSurface>(&surface)) {
    return s->orientation ? std::array{false, true} : std::array{true, false};
  }
  if (std::holds_alternative<geometry::ToroidalSurface>(surface)) return {true, true};
  return {false, false};
}

bool uv_contains(std::span<const core::Point2> polyline, core::Point2 p) {
  if (uv_signed_area(polyline) > 0.0) return mesh::point_in_polygon_hashed_ray(polyline, p.x, p.y);
  const std::vector<core::Point2> reversed(polyline.rbegin(), polyline.rend());
  return mesh::point_in_polygon_hashed_ray(reversed, p.x, p.y);
}

namespace {

// Whether a whole turn of the surface's angle parameter (the one given, or
// the angle of a surface of revolution or sphere) moves its point at q by
// less than a thousandth of the tolerance: a pole.
bool at_pole(const geometry::Surface& surface, core::Point2 q, double tol, std::optional<int> angle = std::nullopt) {
  if (!angle) {
    const auto periodic = periodic_parameters(surface);
    if (periodic[0] == periodic[1]) return false;
    angle = periodic[0] ? 0 : 1;
  }
  const core::Vector3 turn =
      *angle == 0 ? geometry::surface_uder(surface, q.x, q.y) : geometry::surface_vder(surface, q.x, q.y);
  return core::magnitude(turn) < kPoleShare * tol;
}

// A point of the closed polyline (its last point repeats its first) where
// the surface collapses along its angle parameter, the apex of a cone or a
// pole of a sphere, stands for every angle: the wire reaches it at the angle
// it comes with and leaves it at the angle it goes on with, so that in the
// parameter plane it runs along the collapsed side instead of cutting
// across the face.
UvPolyline through_poles(const geometry::Surface& surface, UvPolyline raw, int angle, double tol) {
  const std::size_t n = raw.size();
  std::vector<bool> pole(n, false);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    pole[i] = at_pole(surface, raw[i], tol, angle);
    any = any || pole[i];
  }
  if (!any || n < 3) return raw;
  // Neighbours in the cycle of the n - 1 distinct points.
  const std::size_t m = n - 1;
  const auto neighbour_angle = [&](std::size_t i, bool forward) -> std::optional<double> {
    for (std::size_t step = 1; step < m; ++step) {
      const std::size_t j = forward ? (i + step) % m : (i + m - step) % m;
      if (!pole[j]) return coordinate(raw[j], angle);
    }
    return std::nullopt;
  };
  UvPolyline out;
  out.reserve(n + 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = i % m;
    if (!pole[at]) {
      out.push_back(raw[i]);
      continue;
    }
    const auto before = neighbour_angle(at, false);
    const auto after = neighbour_angle(at, true);
    if (!before || !after) return raw;
    core::Point2 in = raw[i];
    core::Point2 on = raw[i];
    shift(in, angle, *before - coordinate(in, angle));
    shift(on, angle, *after - coordinate(on, angle));
    // The first point leaves the pole and the repeated last one reaches it;
    // the closing segment then runs along the collapsed side.
    if (i != 0) out.push_back(in);
    if (i != n - 1) out.push_back(on);
  }
  return out;
}

// parameter_polyline with the surface's cylinder arc (cylinder_arc of it)
// read once for all the wires of a face, and with its side parameters
// kept in `side_answers` where given.
std::optional<UvPolyline> arc_parameter_polyline(const geometry::Surface& surface,
                                                 const std::optional<geometry::CylinderSide>& side,
                                                 const GeometricWire& wire, PolylineCache& cache, double tol,
                                                 SideParameterCache* side_answers = nullptr) {
  if (wire.edges.empty()) throw core::KernelFault("a wire without edges");
  UvPolyline raw;
  // Each point is hinted by the one before: the chain starts a search from
  // the last one's placement where that is the hint.
  geometry::SurfaceSearchChain chain(surface);
  const auto* plane = std::get_if<geometry::Plane>(&surface);
  const std::optional<geometry::PlaneFrame> frame =
      plane ? std::optional(geometry::plane_frame(*plane)) : std::nullopt;
  const auto parameter = [&](core::Point3 p, const geometry::SurfaceHint& hint) {
    if (side) {
      if (auto uv = side_parameter(*side, p)) return uv;
    }
    if (frame) {
      if (auto uv = plane_parameter(*frame, p)) return uv;
    }
    return point_parameter(chain, surface, p, hint, tol);
  };
  const auto start = parameter(wire.edges.front().front().point(), std::nullopt);
  if (!start) return std::nullopt;
  raw.push_back({start->first, start->second});
  // A search hinted from a pole cannot tell which way the next point lies
  // (the pole stands for every angle) and settles on the pole itself: the
  // point after a pole is searched without a hint. Only a surface with one
  // angle parameter has poles: at_pole's own first test, asked once for the
  // wire instead of at every point.
  const auto periodic = periodic_parameters(surface);
  const std::optional<int> pole_angle =
      periodic[0] == periodic[1] ? std::nullopt : std::optional<int>(periodic[0] ? 0 : 1);
  const auto from = [&](const geometry::SurfaceParameter& uv) -> geometry::SurfaceHint {
    if (pole_angle && at_pole(surface, {uv.first, uv.second}, tol, pole_angle)) return std::nullopt;
    return uv;
  };
  geometry::SurfaceHint hint = from(*start);
  for (const GeometricEdge& edge : wire.edges) {
    // Read in place: the cache's entries stay where they are while it grows.
    const std::vector<core::Point3>& points = edge_points(edge, cache, tol);
    const std::size_t m = points.size();
    std::vector<SideParameterCache::Known>* kept =
        side && side_answers ? &side_answers->of(edge.identity(), m) : nullptr;
    for (std::size_t k = 1; k < m; ++k) {
      const std::size_t i = edge.orientation ? k : m - 1 - k;
      const core::Point3 p = points[i];
      std::optional<geometry::SurfaceParameter> uv;
      if (kept) {
        SideParameterCache::Known& at = (*kept)[i];
        if (!at.computed) at = {true, side_parameter(*side, p)};
        uv = at.uv ? at.uv : point_parameter(chain, surface, p, hint, tol);
      } else {
        uv = parameter(p, hint);
      }
      if (!uv) return std::nullopt;
      raw.push_back({uv->first, uv->second});
      hint = from(*uv);
    }
  }
  if ((!periodic[0] && !periodic[1]) || raw.size() < 2) return raw;
  if (periodic[0] != periodic[1]) raw = through_poles(surface, std::move(raw), periodic[0] ? 0 : 1, tol);
  UvPolyline unwrapped{raw.front()};
  unwrapped.reserve(raw.size());
  for (std::size_t i = 1; i < raw.size(); ++i) {
    core::Point2 q = raw[i];
    for (int k = 0; k < 2; ++k) {
      if (periodic[k]) shift(q, k, std::round((coordinate(unwrapped.back(), k) - coordinate(q, k)) / kPeriod) * kPeriod);
    }
    unwrapped.push_back(q);
  }
  // Where the wire passes through a pole, its jumps along the collapsed
  // side run on the face's side (the closing segment, from the repeated
  // point reaching the pole to the first point leaving it, among them: when
  // the jumps were moved, it runs so, by up to a period).
  bool closes_at_pole = false;
  if (pole_angle) {
    const int a = *pole_angle;
    const int across = 1 - a;
    const std::size_t n = unwrapped.size();
    const auto moves = meshing::pole_jump_moves(
        n, [&](std::size_t i) { return coordinate(unwrapped[i], a); },
        [&](std::size_t i) { return coordinate(unwrapped[i], across); },
        [&](std::size_t i) { return at_pole(surface, unwrapped[i], tol, a); }, a == 0, kPeriod, kPoleLineTolerance);
    meshing::apply_pole_jump_moves(n, moves, kPeriod, [&](std::size_t i, double by) { shift(unwrapped[i], a, by); });
    closes_at_pole =
        !moves.empty() &&
        std::abs(coordinate(unwrapped.back(), across) - coordinate(unwrapped.front(), across)) <= kPoleLineTolerance &&
        at_pole(surface, unwrapped.back(), tol, a);
  }
  for (int k = 0; k < 2; ++k) {
    if (periodic[k] && !closes_at_pole &&
        std::abs(coordinate(unwrapped.back(), k) - coordinate(unwrapped.front(), k)) > std::numbers::pi) {
      return raw;
    }
  }
  return unwrapped;
}

}  // namespace

std::optional<UvPolyline> parameter_polyline(const geometry::Surface& surface, const GeometricWire& wire,
                                             PolylineCache& cache, double tol) {
  return arc_parameter_polyline(surface, cylinder_arc(surface), wire, cache, tol);
}

std::optional<UvPolyline> parameter_polyline(const geometry::Surface& surface, const GeometricWire& wire,
                                             PolylineCache& cache, double tol, SideParameterCache& side_answers) {
  return arc_parameter_polyline(surface, cylinder_arc(surface), wire, cache, tol, &side_answers);
}

std::vector<SideParameterCache::Known>& SideParameterCache::of(const void* edge, std::size_t points) {
  std::vector<Known>& known = by_edge_[edge];
  if (known.size() != points) known.assign(points, Known{});
  return known;
}

std::vector<GeometricWire> split_wire_at_repeated_vertices(const GeometricWire& wire) {
  // The vertices' identities (what Vertex::same compares), without a copy
  // of each vertex's shared cell: every loop of every divided face asks.
  std::vector<const void*> vertices;
  vertices.reserve(wire.edges.size());
  for (const GeometricEdge& e : wire.edges) vertices.push_back(e.front().identity());
  bool repeats = false;
  for (std::size_t i = 0; i < vertices.size() && !repeats; ++i) {
    for (std::size_t j = i + 1; j < vertices.size() && !repeats; ++j) repeats = vertices[i] == vertices[j];
  }
  if (!repeats) return {wire};
  std::vector<GeometricWire> out;
  std::vector<GeometricEdge> stack;
  for (const GeometricEdge& e : wire.edges) {
    stack.push_back(e);
    const Vertex& v = stack.back().back();
    for (std::size_t p = 0; p < stack.size(); ++p) {
      if (!stack[p].front().same(v)) continue;
      GeometricWire closed;
      closed.edges.assign(stack.begin() + static_cast<std::ptrdiff_t>(p), stack.end());
      stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(p), stack.end());
      out.push_back(std::move(closed));
      break;
    }
  }
  if (!stack.empty()) return {wire};
  return out;
}

std::optional<std::vector<FaceGroup>> group_wires_into_faces(const geometry::Surface& surface,
                                                             std::vector<StatusWire> wires, PolylineCache& cache,
                                                             double tol, std::vector<core::Point3>* dropped_known) {
  std::vector<UvPolyline> polylines;
  polylines.reserve(wires.size());
  const std::optional<geometry::CylinderSide> side = cylinder_arc(surface);
  SideParameterCache side_answers;
  for (const StatusWire& w : wires) {
    auto p = arc_parameter_polyline(surface, side, w.wire, cache, tol, &side_answers);
    if (!p) return std::nullopt;
    polylines.push_back(std::move(*p));
  }
  // Periodic alignment with the first polyline's centroid.
  const auto periodic = periodic_parameters(surface);
  const auto centroid = [](const UvPolyline& p) {
    if (p.empty()) return core::Point2{0, 0};
    core::Vector2 sum{0, 0};
    for (const core::Point2& q : p) sum = sum + core::Vector2{q.x, q.y};
    return core::Point2{sum.x / static_cast<double>(p.size()), sum.y / static_cast<double>(p.size())};
  };
  if ((periodic[0] || periodic[1]) && !polylines.empty()) {
    const core::Point2 first = centroid(polylines.front());
    for (std::size_t i = 1; i < polylines.size(); ++i) {
      const core::Point2 m = centroid(polylines[i]);
      for (int k = 0; k < 2; ++k) {
        if (!periodic[k]) continue;
        const double by = std::round((coordinate(first, k) - coordinate(m, k)) / kPeriod) * kPeriod;
        if (by == 0.0) continue;
        for (core::Point2& q : polylines[i]) shift(q, k, by);
      }
    }
  }
  const double tol2 = tol * tol;
  struct Kept {
    std::size_t wire;
    double area;
    // What the area's sum may be off by.
    double rounding;
  };
  std::vector<Kept> kept;
  // The ends of the face's traced curves, gathered for the first negligible
  // loop.
  std::optional<std::vector<EndPair>> traced;
  for (std::size_t i = 0; i < wires.size(); ++i) {
    const AreaSum area = uv_area_sum(polylines[i]);
    if (negligible_loop(surface, polylines[i], area.area, tol2) && !face_lens(wires[i].wire) &&
        !exact_corner_loop(wires[i].wire, traced.has_value() ? *traced : traced.emplace(traced_end_pairs(wires)))) {
      if (dropped_known != nullptr && known(wires[i].status)) {
        for (const GeometricEdge& e : wires[i].wire.edges) dropped_known->push_back(e.front().point());
      }
      continue;
    }
    kept.push_back({i, area.area, area.rounding});
  }
  const bool all_negative = std::all_of(kept.begin(), kept.end(), [&](const Kept& k) {
    return !polylines[k.wire].empty() && k.area < 0.0;
  });
  const double sigma = !kept.empty() && all_negative ? -1.0 : 1.0;

  struct Group {
    std::size_t outer;
    double area;
    double rounding;
    std::vector<std::size_t> wires;
  };
  std::vector<Group> groups;
  std::vector<Kept> holes;
  for (const Kept& k : kept) {
    if (sigma * k.area > 0.0) {
      groups.push_back({k.wire, k.area, k.rounding, {k.wire}});
    } else {
      holes.push_back(k);
    }
  }
  // Each group's outer loop counter-clockwise, as uv_contains turns it for
  // its test, and its box: a probe beyond the box by more than the test's
  // tolerances (1e-6 per coordinate at a vertex, 1e-6 along the ray at an
  // edge) and a thousandth of the loop's size is outside (its winding is
  // zero, far from any ill-conditioned crossing), so the loops of a face
  // with many holes are not all walked for every hole.
  struct Outer {
    UvPolyline ccw;
    core::Point2 lo{0, 0};
    core::Point2 hi{0, 0};
    double margin = 0.0;
  };
  std::vector<Outer> outers(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const UvPolyline& p = polylines[groups[g].outer];
    Outer& o = outers[g];
    o.ccw = groups[g].area > 0.0 ? p : UvPolyline(p.rbegin(), p.rend());
    if (p.empty()) continue;
    o.lo = o.hi = p.front();
    bool finite = true;
    for (const core::Point2& q : p) {
      finite = finite && std::isfinite(q.x) && std::isfinite(q.y);
      o.lo = {std::min(o.lo.x, q.x), std::min(o.lo.y, q.y)};
      o.hi = {std::max(o.hi.x, q.x), std::max(o.hi.y, q.y)};
    }
    // A loop with a point not finite has no box: the full test answers.
    o.margin = finite ? kContainsEdgeTolerance + kContainsBoxShare * std::max(o.hi.x - o.lo.x, o.hi.y - o.lo.y)
                      : std::numeric_limits<double>::infinity();
  }
  const auto outer_contains = [&](std::size_t g, core::Point2 q) {
    const Outer& o = outers[g];
    // A probe not a number is never apart: the full test answers.
    const bool apart = q.x < o.lo.x - o.margin || q.x > o.hi.x + o.margin || q.y < o.lo.y - o.margin ||
                       q.y > o.hi.y + o.margin;
    if (apart && !o.ccw.empty()) return false;
    return mesh::point_in_polygon_hashed_ray(o.ccw, q.x, q.y);
  };
  for (const Kept& h : holes) {
    cancel::check_cancelled();  // each hole is tried against every outer loop
    const UvPolyline& p = polylines[h.wire];
    core::Point2 probe{0, 0};
    core::Point2 mid{0, 0};
    core::Vector2 off{0, 0};
    if (p.size() >= 2) {
      std::size_t longest = 0;
      double length = -1.0;
      for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const double l = core::magnitude(p[i + 1] - p[i]);
        if (l >= length) {
          length = l;
          longest = i;
        }
      }
      const core::Vector2 d = p[longest + 1] - p[longest];
      mid = p[longest] + d * 0.5;
      off = core::Vector2{-d.y, d.x} * kHoleProbe;
      probe = mid + off;
    } else if (p.size() == 1) {
      probe = p.front();
    }
    std::vector<std::size_t> candidates;
    const auto gather = [&] {
      for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!groups[g].wires.empty() && outer_contains(g, probe)) candidates.push_back(g);
      }
    };
    gather();
    // The strip between the hole and the loop around it may be thinner than
    // the probe's stand-off: a piece's box side 8.4e-3 inside the edge of
    // the face it crosses put the probe beyond that edge, the hole was
    // dropped and the face kept whole, and the union's shell stayed open
    // round the hole's rim. Nearer probes, off the same edge, find the loop.
    const double floor = kHoleProbeFloor * kContainsEdgeTolerance;
    while (candidates.empty() && std::max(std::abs(off.x), std::abs(off.y)) * 0.5 >= floor) {
      off = off * 0.5;
      probe = mid + off;
      gather();
    }
    if (candidates.empty()) continue;
    const double size = normal_size(surface, probe);
    std::optional<std::size_t> best;
    for (const std::size_t g : candidates) {
      // An outer loop whose area the hole's cancels, to a tolerance's
      // square beyond what the two sums may be off by, is the hole's own
      // loop walked the other way.
      const double apart = std::abs(groups[g].area + h.area) - (groups[g].rounding + h.rounding);
      if (tol2 > apart * size) continue;
      if (!best || core::total_order_less(groups[g].area, groups[*best].area)) best = g;
    }
    if (best) {
      groups[*best].wires.push_back(h.wire);
    } else {
      groups[candidates.front()].wires.clear();
    }
  }
  std::vector<FaceGroup> out;
  for (const Group& g : groups) {
    if (g.wires.empty()) continue;
    FaceGroup group;
    for (const std::size_t w : g.wires) group.push_back(wires[w]);
    out.push_back(std::move(group));
  }
  return out;
}

std::pair<BooleanFace, FaceStatus> group_to_face(const FaceGroup& group, const BooleanFace& divided) {
  std::vector<GeometricWire> boundaries;
  FaceStatus status = FaceStatus::Undecided;
  for (const StatusWire& w : group) {
    boundaries.push_back(w.wire);
    if (!known(status) && known(w.status)) status = w.status;
  }
  return {BooleanFace(std::move(boundaries), divided.surface(), divided.orientation, divided.id), status};
}

std::optional<Vertex> touching_vertex(const GeometricWire& a, const GeometricWire& b) {
  // A face with many holes asks this of every pair of its wires, and most
  // wires have a few edges: those pairs compare edge by edge and build no set.
  if (a.edges.size() * b.edges.size() <= kPairwiseEdgeComparisons) {
    for (const GeometricEdge& ea : a.edges) {
      for (const GeometricEdge& eb : b.edges) {
        if (ea.identity() == eb.identity()) return std::nullopt;
      }
    }
  } else {
    std::unordered_set<const void*> edges;
    for (const GeometricEdge& e : a.edges) edges.insert(e.identity());
    for (const GeometricEdge& e : b.edges) {
      if (edges.contains(e.identity())) return std::nullopt;
    }
  }
  for (const GeometricEdge& ea : a.edges) {
    const Vertex& v = ea.front();
    for (const GeometricEdge& eb : b.edges) {
      if (eb.front().same(v)) return v;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<GeometricEdge>> rotate_wire_to_vertex(const GeometricWire& wire, const Vertex& vertex) {
  for (std::size_t i = 0; i < wire.edges.size(); ++i) {
    if (!wire.edges[i].front().same(vertex)) continue;
    std::vector<GeometricEdge> out;
    out.reserve(wire.edges.size());
    out.assign(wire.edges.begin() + static_cast<std::ptrdiff_t>(i), wire.edges.end());
    out.insert(out.end(), wire.edges.begin(), wire.edges.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
  }
  return std::nullopt;
}

std::optional<std::vector<StatusWire>> bridge_touching_wires(std::vector<StatusWire> wires,
                                                             const geometry::Surface& surface, PolylineCache& cache,
                                                             double tol, const BridgeCurveMaker& maker) {
  const std::optional<geometry::CylinderSide> side = cylinder_arc(surface);
  // Every round places the points of every wire again, most of them on the
  // same edges: their side parameters are kept for all rounds.
  SideParameterCache side_answers;
  for (int round = 1;; ++round) {
    cancel::check_cancelled();
    Vertex t({0, 0, 0});
    const auto pair = first_touching_pair(wires, &t);
    if (!pair) return wires;
    const auto [o, k] = *pair;
    std::vector<UvPolyline> polylines;
    for (const StatusWire& w : wires) {
      auto p = arc_parameter_polyline(surface, side, w.wire, cache, tol, &side_answers);
      if (!p) return std::nullopt;
      polylines.push_back(std::move(*p));
    }
    const std::vector<Endpoint> from = bridge_endpoints(wires, o, k, surface);
    const std::vector<Endpoint> to = bridge_endpoints(wires, k, o, surface);
    struct Candidate {
      double distance;
      std::size_t a;
      std::size_t b;
    };
    std::vector<Candidate> candidates;
    for (std::size_t a = 0; a < from.size(); ++a) {
      for (std::size_t b = 0; b < to.size(); ++b) {
        candidates.push_back({core::distance(from[a].vertex.point(), to[b].vertex.point()), a, b});
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
      return core::total_order_less(x.distance, y.distance);
    });
    const Candidate* chosen = nullptr;
    for (const Candidate& c : candidates) {
      const core::Point2 p0 = from[c.a].uv;
      const core::Point2 p1 = to[c.b].uv;
      if (crosses_nothing(polylines, p0, p1) && inside_region(polylines, p0, p1)) {
        chosen = &c;
        break;
      }
    }
    if (!chosen) return std::nullopt;
    const Endpoint& a = from[chosen->a];
    const Endpoint& b = to[chosen->b];
    auto curve = maker(surface, a.uv, b.uv);
    if (!curve) return std::nullopt;
    const GeometricEdge bridge = GeometricEdge::make(a.vertex, b.vertex, BooleanCurve(std::move(*curve)));
    const auto ro = rotate_wire_to_vertex(wires[o].wire, t);
    const auto rk = rotate_wire_to_vertex(wires[k].wire, t);
    if (!ro || !rk) return std::nullopt;
    const auto i = edge_ending_at(*ro, a.vertex);
    const auto j = edge_ending_at(*rk, b.vertex);
    if (!i || !j) return std::nullopt;
    GeometricWire wa;
    GeometricWire wb;
    wa.edges.assign(ro->begin(), ro->begin() + static_cast<std::ptrdiff_t>(*i + 1));
    wa.edges.push_back(bridge);
    wa.edges.insert(wa.edges.end(), rk->begin() + static_cast<std::ptrdiff_t>(*j + 1), rk->end());
    wb.edges.assign(ro->begin() + static_cast<std::ptrdiff_t>(*i + 1), ro->end());
    wb.edges.insert(wb.edges.end(), rk->begin(), rk->begin() + static_cast<std::ptrdiff_t>(*j + 1));
    wb.edges.push_back(bridge.inverse());
    const FaceStatus so = wires[o].status;
    const FaceStatus sk = wires[k].status;
    if (known(so) && known(sk) && so != sk) return std::nullopt;
    const FaceStatus status = known(sk) ? sk : so;
    remove_by_moving_last(wires, std::max(o, k));
    remove_by_moving_last(wires, std::min(o, k));
    for (const GeometricWire* w : {&wa, &wb}) {
      for (GeometricWire& piece : split_wire_at_repeated_vertices(*w)) wires.push_back({std::move(piece), status});
    }
    if (round == kMaxBridgeRounds) return std::nullopt;
  }
}

std::optional<std::vector<DividedPiece>> divide_one_face(const BooleanFace& face, const GeometricFaceLoops& loops,
                                                         const EdgePolylineMap& polylines, double tol,
                                                         const BridgeCurveMaker& maker, std::vector<core::Point3>* dropped_known) {
  PolylineCache cache;
  for (const auto& loop : loops) {
    for (const GeometricEdge& e : loop.wire.edges) {
      if (const auto it = polylines.find(e.identity()); it != polylines.end()) cache[e.identity()] = it->second;
    }
  }
  std::vector<StatusWire> wires;
  for (const auto& loop : loops) {
    for (GeometricWire& w : split_wire_at_repeated_vertices(loop.wire)) {
      wires.push_back({std::move(w), to_face_status(loop.status)});
    }
  }
  const geometry::Surface surface = face.surface();
  auto groups = group_wires_into_faces(surface, std::move(wires), cache, tol, dropped_known);
  if (!groups) return std::nullopt;
  std::vector<FaceGroup> final_groups;
  // The bridges are new curve cells in the cache. A regrouping drops the
  // negligible loops, and with them the only hold on their bridges: a later
  // group's bridge could then take a freed cell's address and read its
  // points. Every bridged wire is kept as long as the cache.
  std::vector<std::vector<StatusWire>> bridged_wires;
  for (FaceGroup& group : *groups) {
    if (!first_touching_pair(group)) {
      final_groups.push_back(std::move(group));
      continue;
    }
    auto bridged = bridge_touching_wires(std::move(group), surface, cache, tol, maker);
    if (!bridged) return std::nullopt;
    bridged_wires.push_back(*bridged);
    auto regrouped = group_wires_into_faces(surface, std::move(*bridged), cache, tol, dropped_known);
    if (!regrouped) return std::nullopt;
    for (FaceGroup& g : *regrouped) final_groups.push_back(std::move(g));
  }
  std::vector<DividedPiece> out;
  out.reserve(final_groups.size());
  for (const FaceGroup& g : final_groups) out.push_back(group_to_face(g, face));
  return out;
}

std::optional<FacesClassification> divide_faces(std::span<const BooleanFace> faces, const GeometricStore& loops,
                                                const EdgePolylineMap& polylines, double tol) {
  struct Piece {
    BooleanFace face;
    FaceStatus status;
    std::optional<FaceId> parent;
  };
  // A face's pieces, with the corners of the loops of known status its
  // division dropped.
  struct Divided {
    std::vector<Piece> pieces;
    std::vector<core::Point3> dropped_known;
  };
  const std::size_t n = std::min(faces.size(), loops.size());
  const auto pieces = pool::parallel_try_map_index(n, [&](std::size_t i) -> std::optional<Divided> {
    cancel::check_cancelled();
    const BooleanFace& face = faces[i];
    const GeometricFaceLoops& l = loops[i];
    const bool divide = std::any_of(l.begin(), l.end(), [](const auto& loop) { return loop.status != LoopStatus::Unknown; });
    if (divide) {
      Divided out;
      auto divided = divide_one_face(face, l, polylines, tol, make_bridge_line, &out.dropped_known);
      if (!divided) return std::nullopt;
      // Each piece lies within the face, so that a status known for the
      // whole face (a partner on its surface covers it) holds for each: a
      // piece of one ball's sphere that the other's covers, divided by a
      // curve within the run's tolerance of a plane face's edge, took its
      // pieces' statuses from that curve's loops and the votes, and kept a
      // cap the partner covers.
      for (auto& [f, s] : *divided) out.pieces.push_back({std::move(f), s, face.identity()});
      return out;
    }
    std::unordered_set<const void*> own;
    for (const GeometricWire& w : face.boundaries) {
      for (const GeometricEdge& e : w.edges) own.insert(e.identity());
    }
    bool only_own = true;
    for (const auto& loop : l) {
      for (const GeometricEdge& e : loop.wire.edges) only_own = only_own && own.contains(e.identity());
    }
    if (only_own) return Divided{{{face, FaceStatus::Undecided, std::nullopt}}, {}};
    std::vector<GeometricWire> boundaries;
    for (const auto& loop : l) boundaries.push_back(loop.wire);
    return Divided{{{BooleanFace(std::move(boundaries), face.surface(), face.orientation, face.id),
                     FaceStatus::Undecided, face.identity()}},
                   {}};
  });
  if (!pieces) return std::nullopt;
  FacesClassification out;
  for (const Divided& d : *pieces) {
    out.dropped_known_corners.insert(out.dropped_known_corners.end(), d.dropped_known.begin(), d.dropped_known.end());
    for (const Piece& p : d.pieces) {
      out.status[p.face.identity()] = p.status;
      if (p.parent) out.parents[p.face.identity()] = *p.parent;
      out.faces.push_back(p.face);
    }
  }
  return out;
}

}  // namespace lv::boolean
