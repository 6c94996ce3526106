#include "kernel/boolean/sew_shell.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/face_division.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/boolean/vertex_pool.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/geometry/arc_frame.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/parameter_curve_ends.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/mesh/point_in_polygon.hpp"
#include "kernel/topology/compressed.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::boolean {

namespace {

constexpr int kSampleSegments = 16;
constexpr double kSewMatchFactor = 10.0;
// A curve lies on a face's surface where its samples stray from it by no
// more than this share of the tolerance.
constexpr double kOnFaceShare = 1e-3;
// Vertices between two cancel checks (each is compared with every point kept).
constexpr std::size_t kVerticesPerCheck = 256;
// The most chords of the finer polyline two edges of one face are measured by.
constexpr std::size_t kFineSegments = 1024;

// The leader of an intersection edge: the degree-1 B-spline through its
// points over [0, 1], or none when fewer than two distinct points remain.
std::optional<geometry::Curve> leader_curve(const std::vector<core::Point3>& points) {
  std::vector<core::Point3> kept;
  for (const core::Point3& p : points) {
    if (!kept.empty() && std::abs(p.x - kept.back().x) <= core::kTolerance &&
        std::abs(p.y - kept.back().y) <= core::kTolerance && std::abs(p.z - kept.back().z) <= core::kTolerance) {
      continue;
    }
    kept.push_back(p);
  }
  const std::size_t m = kept.size();
  if (m < 2) return std::nullopt;
  std::vector<double> knots{0.0};
  for (std::size_t k = 0; k < m; ++k) knots.push_back(static_cast<double>(k) / static_cast<double>(m - 1));
  knots.push_back(1.0);
  return geometry::Curve{geometry::BsplineCurve<core::Point3>{geometry::KnotVec{std::move(knots)}, std::move(kept)}};
}

std::optional<geometry::Curve> kernel_curve(const BooleanCurve& curve) {
  if (const auto* c = std::get_if<geometry::Curve>(&curve)) return *c;
  const auto& ic = std::get<IntersectionCurve>(curve);
  auto leader = leader_curve(ic.leader.points);
  if (!leader) return std::nullopt;
  return geometry::Curve{
      geometry::IntersectionCurve{ic.surface0, ic.surface1, std::move(*leader), std::nullopt, std::nullopt}};
}

using Samples = std::array<core::Point3, kSampleSegments + 1>;

Samples sample(const geometry::Curve& curve) {
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  Samples out;
  for (int k = 0; k <= kSampleSegments; ++k) {
    out[k] = geometry::curve_subs(curve, t0 + static_cast<double>(k) * (t1 - t0) / kSampleSegments);
  }
  return out;
}

// How far a curve may stray from the chord between two of its samples:
// the sagitta a bend through three neighbouring samples implies, an eighth
// of their second difference (exact to leading order on a circle), the
// larger of the chord's two ends (an end sample takes its neighbour's). A
// quarter circle sampled 16 times bows out 0.12 % of its radius between
// samples, more than ten tolerances on a large arc, so the polyline alone
// kept the twin of a large arc apart from it.
using ChordAllowances = std::array<double, kSampleSegments>;

ChordAllowances chord_allowances(const Samples& s) {
  std::array<double, kSampleSegments + 1> bend{};
  for (int k = 1; k < kSampleSegments; ++k) bend[k] = core::magnitude((s[k - 1] - s[k]) + (s[k + 1] - s[k])) / 8.0;
  bend[0] = bend[1];
  bend[kSampleSegments] = bend[kSampleSegments - 1];
  ChordAllowances out;
  for (int i = 0; i < kSampleSegments; ++i) out[i] = std::max(bend[i], bend[i + 1]);
  return out;
}

// The distance from p to the sampled curve less the allowance of the chord
// it is measured to, the least over the chords.
double distance_to(const Samples& polyline, const ChordAllowances& allowances, core::Point3 p) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kSampleSegments; ++i) {
    const core::Vector3 ab = polyline[i + 1] - polyline[i];
    const double s =
        std::clamp(core::dot(p - polyline[i], ab) / std::max(core::magnitude2(ab), kMinLength2), 0.0, 1.0);
    best = std::min(best, core::distance(p, polyline[i] + ab * s) - allowances[i]);
  }
  return best;
}

// Every sample of a lies within reach of the curve b samples.
bool within(const Samples& a, const Samples& b, const ChordAllowances& b_allowances, double reach) {
  return std::all_of(a.begin(), a.end(), [&](const core::Point3& p) { return distance_to(b, b_allowances, p) < reach; });
}

// The farthest a sample of a lies from the curve b samples.
double farthest(const Samples& a, const Samples& b, const ChordAllowances& b_allowances) {
  double out = 0.0;
  for (const core::Point3& p : a) out = std::max(out, distance_to(b, b_allowances, p));
  return out;
}

// The distance from p to the segment ab.
double segment_distance(core::Point3 p, core::Point3 a, core::Point3 b) {
  const core::Vector3 ab = b - a;
  const double s = std::clamp(core::dot(p - a, ab) / std::max(core::magnitude2(ab), kMinLength2), 0.0, 1.0);
  return core::distance(p, a + ab * s);
}

// Whether every sample of a lies within tol of the curve, measured to the
// curve's polyline of n chords, each chord's bulge taken as how far the
// curve's point halfway along its parameters strays from it (blind to how
// fast the curve is traced): the distance less the bulge bounds it from
// below, plus the bulge from above. The chords double from 32 until the
// bounds tell, up to kFineSegments, where the bound from below decides (a
// large arc's 16 samples allow it to stray a hundredth of its radius).
bool within_tol_of_curve(const Samples& a, const geometry::Curve& curve, double tol) {
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  std::vector<core::Point3> fine;
  std::vector<double> sag;
  for (std::size_t n = 32;; n *= 2) {
    fine.resize(2 * n + 1);
    for (std::size_t k = 0; k < fine.size(); ++k) {
      fine[k] = geometry::curve_subs(curve, t0 + static_cast<double>(k) * (t1 - t0) / static_cast<double>(2 * n));
    }
    sag.resize(n);
    for (std::size_t i = 0; i < n; ++i) sag[i] = segment_distance(fine[2 * i + 1], fine[2 * i], fine[2 * i + 2]);
    double below = 0.0;
    double above = 0.0;
    for (const core::Point3& p : a) {
      double low = std::numeric_limits<double>::infinity();
      double high = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i < n; ++i) {
        const double d = segment_distance(p, fine[2 * i], fine[2 * i + 2]);
        low = std::min(low, d - sag[i]);
        high = std::min(high, d + sag[i]);
      }
      below = std::max(below, low);
      above = std::max(above, high);
    }
    if (!(below < tol)) return false;
    if (above < tol || n >= kFineSegments) return true;
  }
}

// Whether the curve's samples between its ends lie on every surface of the
// faces: within kOnFaceShare of tol of each.
bool on_faces(const Samples& samples, std::span<const std::size_t> faces,
              std::span<const topology::CompressedFace> all, double tol) {
  const double reach = kOnFaceShare * tol;
  for (const std::size_t f : faces) {
    if (f >= all.size()) throw core::KernelFault("out of bounds access");
    for (std::size_t k = 1; k + 1 < samples.size(); ++k) {
      const auto off = distance_off_surface(all[f].surface, samples[k]);
      if (!off || !(*off <= reach)) return false;
    }
  }
  return true;
}

// The loops a wire falls into where it walks one edge both ways, not at
// once: a neck of the face narrower than the tolerance, whose two sides the
// merge made one edge. The wire less those two uses is the loop on each
// side of the neck; a neck of several edges falls away edge by edge. A
// wire without such a pair is its own loop.
std::vector<std::vector<topology::CompressedEdgeIndex>> pinched_loops(
    std::vector<topology::CompressedEdgeIndex> wire) {
  std::vector<std::vector<topology::CompressedEdgeIndex>> out;
  // Most wires use each edge once: they are their own loop at the cost of
  // a sort.
  std::vector<std::uint64_t> used;
  used.reserve(wire.size());
  for (const topology::CompressedEdgeIndex& use : wire) used.push_back(use.index);
  std::sort(used.begin(), used.end());
  if (std::adjacent_find(used.begin(), used.end()) == used.end()) {
    out.push_back(std::move(wire));
    return out;
  }
  std::vector<std::vector<topology::CompressedEdgeIndex>> open{std::move(wire)};
  while (!open.empty()) {
    std::vector<topology::CompressedEdgeIndex> w = std::move(open.back());
    open.pop_back();
    std::optional<std::pair<std::size_t, std::size_t>> neck;
    for (std::size_t i = 0; i < w.size() && !neck; ++i) {
      for (std::size_t j = i + 1; j < w.size(); ++j) {
        if (w[i].index == w[j].index && w[i].orientation != w[j].orientation) {
          neck = std::pair{i, j};
          break;
        }
      }
    }
    if (!neck) {
      out.push_back(std::move(w));
      continue;
    }
    const auto [i, j] = *neck;
    std::vector<topology::CompressedEdgeIndex> inner(w.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                                     w.begin() + static_cast<std::ptrdiff_t>(j));
    std::vector<topology::CompressedEdgeIndex> outer(w.begin() + static_cast<std::ptrdiff_t>(j + 1), w.end());
    outer.insert(outer.end(), w.begin(), w.begin() + static_cast<std::ptrdiff_t>(i));
    // Pushed so that the part before the neck's far use is split first.
    if (!outer.empty()) open.push_back(std::move(outer));
    if (!inner.empty()) open.push_back(std::move(inner));
  }
  return out;
}

// The vertex a wire's use of an edge ends at, in the sense the wire walks it.
std::uint64_t use_end(const topology::CompressedEdgeIndex& use, std::span<const topology::CompressedEdge> edges) {
  if (use.index >= edges.size()) throw core::KernelFault("out of bounds access");
  return edges[use.index].vertices[use.orientation ? 1 : 0];
}

// The loops a loop falls into where it passes one of the vertices `at`
// (ascending) twice: the part from the first pass to the second and the
// rest, each closed at that vertex, until no loop passes one twice.
void cut_loops_at_vertices(std::vector<std::vector<topology::CompressedEdgeIndex>>& loops,
                           std::span<const std::uint64_t> at, std::span<const topology::CompressedEdge> edges) {
  if (at.empty()) return;
  std::vector<std::vector<topology::CompressedEdgeIndex>> open = std::move(loops);
  loops.clear();
  while (!open.empty()) {
    std::vector<topology::CompressedEdgeIndex> w = std::move(open.back());
    open.pop_back();
    std::optional<std::pair<std::size_t, std::size_t>> passes;
    for (std::size_t i = 0; i < w.size() && !passes; ++i) {
      const std::uint64_t v = use_end(w[i], edges);
      if (!std::binary_search(at.begin(), at.end(), v)) continue;
      for (std::size_t j = i + 1; j < w.size(); ++j) {
        if (use_end(w[j], edges) == v) {
          passes = std::pair{i, j};
          break;
        }
      }
    }
    if (!passes) {
      loops.push_back(std::move(w));
      continue;
    }
    const auto [i, j] = *passes;
    std::vector<topology::CompressedEdgeIndex> inner(w.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                                     w.begin() + static_cast<std::ptrdiff_t>(j + 1));
    std::vector<topology::CompressedEdgeIndex> outer(w.begin() + static_cast<std::ptrdiff_t>(j + 1), w.end());
    outer.insert(outer.end(), w.begin(), w.begin() + static_cast<std::ptrdiff_t>(i + 1));
    open.push_back(std::move(outer));
    open.push_back(std::move(inner));
  }
}

// The polygon of a loop of kept edges in the plane's frame (origin o, axes
// u and v), each edge by its samples in the sense the loop walks it.
std::vector<core::Point2> loop_polygon(std::span<const topology::CompressedEdgeIndex> loop,
                                       std::span<const topology::CompressedEdge> edges,
                                       std::span<const core::Point3> points, core::Point3 o, core::Vector3 u,
                                       core::Vector3 v) {
  std::vector<core::Point2> out;
  for (const topology::CompressedEdgeIndex& use : loop) {
    const topology::CompressedEdge& e = edges[use.index];
    Samples s = sample(e.curve);
    // The samples run from the curve's start, which may be either vertex.
    const core::Point3 front = points[e.vertices[0]];
    if (core::distance(s.front(), front) > core::distance(s.back(), front)) std::reverse(s.begin(), s.end());
    if (!use.orientation) std::reverse(s.begin(), s.end());
    for (std::size_t k = 0; k + 1 < s.size(); ++k) out.push_back({core::dot(s[k] - o, u), core::dot(s[k] - o, v)});
  }
  return out;
}

// The polygon of each loop in the parameters of a curved surface: the loop
// as a wire over the kept edges' curves, placed point by point as the
// division of a face places its wires (parameter_polyline: across the seam
// of an angle, along the collapsed side at a pole), each polygon then moved
// by whole turns of its angles beside the first. A loop that runs round an
// angle (a band's rim about a cylinder's axis, a circle about a ball's
// pole) does not close in the parameters and is marked: its polygon bounds
// nothing. None where a point cannot be placed.
struct UvLoops {
  std::vector<std::vector<core::Point2>> polygons;
  std::vector<bool> round;
};

std::optional<UvLoops> loop_uv_polygons(const std::vector<std::vector<topology::CompressedEdgeIndex>>& loops,
                                        const geometry::Surface& surface,
                                        std::span<const topology::CompressedEdge> edges,
                                        std::span<const core::Point3> points, double tol) {
  constexpr double kTurn = 2.0 * std::numbers::pi;
  const auto periodic = periodic_parameters(surface);
  UvLoops out;
  for (const auto& loop : loops) {
    // The cache is the loop's own: its wire's curve cells are made here and
    // freed with it, and a later loop's cell may come at a freed one's
    // address, which would read that edge's points.
    PolylineCache cache;
    GeometricWire wire;
    for (const topology::CompressedEdgeIndex& use : loop) {
      const topology::CompressedEdge& e = edges[use.index];
      // The curve runs from either vertex; the wire's edge from where it starts.
      const core::Point3 start = geometry::curve_front(e.curve);
      const bool along =
          core::distance(start, points[e.vertices[0]]) <= core::distance(start, points[e.vertices[1]]);
      GeometricEdge g = GeometricEdge::make(Vertex(points[e.vertices[along ? 0 : 1]]),
                                            Vertex(points[e.vertices[along ? 1 : 0]]), BooleanCurve(e.curve));
      g.orientation = along == use.orientation;
      wire.edges.push_back(std::move(g));
    }
    auto polygon = parameter_polyline(surface, wire, cache, tol);
    if (!polygon) return std::nullopt;
    // A step of more than half a turn of an angle, the closing one from the
    // repeated end back to the start among them, is a seam the polyline was
    // left across: it runs round that angle. Not at a pole, where every
    // angle is one point and the polyline runs along the collapsed side.
    const auto at_pole = [&](core::Point2 q, int k) {
      const core::Vector3 turn =
          k == 0 ? geometry::surface_uder(surface, q.x, q.y) : geometry::surface_vder(surface, q.x, q.y);
      return core::magnitude(turn) * kTurn < tol;
    };
    bool round = false;
    const std::size_t n = polygon->size();
    for (std::size_t i = 0; i < n && !round; ++i) {
      const core::Point2 a = (*polygon)[i];
      const core::Point2 b = (*polygon)[(i + 1) % n];
      for (int k = 0; k < 2 && !round; ++k) {
        const double step = k == 0 ? b.x - a.x : b.y - a.y;
        round = periodic[k] && std::abs(step) > 0.5 * kTurn && !at_pole(a, k) && !at_pole(b, k);
      }
    }
    out.round.push_back(round);
    // The repeated end point closes the polygon.
    if (polygon->size() >= 2) polygon->pop_back();
    out.polygons.push_back(std::move(*polygon));
  }
  // Whole turns of the angles bring every polygon beside the first.
  const auto centre = [](const std::vector<core::Point2>& p) {
    core::Point2 sum{0, 0};
    for (const core::Point2& q : p) sum = {sum.x + q.x, sum.y + q.y};
    const double n = static_cast<double>(std::max<std::size_t>(p.size(), 1));
    return core::Point2{sum.x / n, sum.y / n};
  };
  if (!out.polygons.empty()) {
    const core::Point2 first = centre(out.polygons.front());
    for (std::size_t i = 1; i < out.polygons.size(); ++i) {
      const core::Point2 c = centre(out.polygons[i]);
      const double du = periodic[0] ? std::round((first.x - c.x) / kTurn) * kTurn : 0.0;
      const double dv = periodic[1] ? std::round((first.y - c.y) / kTurn) * kTurn : 0.0;
      for (core::Point2& q : out.polygons[i]) q = {q.x + du, q.y + dv};
    }
  }
  return out;
}

// The root of i's set in a union of indices, halving the path on the way.
std::size_t union_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// The edges that end at one vertex, in the order they are first named,
// joined into fans: an edge and the next one in its wire, or two edges
// something else ties together.
struct EdgeFans {
  std::vector<std::uint64_t> nodes;
  std::vector<std::size_t> parent;

  void clear() {
    nodes.clear();
    parent.clear();
  }
  std::size_t node(std::uint64_t e) {
    const auto at = std::find(nodes.begin(), nodes.end(), e);
    if (at != nodes.end()) return static_cast<std::size_t>(at - nodes.begin());
    nodes.push_back(e);
    parent.push_back(parent.size());
    return parent.size() - 1;
  }
  std::size_t root(std::size_t i) { return union_root(parent, i); }
  void join(std::uint64_t a, std::uint64_t b) {
    const std::size_t r = root(node(a));
    parent[r] = root(node(b));
  }
};

// The vertices, ascending, where the corners of one shell's faces fall into
// more than one fan: at each vertex every edge ending there is linked with
// the edge after it in its wire, and two of the groups hold corners of
// faces joined through their edges.
std::vector<std::uint64_t> pinched_vertices(std::span<const topology::CompressedFace> faces,
                                            std::span<const topology::CompressedEdge> edges) {
  struct Corner {
    std::uint64_t vertex;
    std::uint64_t edge;
    std::uint64_t next;
    std::size_t face;
  };
  std::vector<Corner> corners;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const auto& wire : faces[f].boundaries) {
      const std::size_t n = wire.size();
      for (std::size_t i = 0; i < n; ++i) {
        corners.push_back({use_end(wire[i], edges), wire[i].index, wire[(i + 1) % n].index, f});
      }
    }
  }
  std::sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) {
    return std::tie(a.vertex, a.edge, a.next, a.face) < std::tie(b.vertex, b.edge, b.next, b.face);
  });
  std::vector<std::uint64_t> out;
  std::vector<std::size_t> shell;
  EdgeFans at_vertex;
  for (std::size_t i = 0; i < corners.size();) {
    std::size_t j = i;
    at_vertex.clear();
    for (; j < corners.size() && corners[j].vertex == corners[i].vertex; ++j) {
      at_vertex.join(corners[j].edge, corners[j].next);
    }
    std::size_t fans = 0;
    for (std::size_t k = 0; k < at_vertex.parent.size(); ++k) fans += at_vertex.parent[k] == k ? 1 : 0;
    if (fans > 1) {
      // The faces' shells, joined through the edges they share, the first
      // time a vertex asks.
      if (shell.empty()) {
        shell.resize(faces.size());
        for (std::size_t f = 0; f < faces.size(); ++f) shell[f] = f;
        std::vector<std::size_t> first_face(edges.size(), faces.size());
        for (std::size_t f = 0; f < faces.size(); ++f) {
          for (const auto& wire : faces[f].boundaries) {
            for (const topology::CompressedEdgeIndex& use : wire) {
              std::size_t& g = first_face.at(use.index);
              if (g == faces.size()) g = f;
              shell[union_root(shell, f)] = union_root(shell, g);
            }
          }
        }
      }
      // Two fans of one shell.
      std::vector<std::pair<std::size_t, std::size_t>> fan_shells;
      for (std::size_t k = i; k < j; ++k) {
        fan_shells.emplace_back(at_vertex.root(at_vertex.node(corners[k].edge)), union_root(shell, corners[k].face));
      }
      std::sort(fan_shells.begin(), fan_shells.end());
      fan_shells.erase(std::unique(fan_shells.begin(), fan_shells.end()), fan_shells.end());
      std::vector<std::size_t> shells_of_fans;
      for (const auto& fs : fan_shells) shells_of_fans.push_back(fs.second);
      std::sort(shells_of_fans.begin(), shells_of_fans.end());
      if (std::adjacent_find(shells_of_fans.begin(), shells_of_fans.end()) != shells_of_fans.end()) {
        out.push_back(corners[i].vertex);
      }
    }
    i = j;
  }
  return out;
}

// Where the merge took a vertex within the tolerance of an edge it does not
// end that passes beside it, the faces around the vertex and the faces of
// that edge meet there only at the vertex: a box's edge meets the sphere
// 1.35e-5 past the plane of another body's face bounded by a circle of that
// sphere and pierces the face 1.33e-5 inside the circle, the corner of the
// sphere face and the piercing point merge into one vertex, and the union's
// flat face keeps a neck that narrow between that vertex and the circle,
// its sphere face another: the corners at the vertex form two fans, one of
// the sphere faces and one of the planes, and the shell pinches there. Each
// such edge (whose curve passes within tol of the vertex away from its ends)
// is split at its point nearest the vertex, so that the circle runs through
// it and the faces on both sides of the necks fall apart at it; the vertices
// split at, ascending (none where no vertex pinches).
std::vector<std::uint64_t> split_edges_at_pinched_vertices(std::vector<topology::CompressedEdge>& edges,
                                                           std::span<const core::Point3> points,
                                                           std::span<topology::CompressedFace> faces, double tol) {
  const std::vector<std::uint64_t> pinched = pinched_vertices(faces, edges);
  std::vector<std::uint64_t> split_at;
  for (const std::uint64_t v : pinched) {
    if (v >= points.size()) throw core::KernelFault("out of bounds access");
    const core::Point3 p = points[v];
    const std::size_t count = edges.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::array<std::uint64_t, 2> ends = edges[k].vertices;
      if (ends[0] == v || ends[1] == v || ends[0] == ends[1]) continue;
      if (ends[0] >= points.size() || ends[1] >= points.size()) throw core::KernelFault("out of bounds access");
      const geometry::Curve& curve = edges[k].curve;
      const Samples s = sample(curve);
      if (!(distance_to(s, chord_allowances(s), p) < tol)) continue;
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      std::size_t nearest = 0;
      for (std::size_t i = 1; i < s.size(); ++i) {
        if (core::distance(s[i], p) < core::distance(s[nearest], p)) nearest = i;
      }
      const double hint = t0 + static_cast<double>(nearest) * (t1 - t0) / kSampleSegments;
      const std::optional<double> u = geometry::curve_search_nearest_parameter(curve, p, hint, 100);
      if (!u || !(*u > t0) || !(*u < t1)) continue;
      const core::Point3 foot = geometry::curve_subs(curve, *u);
      if (!(core::distance(foot, p) < tol) || !(core::distance(foot, points[ends[0]]) > tol) ||
          !(core::distance(foot, points[ends[1]]) > tol)) {
        continue;
      }
      BooleanCurve head{curve};
      BooleanCurve tail_cut = boolean_curve_cut(head, *u);
      auto front_piece = kernel_curve(head);
      auto back_piece = kernel_curve(tail_cut);
      if (!front_piece || !back_piece) continue;
      // The curve runs from either vertex: the piece at the stored first
      // vertex keeps the edge's place, the other is a new edge from v.
      const core::Point3 start = geometry::curve_front(curve);
      const bool along = core::distance(start, points[ends[0]]) <= core::distance(start, points[ends[1]]);
      const std::uint64_t added = edges.size();
      edges[k] = {{ends[0], v}, along ? std::move(*front_piece) : std::move(*back_piece)};
      edges.push_back({{v, ends[1]}, along ? std::move(*back_piece) : std::move(*front_piece)});
      for (topology::CompressedFace& face : faces) {
        for (auto& wire : face.boundaries) {
          for (std::size_t i = 0; i < wire.size(); ++i) {
            if (wire[i].index != k) continue;
            const bool forward = wire[i].orientation;
            const topology::CompressedEdgeIndex first{forward ? k : added, forward};
            const topology::CompressedEdgeIndex second{forward ? added : k, forward};
            wire[i] = first;
            wire.insert(wire.begin() + static_cast<std::ptrdiff_t>(i + 1), second);
            ++i;
          }
        }
      }
      split_at.push_back(v);
    }
  }
  std::sort(split_at.begin(), split_at.end());
  split_at.erase(std::unique(split_at.begin(), split_at.end()), split_at.end());
  return split_at;
}

// A join of two uses in a wire at a vertex where one of them, or both, is
// an edge the merge dropped (its ends merged and its curve shrunk to the
// point): each edge by its node among the corners, a kept edge by its index
// among the kept ones, a dropped edge by its own index with kDroppedNode
// set.
struct DroppedJoin {
  std::uint64_t vertex = 0;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};

constexpr std::uint64_t kDroppedNode = std::uint64_t{1} << 63;

// Where the merge shrank every edge of a loop that bounds no face to one
// point (a hole narrower than the tolerance, whose sides the faces on
// either side share), the corners at that point fall into fans that met
// only along those edges: the corner of two boxes' overlap standing 1.1e-6
// outside a ball leaves a hole in the sphere of three corners 3.7e-5 and
// 2.6e-6 apart, whose sides the three planes close, and at every rung the
// merge took the three corners for one point, the sphere's faces about it
// one fan and the planes another (the union of the ball less each box was
// refused at every rung). The hole bounds nothing, and the point is where
// the two sheets of the shell touch, as they do where the corner lies on
// the sphere: each fan gets a vertex of its own there, the fan of the
// first corner (in face and wire order) keeping the vertex. Fans count as
// one where the `joins` through dropped edges link them. A pinch whose fans
// do not all meet so (corners of two parts merged across a gap with no
// edge shrunk between them: a strip of the solid the merge took away) is
// left as it is, and the shell fails its check.
void part_collapsed_holes(std::vector<topology::CompressedEdge>& edges, std::vector<core::Point3>& points,
                          std::span<const topology::CompressedFace> faces, std::span<const DroppedJoin> joins) {
  if (joins.empty()) return;
  const std::vector<std::uint64_t> pinched = pinched_vertices(faces, edges);
  EdgeFans at_vertex;
  for (const std::uint64_t v : pinched) {
    if (v >= points.size()) throw core::KernelFault("out of bounds access");
    at_vertex.clear();
    for (const topology::CompressedFace& face : faces) {
      for (const auto& wire : face.boundaries) {
        const std::size_t n = wire.size();
        for (std::size_t i = 0; i < n; ++i) {
          if (use_end(wire[i], edges) != v) continue;
          at_vertex.join(wire[i].index, wire[(i + 1) % n].index);
        }
      }
    }
    // The corners' edges, each with its fan.
    const std::size_t corner_nodes = at_vertex.nodes.size();
    std::vector<std::size_t> fan(corner_nodes);
    for (std::size_t k = 0; k < corner_nodes; ++k) fan[k] = at_vertex.root(k);
    bool joined = false;
    for (const DroppedJoin& j : joins) {
      if (j.vertex != v) continue;
      at_vertex.join(j.a, j.b);
      joined = true;
    }
    if (!joined) continue;
    const std::size_t whole = at_vertex.root(0);
    bool one = true;
    for (std::size_t k = 1; k < corner_nodes && one; ++k) one = at_vertex.root(k) == whole;
    if (!one) continue;
    std::vector<std::uint64_t> fan_vertex(corner_nodes, v);
    for (std::size_t k = 0; k < corner_nodes; ++k) {
      if (fan[k] == fan[0]) continue;
      if (fan_vertex[fan[k]] == v) {
        fan_vertex[fan[k]] = points.size();
        points.push_back(points[v]);
      }
      const std::uint64_t e = at_vertex.nodes[k];
      if (e >= edges.size()) throw core::KernelFault("out of bounds access");
      for (std::uint64_t& end : edges[e].vertices) {
        if (end == v) end = fan_vertex[fan[k]];
      }
    }
  }
}

// A face whose wires pinch (pinched_loops) as the faces its loops bound,
// each loop measured in the plane's frame on a planar face, in the
// surface's parameters on a curved one (loop_uv_polygons): each loop
// turning as the largest does bounds a face of its own, the loops turning
// the other way are holes of the one that holds them. Where loops run round
// an angle of the surface, the two loops of a band pinched once across
// bound it together; other such loops, and a hole in no loop, leave none.
// The face whole where its wires do not pinch.
std::optional<std::vector<topology::CompressedFace>> unpinched_faces(topology::CompressedFace face,
                                                                    std::span<const topology::CompressedEdge> edges,
                                                                    std::span<const core::Point3> points,
                                                                    std::span<const std::uint64_t> cut_at,
                                                                    double tol) {
  std::vector<std::vector<topology::CompressedEdgeIndex>> loops;
  for (auto& wire : face.boundaries) {
    auto parts = pinched_loops(std::move(wire));
    loops.insert(loops.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
  }
  cut_loops_at_vertices(loops, cut_at, edges);
  if (loops.size() == face.boundaries.size()) {
    face.boundaries = std::move(loops);
    return std::vector<topology::CompressedFace>{std::move(face)};
  }
  std::vector<std::vector<core::Point2>> polygons;
  if (const auto plane = geometry::surface_plane(face.surface)) {
    const core::Vector3 u = core::normalize(plane->p - plane->o);
    const core::Vector3 v = core::normalize(core::cross(core::cross(u, plane->q - plane->o), u));
    for (const auto& loop : loops) polygons.push_back(loop_polygon(loop, edges, points, plane->o, u, v));
  } else {
    auto uv = loop_uv_polygons(loops, face.surface, edges, points, tol);
    if (!uv) return std::nullopt;
    const std::size_t round = static_cast<std::size_t>(std::count(uv->round.begin(), uv->round.end(), true));
    if (round != 0) {
      if (round != 2 || loops.size() != 2) return std::nullopt;
      face.boundaries = std::move(loops);
      return std::vector<topology::CompressedFace>{std::move(face)};
    }
    polygons = std::move(uv->polygons);
  }
  std::vector<double> areas;
  std::size_t largest = 0;
  for (std::size_t k = 0; k < loops.size(); ++k) {
    areas.push_back(polygon_signed_area(polygons[k]));
    if (std::abs(areas[k]) > std::abs(areas[largest])) largest = k;
  }
  const bool turn = areas[largest] > 0.0;
  std::vector<std::size_t> outers;
  for (std::size_t k = 0; k < loops.size(); ++k) {
    if ((areas[k] > 0.0) == turn) {
      outers.push_back(k);
      if (!turn) std::reverse(polygons[k].begin(), polygons[k].end());
    }
  }
  std::vector<topology::CompressedFace> out;
  for (const std::size_t k : outers) {
    topology::CompressedFace f{{std::move(loops[k])}, face.orientation, face.surface};
    out.push_back(std::move(f));
  }
  for (std::size_t k = 0; k < loops.size(); ++k) {
    if ((areas[k] > 0.0) == turn) continue;
    const core::Point2 at = polygons[k].front();
    std::optional<std::size_t> holder;
    for (std::size_t o = 0; o < outers.size() && !holder; ++o) {
      if (mesh::point_in_polygon_hashed_ray(polygons[outers[o]], at.x, at.y)) holder = o;
    }
    if (!holder) return std::nullopt;
    out[*holder].boundaries.push_back(std::move(loops[k]));
  }
  return out;
}

// How far a point lies off the farthest of the surfaces (a surface that
// gives no foot counts as infinitely far).
double farthest_surface_off(std::span<const geometry::Surface* const> surfaces, core::Point3 p) {
  double worst = 0.0;
  for (const geometry::Surface* s : surfaces) {
    const std::optional<double> d = distance_off_surface(*s, p);
    worst = d ? std::max(worst, *d) : std::numeric_limits<double>::infinity();
  }
  return worst;
}

// Where the merge took vertices at different points into one, the point it
// keeps is the one of them lying nearest the surfaces of every face whose
// wires use any of them: the least of each one's largest distance off
// those surfaces, the first kept on a tie (a surface that gives no foot
// counts as infinitely far). The first kept point may stand off a surface
// that another of them lies on: a ball passing 3e-6 outside a torus's
// corner, where the crossings of the corner's two edges with the sphere
// lie 3.6e-6 and 6e-6 from it; the sliver between them and the corner
// dropped, the merge took both crossings into the corner, and the union's
// vertex there stood 3e-6 off the ball's face that uses it. Points merged
// from one point alone move nothing and are not measured.
void place_merged_points(std::vector<core::Point3>& points, std::span<const std::uint64_t> point_map,
                         const topology::CompressedShell& cs) {
  const std::size_t n = points.size();
  std::vector<bool> spread(n, false);
  bool any = false;
  for (std::size_t i = 0; i < point_map.size(); ++i) {
    const std::uint64_t k = point_map[i];
    if (k >= n) throw core::KernelFault("out of bounds access");
    if (core::distance(cs.vertices[i], points[k]) > 0.0) any = spread[k] = true;
  }
  if (!any) return;
  // The surfaces of the faces using the vertices of each spread point, each
  // face listed once, in face order.
  std::vector<std::vector<const geometry::Surface*>> surfaces(n);
  for (std::size_t f = 0; f < cs.faces.size(); ++f) {
    for (const auto& wire : cs.faces[f].boundaries) {
      for (const topology::CompressedEdgeIndex& use : wire) {
        if (use.index >= cs.edges.size()) throw core::KernelFault("out of bounds access");
        for (const std::uint64_t v : cs.edges[use.index].vertices) {
          if (v >= point_map.size()) throw core::KernelFault("out of bounds access");
          const std::uint64_t k = point_map[v];
          if (!spread[k]) continue;
          std::vector<const geometry::Surface*>& list = surfaces[k];
          const geometry::Surface* surface = &cs.faces[f].surface;
          if (std::find(list.begin(), list.end(), surface) == list.end()) list.push_back(surface);
        }
      }
    }
  }
  std::vector<double> best(n, -1.0);
  for (std::size_t i = 0; i < point_map.size(); ++i) {
    const std::uint64_t k = point_map[i];
    if (!spread[k]) continue;
    if (best[k] < 0.0) best[k] = farthest_surface_off(surfaces[k], points[k]);
    if (!(core::distance(cs.vertices[i], points[k]) > 0.0)) continue;
    if (const double off = farthest_surface_off(surfaces[k], cs.vertices[i]); off < best[k]) {
      best[k] = off;
      points[k] = cs.vertices[i];
    }
  }
}

// Whether the curve `moved`, `old` brought to new ends, leaves the surfaces
// of the faces using the edge between its ends: at some inner sample it
// stands off them farther, by more than `reach`, than `old` does there and
// its new ends do (`reach`, or a millionth of the distance between the
// ends where that is more). Where the ends stay on a ruled surface but on
// different lines of it, a segment between them cuts through the surface.
bool leaves_its_surfaces(const geometry::Curve& moved, const geometry::Curve& old,
                         std::span<const geometry::Surface* const> surfaces, double reach) {
  constexpr int kSamples = 8;
  const auto [m0, m1] = geometry::curve_range_tuple(moved);
  const auto [o0, o1] = geometry::curve_range_tuple(old);
  const core::Point3 front = geometry::curve_front(moved);
  const core::Point3 back = geometry::curve_back(moved);
  const double ends = std::max(farthest_surface_off(surfaces, front), farthest_surface_off(surfaces, back));
  const double room = std::max(reach, kMovedEndShare * core::distance(front, back));
  for (int i = 1; i < kSamples; ++i) {
    const double f = static_cast<double>(i) / kSamples;
    const double was = farthest_surface_off(surfaces, geometry::curve_subs(old, o0 + f * (o1 - o0)));
    const double is = farthest_surface_off(surfaces, geometry::curve_subs(moved, m0 + f * (m1 - m0)));
    if (is > std::max(was, ends) + room) return true;
  }
  return false;
}

// Every kept edge's curve whose ends stand off its vertices' merged points
// (by more than kMovedEndShare of tol) brought to them where curve_to_ends
// can. A ball whose pole stands 4.3e-6 inside a box's side has a meridian
// cross the side's circle at a grazing angle 1e-4 from the pole; the sliver
// between them dropped, the merge took the pole into that crossing, on both
// surfaces, and the ball's other two meridians, cut at the pole, began 1e-4
// from the vertex they were given: their faces' loops no longer closed.
void bring_curves_to_merged_points(std::vector<topology::CompressedEdge>& edges,
                                   std::span<const core::Point3> points,
                                   std::span<const topology::CompressedFace> faces, double tol) {
  // The surfaces of the faces using each edge, each face once, in face order.
  std::vector<std::vector<const geometry::Surface*>> surfaces(edges.size());
  for (const topology::CompressedFace& face : faces) {
    for (const auto& wire : face.boundaries) {
      for (const topology::CompressedEdgeIndex& use : wire) {
        if (use.index >= edges.size()) throw core::KernelFault("out of bounds access");
        std::vector<const geometry::Surface*>& list = surfaces[use.index];
        if (list.empty() || list.back() != &face.surface) list.push_back(&face.surface);
      }
    }
  }
  for (std::size_t k = 0; k < edges.size(); ++k) {
    topology::CompressedEdge& e = edges[k];
    if (e.vertices[0] >= points.size() || e.vertices[1] >= points.size()) {
      throw core::KernelFault("out of bounds access");
    }
    if (e.vertices[0] == e.vertices[1]) continue;
    const core::Point3& front = points[e.vertices[0]];
    const core::Point3& back = points[e.vertices[1]];
    if (!curve_ends_to_bring(e.curve, front, back, tol)) continue;
    if (auto moved = curve_to_ends(e.curve, front, back, surfaces[k], tol)) e.curve = std::move(*moved);
  }
}

// The curve brought to its new ends as curve_to_ends says, before the test
// of whether it left its faces' surfaces.
std::optional<geometry::Curve> curve_brought_to(const geometry::Curve& curve, const core::Point3& front,
                                                const core::Point3& back,
                                                std::span<const geometry::Surface* const> surfaces) {
  if (std::holds_alternative<geometry::IntersectionCurve>(static_cast<const geometry::Curve::variant&>(curve))) {
    return std::nullopt;
  }
  if (const auto* nurbs = std::get_if<geometry::NurbsCurve>(&curve)) {
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    const core::Point3 own = geometry::curve_subs(curve, 0.5 * (t0 + t1));
    const core::Point3 a = geometry::curve_front(curve);
    const core::Point3 b = geometry::curve_back(curve);
    const double size = core::magnitude(core::to_vector(a)) + core::magnitude(core::to_vector(b));
    const auto old_arc = geometry::arc_from_three_points(a, own, b);
    if (old_arc && geometry::nurbs_curve_circle(*nurbs, old_arc->normal, kCircleFit * (1.0 + size))) {
      const core::Point3 carried = own + 0.5 * ((front - a) + (back - b));
      const bool nearer =
          !surfaces.empty() && farthest_surface_off(surfaces, carried) < farthest_surface_off(surfaces, own);
      const core::Point3 middle = nearer ? carried : own;
      if (const auto arc = geometry::arc_from_three_points(front, middle, back)) {
        return geometry::Curve{geometry::conic_arc_nurbs(arc->center, arc->x_axis * arc->radius,
                                                         arc->y_axis * arc->radius, 0.0, arc->sweep)};
      }
    }
  }
  return geometry::curve_with_ends(curve, front, back);
}

}  // namespace

bool curve_ends_to_bring(const geometry::Curve& curve, const core::Point3& front, const core::Point3& back,
                         double tol) {
  const double reach = kMovedEndShare * tol;
  return core::distance(geometry::curve_front(curve), front) > reach ||
         core::distance(geometry::curve_back(curve), back) > reach;
}

std::optional<geometry::Curve> curve_to_ends(const geometry::Curve& curve, const core::Point3& front,
                                             const core::Point3& back,
                                             std::span<const geometry::Surface* const> surfaces, double tol) {
  auto moved = curve_brought_to(curve, front, back, surfaces);
  if (!moved || leaves_its_surfaces(*moved, curve, surfaces, kMovedEndShare * tol)) return std::nullopt;
  return moved;
}

bool point_leaves_its_surfaces(const core::Point3& taken, const core::Point3& own,
                               std::span<const geometry::Surface* const> surfaces, double tol) {
  // A point's distance off a surface changes by no more than the point
  // moves: a vertex moved less than the room is not measured (most of the
  // glue's vertices take a point equal to their own).
  const double room = kOnFaceShare * tol;
  if (!(core::distance(taken, own) > room)) return false;
  return farthest_surface_off(surfaces, taken) > farthest_surface_off(surfaces, own) + room;
}

namespace {

// The loop without its spurs: an edge run out and straight back along
// itself (an inserted curve that ends inside the face, its far end touched
// by nothing else) bounds no area on either side.
GeometricWire without_spurs(const GeometricWire& wire) {
  const auto back_along = [](const GeometricEdge& a, const GeometricEdge& b) {
    return a.same(b) && a.orientation != b.orientation;
  };
  GeometricWire out;
  out.edges.reserve(wire.edges.size());
  for (const GeometricEdge& e : wire.edges) {
    if (!out.edges.empty() && back_along(out.edges.back(), e)) {
      out.edges.pop_back();
    } else {
      out.edges.push_back(e);
    }
  }
  std::size_t lo = 0, hi = out.edges.size();
  while (hi - lo >= 2 && back_along(out.edges[lo], out.edges[hi - 1])) {
    ++lo;
    --hi;
  }
  if (lo == 0) return out;
  GeometricWire trimmed;
  trimmed.edges.assign(out.edges.begin() + static_cast<std::ptrdiff_t>(lo),
                       out.edges.begin() + static_cast<std::ptrdiff_t>(hi));
  return trimmed;
}

}  // namespace

std::optional<std::vector<topology::Face>> build_result_shell(const std::vector<BooleanFace>& faces) {
  std::unordered_map<const void*, topology::Edge> edges;
  std::unordered_map<const void*, topology::Vertex> vertices;
  const auto vertex = [&](const Vertex& v) {
    const auto it = vertices.find(v.identity());
    if (it != vertices.end()) return it->second;
    return vertices.emplace(v.identity(), topology::Vertex(v.point())).first->second;
  };
  std::vector<topology::Face> out;
  out.reserve(faces.size());
  for (const BooleanFace& face : faces) {
    cancel::check_cancelled();
    std::vector<topology::Wire> wires;
    for (const GeometricWire& whole : face.boundaries) {
      const GeometricWire wire = without_spurs(whole);
      if (wire.edges.empty()) continue;
      topology::Wire w;
      for (const GeometricEdge& e : wire.edges) {
        auto it = edges.find(e.identity());
        if (it == edges.end()) {
          auto curve = kernel_curve(e.curve());
          if (!curve) return std::nullopt;
          const topology::Vertex front = vertex(e.vertices[0]);
          const topology::Vertex back = vertex(e.vertices[1]);
          auto made = topology::Edge::try_new(front, back, std::move(*curve));
          if (!made) return std::nullopt;
          it = edges.emplace(e.identity(), std::move(*made)).first;
        }
        topology::Edge use = it->second;
        use.orientation = e.orientation;
        w.edges.push_back(std::move(use));
      }
      wires.push_back(std::move(w));
    }
    auto made = topology::Face::try_new(std::move(wires), face.surface(), face.orientation);
    if (!made) return std::nullopt;
    made->id = face.id;
    out.push_back(std::move(*made));
  }
  return out;
}

std::optional<std::vector<topology::Face>> sew_shell(std::vector<topology::Face> shell, bool force, double tol) {
  if (!force && topology::shell_condition(shell) == topology::ShellCondition::Closed) return shell;
  topology::CompressedShell cs = topology::compress_shell(shell);
  shell.clear();

  // Points: each maps to the first kept point nearer than tol (the pool
  // finds it through cells, as a scan of the kept points in order would).
  PointPool pool(tol);
  std::vector<std::uint64_t> point_map(cs.vertices.size());
  for (std::size_t i = 0; i < cs.vertices.size(); ++i) {
    if (i % kVerticesPerCheck == 0) cancel::check_cancelled();
    point_map[i] = pool.index_near(cs.vertices[i]);
  }
  std::vector<core::Point3> points = pool.points();
  place_merged_points(points, point_map, cs);
  const auto mapped = [&](std::uint64_t i) {
    if (i >= point_map.size()) throw core::KernelFault("out of bounds access");
    return point_map[i];
  };

  // Edges: dropped, merged into a kept one (same or reversed), or kept.
  enum class Relation { Same, Reversed, Dropped };
  struct Outcome {
    std::uint64_t kept = 0;
    Relation relation = Relation::Same;
  };
  std::vector<topology::CompressedEdge> kept;
  // A kept edge's samples, taken when an edge between the same two points
  // first asks for them (most edges meet none).
  struct Sampled {
    Samples samples;
    ChordAllowances allowances;
  };
  const auto sampled = [](const geometry::Curve& curve) {
    Sampled out;
    out.samples = sample(curve);
    out.allowances = chord_allowances(out.samples);
    return out;
  };
  std::vector<std::optional<Sampled>> kept_sampled;
  std::vector<Outcome> outcome;
  outcome.reserve(cs.edges.size());
  // The kept edges by their two points (the smaller first), each list in
  // the order kept: an edge is compared with those between its own two
  // points, the first that matches taken, as a scan of all of them takes it.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> kept_between;
  // The faces that use each edge, listed the first time two merged edges'
  // curves lie apart.
  std::vector<std::vector<std::size_t>> users;
  const auto list_users = [&] {
    users.resize(cs.edges.size());
    for (std::size_t f = 0; f < cs.faces.size(); ++f) {
      for (const auto& wire : cs.faces[f].boundaries) {
        for (const topology::CompressedEdgeIndex& use : wire) {
          if (use.index >= users.size()) throw core::KernelFault("out of bounds access");
          auto& list = users[use.index];
          if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
        }
      }
    }
  };
  // How many times the wires use each edge, and each kept edge with the
  // edges merged into it so far.
  std::vector<std::uint64_t> uses(cs.edges.size(), 0);
  for (const topology::CompressedFace& face : cs.faces) {
    for (const auto& wire : face.boundaries) {
      for (const topology::CompressedEdgeIndex& use : wire) {
        if (use.index >= uses.size()) throw core::KernelFault("out of bounds access");
        ++uses[use.index];
      }
    }
  }
  std::vector<std::uint64_t> kept_uses;
  // How many edges merged into each kept edge share a face with it.
  std::vector<std::uint64_t> kept_folds;
  // Whether a face uses this edge and one merged into kept edge k so far.
  const auto shares_a_face = [&](std::size_t k) {
    if (users.empty()) list_users();
    const std::vector<std::size_t>& own = users.at(outcome.size());
    for (std::size_t j = 0; j < outcome.size(); ++j) {
      if (outcome[j].kept != k || outcome[j].relation == Relation::Dropped) continue;
      for (const std::size_t u : users.at(j)) {
        if (std::find(own.begin(), own.end(), u) != own.end()) return true;
      }
    }
    return false;
  };
  // Whether a face is bounded by this edge and one other alone (one wire
  // of the two) that is kept edge k's twin: merged into it so far, or, not
  // met yet, its curve on k's within the kernel's tolerance.
  const auto lens_with = [&](std::size_t k, const Sampled& kept_curve) {
    if (users.empty()) list_users();
    const std::size_t own = outcome.size();
    for (const std::size_t u : users.at(own)) {
      const auto& wires = cs.faces.at(u).boundaries;
      if (wires.size() != 1 || wires[0].size() != 2) continue;
      const std::size_t other = wires[0][0].index == own ? wires[0][1].index : wires[0][0].index;
      if (other == own) continue;
      if (other < outcome.size()) {
        if (outcome[other].kept == k && outcome[other].relation != Relation::Dropped) return true;
        continue;
      }
      const Samples twin = sample(cs.edges.at(other).curve);
      if (farthest(twin, kept_curve.samples, kept_curve.allowances) <= core::kTolerance) return true;
    }
    return false;
  };
  for (topology::CompressedEdge& e : cs.edges) {
    cancel::check_cancelled();  // its samples locate points on intersection curves
    const std::uint64_t f = mapped(e.vertices[0]);
    const std::uint64_t b = mapped(e.vertices[1]);
    std::optional<Sampled> mine;
    if (f == b) {
      mine = sampled(e.curve);
      const Samples& p = mine->samples;
      if (std::all_of(p.begin(), p.end(), [&](const core::Point3& x) { return core::distance(x, points[f]) < tol; })) {
        outcome.push_back({0, Relation::Dropped});
        continue;
      }
    }
    std::optional<Outcome> match;
    // How far this edge's samples lie from the matched edge's curve, and
    // whether a face uses both (folds onto itself there).
    double gap = 0.0;
    bool fold = false;
    const std::pair<std::uint64_t, std::uint64_t> ends{std::min(f, b), std::max(f, b)};
    const auto between = kept_between.find(ends);
    if (between != kept_between.end()) {
      if (!mine) mine = sampled(e.curve);
      for (const std::size_t k : between->second) {
        const auto& kv = kept[k].vertices;
        const bool same = kv[0] == f && kv[1] == b;
        const double reach = kSewMatchFactor * tol;
        if (!kept_sampled[k]) kept_sampled[k] = sampled(kept[k].curve);
        const Sampled& other = *kept_sampled[k];
        const double off = farthest(mine->samples, other.samples, other.allowances);
        if (off < reach && within(other.samples, mine->samples, mine->allowances, reach)) {
          // Two edges each with both sides in the shell are two edges. The
          // whole ball less a piece of it kept inside a box: the box's
          // planes x = -3.70 and y = 3.34 meet along a line 0.081 long
          // inside the ball, and the ball's arc on y = 3.34 between the
          // same corners passes 2.2e-4 beside it, within the reach at every
          // rung (the arc between two faces of the ball, the line between
          // the planes); merged, they were one edge of four faces and the
          // cut was refused. A face using both may fold onto itself there
          // (a corner narrower than the tolerance): such edges merge, and
          // the wire passes over the spike.
          // Nor does an edge with one side join one with both: the top of a
          // ball cut by a box's top plane and another box's side leaves a
          // sliver of the side whose arc bows 3.7e-4 above the line where
          // the planes meet; the ball's arc, merged into that line (kept
          // first, with both its sides), made it an edge of three faces and
          // left the side's arc, its twin, free.
          // Uses of a face folded onto itself there do not count: the spike
          // they make leaves the wire.
          if (kept_uses.at(k) >= 2 + 2 * kept_folds.at(k) && !shares_a_face(k)) continue;
          // Nor do the two edges of a lens, a face bounded by them alone,
          // where their curves stand apart by more than the kernel's
          // tolerance: the lens is a face of the shell, each of its edges
          // the twin of a neighbour's. Merged, it folded away and the faces
          // beside it shared one of the two curves, off the other's face by
          // the lens's width (the lens a coplanar arrangement cuts between
          // a rim's arc and a box's side from a corner on the rim, a hair
          // off the rim's tangent, 1.4e-6 to 2.3e-5 wide).
          if (off > core::kTolerance && lens_with(k, other)) continue;
          // Two edges of one face merge only where they lie within the
          // tolerance of each other: the face folds onto itself there. The
          // reach and the chords' allowances are for twins of one curve; a
          // cylinder and its copy turned 1e-3 rad about a chord of its base
          // leave a strip of the side under the top 5 tolerances high, 15
          // long, its two edges 2.9e-3 apart where the 16 samples of the
          // arc allow 1.2e-2, and merged they took the strip away.
          fold = shares_a_face(k);
          if (fold && !within_tol_of_curve(mine->samples, kept[k].curve, tol)) continue;
          gap = off;
          match = Outcome{k, same ? Relation::Same : Relation::Reversed};
          break;
        }
      }
    }
    if (match) {
      // The merged edge takes the curve that lies on the surfaces of all
      // the faces using it where the kept one does not: a ball sunk a hair
      // into a box's top beside its edge meets the side along an arc within
      // the tolerance of the box's edge, which the side and the ball's face
      // both use; the box's edge, kept first, strays off the ball. Only
      // curves that lie farther apart than the on-face reach are measured
      // against the faces' surfaces.
      const std::size_t k = match->kept;
      const Sampled& other = *kept_sampled[k];
      // The faces using this edge and those merged into the kept one so far.
      const auto faces_using = [&] {
        if (users.empty()) list_users();
        const std::size_t own = outcome.size();
        std::vector<std::size_t> out = users.at(own);
        for (std::size_t j = 0; j < own; ++j) {
          if (outcome[j].kept != k || outcome[j].relation == Relation::Dropped) continue;
          for (const std::size_t u : users.at(j)) {
            if (std::find(out.begin(), out.end(), u) == out.end()) out.push_back(u);
          }
        }
        return out;
      };
      const std::vector<std::size_t> faces = !(gap < kOnFaceShare * tol) ? faces_using() : std::vector<std::size_t>{};
      if (!faces.empty() && !on_faces(other.samples, faces, cs.faces, tol) &&
          on_faces(mine->samples, faces, cs.faces, tol)) {
        if (match->relation == Relation::Reversed) {
          // The kept edge now runs as this one does: the edges merged into
          // it before are used the other way round.
          kept[k].vertices = {f, b};
          for (Outcome& o : outcome) {
            if (o.kept != k || o.relation == Relation::Dropped) continue;
            o.relation = o.relation == Relation::Same ? Relation::Reversed : Relation::Same;
          }
          match->relation = Relation::Same;
        }
        kept[k].curve = std::move(e.curve);
        kept_sampled[k] = std::move(mine);
      }
      kept_uses.at(k) += uses[outcome.size()];
      if (fold) ++kept_folds.at(k);
      outcome.push_back(*match);
      continue;
    }
    kept_between[ends].push_back(kept.size());
    kept_uses.push_back(uses[outcome.size()]);
    kept_folds.push_back(0);
    outcome.push_back({kept.size(), Relation::Same});
    kept.push_back({{f, b}, std::move(e.curve)});
    kept_sampled.push_back(std::move(mine));
  }

  // Faces every wire of which is spikes alone: each folded onto itself
  // wholly, its sides merged edge to edge.
  std::vector<bool> folded(cs.faces.size(), false);
  // The kept edges each face used, as merged, before its spikes were passed
  // over.
  std::vector<std::vector<topology::CompressedEdgeIndex>> merged_uses(cs.faces.size());
  // The points each face folded wholly had two or more of its corners
  // merged into.
  std::vector<std::vector<std::uint64_t>> merged_corners(cs.faces.size());
  const auto points_of_merged_corners = [&](const topology::CompressedFace& face) {
    std::vector<std::uint64_t> corners;
    for (const auto& wire : face.boundaries) {
      for (const topology::CompressedEdgeIndex& use : wire) {
        const auto& ends = cs.edges.at(use.index).vertices;
        corners.insert(corners.end(), ends.begin(), ends.end());
      }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    std::vector<std::uint64_t> merged;
    for (const std::uint64_t c : corners) merged.push_back(mapped(c));
    std::sort(merged.begin(), merged.end());
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i + 1 < merged.size(); ++i) {
      if (merged[i] == merged[i + 1] && (out.empty() || out.back() != merged[i])) out.push_back(merged[i]);
    }
    return out;
  };
  // The joins of dropped edges with the uses beside them in their wires.
  std::vector<DroppedJoin> dropped_joins;
  const auto corner_node = [&](const topology::CompressedEdgeIndex& use) {
    const Outcome& o = outcome.at(use.index);
    return o.relation == Relation::Dropped ? kDroppedNode | use.index : o.kept;
  };
  for (std::size_t f = 0; f < cs.faces.size(); ++f) {
    topology::CompressedFace& face = cs.faces[f];
    std::vector<std::vector<topology::CompressedEdgeIndex>> wires;
    bool spikes_alone = false;
    for (const auto& wire : face.boundaries) {
      for (std::size_t i = 0; i < wire.size(); ++i) {
        const topology::CompressedEdgeIndex& use = wire[i];
        const topology::CompressedEdgeIndex& next = wire[(i + 1) % wire.size()];
        if (outcome.at(use.index).relation != Relation::Dropped &&
            outcome.at(next.index).relation != Relation::Dropped) {
          continue;
        }
        const std::uint64_t at = mapped(cs.edges.at(use.index).vertices[use.orientation ? 1 : 0]);
        dropped_joins.push_back({at, corner_node(use), corner_node(next)});
      }
      std::vector<topology::CompressedEdgeIndex> w;
      bool spiked = false;
      for (const topology::CompressedEdgeIndex& use : wire) {
        if (use.index >= outcome.size()) throw core::KernelFault("out of bounds access");
        const Outcome& o = outcome[use.index];
        if (o.relation == Relation::Dropped) continue;
        const topology::CompressedEdgeIndex mapped_use{o.kept, o.relation == Relation::Same ? use.orientation
                                                                                           : !use.orientation};
        merged_uses[f].push_back(mapped_use);
        // An edge walked back at once is a spike the merge left: a corner
        // of the face narrower than tol whose two sides, their ends at its
        // base merged, became one edge (a ball's piece whose box circles
        // meet at 4 degrees, split 7 tolerances from the corner on each
        // side). The wire goes on past it, as it would past a corner cut off.
        if (!w.empty() && w.back().index == mapped_use.index && w.back().orientation != mapped_use.orientation) {
          w.pop_back();
          spiked = true;
          continue;
        }
        w.push_back(mapped_use);
      }
      // The same where the spike spans the wire's start.
      while (w.size() >= 2 && w.front().index == w.back().index && w.front().orientation != w.back().orientation) {
        w.pop_back();
        w.erase(w.begin());
        spiked = true;
      }
      spikes_alone = spikes_alone || (w.empty() && spiked);
      if (!w.empty()) wires.push_back(std::move(w));
    }
    if (spikes_alone) {
      // A wire of spikes alone beside a wire kept bounds nothing the merge
      // can keep.
      if (!wires.empty()) return std::nullopt;
      folded[f] = true;
      merged_corners[f] = points_of_merged_corners(face);
    }
    face.boundaries = std::move(wires);
  }
  // A face folded wholly is a sliver narrower than tol between edges that
  // now are one: a ball turned so that a meridian between two of its faces
  // crosses the circle of a box's floor twice, 0.069 apart, has a lens
  // 5.4e-5 wide between the two for a face of the piece the box cuts from
  // it, and every rung's union with another piece of the ball, which keeps
  // that face, was refused. It is left out where the faces beside it meet
  // across it: each merged edge it used is used once each way by the faces
  // not folded. Where they do not (the rest of a sphere about such a lens,
  // whose filling folds as well), leaving it out would open the shell, and
  // the sewing fails. A face whose corners merged as well, the side between
  // them dropped, is left out only where the merge moved no face but it:
  // each point its corners merged into lies on the surface of every face
  // left using it (within kOnFaceShare of tol). A meridian passing 5e-5
  // beside the corner where a box's edge pierces the ball leaves a triangle
  // of the sphere there, 8.4e-4 long, whose two corners on the box's side
  // merge at a rung of 1.2e-4 into the corner, on the side, the floor and
  // the sphere, and whose long sides then are one edge: the first piece
  // less another sharing the sphere, which keeps the triangle, was refused
  // at all nine rungs. Where the merged point stands off a face beside it,
  // the merge took a part of the solid thinner than tol along with the face,
  // and the sewing fails so that another rung tells the corners apart: a
  // box less its copy turned 2.4e-7 rad has such a triangle 1.4e-5 wide
  // beside a face the point stands off in the copy magnified for the first
  // tilted rung, which, left out, came out 0.6 % short, where the fifth
  // answers with the closed form's volume. (A box sewn at a tolerance above
  // its size, each face a spike across its diagonal, moves points off the
  // faces by the box's sides.)
  if (std::find(folded.begin(), folded.end(), true) != folded.end()) {
    // The points that folded faces' corners merged into, each once.
    std::vector<std::uint64_t> merged;
    for (const std::vector<std::uint64_t>& m : merged_corners) merged.insert(merged.end(), m.begin(), m.end());
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    // Per kept edge, the uses by faces not folded along and against it; the
    // merged points that stand off the surface of a face not folded using
    // them (its wires' kept edges end at merged points).
    std::vector<std::array<std::uint64_t, 2>> sides(kept.size(), {0, 0});
    std::vector<std::uint64_t> off_faces;
    for (std::size_t f = 0; f < cs.faces.size(); ++f) {
      if (folded[f]) continue;
      for (const auto& wire : cs.faces[f].boundaries) {
        for (const topology::CompressedEdgeIndex& use : wire) {
          if (use.index >= sides.size()) throw core::KernelFault("out of bounds access");
          ++sides[use.index][use.orientation == cs.faces[f].orientation ? 0 : 1];
          for (const std::uint64_t v : kept[use.index].vertices) {
            if (!std::binary_search(merged.begin(), merged.end(), v)) continue;
            const std::optional<double> off = distance_off_surface(cs.faces[f].surface, points.at(v));
            if (!off || !(*off <= kOnFaceShare * tol)) off_faces.push_back(v);
          }
        }
      }
    }
    std::sort(off_faces.begin(), off_faces.end());
    std::vector<topology::CompressedFace> faces;
    std::vector<topology::StableId> face_ids;
    for (std::size_t f = 0; f < cs.faces.size(); ++f) {
      if (folded[f]) {
        const bool closed_over = std::all_of(merged_uses[f].begin(), merged_uses[f].end(), [&](const auto& use) {
          return sides.at(use.index)[0] == 1 && sides.at(use.index)[1] == 1;
        });
        const std::vector<std::uint64_t>& corners = merged_corners[f];
        const bool moved_nothing = std::none_of(corners.begin(), corners.end(), [&](std::uint64_t v) {
          return std::binary_search(off_faces.begin(), off_faces.end(), v);
        });
        if (!closed_over || !moved_nothing) return std::nullopt;
        continue;
      }
      faces.push_back(std::move(cs.faces[f]));
      if (cs.face_stable_ids && f < cs.face_stable_ids->size()) face_ids.push_back((*cs.face_stable_ids)[f]);
    }
    cs.faces = std::move(faces);
    if (cs.face_stable_ids) cs.face_stable_ids = std::move(face_ids);
  }
  const std::vector<std::uint64_t> split_at = split_edges_at_pinched_vertices(kept, points, cs.faces, tol);
  // A face narrower than the tolerance across a neck (two boxes' sides
  // 2.1e-5 apart, the strip of a floor between them joining its two ends)
  // has the neck's sides merged into one edge, walked both ways by its
  // wire: the face falls into the faces on either side of the neck.
  {
    std::vector<topology::CompressedFace> faces;
    std::vector<topology::StableId> face_ids;
    for (std::size_t f = 0; f < cs.faces.size(); ++f) {
      auto parts = unpinched_faces(std::move(cs.faces[f]), kept, points, split_at, tol);
      if (!parts) return std::nullopt;
      for (auto& part : *parts) {
        faces.push_back(std::move(part));
        if (cs.face_stable_ids && f < cs.face_stable_ids->size()) face_ids.push_back((*cs.face_stable_ids)[f]);
      }
    }
    cs.faces = std::move(faces);
    if (cs.face_stable_ids) cs.face_stable_ids = std::move(face_ids);
  }
  part_collapsed_holes(kept, points, cs.faces, dropped_joins);
  bring_curves_to_merged_points(kept, points, cs.faces, tol);
  cs.vertices = points;
  cs.edges = std::move(kept);
  // Faces keep their ids (the faces they were cut from); the merged
  // vertices and edges are new.
  cs.vertex_stable_ids.reset();
  cs.edge_stable_ids.reset();
  auto rebuilt = topology::extract_shell(std::move(cs));
  if (!rebuilt) return std::nullopt;
  return std::move(*rebuilt);
}

}  // namespace lv::boolean
