/*
 * Finds the closed loops that sketch entities form and the ids of open pieces left over.
 * Tolerances come from the sketch's size; intake separates ready loops from open curves, the
 * curves are cut where an end point touches them, and the pieces become edges of a planar graph.
 * Dangling edges are pruned, the faces are walked by angle, and outer boundaries are kept and
 * turned counter-clockwise. The cutting must come before the walk, which passes from piece to
 * piece only at shared nodes.
 */
#include "core/part/sketch/regions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "core/part/sketch/extent.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::part {

namespace {

using lv::core::kTwoPi;
constexpr double kParamSlack = 1e-12;
// Cuts must lie strictly between these two parameters, and cuts closer together than kSplitMin
// count as one, which avoids slivers next to an end or another cut.
constexpr double kSplitMin = 1e-9;
constexpr double kSplitMax = 0.999999999;

struct OpenPiece {
  SketchCurve curve;
  // Copied to each part when the piece is split, so an open part is still reported under the
  // entity it came from.
  std::string id;
};

struct Tolerances {
  double extent = 0.0;
  double merge = 0.0;    // T
  double segment = 0.0;  // S
};

// An extent of 100 gives merge 1e-4 and segment 2e-4. A small sketch of 0.5 falls back to merge
// 1e-6 and segment 1e-5, and at 1000 the segment tolerance is capped at 5e-4 while merge grows to
// 1e-3.
Tolerances tolerances_for(const std::vector<SketchEntity>& entities) {
  Tolerances t;
  t.extent = sketch_extent(entities);
  t.merge = std::max(t.extent, 1.0) * 1e-6;
  t.segment = std::min(std::max(t.extent * 2e-6, 1e-5), 5e-4);
  return t;
}

std::vector<PathSegment> convert(const SketchCurve& c, double tol, bool exact) {
  return exact ? curve_to_path(c, tol) : curve_to_arc_path(c, tol);
}

// ---- Intake ---------------------------------------------------------------

struct Intake {
  // Loops closed by a single entity. They bypass the graph, so other curves that touch or cross
  // them do not split them.
  std::vector<ProfileLoop> loops;
  std::vector<OpenPiece> pieces;
};

std::expected<Intake, std::string> take_in(const std::vector<SketchEntity>& entities, const Tolerances& tol,
                                           bool exact) {
  Intake in;
  const double T = tol.merge;
  for (const auto& entity : entities) {
    // Tested before the checks below, so a degenerate construction entity is no error.
    if (entity_is_construction(entity)) continue;
    const std::string& id = entity_id(entity);
    const std::string_view kind = entity_kind_word(entity);
    switch (entity.index()) {
      case 0:
        continue;
      case 1: {
        const auto& e = std::get<LineEntity>(entity);
        // Written as a negated test so that a NaN length is refused too.
        if (!(dist(e.start, e.end) > T)) return std::unexpected(fmt::format("line '{}' has zero length", id));
        in.pieces.push_back({LineCurve{e.start, e.end}, id});
        continue;
      }
      case 2: {
        const auto& e = std::get<ArcEntity>(entity);
        // The first distance is the radius. Both tests are negated so that NaN is refused too.
        if (!(dist(e.start, e.center) > T) || !(dist(e.start, e.end) > T))
          return std::unexpected(fmt::format("arc '{}' is degenerate (zero radius or start = end)", id));
        auto curve = entity_curve(entity);
        if (!curve) return std::unexpected(curve.error());
        in.pieces.push_back({std::move(**curve), id});
        continue;
      }
      case 3: {
        const auto& e = std::get<CircleEntity>(entity);
        if (!(e.radius > T)) return std::unexpected(fmt::format("circle '{}' has zero radius", id));
        in.loops.push_back(CircleLoop{e.center, e.radius});
        continue;
      }
      default:
        break;
    }
    // Three outcomes for the remaining kinds: an error, a list of closed loops, or an empty list,
    // which means the entity is to be tried as an open curve.
    auto loops = closed_entity_loops(entity);
    if (!loops) {
      const std::string& m = loops.error();
      // Messages that already name the kind or the id pass unchanged; the others get both in
      // front, so that neither appears twice.
      if (m.starts_with(kind) || m.find(fmt::format("'{}'", id)) != std::string::npos) return std::unexpected(m);
      return std::unexpected(fmt::format("{} '{}': {}", kind, id, m));
    }
    if (!loops->empty()) {
      for (const auto& curves : *loops) {
        if (curves.empty()) continue;
        PathLoop path;
        // Segments store only their ends, so the start is taken from the first curve, and each
        // later curve is taken to begin where the one before it ended.
        path.start = curve_point_at(curves.front(), 0.0);
        for (const auto& c : curves) {
          auto segs = convert(c, tol.segment, exact);
          path.segments.insert(path.segments.end(), segs.begin(), segs.end());
        }
        in.loops.push_back(std::move(path));
      }
      continue;
    }
    // Two layers: the outer expected carries an error, and the optional inside it may hold no
    // curve.
    auto curve = entity_curve(entity);
    if (!curve) return std::unexpected(fmt::format("{} '{}': {}", kind, id, curve.error()));
    // A text without contours gives neither a loop nor a curve: nothing to add.
    if (!*curve) continue;
    if (!(curve_arc_length(**curve) > T)) return std::unexpected(fmt::format("{} '{}' has zero length", kind, id));
    in.pieces.push_back({std::move(**curve), id});
  }
  return in;
}

// ---- T-junctions -----------------------------------------------------------

std::optional<double> junction_param(const SketchCurve& curve, Vec2 p, double T) {
  // Finds where p touches the curve as a parameter from 0 to 1, or nothing when p is more than T
  // away or at an end. Lines and arcs are solved directly; other kinds go through
  // curve_closest_param.
  double t = 0.0;
  if (const auto* c = std::get_if<LineCurve>(&curve)) {
    const Vec2 d = c->end - c->start;
    const double len2 = dot(d, d);
    if (len2 == 0.0) return std::nullopt;
    // Projects p onto the line. From (0, 0) to (10, 0) with p = (4, 0.00005): 40 / 100 gives t =
    // 0.4, and the distance 0.00005 is accepted when T is 0.0001.
    t = dot(p - c->start, d) / len2;
    if (!(t >= -kParamSlack && t <= 1.0 + kParamSlack)) return std::nullopt;
    if (!(dist(p, c->start + t * d) <= T)) return std::nullopt;
    t = std::clamp(t, 0.0, 1.0);
  } else if (const auto* c = std::get_if<ArcCurve>(&curve)) {
    if (!(std::fabs(dist(p, c->center) - c->radius) <= T)) return std::nullopt;
    const double phi = std::atan2(p.y - c->center.y, p.x - c->center.x);
    // The angle from the arc's start, measured in the direction of its sweep. Starting at 90
    // degrees with a sweep of -90, a point at 45 degrees gives 45 and so t = 0.5.
    double a = c->sweep >= 0.0 ? phi - c->start_angle : c->start_angle - phi;
    a = std::fmod(a, kTwoPi);
    // fmod keeps the sign of its argument, so negative angles are lifted into one full turn. A
    // point just before the start then lands near a full turn and fails the t <= 1 test unless the
    // arc reaches that far.
    if (a < 0.0) a += kTwoPi;
    t = a / std::fabs(c->sweep);
    if (!(t <= 1.0 + kParamSlack)) return std::nullopt;
    t = std::min(t, 1.0);
  } else {
    const auto cp = curve_closest_param(curve, p);
    if (!(cp.distance <= T)) return std::nullopt;
    t = cp.t;
  }
  if (!(t > kSplitMin && t < kSplitMax)) return std::nullopt;
  return t;
}

// Only end points of pieces cut other pieces; two curves that cross between their ends are left
// whole.
std::vector<OpenPiece> split_at_junctions(std::vector<OpenPiece> pieces, double T) {
  std::vector<Vec2> ends;
  ends.reserve(pieces.size() * 2);
  for (const auto& piece : pieces) {
    ends.push_back(curve_point_at(piece.curve, 0.0));
    ends.push_back(curve_point_at(piece.curve, 1.0));
  }
  // Sorted by x so that a piece looks only at the ends inside its own x range. The lower_bound
  // below must use the same order.
  std::stable_sort(ends.begin(), ends.end(), [](Vec2 a, Vec2 b) { return core::total_order_less(a.x, b.x); });

  std::vector<OpenPiece> out;
  out.reserve(pieces.size());
  for (auto& piece : pieces) {
    // The bounds of a curved piece come from its flattening, which can fall
    // short of the curve by the flattening tolerance (an arc's apex between
    // two samples): the window is widened by that much so that an end point
    // at the apex is still found. The per-kind test below decides.
    Bounds2 b = curve_bounds(piece.curve);
    if (!std::holds_alternative<LineCurve>(piece.curve)) {
      const double slack = std::max(curve_extent(piece.curve), 1e-9) * 1e-3;
      b = {b.min_x - slack, b.min_y - slack, b.max_x + slack, b.max_y + slack};
    }
    const Vec2 p0 = curve_point_at(piece.curve, 0.0);
    const Vec2 p1 = curve_point_at(piece.curve, 1.0);
    const double lo = b.min_x - T;
    auto it = std::lower_bound(ends.begin(), ends.end(), lo,
                               [](Vec2 e, double x) { return core::total_order_less(e.x, x); });
    std::vector<double> params;
    for (; it != ends.end() && it->x <= b.max_x + T; ++it) {
      const Vec2 q = *it;
      // The list is ordered by x alone, so y has to be tested point by point.
      if (!(q.y >= b.min_y - T && q.y <= b.max_y + T)) continue;
      // Passes over the piece's own ends and others that meet it there; those join as nodes later
      // and need no cut.
      if (dist(q, p0) <= T || dist(q, p1) <= T) continue;
      if (auto t = junction_param(piece.curve, q, T)) params.push_back(*t);
    }
    if (params.empty()) {
      out.push_back(std::move(piece));
      continue;
    }
    std::sort(params.begin(), params.end(), core::total_order_less);
    std::vector<double> cuts;
    // Several pieces may end at the same spot and give the same parameter. From 0.4, 0.4 and 0.7
    // the cuts 0.4 and 0.7 remain, and the piece becomes 0 to 0.4, 0.4 to 0.7 and 0.7 to 1.
    for (double t : params)
      if (cuts.empty() || !(t - cuts.back() < kSplitMin)) cuts.push_back(t);
    double prev = 0.0;
    for (double t : cuts) {
      // Parameters refer to the uncut curve, so each part is taken from the original and not from
      // the remainder of the last cut.
      out.push_back({split_curve_at(piece.curve, prev, t), piece.id});
      prev = t;
    }
    out.push_back({split_curve_at(piece.curve, prev, 1.0), piece.id});
  }
  return out;
}

// ---- Planar graph ---------------------------------------------------------

struct Edge {
  std::vector<PathSegment> segments;
  std::size_t from = 0;
  std::size_t to = 0;
  // Points a little way in from each end; they give the direction in which the edge leaves its
  // node.
  Vec2 q0;
  Vec2 q1;
  std::string id;
};

// Nodes merge piece ends within T of an earlier node, the earliest node
// winning. A grid of cells 2T wide finds the candidates without scanning
// every node; picking the lowest index keeps the creation-order rule.
class NodeSet {
 public:
  explicit NodeSet(double T) : t_(T), cell_(2.0 * T) {}

  std::size_t find_or_add(Vec2 p) {
    const std::int64_t cx = cell(p.x), cy = cell(p.y);
    // The maximum value stands for "none found". The search goes through all nine cells even after
    // a hit, because the lowest index wins, not the nearest node.
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const auto found = grid_.find(key(cx + dx, cy + dy));
        if (found == grid_.end()) continue;
        // Different cells may share a key. The distance test sorts that out, so a collision costs
        // time but does not change the result.
        for (std::size_t n : found->second)
          if (n < best && dist(points_[n], p) <= t_) best = n;
      }
    if (best != std::numeric_limits<std::size_t>::max()) return best;
    // A node stays where its first point was; later points that merge into it do not move it.
    points_.push_back(p);
    grid_[key(cx, cy)].push_back(points_.size() - 1);
    return points_.size() - 1;
  }
  const std::vector<Vec2>& points() const { return points_; }

 private:
  std::int64_t cell(double x) const {
    // Saturating: far-off or non-finite coordinates share the border cells.
    constexpr std::int64_t kLimit = std::int64_t{1} << 62;
    // The limit leaves room for the cx + dx and cy + dy steps in find_or_add, which could
    // otherwise overflow.
    return std::clamp(core::saturating_cast<std::int64_t>(std::floor(x / cell_)), -kLimit, kLimit);
  }
  static std::uint64_t key(std::int64_t x, std::int64_t y) {
    return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y);
  }
  double t_;
  double cell_;
  std::vector<Vec2> points_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> grid_;
};

// Segments of a half-edge: the edge as stored (h even) or reversed (h odd),
// always passing exactly through the merged node positions.
void append_half_edge(const Edge& e, bool backwards, const std::vector<Vec2>& nodes, std::vector<PathSegment>& out) {
  const auto& segs = e.segments;
  if (segs.empty()) return;
  if (!backwards) {
    out.insert(out.end(), segs.begin(), segs.end());
    // Changes the copy in out, not the edge. Ending on the node makes the next half-edge begin
    // exactly where this one stops.
    set_segment_end(out.back(), nodes[e.to]);
    return;
  }
  const std::size_t k = segs.size();
  for (std::size_t j = k; j-- > 0;) {
    // A segment knows only its end, so reversed segment j ends where segment j - 1 ended, and the
    // first one ends at the from node. Segments to B and C from A become segments to B and A from
    // C.
    const Vec2 target = j == 0 ? nodes[e.from] : segment_end(segs[j - 1]);
    const PathSegment& s = segs[j];
    if (std::holds_alternative<LineTo>(s)) {
      out.push_back(LineTo{target});
    } else if (const auto* a = std::get_if<ArcThrough>(&s)) {
      out.push_back(ArcThrough{a->through, target});
    } else {
      const auto& c = std::get<CubicTo>(s);
      // Running a cubic backwards swaps its two control points, whereas an arc's through point
      // serves both directions.
      out.push_back(CubicTo{c.c2, c.c1, target});
    }
  }
}

// Shoelace formula: positive for counter-clockwise polygons, negative for clockwise ones, 0 for an
// empty one. The sign is what walk_graph selects by.
double signed_area(const std::vector<Vec2>& poly) {
  double sum = 0.0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

std::vector<ProfileLoop> walk_graph(std::vector<OpenPiece> pieces, const Tolerances& tol, bool exact,
                                    std::vector<std::string>& open_segments) {
  const double T = tol.merge;
  double shortest = std::numeric_limits<double>::infinity();
  std::vector<double> lengths;
  lengths.reserve(pieces.size());
  for (const auto& p : pieces) {
    lengths.push_back(curve_arc_length(p.curve));
    shortest = core::fmin_skip_nan(shortest, lengths.back());
  }
  // How far from a node its edges are compared. A thousandth of the shortest piece keeps the probe
  // points close to their nodes on long and short pieces alike.
  const double D = 0.001 * std::min(shortest, tol.extent);

  NodeSet nodes(T);
  std::vector<Edge> edges;
  edges.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto& piece = pieces[i];
    // Keeps the division D / L below from dividing by zero.
    const double L = std::max(lengths[i], 1e-300);
    const Vec2 p0 = curve_point_at(piece.curve, 0.0);
    const std::size_t n0 = nodes.find_or_add(p0);
    const Vec2 p1 = curve_point_at(piece.curve, 1.0);
    const std::size_t n1 = nodes.find_or_add(p1);
    Edge e;
    e.segments = convert(piece.curve, tol.segment, exact);
    if (!e.segments.empty()) set_segment_end(e.segments.back(), p1);
    // Turns the distance D into a fraction of this piece: D = 0.01 on a length of 50 gives 0.0002.
    // The cap of 0.5 keeps q0 and q1 from passing each other.
    const double f = std::min(std::max(D / L, 1e-9), 0.5);
    e.from = n0;
    e.to = n1;
    e.q0 = curve_point_at(piece.curve, f);
    e.q1 = curve_point_at(piece.curve, 1.0 - f);
    e.id = std::move(piece.id);
    edges.push_back(std::move(e));
  }
  // This reference stays valid because no node is added from here on.
  const auto& pos = nodes.points();
  const std::size_t node_count = pos.size();

  // Dangling branches: the fixed point of removing every edge with an end
  // of fewer than two active edges does not depend on the removal order, so
  // a work list reaches the same set as repeated rounds.
  std::vector<std::size_t> degree(node_count, 0);
  std::vector<std::vector<std::size_t>> incident(node_count);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // A piece with both ends on one node counts twice there, so it survives the pruning as a loop
    // of its own, though it is listed once in incident.
    degree[edges[i].from]++;
    degree[edges[i].to]++;
    incident[edges[i].from].push_back(i);
    if (edges[i].to != edges[i].from) incident[edges[i].to].push_back(i);
  }
  std::vector<char> active(edges.size(), 1);
  std::vector<std::size_t> work(edges.size());
  // Filled in reverse, so that pop_back takes edge 0 first.
  for (std::size_t i = 0; i < edges.size(); ++i) work[i] = edges.size() - 1 - i;
  while (!work.empty()) {
    const std::size_t i = work.back();
    work.pop_back();
    if (!active[i]) continue;
    if (degree[edges[i].from] >= 2 && degree[edges[i].to] >= 2) continue;
    active[i] = 0;
    degree[edges[i].from]--;
    degree[edges[i].to]--;
    // Removing an edge may leave its neighbours dangling, so they are queued again. Repeats are
    // harmless, since inactive edges are skipped, and the list runs dry because edges are queued
    // only after a removal.
    for (std::size_t n : {edges[i].from, edges[i].to})
      for (std::size_t j : incident[n])
        if (active[j]) work.push_back(j);
  }
  std::unordered_set<std::string> listed(open_segments.begin(), open_segments.end());
  // An id is listed once, however many of its parts dangle. A line running past a corner is listed
  // for the overhang even when its other part bounds a loop.
  for (std::size_t i = 0; i < edges.size(); ++i)
    if (!active[i] && listed.insert(edges[i].id).second) open_segments.push_back(edges[i].id);

  // Angular order of the half-edges leaving every node.
  const std::size_t half_count = 2 * edges.size();
  std::vector<std::vector<std::size_t>> out_list(node_count);
  std::vector<double> angle(half_count, 0.0);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!active[i]) continue;
    const Edge& e = edges[i];
    // Half-edge 2i leaves the from node and 2i + 1 leaves the to node, so h ^ 1 is the same edge
    // in the other direction. Angles are taken from the merged node, not from the piece's own end.
    angle[2 * i] = std::atan2(e.q0.y - pos[e.from].y, e.q0.x - pos[e.from].x);
    angle[2 * i + 1] = std::atan2(e.q1.y - pos[e.to].y, e.q1.x - pos[e.to].x);
    out_list[e.from].push_back(2 * i);
    out_list[e.to].push_back(2 * i + 1);
  }
  // The place of a half-edge in its node's sorted list, which lets the walk find its neighbour
  // without searching.
  std::vector<std::size_t> slot(half_count, 0);
  for (auto& list : out_list) {
    std::stable_sort(list.begin(), list.end(),
                     [&](std::size_t a, std::size_t b) { return core::total_order_less(angle[a], angle[b]); });
    for (std::size_t k = 0; k < list.size(); ++k) slot[list[k]] = k;
  }
  const auto start_node = [&](std::size_t h) { return h % 2 == 0 ? edges[h / 2].from : edges[h / 2].to; };
  const auto end_node = [&](std::size_t h) { return start_node(h ^ 1); };

  const auto cycle_path = [&](const std::vector<std::size_t>& cycle) {
    PathLoop path;
    path.start = pos[start_node(cycle.front())];
    for (std::size_t h : cycle) append_half_edge(edges[h / 2], h % 2 == 1, pos, path.segments);
    return path;
  };

  std::vector<ProfileLoop> loops;
  std::vector<char> visited(half_count, 0);
  // Where a node stands in the current walk, or -1. Shared by all walks, so each must reset what
  // it set.
  std::vector<std::ptrdiff_t> place(node_count, -1);
  for (std::size_t h0 = 0; h0 < half_count; ++h0) {
    if (!active[h0 / 2] || visited[h0]) continue;
    std::vector<std::size_t> walk;
    for (std::size_t h = h0; !visited[h];) {
      visited[h] = 1;
      walk.push_back(h);
      const auto& list = out_list[end_node(h)];
      const std::size_t k = slot[h ^ 1];
      // Takes the next half-edge clockwise from the one leading back, which keeps the face on the
      // left. Inner faces thus run counter-clockwise and the outside runs clockwise. Adding
      // list.size() - 1 steps back by one without going below zero at k = 0.
      h = list[(k + list.size() - 1) % list.size()];
    }
    std::vector<std::vector<std::size_t>> cycles;
    std::vector<std::size_t> current;
    for (std::size_t h : walk) {
      const std::size_t node = start_node(h);
      // The walk has come back to a node, so the part since then is a cycle of its own. For nodes
      // X, A, B, C, A, D the second A cuts out A, B, C and the walk goes on as X, A, D. Shapes
      // touching at one point are separated this way.
      if (place[node] >= 0) {
        const auto j = static_cast<std::size_t>(place[node]);
        std::vector<std::size_t> cycle(current.begin() + static_cast<std::ptrdiff_t>(j), current.end());
        for (std::size_t x : cycle) place[start_node(x)] = -1;
        current.resize(j);
        cycles.push_back(std::move(cycle));
      }
      place[node] = static_cast<std::ptrdiff_t>(current.size());
      current.push_back(h);
    }
    for (std::size_t x : current) place[start_node(x)] = -1;
    if (!current.empty()) cycles.push_back(std::move(current));

    for (const auto& cycle : cycles) {
      const double area = signed_area(path_polygon(cycle_path(cycle)));
      // Only clockwise cycles are kept, so inner faces drop out: a unit square with a diagonal
      // gives two triangles of +0.5 and an outside of -1, and the square alone remains. The margin
      // T * T also drops cycles with almost no area.
      if (!(area < -T * T)) continue;
      std::vector<std::size_t> reversed;
      reversed.reserve(cycle.size());
      // Backwards order with each half-edge flipped: a, b, c becomes c ^ 1, b ^ 1, a ^ 1, which
      // makes the loop counter-clockwise.
      for (auto it = cycle.rbegin(); it != cycle.rend(); ++it) reversed.push_back(*it ^ 1);
      loops.push_back(cycle_path(reversed));
    }
  }
  return loops;
}

}  // namespace

std::expected<SketchLoops, std::string> build_sketch_regions(const std::vector<SketchEntity>& entities, bool exact) {
  const Tolerances tol = tolerances_for(entities);
  auto in = take_in(entities, tol, exact);
  if (!in) return std::unexpected(in.error());
  SketchLoops result;
  // Loops from single entities come first in the result, followed by those found in the graph.
  result.loops = std::move(in->loops);
  auto pieces = split_at_junctions(std::move(in->pieces), tol.merge);
  // Also fills result.open_segments with the ids of the pruned pieces.
  auto graph_loops = walk_graph(std::move(pieces), tol, exact, result.open_segments);
  for (auto& l : graph_loops) result.loops.push_back(std::move(l));
  return result;
}

bool has_nonconstruction_spline(const std::vector<SketchEntity>& entities) {
  return std::any_of(entities.begin(), entities.end(), [](const SketchEntity& e) {
    return std::holds_alternative<SplineEntity>(e) && !entity_is_construction(e);
  });
}

// Takes over the loops alone; the ids of open segments stay behind in result.
ExactLoopRecord move_loop_record(std::size_t ready_count, SketchLoops&& result) {
  return {ready_count, std::move(result.loops)};
}

std::string unsatisfied_message() { return "the sketch constraints cannot be satisfied"; }

// Expects at least one id, since an empty list would leave nothing after the colon.
std::string open_segments_warning(const std::vector<std::string>& ids) {
  return fmt::format("open segments not used as profiles: {}", fmt::join(ids, ", "));
}

}  // namespace lv::part
