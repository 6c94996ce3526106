/*
 * Removes faces pinched to nothing between two coinciding boundary wires and sews their neighbours
 * together. full_round_pass derives two tolerances from the model's size, screens faces with box
 * and sampling tests, and hands each candidate to full_round_repair, which keeps the edges of one
 * wire and expresses the other wire in terms of them. The repair goes in stages that each read
 * what the earlier ones stored: matched vertices, split edges, replacement runs, refitted
 * neighbours, rebuilt faces. Its maps are keyed by identity, so two faces using one edge receive
 * the same substitute. After a success the pass starts again on the new face list.
 */
#include "kernel/fillet/full_round.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <variant>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Face;
using topology::Vertex;
using topology::Wire;

constexpr std::size_t kRepairLimit = 64;
// Measured in curve parameter, not in length: the least room a split must leave on both sides of
// itself.
constexpr double kSplitGap = 1e-6;

// n + 1 points along the edge in its direction, at t0 + i (t1 - t0) / n.
std::vector<Point3> edge_samples(const Edge& edge, int n) {
  geometry::Curve curve = edge.curve();
  // The stored curve ignores the edge's orientation, so it is inverted here to make the samples
  // follow the direction of use.
  if (!edge.orientation) curve = geometry::curve_inverted(curve);
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  std::vector<Point3> out;
  out.reserve(static_cast<std::size_t>(n) + 1);
  // The last sample takes t1 itself, so rounding cannot push it past the end of the range.
  for (int i = 0; i <= n; ++i) out.push_back(geometry::curve_subs(curve, i == n ? t1 : t0 + i * (t1 - t0) / n));
  return out;
}

// A wire without edges gives infinity, which fails every finite limit it is compared with.
double point_wire_distance(Point3 p, const Wire& wire) {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& e : wire.edges) best = std::min(best, point_edge_distance(p, e).first);
  return best;
}

struct Box {
  // Starting inside out lets the first number set both bounds. A box that received nothing stays
  // infinite, which full_round_pass tests for.
  std::array<double, 3> lo{INFINITY, INFINITY, INFINITY};
  std::array<double, 3> hi{-INFINITY, -INFINITY, -INFINITY};
  void add(Point3 p) {
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      if (std::isnan(c[i])) continue;
      lo[i] = std::min(lo[i], c[i]);
      hi[i] = std::max(hi[i], c[i]);
    }
  }
};

// The box holds five samples per edge, not the whole curve, so a curved edge may bulge slightly
// beyond it.
Box wire_box(const Wire& wire) {
  Box box;
  for (const auto& e : wire.edges)
    for (const Point3& p : edge_samples(e, 4)) box.add(p);
  return box;
}

// Whether every 9-point sample of every edge of `from` lies within limit of `to`.
bool covered(const Wire& from, const Wire& to, double limit) {
  for (const auto& e : from.edges) {
    for (const Point3& p : edge_samples(e, 8)) {
      // Written as a negated <= so that a NaN distance counts as not covered.
      if (!(point_wire_distance(p, to) <= limit)) return false;
    }
  }
  return true;
}

// Halfway in parameter, which on an unevenly parametrised curve is not halfway in length.
Point3 edge_midpoint(const Edge& edge) {
  geometry::Curve curve = edge.curve();
  if (!edge.orientation) curve = geometry::curve_inverted(curve);
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  return geometry::curve_subs(curve, (t0 + t1) / 2);
}

// Both the order and each edge must flip: a run A, B from s to t becomes B inverse, A inverse from
// t to s. The list is taken by value, so a run stored in the replacement map stays as it was.
std::vector<Edge> reversed(std::vector<Edge> run) {
  std::reverse(run.begin(), run.end());
  for (auto& e : run) e = e.inverse();
  return run;
}

// The oriented start and end of an edge.
const Vertex& start_of(const Edge& e) { return e.front(); }
const Vertex& end_of(const Edge& e) { return e.back(); }

// The run of A' edges from s to t along e (see full_round_repair).
std::optional<std::vector<Edge>> run_search(const std::vector<Edge>& loop, const void* s, const void* t,
                                            const Edge& along, double threshold) {
  const std::size_t n = loop.size();
  // The walk is cyclic: with four edges and first = 3 it visits 3, 0, 1, 2. If s and t are the
  // same vertex, it can return the whole loop.
  for (std::size_t first = 0; first < n; ++first) {
    if (start_of(loop[first]).identity() != s) continue;
    // Two vertices on a loop are joined by two ways round; the midpoint test selects the one that
    // lies beside the edge being replaced.
    if (!(point_edge_distance(edge_midpoint(loop[first]), along).first <= threshold)) continue;
    std::vector<Edge> run;
    for (std::size_t step = 0; step < n; ++step) {
      const Edge& e = loop[(first + step) % n];
      if (step > 0 && !(point_edge_distance(edge_midpoint(e), along).first <= threshold)) return std::nullopt;
      run.push_back(e);
      if (end_of(e).identity() == t) return run;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The edge's curve refitted to moved end points, or nothing.
std::optional<geometry::Curve> refit_curve(geometry::Curve curve, Point3 p0, Point3 p1, double tol) {
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  // The displacement each end needs to reach its new vertex.
  const Vector3 d0 = p0 - geometry::curve_subs(curve, t0);
  const Vector3 d1 = p1 - geometry::curve_subs(curve, t1);
  const double m0 = core::magnitude(d0);
  const double m1 = core::magnitude(d1);
  // Ends that moved by no more than a hundredth of tol keep the curve untouched.
  if (m0 <= 0.01 * tol && m1 <= 0.01 * tol) return curve;
  bool changed = false;
  if (auto* line = std::get_if<geometry::Line>(&curve)) {
    *line = geometry::Line{p0, p1};
    changed = true;
  } else if (auto* bs = std::get_if<geometry::BsplineCurve<Point3>>(&curve); bs && bs->control_points.size() >= 2) {
    bs->control_points.front() = bs->control_points.front() + d0;
    bs->control_points.back() = bs->control_points.back() + d1;
    changed = true;
  } else if (auto* nu = std::get_if<geometry::NurbsCurve>(&curve); nu && nu->control_points.size() >= 2) {
    // These control points are stored multiplied by their weight, so the shift is too: with w = 2,
    // moving a point by 0.1 adds 0.2 to h.x. The weight itself stays.
    auto shift = [](core::Vector4& h, Vector3 d) {
      h.x += d.x * h.w;
      h.y += d.y * h.w;
      h.z += d.z * h.w;
    };
    shift(nu->control_points.front(), d0);
    shift(nu->control_points.back(), d1);
    changed = true;
  }
  // Other curve kinds cannot be bent here. They are kept if both ends are within half of tol, and
  // otherwise the refit fails.
  if (!changed) {
    if (std::max(m0, m1) <= 0.5 * tol) return curve;
    return std::nullopt;
  }
  const auto [u0, u1] = geometry::curve_range_tuple(curve);
  // Moving an end control point moves the curve's end by the same amount only if the curve passes
  // through that point, so both ends are measured again on the changed curve.
  if (!(core::distance(geometry::curve_subs(curve, u0), p0) <= 0.01 * tol)) return std::nullopt;
  if (!(core::distance(geometry::curve_subs(curve, u1), p1) <= 0.01 * tol)) return std::nullopt;
  return curve;
}

}  // namespace

// Works on the stored curve whatever the edge's orientation, so the returned parameter can be used
// directly to cut that curve.
std::pair<double, double> point_edge_distance(Point3 p, const Edge& edge) {
  const geometry::Curve curve = edge.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  double best_t = t0;
  double best = INFINITY;
  for (int j = 0; j <= 32; ++j) {
    const double t = t0 + j * (t1 - t0) / 32;
    const double d = core::distance(p, geometry::curve_subs(curve, t));
    if (d < best) {
      best = d;
      best_t = t;
    }
  }
  if (const auto refined = geometry::curve_search_nearest_parameter(curve, p, best_t, 100);
      refined && *refined >= t0 && *refined <= t1) {
    best_t = *refined;
  }
  return {core::distance(p, geometry::curve_subs(curve, best_t)), best_t};
}

std::optional<std::vector<Face>> full_round_repair(std::span<const Face> faces, std::size_t k, const Wire& a,
                                                   const Wire& b, double tol, double tol2) {
  // Replacement lists keyed by edge identity, each running from the edge's
  // stored first vertex to its second (the edge's own direction).
  std::unordered_map<const void*, std::vector<Edge>> replacement;
  // Maps the identity of a vertex of b to the vertex that takes its place, either one of a's or a
  // fresh one on an edge of a.
  std::unordered_map<const void*, Vertex> vertex_map;
  std::map<std::size_t, std::vector<std::pair<double, Vertex>>> splits;  // by index in a

  for (const auto& e : b.edges) {
    // Visiting start vertices is enough, since in a closed wire the end of one edge is the start
    // of the next.
    const Vertex& v = start_of(e);
    if (vertex_map.contains(v.identity())) continue;
    const Point3 p = v.point();
    std::optional<std::size_t> nearest;
    double nearest_d = INFINITY;
    for (std::size_t i = 0; i < a.edges.size(); ++i) {
      const double d = core::distance(p, start_of(a.edges[i]).point());
      if (d < nearest_d) {
        nearest_d = d;
        nearest = i;
      }
    }
    // An existing vertex within the tight tolerance wins over a split, which avoids cutting a
    // sliver off the edge beside it.
    if (nearest && nearest_d <= tol) {
      vertex_map.emplace(v.identity(), start_of(a.edges[*nearest]));
      continue;
    }
    std::optional<std::size_t> best;
    double best_d = INFINITY;
    double best_t = 0;
    for (std::size_t i = 0; i < a.edges.size(); ++i) {
      const auto [d, t] = point_edge_distance(p, a.edges[i]);
      if (d <= tol2 && (!best || d < best_d)) {
        best = i;
        best_d = d;
        best_t = t;
      }
    }
    if (!best) return std::nullopt;
    // The fresh vertex lies on a's curve, not at b's old point, so the two may differ by up to
    // tol2.
    const Vertex fresh(geometry::curve_subs(a.edges[*best].curve(), best_t));
    splits[*best].emplace_back(best_t, fresh);
    vertex_map.emplace(v.identity(), fresh);
  }

  for (auto& [index, list] : splits) {
    // Cuts proceed from the curve's start to its end, so the split parameters must be ascending.
    std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    const Edge& edge = a.edges[index];
    geometry::Curve rest = edge.curve();
    // Stored vertices are used instead of the oriented ends, because the curve runs in the stored
    // direction.
    Vertex from = edge.vertices[0];
    double low = geometry::curve_range_tuple(rest).first;
    std::vector<Edge> pieces;
    for (const auto& [t, vertex] : list) {
      const double high = geometry::curve_range_tuple(rest).second;
      // With a range of 0 to 1, splits at 0.5 and 0.5000005 fail here: the second is only 5e-7
      // beyond the first. NaN parameters fail as well.
      if (!(t - low >= kSplitGap && high - t >= kSplitGap)) return std::nullopt;
      // After the cut, rest holds the part before t and becomes the next piece, while after holds
      // what remains to be split.
      geometry::Curve after = geometry::curve_cut(rest, t);
      auto piece = Edge::try_new(from, vertex, std::move(rest));
      if (!piece) return std::nullopt;
      pieces.push_back(*piece);
      rest = std::move(after);
      from = vertex;
      low = t;
    }
    auto last = Edge::try_new(from, edge.vertices[1], std::move(rest));
    if (!last) return std::nullopt;
    pieces.push_back(*last);
    replacement[edge.identity()] = std::move(pieces);
  }

  // A with its split edges replaced, in the direction A uses them.
  std::vector<Edge> loop;
  for (const auto& e : a.edges) {
    const auto found = replacement.find(e.identity());
    if (found == replacement.end()) {
      loop.push_back(e);
    } else {
      const auto run = e.orientation ? found->second : reversed(found->second);
      loop.insert(loop.end(), run.begin(), run.end());
    }
  }

  // Vertices without an entry stand for themselves.
  const auto mapped = [&](const Vertex& v) -> const Vertex& {
    const auto it = vertex_map.find(v.identity());
    return it == vertex_map.end() ? v : it->second;
  };
  for (const auto& e : b.edges) {
    const void* from = mapped(start_of(e)).identity();
    const void* to = mapped(end_of(e)).identity();
    std::optional<std::vector<Edge>> run;
    // Two wires bounding one face normally run opposite ways along a shared line, so the run is
    // first sought from the mapped end to the mapped start and then turned round. The same
    // direction is the fallback.
    if (auto back = run_search(loop, to, from, e, tol2)) {
      run = reversed(std::move(*back));
    } else {
      run = run_search(loop, from, to, e, tol2);
    }
    if (!run) return std::nullopt;
    // The run follows e as b uses it, while the map holds runs in the stored direction, so an
    // inverted edge needs one more flip.
    if (!e.orientation) run = reversed(std::move(*run));
    replacement[e.identity()] = std::move(*run);
  }

  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (f == k) continue;
    for (const auto& w : faces[f].boundaries) {
      for (const auto& e : w.edges) {
        // Also skips an edge already refitted through its other face, so both faces end up sharing
        // one new edge.
        if (replacement.contains(e.identity())) continue;
        const bool moved = vertex_map.contains(e.vertices[0].identity()) || vertex_map.contains(e.vertices[1].identity());
        if (!moved) continue;
        const Vertex& v0 = mapped(e.vertices[0]);
        const Vertex& v1 = mapped(e.vertices[1]);
        // Both ends on one vertex: no edge can be built there.
        if (v0.same(v1)) return std::nullopt;
        auto curve = refit_curve(e.curve(), v0.point(), v1.point(), tol);
        if (!curve) return std::nullopt;
        auto refitted = Edge::try_new(v0, v1, std::move(*curve));
        if (!refitted) return std::nullopt;
        replacement[e.identity()] = {*refitted};
      }
    }
  }

  std::vector<Face> out;
  out.reserve(faces.size());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (f == k) continue;
    const Face& face = faces[f];
    const bool touched = std::any_of(face.boundaries.begin(), face.boundaries.end(), [&](const Wire& w) {
      return std::any_of(w.edges.begin(), w.edges.end(), [&](const Edge& e) { return replacement.contains(e.identity()); });
    });
    if (!touched) {
      out.push_back(face);
      continue;
    }
    Face rebuilt = face;
    rebuilt.boundaries.clear();
    for (const auto& w : face.boundaries) {
      Wire nw;
      for (const auto& e : w.edges) {
        const auto found = replacement.find(e.identity());
        if (found == replacement.end()) {
          nw.edges.push_back(e);
        } else {
          const auto run = e.orientation ? found->second : reversed(found->second);
          nw.edges.insert(nw.edges.end(), run.begin(), run.end());
        }
      }
      for (std::size_t i = 0; i < nw.edges.size(); ++i) {
        // Adding the size before taking the remainder makes edge 0 compare with the last one, so
        // the check includes the wire's closing joint.
        const Edge& prev = nw.edges[(i + nw.edges.size() - 1) % nw.edges.size()];
        if (!start_of(nw.edges[i]).same(end_of(prev))) return std::nullopt;
      }
      rebuilt.boundaries.push_back(std::move(nw));
    }
    // Gives the rebuilt face a surface cell of its own in place of the one copied along with face.
    rebuilt.surface_cell = topology::SharedCell<geometry::Surface>(face.surface());
    out.push_back(std::move(rebuilt));
  }
  // The stages above check edges and wires one by one; only this test shows that the faces still
  // fit together as a whole.
  if (topology::shell_condition(out) != topology::ShellCondition::Closed) return std::nullopt;
  return out;
}

std::vector<Face> full_round_pass(std::span<const Face> input) {
  Box all;
  for (const auto& f : input)
    for (const auto& w : f.boundaries)
      for (const auto& e : w.edges) all.add(e.front().point());
  double d = 1.0;
  if (std::isfinite(all.lo[0])) {
    d = std::hypot(all.hi[0] - all.lo[0], all.hi[1] - all.lo[1], all.hi[2] - all.lo[2]);
  }
  // A diagonal of 100 gives tol = 1e-4 and tol2 = 0.05; a diagonal of 1 gives 1e-5 and 5e-4. The
  // tight value decides when points are the same, the loose one when curves run together.
  const double tol = std::max(1e-6 * d, 1e-5);
  const double tol2 = std::max(5e-4 * d, 10 * tol);

  std::vector<Face> faces(input.begin(), input.end());
  std::size_t repairs = 0;
  while (!faces.empty()) {
    const std::vector<Face> snapshot = faces;
    bool repaired = false;
    for (std::size_t k = 0; k < snapshot.size() && !repaired; ++k) {
      const auto wires = snapshot[k].oriented_boundaries();
      if (wires.size() != 2) continue;
      const Box b0 = wire_box(wires[0]);
      const Box b1 = wire_box(wires[1]);
      bool close = true;
      for (int i = 0; i < 3; ++i) {
        // Two empty wires subtract infinity from infinity, and the resulting NaN makes close
        // false.
        close = close && std::abs(b0.lo[i] - b1.lo[i]) <= tol2 && std::abs(b0.hi[i] - b1.hi[i]) <= tol2;
      }
      if (!close) continue;
      // Nearness within tol2 alone is not enough: at least one sample must touch the other wire
      // within tol.
      const bool contact = std::any_of(wires[1].edges.begin(), wires[1].edges.end(), [&](const Edge& e) {
        for (const Point3& p : edge_samples(e, 8)) {
          if (point_wire_distance(p, wires[0]) <= tol) return true;
        }
        return false;
      });
      if (!contact) continue;
      // Tested both ways, because a short wire can lie entirely on part of a longer one.
      if (!covered(wires[1], wires[0], tol2) || !covered(wires[0], wires[1], tol2)) continue;
      if (auto next = full_round_repair(snapshot, k, wires[0], wires[1], tol, tol2)) {
        // Each repair drops one face, so the restart over the changed list must come to an end.
        faces = std::move(*next);
        repaired = true;
        if (++repairs == kRepairLimit) return faces;
      }
    }
    if (!repaired) return faces;
  }
  return faces;
}

}  // namespace lv::fillet
