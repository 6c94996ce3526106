#include "kernel/core/steady_measure.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/face_translates.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <complex>
#include <cstdint>
#include <exception>
#include <iterator>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/golden_search.hpp"
#include "kernel/core/quadrature.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_search.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/exact_parameter_curve.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/pole_jumps.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/face_copy.hpp"
#include "kernel/topology/vertex_box.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::meshing {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

// Gauss points per span of an edge's curve: a line on a plane carries a
// polynomial integrand of degree two, every other edge a smooth one. The
// spans of a long intersection leader are short and take fewer; those of a
// leader of very many spans fewer still: its points are where the run's
// meshes cross, at most a fine mesh's cell apart, so that each span turns
// by a few hundredths of a radian and four points hold its integrand to
// parts in 1e-12 (a ball crossing a ring's tube all round has leaders of
// 50 to 500 spans, and their nodes, each located on both surfaces, were a
// third of the Boolean).
constexpr std::size_t kPlaneLinePoints = 3;
constexpr std::size_t kLinePoints = 8;
constexpr std::size_t kCurvePoints = 16;
constexpr std::size_t kManySpans = 4;
constexpr std::size_t kShortSpanPoints = 8;
constexpr std::size_t kVeryManySpans = 32;
constexpr std::size_t kVeryShortSpanPoints = 4;
// That holds only where a span turns that little. A leader's span that
// turns farther (its chord leaning from its neighbours' by more than these
// angles, in radians) takes more points: where an edge turns back on itself
// the leader's spans beside the turn are few and long (turning by tenths
// of a radian each), and four or eight points left a
// face of a ball less a torus 4.4e-3 mm2 off in area and 1.3e-2 mm3 in
// volume, each way round a different share. At these bounds the cut, the
// intersection and the union come within 2e-7 of their volumes by
// inclusion-exclusion (at 0.05 and 0.25 the cut stood 3.6e-5 off; at 0.02
// and 0.1 a torus less boxes' Boolean took 3.3% more instructions, here
// 0.5%).
constexpr double kVeryShortSpanTurn = 0.035;
constexpr double kShortSpanTurn = 0.15;
// Gauss points per piece of v for the seam and whole-surface terms.
constexpr std::size_t kVPoints = 16;
// Gauss points along the short straight step in the chart that joins an
// edge's vertex to where its curve ends.
constexpr std::size_t kBridgePoints = 4;
// Two points on a pole lie on the same one where their profile parameters
// are within this share of the chart's v range.
constexpr double kSamePole = 1e-6;
// A vertex off the surface is passed over where the curve ends within this
// fraction of the chart's size of it; one farther off ends a curve that
// does not come to it, and leaves the face to its mesh. Deliberately narrow:
// a vertex farther off is a Boolean's fault (a crossing joined to a corner
// that is not on the other surface), and the face left to its mesh shows it
// as unserved where a wider pass-over would measure it as exact.
constexpr double kOffVertexShare = 1e-5;
// An edge's curve that starts farther than this fraction of the chart's
// size from where the loop stands (the last curve's end) is reached by a
// straight step in the chart, and so is the first curve's start from the
// last curve's end. Left open, the gap would leave the strip along it out
// of the sum of F dv: the gap's length times the integrals from the
// chart's base, far more than the small area the step encloses. Curves
// that meet at their shared vertex, up to the rounding of their ends, are
// joined as they are. A gap left open also stays in the loop's closure, and
// a sliver's extent across is nothing, so that its closure allows little
// more than the floor (a billionth of the parameter's span): the gaps left
// open lie below that. A strip 1e-4 high under a cylinder's rim, where a
// plane turned 1e-5 about a horizontal line crosses the side, had its
// crossing's end 6.5e-8 off the vertex it shares with the rim, 6.5 times
// the floor: the face went to its mesh, 8% off, and the cut came 2.5e-4
// small.
constexpr double kCurveGapShare = 1e-10;
// A loop closes in the chart when its coordinates come back within this
// fraction of their extent (or of a period), give or take this fraction of
// the parameter's span on the surface.
constexpr double kClosure = 1e-6;
constexpr double kClosureFloor = 1e-9;
// An area below this fraction of the whole closed surface's counts as
// zero, not as the complement of the face.
constexpr double kWholeSurfaceSlack = 1e-9;

const geometry::Curve::variant& as_variant(const geometry::Curve& c) { return c; }

// The distinct values strictly inside (t0, t1), ascending.
template <class K>
void add_inner(const K& knots, double t0, double t1, std::vector<double>& out) {
  for (const double k : knots) {
    if (k > t0 && k < t1) out.push_back(k);
  }
}

std::vector<double> curve2d_breaks(const geometry::Curve2D& c, double t0, double t1) {
  std::vector<double> out;
  std::visit(geometry::Overloaded{
                 [&](const geometry::Polyline2D& p) {
                   for (std::size_t i = 1; i + 1 < p.points.size(); ++i) {
                     const double t = static_cast<double>(i);
                     if (t > t0 && t < t1) out.push_back(t);
                   }
                 },
                 [&](const geometry::BsplineCurve<core::Point2>& b) { add_inner(b.knot_vec, t0, t1, out); },
                 [&](const geometry::NurbsCurve2D& b) { add_inner(b.knot_vec, t0, t1, out); },
                 [](const auto&) {},
             },
             static_cast<const geometry::Curve2D::variant&>(c));
  return out;
}

std::vector<double> curve_breaks(const geometry::Curve& c, double t0, double t1) {
  std::vector<double> out;
  std::visit(geometry::Overloaded{
                 [](const geometry::Line&) {},
                 [&](const geometry::BsplineCurve<Point3>& b) { add_inner(b.knot_vec, t0, t1, out); },
                 [&](const geometry::NurbsCurve& b) { add_inner(b.knot_vec, t0, t1, out); },
                 [&](const geometry::ParameterCurve& p) { out = curve2d_breaks(p.curve, t0, t1); },
                 [&](const geometry::IntersectionCurve& i) { out = curve_breaks(*i.leader, t0, t1); },
             },
             as_variant(c));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The Gauss nodes of an edge's curve over its whole range, in the curve's
// own order, with their weights.
struct EdgeNodes {
  std::vector<double> t;
  std::vector<double> w;
  // The cuts added to the curve's own breaks where it passes near a pole
  // of the chart (pole_approach_cuts), ascending; empty for none.
  std::vector<double> graded;
};

// The Gauss points each span of an intersection leader takes (the spans
// between t0, the breaks and t1): `fewest`, or more where the span's chord
// leans from a neighbour's by more than kVeryShortSpanTurn or
// kShortSpanTurn.
std::vector<std::size_t> leader_span_points(const geometry::Curve& leader, double t0, double t1,
                                            std::span<const double> breaks, std::size_t fewest) {
  std::vector<Point3> at;
  at.reserve(breaks.size() + 2);
  at.push_back(geometry::curve_subs(leader, t0));
  for (const double b : breaks) at.push_back(geometry::curve_subs(leader, b));
  at.push_back(geometry::curve_subs(leader, t1));
  const std::size_t spans = at.size() - 1;
  std::vector<Vector3> chord(spans);
  for (std::size_t k = 0; k < spans; ++k) chord[k] = at[k + 1] - at[k];
  // The angle between two chords; none (0) where either has no length.
  const auto lean = [](const Vector3& a, const Vector3& b) {
    const double la = core::magnitude(a);
    const double lb = core::magnitude(b);
    if (!(la > 0.0) || !(lb > 0.0)) return 0.0;
    return std::atan2(core::magnitude(core::cross(a, b)), core::dot(a, b));
  };
  std::vector<std::size_t> out(spans, fewest);
  for (std::size_t k = 0; k < spans; ++k) {
    double turn = 0.0;
    if (k > 0) turn = std::max(turn, lean(chord[k - 1], chord[k]));
    if (k + 1 < spans) turn = std::max(turn, lean(chord[k], chord[k + 1]));
    const std::size_t needed =
        turn > kShortSpanTurn ? kCurvePoints : turn > kVeryShortSpanTurn ? kShortSpanPoints : kVeryShortSpanPoints;
    out[k] = std::max(fewest, needed);
  }
  return out;
}

// The nodes over the curve's spans (its `breaks` inside (t0, t1),
// curve_breaks), cut again at `graded` (ascending, inside (t0, t1)): a
// graded curve takes kCurvePoints a piece whatever its kind.
EdgeNodes edge_nodes(const geometry::Curve& curve, double t0, double t1, bool on_plane, std::vector<double> breaks,
                     std::vector<double> graded) {
  EdgeNodes out;
  std::size_t n = kCurvePoints;
  // Points per span where they differ from span to span (an intersection
  // leader's); empty where every span takes n.
  std::vector<std::size_t> per_span;
  if (graded.empty()) {
    if (std::holds_alternative<geometry::Line>(as_variant(curve))) n = on_plane ? kPlaneLinePoints : kLinePoints;
    if (const auto* ic = std::get_if<geometry::IntersectionCurve>(&as_variant(curve));
        ic != nullptr && breaks.size() >= kManySpans) {
      n = breaks.size() >= kVeryManySpans ? kVeryShortSpanPoints : kShortSpanPoints;
      per_span = leader_span_points(*ic->leader, t0, t1, breaks, n);
      if (std::ranges::all_of(per_span, [n](std::size_t m) { return m == n; })) per_span.clear();
    }
  } else {
    std::vector<double> merged;
    merged.reserve(breaks.size() + graded.size());
    std::merge(breaks.begin(), breaks.end(), graded.begin(), graded.end(), std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    breaks = std::move(merged);
    out.graded = std::move(graded);
  }
  if (!per_span.empty()) {
    // Each span at its own rule, in order.
    std::array<std::optional<core::QuadratureRule>, kCurvePoints + 1> rules;
    double a = t0;
    for (std::size_t k = 0; k <= breaks.size(); ++k) {
      const double b = k < breaks.size() ? breaks[k] : t1;
      auto& rule = rules[per_span[k]];
      if (!rule) rule = core::gauss_legendre_rule(per_span[k]);
      const double h = b - a;
      for (std::size_t i = 0; i < rule->nodes.size(); ++i) {
        out.t.push_back(a + h * rule->nodes[i]);
        out.w.push_back(h * rule->weights[i]);
      }
      a = b;
    }
    return out;
  }
  const core::QuadratureRule rule = core::gauss_legendre_rule(n);
  const std::size_t count = rule.nodes.size();
  out.t.resize((breaks.size() + 1) * count);
  out.w.resize(out.t.size());
  double* t = out.t.data();
  double* w = out.w.data();
  double a = t0;
  const auto piece = [&](double b) {
    const double h = b - a;
    for (std::size_t i = 0; i < count; ++i) {
      t[i] = a + h * rule.nodes[i];
      w[i] = h * rule.weights[i];
    }
    t += count;
    w += count;
    a = b;
  };
  for (const double b : breaks) piece(b);
  piece(t1);
  return out;
}

// The walk of one loop through the chart: its Green sum and what its
// coordinates did.
struct LoopWalk {
  SurfaceIntegrals green;
  std::optional<ChartParameter> first;
  std::optional<ChartParameter> last;
  double du = 0.0;
  double dv = 0.0;
  double u_min = std::numeric_limits<double>::infinity();
  double u_max = -std::numeric_limits<double>::infinity();
  double v_min = std::numeric_limits<double>::infinity();
  double v_max = -std::numeric_limits<double>::infinity();
  bool touches_pole = false;
  // Whether the loop runs off its surface and was carried along its feet
  // (LoopTrace::at_feet).
  bool at_feet = false;

  // Takes the next boundary point; u steps across a pole are no steps.
  void step(const ChartParameter& p) {
    if (last) {
      dv += p.uv.y - last->uv.y;
      if (!p.pole && !last->pole) du += p.uv.x - last->uv.x;
    } else {
      first = p;
    }
    touches_pole = touches_pole || p.pole;
    if (!p.pole) {
      u_min = std::min(u_min, p.uv.x);
      u_max = std::max(u_max, p.uv.x);
    }
    v_min = std::min(v_min, p.uv.y);
    v_max = std::max(v_max, p.uv.y);
    last = p;
  }
};

// The points and tangents of an intersection edge's curve at its Gauss
// nodes in the curve's own order, with the points at its two ends: located
// by one walk in that order (each node from the one before), whichever way
// a loop runs the edge and about whichever reference point. Both faces of
// the edge and every later measure of the same curve take them from here.
// With each node its parameters on both surfaces where it was located
// (NaN where it was not): the inversions on the faces' charts start there.
// And the first partials of a NURBS surface at those parameters, which the
// location evaluated last (a NaN point where it did not): a chart in that
// surface's own parameters takes them for its first sample. And the
// points the curve itself reaches at its two ends, located without the
// snapping to the leader's ends (none where nothing was located): where an
// edge's vertex stands off the meeting of its surfaces (within the body's
// tolerance), the nodes run to these points and not to the vertex. The
// node points of another curve (remembered_curve_nodes) hold none of these.
struct NodePoints {
  Point3 start;
  Point3 end;
  std::optional<Point3> start_reached;
  std::optional<Point3> end_reached;
  std::vector<std::pair<Point3, Vector3>> at;
  std::vector<std::array<double, 4>> uv;
  std::vector<std::array<geometry::SurfaceFirstDerivatives, 2>> partials;
};

bool is_nurbs(const geometry::Surface& s) {
  return std::holds_alternative<geometry::NurbsSurface>(static_cast<const geometry::Surface::variant&>(s));
}

// The sine of the angle between the surfaces of `curve` at a point located
// on both.
double meeting_sine(const geometry::IntersectionCurve& curve, const geometry::IntersectionPoint& at) {
  const auto [n0, n1] = geometry::intersection_normals_at(*curve.surface0, at.uv0, *curve.surface1, at.uv1);
  return core::magnitude(core::cross(n0, n1));
}

// Where the surfaces part at this sine or more, a located point stands off
// their meeting by no more than the rounding of their points over it: at
// a thousand radii out 1e-13 / 1e-2.
constexpr double kPartedSine = 1e-2;

// Where an intersection edge's surfaces touch at an end of its range (the
// sine of their angle there below kIntersectionTolerance10: two sides of
// one radius crossing at right angles, whose curves meet there), a point
// located near that end stands off their meeting by the rounding of the
// surfaces' points over that sine: 1e-12 / 1e-6 at 1e4 radii out, the
// located points scatter by as much from node to node and the leader's
// own points are taken where they lie within the rounding of both
// surfaces, off the meeting by as much as the edge's vertex. The nodes'
// tangents are the meeting's (read from the normals, fixed to far less)
// and their sum runs along the curve they trace, not through those points:
// a jump of the points that the tangents do not make (9e-7 along the
// curve) leaves the strip it cuts off out of the face's sum, times the
// chart's angle about the axis. The curve the nodes reach at such an end
// is where their tangents lead from the first boundary between the pieces
// of nodes (outward from that end) where the surfaces part by
// kPartedSine; none where no boundary does.
std::optional<Point3> touching_end_reached(const geometry::IntersectionCurve& curve, const EdgeNodes& nodes,
                                           const std::vector<std::pair<Point3, Vector3>>& at, double t0, double t1,
                                           bool at_end) {
  std::vector<double> cuts = curve_breaks(*curve.leader, t0, t1);
  std::vector<double> merged;
  merged.reserve(cuts.size() + nodes.graded.size());
  std::merge(cuts.begin(), cuts.end(), nodes.graded.begin(), nodes.graded.end(), std::back_inserter(merged));
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  if (at_end) std::reverse(merged.begin(), merged.end());
  const std::size_t n = nodes.t.size();
  std::size_t k = 0;
  Vector3 sum{0, 0, 0};
  for (const double b : merged) {
    if (!(b > t0 && b < t1)) continue;
    // The nodes from the end up to b, each piece's nodes inside it.
    for (; k < n; ++k) {
      const std::size_t i = at_end ? n - 1 - k : k;
      if (at_end ? !(nodes.t[i] > b) : !(nodes.t[i] < b)) break;
      sum = sum + at[i].second * nodes.w[i];
    }
    const geometry::ProjectionResult r = geometry::IntersectionCurveWalk(curve).locate(b);
    if (!r || !(meeting_sine(curve, *r) >= kPartedSine)) continue;
    return at_end ? r->point + sum : r->point - sum;
  }
  return std::nullopt;
}

NodePoints locate_nodes(const geometry::IntersectionCurve& curve, const EdgeNodes& nodes, double t0, double t1) {
  geometry::IntersectionCurveWalk walk(curve);
  NodePoints out;
  out.start = walk.point(t0);
  out.at.reserve(nodes.t.size());
  out.uv.reserve(nodes.t.size());
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::array<bool, 2> nurbs{is_nurbs(*curve.surface0), is_nurbs(*curve.surface1)};
  if (nurbs[0] || nurbs[1]) out.partials.reserve(nodes.t.size());
  for (const double t : nodes.t) {
    out.at.push_back(walk.point_and_tangent(t));
    const geometry::ProjectionResult r = walk.located_at(t);
    out.uv.push_back(r ? std::array<double, 4>{r->uv0.first, r->uv0.second, r->uv1.first, r->uv1.second}
                       : std::array<double, 4>{nan, nan, nan, nan});
    if (!nurbs[0] && !nurbs[1]) continue;
    std::array<geometry::SurfaceFirstDerivatives, 2> known{};
    for (int which = 0; which < 2; ++which) {
      const auto d = nurbs[which] ? walk.located_first_ders(t, which) : std::nullopt;
      known[which] = d ? *d : geometry::SurfaceFirstDerivatives{Point3{nan, nan, nan}, {}, {}};
    }
    out.partials.push_back(known);
  }
  out.end = walk.point(t1);
  // Each located as the first point of a walk of its own, so that the
  // nodes' walk finds its points without them and the ends lie on the
  // curve its nodes lie on.
  // Where the surfaces touch at an end, where the nodes' tangents lead to
  // (touching_end_reached).
  for (const bool at_end : {false, true}) {
    const geometry::ProjectionResult r = geometry::IntersectionCurveWalk(curve).locate(at_end ? t1 : t0);
    if (!r) continue;
    std::optional<Point3> reached = r->point;
    if (!(meeting_sine(curve, *r) >= geometry::kIntersectionTolerance10)) {
      if (const auto led = touching_end_reached(curve, nodes, out.at, t0, t1, at_end)) reached = led;
    }
    (at_end ? out.end_reached : out.start_reached) = reached;
  }
  return out;
}

// At most this many bytes of node points (an edge of a modelled thread's
// turn holds about 1,500 nodes, 330 kB with the partials on both its NURBS
// surfaces; the thread's cut keeps some 124 thousand nodes, 28 MB).
constexpr std::size_t kNodePointsMemoBytes = std::size_t{48} << 20;

// The key of an edge's node points: its range, the count of nodes and its
// curve's digest.
geometry::WideDigest node_points_key(const geometry::WideDigest& curve, const EdgeNodes& nodes, double t0,
                                     double t1) {
  geometry::ContentHasher h(true);
  const std::uint64_t count = nodes.t.size();
  for (const std::uint64_t word : {std::bit_cast<std::uint64_t>(t0), std::bit_cast<std::uint64_t>(t1), count}) {
    h.write(&word, sizeof word);
  }
  // Two gradings of one curve (about the poles of two charts) may give the
  // same count of nodes.
  for (const double cut : nodes.graded) {
    const std::uint64_t word = std::bit_cast<std::uint64_t>(cut);
    h.write(&word, sizeof word);
  }
  h.write(curve);
  return h.wide_digest();
}

geometry::DigestMemo<std::shared_ptr<const NodePoints>>& node_points_memo() {
  static geometry::DigestMemo<std::shared_ptr<const NodePoints>> memo(kNodePointsMemoBytes);
  return memo;
}

std::shared_ptr<const NodePoints> remembered_node_points(const geometry::WideDigest& curve,
                                                         const geometry::IntersectionCurve& intersection,
                                                         const EdgeNodes& nodes, double t0, double t1) {
  const geometry::WideDigest key = node_points_key(curve, nodes, t0, t1);
  if (auto known = node_points_memo().find(key)) return *known;
  auto made = std::make_shared<const NodePoints>(locate_nodes(intersection, nodes, t0, t1));
  node_points_memo().store(
      key, made,
      sizeof(NodePoints) + made->at.size() * (sizeof(made->at[0]) + sizeof(made->uv[0])) +
          made->partials.size() * sizeof(made->partials[0]) + sizeof(key) + 64);
  return made;
}

// The point and tangent of a curve other than an intersection curve at t:
// curve_subs and curve_der bit for bit, a spline's from one basis pass of
// orders 0 and 1, a curve in a surface's parameters from one evaluation of
// the surface's point and partials (a seam along a turned profile would
// otherwise evaluate the profile three times a node).
std::pair<Point3, Vector3> curve_point_and_tangent(const geometry::Curve& curve, double t) {
  const geometry::CurveLowDers d = geometry::curve_low_ders(curve, 1, t);
  return {d.point, d.d1};
}

// The node points of a curve that is neither a line nor an intersection
// curve, remembered by its content, its range and the count of nodes: an
// edge bounds two faces (a cap's circle and the side's), and each face's
// walk takes the points evaluated for the first. At most this many bytes
// (a quarter circle of a cylinder's cap holds 16 nodes a span).
constexpr std::size_t kCurveNodesMemoBytes = std::size_t{16} << 20;

geometry::DigestMemo<std::shared_ptr<const NodePoints>>& curve_nodes_memo() {
  static geometry::DigestMemo<std::shared_ptr<const NodePoints>> memo(kCurveNodesMemoBytes);
  return memo;
}

std::shared_ptr<const NodePoints> remembered_curve_nodes(const geometry::WideDigest& digest,
                                                         const geometry::Curve& curve, const EdgeNodes& nodes,
                                                         double t0, double t1) {
  const geometry::WideDigest key = node_points_key(digest, nodes, t0, t1);
  if (auto known = curve_nodes_memo().find(key)) return *known;
  auto made = std::make_shared<NodePoints>();
  made->start = geometry::curve_subs(curve, t0);
  made->end = geometry::curve_subs(curve, t1);
  made->at.reserve(nodes.t.size());
  for (const double t : nodes.t) made->at.push_back(curve_point_and_tangent(curve, t));
  curve_nodes_memo().store(key, made, sizeof(NodePoints) + made->at.size() * sizeof(made->at[0]) + sizeof(key) + 64);
  return made;
}

// The points of one edge's curve: a line's evaluated where they are asked
// for, an intersection curve's from its remembered node points (located
// with their surface parameters), any other curve's from its remembered
// node points (curve_point_and_tangent).
class EdgeCurvePoints {
 public:
  // `digest` is the curve's content digest. A curve along a line of the
  // chart (`along_line`) has its nodes evaluated only if they are asked for:
  // the walk carries it into the chart without them.
  EdgeCurvePoints(const geometry::Curve& curve, const geometry::WideDigest& digest, const EdgeNodes& nodes, double t0,
                  double t1, bool along_line = false)
      : curve_(curve), nodes_(nodes), t0_(t0), t1_(t1) {
    if (const auto* c = std::get_if<geometry::IntersectionCurve>(&as_variant(curve))) {
      located_ = remembered_node_points(digest, *c, nodes, t0, t1);
    } else if (!along_line && !std::holds_alternative<geometry::Line>(as_variant(curve))) {
      located_ = remembered_curve_nodes(digest, curve, nodes, t0, t1);
    }
  }

  // The point at the range's start or end.
  Point3 end_point(bool at_end) const {
    if (located_) return at_end ? located_->end : located_->start;
    return geometry::curve_subs(curve_, at_end ? t1_ : t0_);
  }

  // Where the nodes' curve itself ends at the range's start or end, when
  // that is not end_point (an intersection curve whose vertex stands off
  // the meeting of its surfaces).
  std::optional<Point3> reached_point(bool at_end) const {
    if (!located_) return std::nullopt;
    const std::optional<Point3>& reached = at_end ? located_->end_reached : located_->start_reached;
    if (!reached || *reached == end_point(at_end)) return std::nullopt;
    return reached;
  }

  // The parameters of node i on the curve's surface `which` (0 or 1), where
  // it was located there.
  std::optional<std::pair<double, double>> surface_uv(std::size_t i, int which) const {
    if (!located_ || which < 0 || located_->uv.empty()) return std::nullopt;
    const std::array<double, 4>& uv = located_->uv.at(i);
    const std::size_t k = which == 0 ? 0 : 2;
    if (!std::isfinite(uv[k]) || !std::isfinite(uv[k + 1])) return std::nullopt;
    return std::pair{uv[k], uv[k + 1]};
  }

  // The first partials of the curve's NURBS surface `which` at node i's
  // parameters there, where the location evaluated them.
  const geometry::SurfaceFirstDerivatives* surface_partials(std::size_t i, int which) const {
    if (!located_ || which < 0 || located_->partials.empty()) return nullptr;
    const geometry::SurfaceFirstDerivatives& d = located_->partials.at(i)[which == 0 ? 0 : 1];
    return std::isnan(d.point.x) ? nullptr : &d;
  }

  // The point and tangent at node i.
  std::pair<Point3, Vector3> node(std::size_t i) const {
    if (located_) return located_->at.at(i);
    return curve_point_and_tangent(curve_, nodes_.t[i]);
  }

 private:
  const geometry::Curve& curve_;
  const EdgeNodes& nodes_;
  double t0_;
  double t1_;
  std::shared_ptr<const NodePoints> located_;
};

// What a loop's walk reads of its chart whatever the reference point: the
// chart parameters of its boundary points in the walk's order (each edge's
// start, its Gauss nodes, its end), and at each Gauss node its weight
// times the rate dv/dt there, with what the rate kept for the integrals
// there (v_rate). Its Green sum about a reference is then the
// chart's inner integrals at those parameters times those factors, added in
// the same order: the same bits as walking the loop again.
struct TracePoint {
  ChartParameter at;
  bool node = false;
  double factor = 0.0;
  AngleTrig trig;
};

// A Gauss node of an edge that runs off its face's surface (within the
// solid's tolerance), placed at its foot there: the node's point c, the
// step d from it to its foot, and the rates of both along the loop times the
// node's weight. The face's own sum closes along the feet; the strip
// X(t, s) = c + s d between the edge and its feet closes the rest of the way
// to the edge the neighbouring faces share.
struct StripNode {
  Point3 point;
  Vector3 offset;
  Vector3 point_rate;
  Vector3 offset_rate;
};

struct LoopTrace {
  bool closed = false;  // every point found on the chart, and at least one
  std::vector<TracePoint> points;
  // The nodes of the edges placed at their feet, in the walk's order; empty
  // where every edge lies on the surface.
  std::vector<StripNode> strip;
  // Whether a point of the loop (a node or a vertex) was placed at its foot:
  // the loop runs off its surface within the solid's tolerance.
  bool at_feet = false;
};

// The volume and first moment of the strips between a loop's edges that
// run off the surface and their feet (StripNode), about the reference,
// oriented as the face: X_t x X_s is the normal along which the strip
// continues the face across to the edge. With a = c - r, A = a . (c' x d)
// and B = a . (d' x d), (X - r) . (X_t x X_s) = A + s B over s in [0, 1],
// so the strip adds (A + B/2)/3 to the volume and
// (a A + (a B + d A)/2 + d B/3)/4 to the moment; its area is no part of the
// face's.
SurfaceIntegrals strip_integrals(std::span<const StripNode> strip, const Point3& reference) {
  SurfaceIntegrals sums;
  for (const StripNode& n : strip) {
    const Vector3 a = n.point - reference;
    const double big_a = core::dot(a, core::cross(n.point_rate, n.offset));
    const double big_b = core::dot(a, core::cross(n.offset_rate, n.offset));
    sums.volume += (big_a + 0.5 * big_b) / 3.0;
    sums.moment += (a * big_a + (a * big_b + n.offset * big_a) * 0.5 + n.offset * (big_b / 3.0)) * 0.25;
  }
  return sums;
}

// A boundary point off the surface by at most this fraction of the chart's
// size is placed at its foot there, its edge with the strip to its feet
// (StripNode): the share a solid's tolerance takes of its size
// (topology::model_tolerance). A Boolean that leaves out a sliver finer than
// its tolerance gives a face an edge of a neighbour that runs that far off
// the face's surface: a box's corner edge grazing a ball of radius 9.9 cut
// the ball's face along a chord 0.17 long, 3.5e-4 inside the sphere, and
// the face went to its mesh (the common part of two pieces of the ball
// 1e-7 of its volume off, its Booleans 9e-8 apart by inclusion-exclusion;
// with the strip within 4e-12).
constexpr double kOffSurfaceShare = 1e-4;
// Trials of the search for a foot.
constexpr std::size_t kFootTrials = 100;
// A foot where the determinant of its rates' equations is below this share
// of |S_u|^2 |S_v|^2 (the partials nearly lose their rank) is no foot.
constexpr double kFootRank = 1e-12;

// A point placed at its foot on the surface: the foot's chart parameters,
// its surface parameters, the step from the point to it and, for a point of
// a curve with the tangent dp, the rates of the foot and of that step.
struct FootPlacement {
  ChartParameter at;
  geometry::SurfaceParameter surface_uv;
  Vector3 offset;
  Vector3 foot_rate;
  Vector3 offset_rate;
};

// The foot of p on the surface within kOffSurfaceShare of the chart's size,
// off the chart's poles; `near` the surface parameters of a neighbouring
// foot, where known. The foot (u, v) of a curve's point c keeps
// (c - S) . S_u = (c - S) . S_v = 0; along the curve
//   (S_u . S_u - e . S_uu) u' + (S_u . S_v - e . S_uv) v' = c' . S_u
//   (S_u . S_v - e . S_uv) u' + (S_v . S_v - e . S_vv) v' = c' . S_v
// with e = c - S, and the foot moves by S_u u' + S_v v'.
std::optional<FootPlacement> foot_placement(IntegrationChart& chart, const geometry::Surface& surface, const Point3& p,
                                            const Vector3& dp, const std::optional<Point2>& hint,
                                            const geometry::SurfaceHint& near) {
  const auto uv = geometry::surface_search_nearest_parameter(surface, p, near, kFootTrials);
  if (!uv) return std::nullopt;
  const geometry::SurfaceSecondDerivatives s = geometry::surface_second_ders(surface, uv->first, uv->second);
  const Vector3 e = p - s.point;
  if (!(core::magnitude(e) <= kOffSurfaceShare * chart.size)) return std::nullopt;
  const double a11 = core::dot(s.su, s.su) - core::dot(e, s.suu);
  const double a12 = core::dot(s.su, s.sv) - core::dot(e, s.suv);
  const double a22 = core::dot(s.sv, s.sv) - core::dot(e, s.svv);
  const double det = a11 * a22 - a12 * a12;
  if (!(std::fabs(det) > kFootRank * core::dot(s.su, s.su) * core::dot(s.sv, s.sv))) return std::nullopt;
  const double b1 = core::dot(dp, s.su);
  const double b2 = core::dot(dp, s.sv);
  const Vector3 foot_rate = s.su * ((b1 * a22 - a12 * b2) / det) + s.sv * ((a11 * b2 - a12 * b1) / det);
  const auto at = chart.invert_near(s.point, hint, *uv, nullptr);
  if (!at || at->pole) return std::nullopt;
  return FootPlacement{*at, *uv, s.point - p, foot_rate, foot_rate - dp};
}

// Walks the loop's edges in order: their end points for the chart's
// coordinates, their Gauss nodes for the sum of F(u, v) dv.
// Which of an intersection curve's two surfaces is the NURBS surface (0 or
// 1), or -1.
int surface_of_curve(const geometry::Curve& curve, const geometry::NurbsSurface* surface) {
  const auto* c = std::get_if<geometry::IntersectionCurve>(&as_variant(curve));
  if (!c || !surface) return -1;
  for (int which = 0; which < 2; ++which) {
    const geometry::Surface& s = which == 0 ? *c->surface0 : *c->surface1;
    const auto* n = std::get_if<geometry::NurbsSurface>(&static_cast<const geometry::Surface::variant&>(s));
    if (n && *n == *surface) return which;
  }
  return -1;
}

// An edge's curve with its range and Gauss nodes.
struct EdgePlan {
  geometry::Curve curve;
  double t0;
  double t1;
  EdgeNodes nodes;
  ChartLine line = ChartLine::none;
};

// Where a boundary curve passes near a pole of its chart (a circle that a
// plane cuts from a ball a hair beside the ball's axis), the chart's angle
// about the pole turns by up to half a turn over a stretch of the curve
// about as long as its distance from the pole, and the Green sum's
// integrands with it: seen from the curve's parameter they
// have a branch point off the real line, w (that distance over the curve's
// speed) from the nearest point t*. A span's Gauss points, spread over the
// whole span, step over such a stretch: a ball's face cut 0.027 beside its
// pole (r 6.6) measured 7.6e-5 of its 83.8 mm2 short. A span is cut again
// where its n points would not hold the integrand to parts in 1e-12 (the
// branch point inside the Bernstein ellipse of 10^(6/n) about the span): at
// t* +- w and on by factors of kPoleGrading out to the span's ends, so that
// every piece keeps the branch point outside its own ellipse of 2.4 (and
// takes kCurvePoints). A curve through the pole is graded down to the
// charts' own pole test: its nodes there are the trace's pole points.
constexpr double kPoleGrading = 4.0;
// At most this many cuts each way (w is at least kThroughPoleShare of the
// chart's size over the speed: some fifteen levels).
constexpr int kPoleGradingLevels = 40;
// The nearest point is looked for among this many pieces of each span of
// the curve (of an intersection curve, of its leader), or at the spans' ends
// alone for a curve of kManySpans or more, and then searched for on the
// curve itself between the samples beside the nearest, to within a quarter
// of w or for at most the 60 steps of kPoleSearch.
constexpr std::size_t kPoleSamplesPerSpan = 2;
constexpr core::GoldenSearchRule kPoleSearch{.max_steps = 60, .answer = core::GoldenAnswer::LeastSeen};
// A point nearer the pole than this share of the chart's size lies on it
// (the charts' own pole test).
constexpr double kThroughPoleShare = 1e-9;

// The point and tangent of a curve for the search of its nearest point to a
// pole: an intersection curve's leader's for the samples (`coarse`).
std::pair<Point3, Vector3> approach_point(const geometry::Curve& curve, double t, bool coarse) {
  if (coarse) {
    if (const auto* c = std::get_if<geometry::IntersectionCurve>(&as_variant(curve))) {
      return curve_point_and_tangent(*c->leader, t);
    }
  }
  return curve_point_and_tangent(curve, t);
}

// The Bernstein ellipse through x + iy of the interval [-1, 1]: the sum of
// its half-axes.
double bernstein_radius(double x, double y) {
  const std::complex<double> z{x, y};
  const std::complex<double> w = z + std::sqrt(z - 1.0) * std::sqrt(z + 1.0);
  const double r = std::abs(w);
  return r >= 1.0 ? r : 1.0 / r;
}

// The cuts of the curves met (pole_approach_cuts), remembered by the
// curve's content digest, its range, the poles and the chart's size: an
// edge's curve is met again about the same poles by every loop it bounds
// on the same surface and by every trace of those loops (a body measured
// again, its pieces in a Boolean). At most this many bytes.
constexpr std::size_t kPoleCutsMemoBytes = std::size_t{4} << 20;

geometry::DigestMemo<std::vector<double>>& pole_cuts_memo() {
  static geometry::DigestMemo<std::vector<double>> memo(kPoleCutsMemoBytes);
  return memo;
}

// The cuts that grade a curve's spans about its nearest points to the
// poles (see above), ascending; empty where no span needs them. `digest` is
// the curve's content digest and `breaks` its curve_breaks over the range.
std::vector<double> pole_approach_cuts(const geometry::Curve& curve, const geometry::WideDigest& digest, double t0,
                                       double t1, std::span<const double> breaks, std::span<const Point3> poles,
                                       double chart_size) {
  if (poles.empty() || !(t1 > t0)) return {};
  // What was found before for the same curve about the same poles.
  geometry::ContentHasher h(true);
  const auto word = [&](double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    h.write(&bits, sizeof bits);
  };
  word(t0);
  word(t1);
  word(chart_size);
  for (const Point3& pole : poles) {
    word(pole.x);
    word(pole.y);
    word(pole.z);
  }
  h.write(digest);
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = pole_cuts_memo().find(key)) return std::move(*known);
  std::vector<double> cuts;
  const std::size_t n = breaks.size() + 1;
  std::vector<double> spans;
  spans.reserve(n + 1);
  spans.push_back(t0);
  spans.insert(spans.end(), breaks.begin(), breaks.end());
  spans.push_back(t1);
  // The samples: each span's ends and, for a curve of few spans, points
  // between.
  const std::size_t per_span = n >= kManySpans ? 1 : kPoleSamplesPerSpan;
  std::vector<double> ts;
  ts.reserve(n * per_span + 1);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t j = 0; j < per_span; ++j) {
      ts.push_back(spans[k] + (spans[k + 1] - spans[k]) * static_cast<double>(j) / static_cast<double>(per_span));
    }
  }
  ts.push_back(t1);
  std::vector<std::pair<Point3, Vector3>> at;
  at.reserve(ts.size());
  for (const double t : ts) at.push_back(approach_point(curve, t, true));
  // The Gauss points a span takes ungraded (edge_nodes).
  const bool line = std::holds_alternative<geometry::Line>(as_variant(curve));
  const bool many = std::holds_alternative<geometry::IntersectionCurve>(as_variant(curve)) && n - 1 >= kManySpans;
  const std::size_t points = line ? kLinePoints : !many ? kCurvePoints
                                  : n - 1 >= kVeryManySpans ? kVeryShortSpanPoints
                                                              : kShortSpanPoints;
  const double needed = std::pow(10.0, 6.0 / static_cast<double>(points));
  for (const Point3& pole : poles) {
    std::vector<double> d(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) d[i] = core::distance(at[i].first, pole);
    for (std::size_t i = 0; i < ts.size(); ++i) {
      // A nearest sample: no farther than either beside it.
      if ((i > 0 && d[i - 1] < d[i]) || (i + 1 < ts.size() && d[i + 1] < d[i])) continue;
      if (i > 0 && d[i - 1] == d[i]) continue;  // a plateau counts once
      const double speed = core::magnitude(at[i].second);
      const double on_pole = kThroughPoleShare * chart_size;
      const bool end = i == 0 || i + 1 == ts.size();
      // An edge that ends on the pole (a meridian) turns there at its end
      // alone, smoothly on the one side it has.
      if (!(speed > 0.0) || (end && !(d[i] > on_pole)) || !std::isfinite(d[i])) continue;
      // Far from the pole: between the samples beside this one (at most
      // half the larger span beside it away) the curve comes no nearer than
      // some three times that half's length, where the spans' own Gauss
      // points hold.
      const std::size_t k = std::min<std::size_t>(i / per_span, n - 1);
      const double reach = 0.5 * std::max(spans[k + 1] - spans[k], k > 0 ? spans[k] - spans[k - 1] : 0.0);
      if (d[i] > 4.0 * speed * reach) continue;
      // Golden-section search for the nearest point between the samples
      // beside this one, on the curve itself.
      const double a = ts[i > 0 ? i - 1 : i];
      const double b = ts[i + 1 < ts.size() ? i + 1 : i];
      const auto distance = [&](double t) { return core::distance(approach_point(curve, t, false).first, pole); };
      // Until the bracket is a quarter of the distance found over the speed.
      const auto near_enough = [&](double lower, double upper, double least) {
        return upper - lower <= 0.25 * least / speed;
      };
      const core::GoldenMinimum found = core::golden_section_minimum(distance, a, b, kPoleSearch, near_enough,
                                                                     core::GoldenMinimum{ts[i], distance(ts[i])});
      const double best = found.place;
      const double nearest = found.value;
      const double w = std::max(nearest, on_pole) / core::magnitude(approach_point(curve, best, false).second);
      if (!(nearest > on_pole) && (best - t0 <= w || t1 - best <= w)) continue;
      if (!(w > 0.0) || !std::isfinite(w)) continue;
      for (std::size_t s = 0; s < n; ++s) {
        const double lo = spans[s];
        const double hi = spans[s + 1];
        const double half = 0.5 * (hi - lo);
        if (!(half > 0.0)) continue;
        if (bernstein_radius((best - 0.5 * (lo + hi)) / half, w / half) >= needed) continue;
        double step = w;
        for (int level = 0; level < kPoleGradingLevels && !(best - step <= lo && best + step >= hi); ++level) {
          for (const double cut : {best - step, best + step}) {
            if (cut > lo && cut < hi) cuts.push_back(cut);
          }
          step *= kPoleGrading;
        }
      }
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  pole_cuts_memo().store(key, cuts, sizeof(key) + cuts.size() * sizeof(double) + 64);
  return cuts;
}

// The points the chart's pole lines stand for.
std::vector<Point3> chart_poles(IntegrationChart& chart) {
  std::vector<Point3> poles;
  for (const std::optional<double>& v : {chart.low_pole, chart.high_pole}) {
    if (v) poles.push_back(chart.sample(0.0, *v).point);
  }
  return poles;
}

// An intersection edge's Gauss points hold its Green sum only where its
// located curve is smooth over each span of them, and the leader's chords
// (leader_span_points) show only the turns the leader makes. Where an end
// was placed on a boundary crossing just short of a hairpin, the curve
// turns sharply within the last few thousandths of a span whose leader
// chord is straight: the tori whose surfaces nearly touch beside the first
// one's inner tube circle had a face 1.1e-5 mm3 off that way, the common
// part 3.6e-5 small. The rule integrates the curve's tangent over a span
// exactly where it holds the span's integrands, so its sum is checked
// against the chord between the span's ends, located as the nodes are:
// first over the whole edge from the nodes already located (nothing more
// for a smooth curve: most sums of those tori's edges meet their chords
// within 1e-13 to 1e-11 of their lengths; that edge missed by 1e-7, and by
// 6.7e-10 with the second torus moved 1e-4 off, 3e-7 mm3 in volume: a
// face moves by some hundred times the miss), then span by
// span: the span missing farthest beyond kChordMismatch of its length (and
// kChordFloor of the edge's, the rounding of located points) is halved and
// each half checked again, at most kTurnHalvings times an edge, and the
// nodes so planned are remembered with the curve. With it the tori's
// faces come within 1e-9 of a quadrature of each, and the common part the
// same within 5e-9 about points 40 apart. An edge missing by more than
// kChordMismatchLocated of its length has nodes located off one smooth
// curve (a far branch, a jump), which no halving mends: its nodes stay.
// That bound stood at 1e-5 and passed over a smooth curve: a torus united
// with a cylinder whose meeting curve (3.26 long, on nine leader spans)
// turns hard where it ends on a circle of the torus's faces missed its
// chord by 2.2e-5 of its length, its Gauss length 1.1e-4 long, and its
// two faces came 1.1e-4 and 4.9e-4 mm2 off in vector area, the union
// 1.3e-6 of its volume large and 8e-3 mm3 apart about points 40 apart.
// Halved (all 48 times), both faces meet a fine sum of x cross dx along
// their edges as the others do, and the union's volume is the same about
// five points 40 apart within 1.1e-9 mm3.
constexpr double kChordMismatch = 1e-10;
constexpr double kChordMismatchLocated = 1e-3;
constexpr double kChordFloor = 1e-12;
constexpr int kTurnHalvings = 48;

// How far the Gauss sum of the located tangents over [a, b] (n points)
// misses the chord between the points located at a and b, and the sum of
// the tangents' lengths: one walk over a, the nodes and b.
struct ChordCheck {
  double miss = 0.0;
  double length = 0.0;
};
std::optional<ChordCheck> span_chord_check(const geometry::IntersectionCurve& curve, double a, double b,
                                           std::size_t n) {
  geometry::IntersectionCurveWalk walk(curve);
  const geometry::ProjectionResult from = walk.locate(a);
  if (!from) return std::nullopt;
  const core::QuadratureRule rule = core::gauss_legendre_rule(n);
  Vector3 sum{0, 0, 0};
  double length = 0.0;
  for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
    const Vector3 tangent = walk.point_and_tangent(a + (b - a) * rule.nodes[i]).second;
    sum = sum + tangent * ((b - a) * rule.weights[i]);
    length += core::magnitude(tangent) * (b - a) * rule.weights[i];
  }
  const geometry::ProjectionResult to = walk.locate(b);
  if (!to) return std::nullopt;
  return ChordCheck{core::magnitude(sum - (to->point - from->point)), length};
}

// The pieces [cuts[k], cuts[k + 1]] of the range with their counts of
// Gauss points, as nodes.
EdgeNodes nodes_over_pieces(std::span<const double> cuts, std::span<const std::size_t> counts) {
  EdgeNodes out;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const core::QuadratureRule rule = core::gauss_legendre_rule(counts[k]);
    const double h = cuts[k + 1] - cuts[k];
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      out.t.push_back(cuts[k] + h * rule.nodes[i]);
      out.w.push_back(h * rule.weights[i]);
    }
  }
  // The inner cuts tell these nodes from a plan of the same count.
  out.graded.assign(cuts.begin() + 1, cuts.end() - 1);
  return out;
}

// The nodes turns_resolved planned for edges whose sums missed their
// chords, by the key of the nodes first planned (node_points_key).
constexpr std::size_t kResolvedNodesMemoBytes = std::size_t{4} << 20;

geometry::DigestMemo<std::shared_ptr<const EdgeNodes>>& resolved_nodes_memo() {
  static geometry::DigestMemo<std::shared_ptr<const EdgeNodes>> memo(kResolvedNodesMemoBytes);
  return memo;
}

// The nodes of an intersection edge over [t0, t1] planned on the pieces
// between `pieces` (t0, the inner breaks and cuts, t1), with the spans
// whose curve turns within them halved until the rule holds them (see
// kChordMismatch). The nodes as planned where the whole edge's sum meets
// its chord.
EdgeNodes turns_resolved(const geometry::IntersectionCurve& curve, const geometry::WideDigest& digest, double t0,
                         double t1, std::span<const double> pieces, EdgeNodes nodes) {
  const std::shared_ptr<const NodePoints> located = remembered_node_points(digest, curve, nodes, t0, t1);
  Vector3 sum{0, 0, 0};
  double length = 0.0;
  for (std::size_t i = 0; i < nodes.t.size(); ++i) {
    sum = sum + located->at[i].second * nodes.w[i];
    length += core::magnitude(located->at[i].second) * std::fabs(nodes.w[i]);
  }
  const Point3 from = located->start_reached.value_or(located->start);
  const Point3 to = located->end_reached.value_or(located->end);
  const double miss = core::magnitude(sum - (to - from));
  if (!(length > 0.0) || miss <= kChordMismatch * length || miss > kChordMismatchLocated * length) return nodes;
  const geometry::WideDigest key = node_points_key(digest, nodes, t0, t1);
  if (auto known = resolved_nodes_memo().find(key)) return **known;
  const double floor = kChordFloor * length;
  // Each piece as planned (its count of nodes read off the plan) with how
  // far its sum misses beyond what it may; the piece missing farthest is
  // halved first (the first of equals), so that the halvings go where the
  // curve turns hardest.
  struct Piece {
    double a;
    double b;
    std::size_t n;
    double excess;
  };
  const auto checked = [&](double a, double b, std::size_t n) {
    const std::optional<ChordCheck> check = span_chord_check(curve, a, b, n);
    return Piece{a, b, n, check ? check->miss - (kChordMismatch * check->length + floor) : 0.0};
  };
  std::vector<Piece> parts;
  std::size_t next = 0;
  for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
    std::size_t n = 0;
    while (next < nodes.t.size() && nodes.t[next] < pieces[k + 1]) {
      ++n;
      ++next;
    }
    if (k + 2 == pieces.size()) n += nodes.t.size() - next;
    if (n == 0) return nodes;
    parts.push_back(checked(pieces[k], pieces[k + 1], n));
  }
  int halvings = 0;
  while (halvings < kTurnHalvings) {
    std::size_t worst = parts.size();
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (parts[k].excess > 0.0 && (worst == parts.size() || parts[k].excess > parts[worst].excess)) worst = k;
    }
    if (worst == parts.size()) break;
    const Piece p = parts[worst];
    const double m = 0.5 * (p.a + p.b);
    if (!(p.a < m && m < p.b)) {
      parts[worst].excess = 0.0;
      continue;
    }
    ++halvings;
    parts[worst] = checked(p.a, m, kCurvePoints);
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(worst) + 1, checked(m, p.b, kCurvePoints));
  }
  std::vector<double> cuts{pieces.front()};
  std::vector<std::size_t> counts;
  for (const Piece& p : parts) {
    cuts.push_back(p.b);
    counts.push_back(p.n);
  }
  auto resolved = std::make_shared<const EdgeNodes>(halvings == 0 ? std::move(nodes) : nodes_over_pieces(cuts, counts));
  resolved_nodes_memo().store(key, resolved, sizeof(EdgeNodes) + resolved->t.size() * 2 * sizeof(double) +
                                                 resolved->graded.size() * sizeof(double) + sizeof(key) + 64);
  return *resolved;
}

// The Gauss nodes of an edge's curve over [t0, t1]; a curve that passes
// near one of the chart's poles is graded there.
EdgeNodes plan_edge_nodes(const topology::Edge& edge, const geometry::Curve& curve, double t0, double t1,
                          bool on_plane, std::span<const Point3> poles, double chart_size) {
  std::vector<double> breaks = curve_breaks(curve, t0, t1);
  std::vector<double> cuts;
  if (!poles.empty()) cuts = pole_approach_cuts(curve, edge.curve_cell.digest(), t0, t1, breaks, poles, chart_size);
  const auto* intersection = std::get_if<geometry::IntersectionCurve>(&as_variant(curve));
  std::vector<double> pieces;
  if (intersection != nullptr) {
    pieces.reserve(breaks.size() + cuts.size() + 2);
    pieces.push_back(t0);
    std::merge(breaks.begin(), breaks.end(), cuts.begin(), cuts.end(), std::back_inserter(pieces));
    pieces.push_back(t1);
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  }
  EdgeNodes nodes = edge_nodes(curve, t0, t1, on_plane, std::move(breaks), std::move(cuts));
  if (intersection != nullptr && pieces.size() >= 2 && t0 < t1) {
    nodes = turns_resolved(*intersection, edge.curve_cell.digest(), t0, t1, pieces, std::move(nodes));
  }
  return nodes;
}

// How the curves met lie on the charts of the surfaces met
// (IntegrationChart::chart_line), by the surface's digest and the curve's:
// an edge is met by the loops of both its faces, and on a ball or a ring cut
// into pieces both lie on one surface. At most this many bytes.
constexpr std::size_t kChartLineMemoBytes = std::size_t{1} << 20;

geometry::DigestMemo<ChartLine>& chart_line_memo() {
  static geometry::DigestMemo<ChartLine> memo(kChartLineMemoBytes);
  return memo;
}

ChartLine remembered_chart_line(const IntegrationChart& chart, const geometry::WideDigest* surface,
                                const topology::Edge& edge, const geometry::Curve& curve) {
  if (!std::holds_alternative<geometry::NurbsCurve>(as_variant(curve))) return ChartLine::none;
  if (surface == nullptr) return chart.chart_line(curve);
  geometry::ContentHasher h(true);
  h.write(*surface);
  h.write(edge.curve_cell.digest());
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = chart_line_memo().find(key)) return *known;
  const ChartLine line = chart.chart_line(curve);
  chart_line_memo().store(key, line, sizeof(key) + sizeof(line) + 64);
  return line;
}

// Room in a trace for an edge along a chart line: its ends and the nodes of
// three pieces between the chart's breaks.
constexpr std::size_t kChartLineTracePoints = 3 * kCurvePoints + 2;

// The plans of a loop's edges in its order, with the count of the trace
// points they make (each edge's nodes and its two ends). An edge along a
// line of the chart (`surface`: its digest, where there is one to remember
// the answer by) is carried into the chart in closed form: its nodes are
// planned only if that is refused.
std::vector<EdgePlan> plan_edges(const IntegrationChart& chart, const geometry::WideDigest* surface,
                                 const topology::Wire& wire, bool on_plane, std::span<const Point3> poles,
                                 std::size_t& count) {
  std::vector<EdgePlan> plans;
  plans.reserve(wire.edges.size());
  count = 0;
  for (const topology::Edge& edge : wire.edges) {
    geometry::Curve curve = edge.curve();
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    const ChartLine line = remembered_chart_line(chart, surface, edge, curve);
    EdgeNodes nodes;
    if (line == ChartLine::none) nodes = plan_edge_nodes(edge, curve, t0, t1, on_plane, poles, chart.size);
    count += line == ChartLine::none ? nodes.t.size() + 2 : kChartLineTracePoints;
    plans.push_back({std::move(curve), t0, t1, std::move(nodes), line});
  }
  return plans;
}

// An edge along a line of the chart (IntegrationChart::chart_line) from the
// trace's last point, its start, up to its end, which the caller places:
// its (u, v) runs along the line, so that no point of it is inverted but a
// few that follow its coordinate round (the middle of each span of the
// curve and the breaks between them, each a step of at most half a span).
// Along a line of constant v the Green sum gains nothing (dv = 0) and those
// points are the trace's; along one of constant u its sum is that of F(u, v)
// dv over v from the start's to the end's, at kCurvePoints Gauss points on
// each piece between the chart's v_breaks. False, with the trace and the
// hint as they were, where a point leaves the line (the arc passes round
// the axis or off the surface) or the start is on a pole of a constant v.
bool along_chart_line(IntegrationChart& chart, ChartLine line, const geometry::Curve& curve, double t0, double t1,
                      bool forward, std::vector<TracePoint>& points, std::optional<Point2>& hint) {
  if (line == ChartLine::none || points.empty() || !(t1 > t0)) return false;
  const ChartParameter from = points.back().at;
  const std::size_t mark = points.size();
  const std::optional<Point2> kept_hint = hint;
  const auto refused = [&] {
    points.resize(mark);
    hint = kept_hint;
    return false;
  };
  const bool along_u = line == ChartLine::constant_v;
  if (along_u && from.pole) return false;
  std::vector<double> ts;
  const std::vector<double> breaks = curve_breaks(curve, t0, t1);
  double a = t0;
  for (std::size_t k = 0; k <= breaks.size(); ++k) {
    const double b = k < breaks.size() ? breaks[k] : t1;
    ts.push_back(0.5 * (a + b));
    if (k < breaks.size()) ts.push_back(b);
    a = b;
  }
  if (!forward) std::reverse(ts.begin(), ts.end());
  // The line's own coordinate: the start's v, or the first point's u (a
  // meridian may start on a pole, where u is only the hint's).
  const double slack = kClosure * (along_u ? chart.v_scale : chart.u_scale);
  std::optional<double> fixed;
  if (along_u) fixed = from.uv.y;
  Point2 last = from.uv;
  for (const double t : ts) {
    const auto at = chart.invert(geometry::curve_subs(curve, t), last);
    if (!at || at->pole) return refused();
    const double coordinate = along_u ? at->uv.y : at->uv.x;
    if (!fixed) fixed = coordinate;
    if (!(std::fabs(coordinate - *fixed) <= slack)) return refused();
    last = at->uv;
    if (along_u) points.push_back({*at, false, 0.0, AngleTrig{}});
  }
  hint = last;
  if (along_u) return true;
  // Along a meridian: its end's v, next to the last point followed. Its
  // ends off a pole keep the line's u too (an arc over a ball's pole has
  // its end on the far side).
  const auto end = chart.invert(geometry::curve_subs(curve, forward ? t1 : t0), last);
  if (!end) return refused();
  for (const ChartParameter& p : {from, *end}) {
    if (!p.pole && !(std::fabs(p.uv.x - *fixed) <= slack)) return refused();
  }
  const double v0 = from.uv.y;
  const double v1 = end->uv.y;
  const double lo = std::min(v0, v1);
  const double hi = std::max(v0, v1);
  if (!(hi > lo)) return refused();
  const double u = *fixed;
  const AngleTrig trig = chart.line_trig({u, v0});
  static const core::QuadratureRule rule = core::gauss_legendre_rule(kCurvePoints);
  std::vector<double> cuts{lo};
  const std::vector<double> inner = chart.v_breaks(lo, hi);
  cuts.insert(cuts.end(), inner.begin(), inner.end());
  cuts.push_back(hi);
  const std::size_t first = points.size();
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const double h = cuts[k + 1] - cuts[k];
    if (!(h > 0.0)) continue;
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      const ChartParameter node{{u, cuts[k] + h * rule.nodes[i]}, false};
      points.push_back({node, true, h * rule.weights[i], trig});
    }
  }
  // Walked from the high end down: the nodes in that order, dv negative.
  if (v1 < v0) {
    std::reverse(points.begin() + static_cast<std::ptrdiff_t>(first), points.end());
    for (std::size_t i = first; i < points.size(); ++i) points[i].factor = -points[i].factor;
  }
  hint = points.back().at.uv;
  return true;
}

LoopTrace trace_loop(IntegrationChart& chart, const geometry::Surface& surface, const topology::Wire& wire,
                     bool on_plane, const topology::Face* face) {
  const auto* nurbs = std::get_if<geometry::NurbsSurface>(&static_cast<const geometry::Surface::variant&>(surface));
  // A surface of revolution whose chart searches its profile (one that is
  // not straight).
  const auto* revolution =
      std::get_if<geometry::RevolutionSurface>(&static_cast<const geometry::Surface::variant&>(surface));
  if (revolution != nullptr && std::holds_alternative<geometry::Line>(as_variant(revolution->entity.curve))) {
    revolution = nullptr;
  }
  std::optional<geometry::WideDigest> surface_digest;
  LoopTrace trace;
  std::optional<Point2> hint;
  // The surface parameters of the last foot found (foot_placement), where
  // the next search for one starts.
  geometry::SurfaceHint foot_near;
  // A vertex the chart does not place, at its foot within the solid's
  // tolerance (the strips of its edges end on the step to it).
  const auto or_at_foot = [&](std::optional<ChartParameter> at, const Point3& p) -> std::optional<ChartParameter> {
    if (at) return at;
    const auto foot = foot_placement(chart, surface, p, Vector3{0, 0, 0}, hint, foot_near);
    if (!foot) return std::nullopt;
    foot_near = foot->surface_uv;
    trace.at_feet = true;
    return foot->at;
  };
  // Inlined on purpose: it runs for every point, and the compiler left it a
  // call of its own once the edges were planned first.
  const auto add = [&](const std::optional<ChartParameter>& at, bool node, double factor,
                       const AngleTrig& trig) __attribute__((always_inline)) {
    if (!at) return false;
    trace.points.push_back({*at, node, factor, trig});
    hint = at->uv;
    return true;
  };
  // Each edge's curve, range and nodes first, so that the trace takes its
  // points into room made once for all of them (a trace point is not
  // trivially relocatable, and a growing trace moved each point one by one).
  std::size_t count = 0;
  const std::vector<Point3> poles = chart_poles(chart);
  std::optional<geometry::WideDigest> face_surface;
  if (face != nullptr) face_surface = face->surface_cell.digest();
  const std::vector<EdgePlan> plans =
      plan_edges(chart, face_surface ? &*face_surface : nullptr, wire, on_plane, poles, count);
  trace.points.reserve(count);
  // The straight step in the chart from the last point to `to`, with its
  // Gauss nodes: where an edge's curve ends off its vertex the boundary
  // would stay open by that step, and the sum of F dv would leave out the
  // strip along it (the step's length times the integrals from the chart's
  // base u, far more than the step's own small area). Between two points
  // on one pole the step runs along the pole line, one point in space: it
  // adds nothing but the point (two meridians read from a file, their ends
  // a rounding of its coordinates apart at the pole). False, adding
  // nothing, where the chart cannot place `to` or one end alone is on a
  // pole.
  const core::QuadratureRule bridge_rule = core::gauss_legendre_rule(kBridgePoints);
  const auto bridge = [&](const Point3& to) {
    if (trace.points.empty()) return false;
    const auto at = chart.invert(to, hint);
    if (!at) return false;
    const Point2 from = trace.points.back().at.uv;
    if (trace.points.back().at.pole) {
      if (!at->pole || !(std::fabs(at->uv.y - from.y) <= kSamePole * (chart.v_high - chart.v_low))) return false;
      trace.points.push_back({*at, false, 0.0, AngleTrig{}});
      hint = at->uv;
      return true;
    }
    if (at->pole) return false;
    const Point2 step{at->uv.x - from.x, at->uv.y - from.y};
    for (std::size_t i = 0; i < bridge_rule.nodes.size(); ++i) {
      const double s = bridge_rule.nodes[i];
      const ChartParameter node{{from.x + step.x * s, from.y + step.y * s}, false};
      trace.points.push_back({node, true, bridge_rule.weights[i] * step.y, AngleTrig{}});
    }
    trace.points.push_back({*at, false, 0.0, AngleTrig{}});
    hint = at->uv;
    return true;
  };
  // A vertex where the curves of its edges end off it may stand off the
  // surface too, within the solid's tolerance (a cube's corner 1e-5 above a
  // ball sunk under it, where the ball's face meets the cube's three): the
  // loop then runs on the surface from where one curve ends to where the
  // next begins, and closes at the first curve's start.
  std::optional<Point3> opening;
  bool off_vertex = false;
  // Where the loop stands in space: the last point it took.
  std::optional<Point3> standing;
  const auto apart = [&](const Point3& p, const Point3& q) {
    return !(core::distance(p, q) <= kCurveGapShare * chart.size);
  };
  auto plan = plans.begin();
  for (const topology::Edge& edge : wire.edges) {
    cancel::check_cancelled();  // an intersection curve's nodes are each a search
    const geometry::Curve& curve = plan->curve;
    const double t0 = plan->t0;
    const double t1 = plan->t1;
    const ChartLine line = plan->line;
    // An edge along a chart line has its nodes planned only if its walk
    // along the line is refused.
    EdgeNodes refused_line;
    const EdgeNodes& nodes = line == ChartLine::none ? plan->nodes : refused_line;
    ++plan;
    const bool forward = edge.orientation;
    const EdgeCurvePoints points(curve, edge.curve_cell.digest(), nodes, t0, t1, line != ChartLine::none);
    const int which = surface_of_curve(curve, nurbs);
    // A B-spline or NURBS edge along a boundary of the face's net (a loft's
    // section or seam) has its points' parameters on that boundary's
    // segment: each search starts there instead of at the point before's
    // answer (or, for a loop's first point, a search of the whole net).
    const std::optional<geometry::Line2D> segment =
        face != nullptr && nurbs != nullptr ? remembered_net_boundary_segment(edge, *face) : std::nullopt;
    const auto segment_uv = [&](double t) -> std::optional<std::pair<double, double>> {
      if (!segment) return std::nullopt;
      const core::Point2 uv = geometry::net_boundary_segment_point(*segment, t0, t1, t);
      if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return std::nullopt;
      return std::pair{uv.x, uv.y};
    };
    // A seam that is the profile turned has the profile's parameter at each
    // of its points: the chart's search of the profile starts there. (An
    // arc about the axis is found from its neighbour's parameter, its
    // profile's one, at once.)
    const auto* spline = std::get_if<geometry::BsplineCurve<Point3>>(&as_variant(curve));
    const bool turned = revolution != nullptr && spline != nullptr && geometry::turned_profile(*spline, *revolution);
    // A curve given by its parameters on this very surface (a seam the
    // healing cut) has its nodes' parameters there, where the chart
    // searches for them: on a net or a curved profile (a ball's, a ring's
    // and a straight profile's charts are closed forms).
    const auto* own =
        nurbs != nullptr || revolution != nullptr ? std::get_if<geometry::ParameterCurve>(&as_variant(curve)) : nullptr;
    if (own != nullptr) {
      if (!surface_digest) surface_digest = geometry::surface_wide_digest(surface);
      if (!(geometry::surface_wide_digest(*own->surface) == *surface_digest)) own = nullptr;
    }
    const Point3 start = points.end_point(!forward);
    const auto start_reached = points.reached_point(!forward);
    // A loop's first point has no point before it to start its search from:
    // the search starts at the parameters where the curve's walk located the
    // edge's first node on this surface, next to it, instead of a search of
    // the whole surface.
    const std::size_t n_nodes = nodes.t.size();
    const bool gap_before = !off_vertex && standing && apart(start, *standing);
    const auto first_near = segment   ? segment_uv(forward ? t0 : t1)
                            : hint || n_nodes == 0 ? std::nullopt
                                                   : points.surface_uv(forward ? 0 : n_nodes - 1, which);
    const auto place_start = [&] {
      const auto placed_start =
          first_near ? chart.invert_near(start, hint, *first_near, nullptr) : chart.invert(start, hint);
      return add(placed_start, false, 0.0, {});
    };
    if (gap_before ? bridge(start) : place_start()) {
      if (!opening) opening = start;
      if (start_reached) (void)bridge(*start_reached);
    } else if (!start_reached || !(core::distance(start, *start_reached) <= kOffVertexShare * chart.size)) {
      // A vertex off the surface that its curve's end does not stand in
      // for: at its foot within the solid's tolerance.
      if (gap_before || !add(or_at_foot(std::nullopt, start), false, 0.0, {})) return trace;
      if (!opening) opening = start;
    } else {
      if (trace.points.empty() ? !add(chart.invert(*start_reached, hint), false, 0.0, {}) : !bridge(*start_reached)) {
        return trace;
      }
      if (!opening) opening = start_reached;
    }
    off_vertex = false;
    const bool along = along_chart_line(chart, line, curve, t0, t1, forward, trace.points, hint);
    if (!along && line != ChartLine::none) {
      refused_line = plan_edge_nodes(edge, curve, t0, t1, on_plane, poles, chart.size);
    }
    const std::size_t n = along ? 0 : nodes.t.size();
    const std::size_t node_mark = trace.points.size();
    const std::optional<Point2> node_hint = hint;
    bool off_surface = false;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = forward ? k : n - 1 - k;
      const auto [point, tangent] = points.node(i);
      const auto on_segment = segment_uv(nodes.t[i]);
      auto near = on_segment ? on_segment : points.surface_uv(i, which);
      if (!near && own != nullptr) {
        const core::Point2 uv = geometry::curve2d_subs(own->curve, nodes.t[i]);
        near = std::pair{uv.x, uv.y};
      }
      if (!near && turned) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        near = revolution->orientation ? std::pair{nodes.t[i], nan} : std::pair{nan, nodes.t[i]};
      }
      const auto at = near ? chart.invert_near(point, hint, *near,
                                               on_segment ? nullptr : points.surface_partials(i, which))
                           : chart.invert(point, hint);
      if (!at) {
        off_surface = true;
        break;
      }
      const double weight = forward ? nodes.w[i] : -nodes.w[i];
      AngleTrig trig;
      const double rate = chart.v_rate(at->uv, tangent, trig);
      add(at, true, weight * rate, trig);
    }
    // An edge with a node off the surface (within the solid's tolerance:
    // the edge of a neighbouring face where a Boolean left out a sliver
    // finer than its tolerance) has all its nodes placed at their feet, the
    // strip from it to them closing the face to the edge. Out of line: the
    // loop above runs for every node of every face.
    const auto at_feet = [&]() __attribute__((noinline)) {
      trace.points.erase(trace.points.begin() + static_cast<std::ptrdiff_t>(node_mark), trace.points.end());
      hint = node_hint;
      trace.at_feet = true;
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = forward ? k : n - 1 - k;
        const auto [point, tangent] = points.node(i);
        // Where the node's parameters on the surface are known, its foot's
        // search starts there.
        auto near = segment_uv(nodes.t[i]);
        if (!near) near = points.surface_uv(i, which);
        if (!near && own != nullptr) {
          const core::Point2 uv = geometry::curve2d_subs(own->curve, nodes.t[i]);
          near = std::pair{uv.x, uv.y};
        }
        const auto foot = foot_placement(chart, surface, point, tangent, hint, near ? near : foot_near);
        if (!foot) return false;
        foot_near = foot->surface_uv;
        const double weight = forward ? nodes.w[i] : -nodes.w[i];
        AngleTrig trig;
        const double rate = chart.v_rate(foot->at.uv, foot->foot_rate, trig);
        add(foot->at, true, weight * rate, trig);
        trace.strip.push_back({point, foot->offset, tangent * weight, foot->offset_rate * weight});
      }
      return true;
    };
    if (off_surface && !at_feet()) return trace;
    // The nodes' sum ends where the curve does; from there on to the vertex.
    const Point3 vertex = points.end_point(forward);
    const auto reached = points.reached_point(forward);
    if (reached && add(chart.invert(*reached, hint), false, 0.0, {})) {
      off_vertex = !bridge(vertex);
      if (off_vertex && !(core::distance(vertex, *reached) <= kOffVertexShare * chart.size)) return trace;
      standing = off_vertex ? *reached : vertex;
    } else if (const auto end_near = segment_uv(forward ? t1 : t0);
               !add(or_at_foot(end_near ? chart.invert_near(vertex, hint, *end_near, nullptr) : chart.invert(vertex, hint),
                               vertex),
                    false, 0.0, {})) {
      return trace;
    } else {
      standing = vertex;
    }
  }
  if (off_vertex && !(opening && bridge(*opening))) return trace;
  if (!off_vertex && opening && standing && apart(*opening, *standing) && !bridge(*opening)) return trace;
  trace.closed = !trace.points.empty();
  return trace;
}

// The traces of the loops met, remembered by the surface and each edge's
// curve and orientation in the loop's order (what a trace reads): a loop
// measured again about another reference (a body's volume, then its
// validity about the middle of its box) takes its chart parameters from
// here. At most this many bytes.
constexpr std::size_t kLoopTraceMemoBytes = std::size_t{32} << 20;

geometry::DigestMemo<std::shared_ptr<const LoopTrace>>& loop_trace_memo() {
  static geometry::DigestMemo<std::shared_ptr<const LoopTrace>> memo(kLoopTraceMemoBytes);
  return memo;
}

std::shared_ptr<const LoopTrace> remembered_trace(const geometry::WideDigest& key, IntegrationChart& chart,
                                                  const geometry::Surface& surface, const topology::Wire& wire,
                                                  bool on_plane, const topology::Face* face) {
  if (auto known = loop_trace_memo().find(key)) return *known;
  auto made = std::make_shared<const LoopTrace>(trace_loop(chart, surface, wire, on_plane, face));
  // The room a trace holds, not its points: a trace that stopped early keeps
  // the room reserved for the whole loop.
  loop_trace_memo().store(key, made,
                          sizeof(LoopTrace) + made->points.capacity() * sizeof(TracePoint) +
                              made->strip.capacity() * sizeof(StripNode) + sizeof(key) + 64);
  return made;
}

// Where a traced loop passes through a pole, the whole periods to add to
// the angle u of each point (empty for none). The pole's points take the
// angle they are reached at, and the chart places the point after them at
// the angle nearest it, which bounds the narrower piece of the surface
// whatever the face (pole_jumps.hpp): a lune of three quarters of a ball
// measured as the quarter lune between its meridians, or, on a closed
// surface, as the rest of the ball less that quarter. Each pass through a
// pole is turned so that the loop runs along the pole line with the face on
// its left about the face's normal (`sign`: the chart's normal along it or
// against it); the points after it move with it. Left as traced (empty)
// where the turned passes would not bring the loop back to its start.
std::vector<double> pole_turn_shifts(const IntegrationChart& chart, const LoopTrace& trace, double sign) {
  const std::vector<TracePoint>& points = trace.points;
  const std::size_t n = points.size();
  const double period = chart.u_period;
  if (!(period > 0.0) || n < 3) return {};
  // The first point off a pole, and each pass through one in the loop's
  // order from there: the points off the pole before it and after it, the
  // last pass the one from the loop's end into that first point.
  std::size_t start = 0;
  while (start < n && points[start].at.pole) ++start;
  if (start == n) return {};
  struct Pass {
    std::size_t before;
    std::size_t after;
  };
  std::vector<Pass> passes;
  std::size_t last_off = start;
  for (std::size_t i = start + 1; i < n; ++i) {
    if (points[i].at.pole) continue;
    if (points[i - 1].at.pole) passes.push_back({last_off, i});
    last_off = i;
  }
  if (start > 0 || points[n - 1].at.pole) passes.push_back({last_off, start});
  if (passes.empty()) return {};
  // Passes in the loop's order from its start: the ones before a pass
  // have moved both its points by `moved`, the closing pass only the one
  // it comes from.
  std::vector<std::pair<std::size_t, double>> turned;
  double moved = 0.0;
  for (const Pass& pass : passes) {
    const ChartParameter& b = points[pass.before].at;
    const ChartParameter& a = points[pass.after].at;
    const double line = points[(pass.before + 1) % n].at.uv.y;
    const double side = b.uv.y - line;
    if (!((a.uv.y - line) * side > 0.0)) return {};
    // Left of travel +u is +v; the face lies on the chart's left where its
    // normal runs along the face's.
    const double travel = (side > 0.0 ? 1.0 : -1.0) * sign;
    const bool closing = pass.after <= pass.before;
    const double jump = a.uv.x - b.uv.x - (closing ? moved : 0.0);
    if (closing) {
      // The pass from the loop's end into its start takes what the others
      // left: it must come out run the face's way.
      if (!(std::fabs(jump - turned_pole_jump(jump, travel, period)) <= kClosure * period)) return {};
      continue;
    }
    const double turns = std::round((turned_pole_jump(jump, travel, period) - jump) / period);
    if (turns == 0.0) continue;
    turned.emplace_back(pass.after, turns * period);
    moved += turns * period;
  }
  if (turned.empty()) return {};
  // A loop whose start is off a pole comes back to its start's angle.
  const bool closes_off_pole = !points.front().at.pole && !points.back().at.pole;
  if (closes_off_pole && !(std::fabs(points.back().at.uv.x + moved - points.front().at.uv.x) <= 0.5 * period)) {
    return {};
  }
  std::vector<double> shift(n, 0.0);
  for (const auto& [from, by] : turned) {
    for (std::size_t i = from; i < n; ++i) shift[i] += by;
  }
  return shift;
}

// The walk of a traced loop about the reference.
bool walk_trace(IntegrationChart& chart, const LoopTrace& trace, const Point3& reference, double sign,
                LoopWalk& walk) {
  if (!trace.closed) return false;
  walk.at_feet = trace.at_feet;
  if (!trace.strip.empty()) walk.green = walk.green + strip_integrals(trace.strip, reference);
  const std::vector<double> shift = pole_turn_shifts(chart, trace, sign);
  if (shift.empty()) {
    for (const TracePoint& p : trace.points) {
      walk.step(p.at);
      if (p.node) walk.green = walk.green + chart.inner(p.at.uv.x, p.at.uv.y, reference, p.trig) * p.factor;
    }
    return walk.first.has_value();
  }
  for (std::size_t i = 0; i < trace.points.size(); ++i) {
    const TracePoint& p = trace.points[i];
    ChartParameter at = p.at;
    at.uv.x += shift[i];
    walk.step(at);
    if (p.node) walk.green = walk.green + chart.inner(at.uv.x, at.uv.y, reference, p.trig) * p.factor;
  }
  return walk.first.has_value();
}

// A loop's walk remembered by what it reads: the surface (the chart is
// made from it), the reference point and each edge's curve and
// orientation in the loop's order. The walk of one loop depends on nothing
// else (its hints are its own points), so a loop met again (a hole of a
// plate cut again and again, the plate's outline) takes the same sums,
// bit for bit. At most this many bytes.
constexpr std::size_t kLoopWalkMemoBytes = std::size_t{16} << 20;

struct RememberedLoopWalk {
  bool closed = false;  // what the walk answered
  LoopWalk walk;
};

geometry::DigestMemo<RememberedLoopWalk>& loop_walk_memo() {
  static geometry::DigestMemo<RememberedLoopWalk> memo(kLoopWalkMemoBytes);
  return memo;
}

void put_walk_word(geometry::ContentHasher& h, std::uint64_t word) { h.write(&word, sizeof word); }

// Stands first in a trace's key where a walk's has its reference point.
constexpr std::uint64_t kTraceKeyWord = 0x7472616365ull;
// Follows the reference point in the key of a walk whose face lies on the
// right of its loop in the chart.
constexpr std::uint64_t kReversedWalkWord = 0x7265766572736564ull;

// The key of a loop's trace, and with the reference point that of its walk.
geometry::WideDigest loop_key(const geometry::WideDigest& surface, const topology::Wire& wire,
                              const Point3* reference, double sign = 1.0) {
  geometry::ContentHasher h(true);
  if (reference) {
    for (const double x : {reference->x, reference->y, reference->z}) {
      put_walk_word(h, std::bit_cast<std::uint64_t>(x));
    }
    // Which side of the loop the face lies on: a walk through a pole reads it.
    if (sign < 0.0) put_walk_word(h, kReversedWalkWord);
  } else {
    put_walk_word(h, kTraceKeyWord);
  }
  h.write(surface);
  put_walk_word(h, wire.edges.size());
  for (const topology::Edge& edge : wire.edges) {
    put_walk_word(h, edge.orientation ? 1 : 0);
    h.write(edge.curve_cell.digest());
  }
  return h.wide_digest();
}

bool remembered_walk_loop(const topology::Face& face, const geometry::Surface& face_surface,
                          IntegrationChart& chart, const topology::Wire& wire, bool on_plane,
                          const Point3& reference, double sign, LoopWalk& walk) {
  const geometry::WideDigest surface = face.surface_cell.digest();
  const geometry::WideDigest key = loop_key(surface, wire, &reference, sign);
  if (auto known = loop_walk_memo().find(key)) {
    walk = known->walk;
    return known->closed;
  }
  const auto trace = remembered_trace(loop_key(surface, wire, nullptr), chart, face_surface, wire, on_plane, &face);
  RememberedLoopWalk made;
  made.closed = walk_trace(chart, *trace, reference, sign, made.walk);
  loop_walk_memo().store(key, made, sizeof(made) + sizeof(key) + 64);
  walk = made.walk;
  return made.closed;
}

// Whole periods a loop goes round in a direction; none when it does not
// come back to its start there.
std::optional<double> turns(double delta, double period, double extent, double scale) {
  if (period > 0.0) {
    const double k = std::round(delta / period);
    if (!(std::fabs(delta - k * period) <= kClosure * period)) return std::nullopt;
    return k;
  }
  if (!(std::fabs(delta) <= kClosure * extent + kClosureFloor * scale)) return std::nullopt;
  return 0.0;
}

// The integral of the whole-period integrals P(v) over v from a to b.
SurfaceIntegrals period_integral(IntegrationChart& chart, double a, double b, const Point3& reference) {
  const std::vector<double> breaks = chart.v_breaks(std::min(a, b), std::max(a, b));
  return integrate_pieces(a, b, breaks, kVPoints, [&](double v) { return chart.period(v, reference); });
}

bool finite(const SurfaceIntegrals& s) {
  return std::isfinite(s.volume) && std::isfinite(s.area) && std::isfinite(s.moment.x) &&
         std::isfinite(s.moment.y) && std::isfinite(s.moment.z);
}

// The charts of the surfaces met, by the surface's content (the chart is a
// function of it alone): a tool's side and then the wall it leaves in the
// result lie on one surface, as do the faces a body cut again and again
// keeps. A chart is set up once and each face integrates on a copy of its
// own. At most this many bytes.
constexpr std::size_t kChartMemoBytes = std::size_t{16} << 20;

geometry::DigestMemo<std::shared_ptr<const IntegrationChart>>& chart_memo() {
  static geometry::DigestMemo<std::shared_ptr<const IntegrationChart>> memo(kChartMemoBytes);
  return memo;
}

// Roughly what a chart of the surface holds: a spline chart copies the net
// and keeps a row of it.
std::size_t chart_bytes(const geometry::Surface& surface) {
  constexpr std::size_t kChartBytes = 512;
  const auto* nurbs = std::get_if<geometry::NurbsSurface>(&static_cast<const geometry::Surface::variant&>(surface));
  if (!nurbs) return kChartBytes;
  std::size_t points = 0;
  for (const auto& row : nurbs->control_points) points += row.size();
  return kChartBytes + 2 * points * sizeof(core::Vector4);
}

std::unique_ptr<IntegrationChart> remembered_chart(const geometry::WideDigest& digest,
                                                   const geometry::Surface& surface) {
  if (auto known = chart_memo().find(digest)) return *known ? (*known)->clone() : nullptr;
  std::unique_ptr<IntegrationChart> made = integration_chart(surface);
  chart_memo().store(digest, made ? std::shared_ptr<const IntegrationChart>(made->clone()) : nullptr,
                     chart_bytes(surface));
  return made;
}

// The integrals over the whole of a closed surface about a reference point,
// remembered by the surface's content and the reference: every face of a
// ball or a ring cut into pieces measures its area against the same whole
// surface, which is integrated once for all of them. They are a function of
// the chart (made from the surface alone, as the chart memo holds it) and
// the reference, so a face served from here takes the very bits its own
// integration would give. At most this many bytes.
constexpr std::size_t kWholeSurfaceMemoBytes = std::size_t{1} << 20;
// Stands first in the key of a whole surface's integrals.
constexpr std::uint64_t kWholeSurfaceKeyWord = 0x77686f6c65ull;

geometry::DigestMemo<SurfaceIntegrals>& whole_surface_memo() {
  static geometry::DigestMemo<SurfaceIntegrals> memo(kWholeSurfaceMemoBytes);
  return memo;
}

SurfaceIntegrals whole_surface_integrals(const geometry::WideDigest& surface, IntegrationChart& chart,
                                         const Point3& reference) {
  geometry::ContentHasher h(true);
  put_walk_word(h, kWholeSurfaceKeyWord);
  for (const double x : {reference.x, reference.y, reference.z}) put_walk_word(h, std::bit_cast<std::uint64_t>(x));
  h.write(surface);
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = whole_surface_memo().find(key)) return *known;
  const SurfaceIntegrals whole = period_integral(chart, chart.v_low, chart.v_high, reference);
  whole_surface_memo().store(key, whole, sizeof(key) + sizeof(whole));
  return whole;
}

std::optional<SurfaceIntegrals> integrate_face(const topology::Face& face, const Point3& reference,
                                              OffSurfaceEdges off_surface) {
  const geometry::Surface surface = face.surface();
  const std::unique_ptr<IntegrationChart> chart = remembered_chart(face.surface_cell.digest(), surface);
  if (!chart) return std::nullopt;
  const bool on_plane = std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(surface));
  // The loops run counter-clockwise about the face's normal; the chart's
  // own normal runs along it (sign +1) or against it.
  const double sign = chart->surface_sign * (face.orientation ? 1.0 : -1.0);

  SurfaceIntegrals green;
  struct Wrapping {
    double turns;
    double v_start;
  };
  std::vector<Wrapping> wrapping;
  double total_turns = 0.0;
  for (const topology::Wire& wire : face.oriented_boundaries()) {
    LoopWalk walk;
    if (!remembered_walk_loop(face, surface, *chart, wire, on_plane, reference, sign, walk)) {
      return std::nullopt;
    }
    if (walk.at_feet && off_surface != OffSurfaceEdges::AlongFeet) return std::nullopt;
    const auto v_turns = turns(walk.dv, chart->v_period, walk.v_max - walk.v_min, chart->v_scale);
    if (!v_turns) return std::nullopt;
    green = green + walk.green;
    // A loop through a pole is closed by the pole line itself; any other
    // loop around the u period needs the seam term of its start.
    if (walk.touches_pole) continue;
    const auto u_turns = turns(walk.du, chart->u_period, walk.u_max - walk.u_min, chart->u_scale);
    if (!u_turns) return std::nullopt;
    if (*u_turns != 0.0) {
      wrapping.push_back({*u_turns, walk.first->uv.y});
      total_turns += *u_turns;
    }
  }

  if (!wrapping.empty()) {
    // The seam terms telescope between loops; when the turns do not cancel
    // the seam ends at the pole on the face's side.
    std::optional<double> v_ref = wrapping.front().v_start;
    if (total_turns != 0.0) {
      const bool high = total_turns * sign > 0.0;
      v_ref = high ? (chart->high_pole ? chart->high_pole : chart->low_pole)
                   : (chart->low_pole ? chart->low_pole : chart->high_pole);
      if (!v_ref) return std::nullopt;
    }
    for (const Wrapping& w : wrapping) {
      green = green - period_integral(*chart, *v_ref, w.v_start, reference) * w.turns;
    }
  }

  const bool no_loops = face.boundaries.empty();
  if (chart->closed()) {
    const SurfaceIntegrals whole = whole_surface_integrals(face.surface_cell.digest(), *chart, reference);
    if (no_loops) {
      green = whole * sign;
    } else {
      // On a closed surface the loops fix the face only up to whole copies
      // of the surface: the face's area lies in (0, whole area].
      const double x = sign * green.area / whole.area;
      double m = 0.0;
      if (x > 1.0 + kWholeSurfaceSlack || x < -kWholeSurfaceSlack) m = -std::ceil(x - 1.0 - kWholeSurfaceSlack);
      if (m != 0.0) green = green + whole * (m * sign);
    }
  } else if (no_loops) {
    return std::nullopt;
  }

  SurfaceIntegrals out{green.volume, sign * green.area, green.moment};
  if (!finite(out) || out.area < 0.0) return std::nullopt;
  return out;
}

// A face whose vertices span less than this is integrated on a copy
// magnified by a power of two until they span kIntegratedFaceSize or more.
// The location of points on the faces' curves and surfaces works to fixed
// distances (a point on two surfaces within 1e-5 of them, a leader's point
// taken as it is within 1e-6), which stand to a face a few micrometres
// across as a hundredth of it and more: the faces of a torus cut by a
// cylinder, scaled a thousandth, came out with areas up to six times their
// own, the result 35 % large, while the same faces magnified 1,024 times
// gave their own to twelve digits. The integrals come back exactly (the
// volume by the cube of the power, the area by its square, the moment by
// its fourth power).
constexpr double kSmallIntegratedFace = 0.0625;
constexpr double kIntegratedFaceSize = 1.0;

}  // namespace

double power_up_to(double value, double wanted) {
  int k = std::max(0, std::ilogb(wanted / value));
  while (std::ldexp(value, k) < wanted) ++k;
  return std::ldexp(1.0, k);
}

namespace {

// The power of two faces are measured at (1 where their vertices span
// kSmallIntegratedFace or more, or nothing).
double size_magnification(std::span<const topology::Face> faces) {
  const api::BoundingBox box = topology::vertex_box(faces);
  if (box.is_empty()) return 1.0;
  const double d = core::magnitude(box.max - box.min);
  if (!(d > 0.0) || !(d < kSmallIntegratedFace)) return 1.0;
  return power_up_to(d, kIntegratedFaceSize);
}

}  // namespace

SurfaceIntegrals shrunk_integrals(const SurfaceIntegrals& sums, double m) {
  const double length_back = 1.0 / m;
  const double volume_back = length_back * length_back * length_back;
  return {sums.volume * volume_back, sums.area * (length_back * length_back),
          sums.moment * (volume_back * length_back)};
}

namespace {

std::optional<SurfaceIntegrals> magnified_face_integrals(const topology::Face& face, const Point3& reference,
                                                        OffSurfaceEdges off_surface) {
  const double m = size_magnification(std::span<const topology::Face>(&face, 1));
  if (m == 1.0) return integrate_face(face, reference, off_surface);
  const topology::Face copy = topology::transformed_face(face, core::Matrix4::from_scale(m));
  const std::optional<SurfaceIntegrals> sums =
      integrate_face(copy, Point3{reference.x * m, reference.y * m, reference.z * m}, off_surface);
  if (!sums) return std::nullopt;
  return shrunk_integrals(*sums, m);
}

}  // namespace

std::optional<SurfaceIntegrals> exact_face_integrals(const topology::Face& face, const Point3& reference,
                                                    OffSurfaceEdges off_surface) {
  // A fault of the geometry below (an unbounded range, a singular
  // placement) leaves the face to its mesh; cancellation still unwinds.
  try {
    return magnified_face_integrals(face, reference, off_surface);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Point3 integration_reference(std::span<const topology::Shell> shells) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Point3 lo{inf, inf, inf};
  Point3 hi{-inf, -inf, -inf};
  bool any = false;
  for (const topology::Shell& shell : shells) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) {
          const Point3 p = edge.vertices[0].point();
          if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
          lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
          hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
          any = true;
        }
      }
    }
  }
  if (!any) return Point3::origin();
  return core::steady_middle(lo, hi);
}

namespace {

// exact_solid_integrals with the faces' digests read from a body's table
// where there is one.
//
// A piece of a shell that is the translate of one before it
// (piece_translates: the equal cylinders of a tool) is not integrated:
// about the same reference a closed piece moved by d keeps its volume and
// area, and its first moment gains d times its volume. Its sums are placed
// from those of the piece it translates, unless that piece has faces the
// exact path could not serve, when its own faces are integrated.
ExactSolidIntegrals integrals_of_faces(std::span<const topology::Shell> shells, const Point3& reference,
                                       const FaceDigests* digests) {
  // Each face's index in the body's face order (its digest's place).
  std::vector<std::size_t> first_face(shells.size() + 1, 0);
  for (std::size_t s = 0; s < shells.size(); ++s) first_face[s + 1] = first_face[s] + shells[s].faces.size();
  const std::vector<ShellPiece> pieces = shell_pieces(shells);
  const std::vector<std::optional<PieceTranslate>> translates =
      pieces.size() > 1 ? piece_translates(shells, pieces) : std::vector<std::optional<PieceTranslate>>(pieces.size());
  std::vector<std::optional<SurfaceIntegrals>> each(first_face.back());
  // Each face of the chosen pieces is integrated on its own on the pool.
  const auto integrate = [&](const std::vector<bool>& chosen) {
    std::vector<std::pair<std::size_t, std::size_t>> faces;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      if (!chosen[p]) continue;
      for (const std::size_t f : pieces[p].faces) faces.emplace_back(pieces[p].shell, f);
    }
    auto made = pool::parallel_map_index(faces.size(), [&](std::size_t k) {
      cancel::check_cancelled();
      const auto [s, f] = faces[k];
      const topology::Face& face = shells[s].faces[f];
      return remembered_face_integrals(face, face_digest(digests, first_face[s] + f, face), reference);
    });
    for (std::size_t k = 0; k < faces.size(); ++k) each[first_face[faces[k].first] + faces[k].second] = made[k];
  };
  const auto served = [&](const ShellPiece& piece) {
    return std::all_of(piece.faces.begin(), piece.faces.end(),
                       [&](std::size_t f) { return each[first_face[piece.shell] + f].has_value(); });
  };
  std::vector<bool> chosen(pieces.size());
  for (std::size_t p = 0; p < pieces.size(); ++p) chosen[p] = !translates[p];
  integrate(chosen);
  std::vector<bool> placed(pieces.size(), false);
  std::vector<bool> again(pieces.size(), false);
  bool any_again = false;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (!translates[p]) continue;
    placed[p] = served(pieces[translates[p]->source]);
    again[p] = !placed[p];
    any_again = any_again || again[p];
  }
  if (any_again) integrate(again);

  // The integrals of the pieces integrated, each the sum over its faces in
  // order, and of the pieces placed.
  std::vector<SurfaceIntegrals> piece_sums(pieces.size());
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (placed[p]) {
      const SurfaceIntegrals& source = piece_sums[translates[p]->source];
      piece_sums[p] = {source.volume, source.area, source.moment + translates[p]->offset * source.volume};
      continue;
    }
    for (const std::size_t f : pieces[p].faces) {
      if (const auto& value = each[first_face[pieces[p].shell] + f]) piece_sums[p] = piece_sums[p] + *value;
    }
  }
  // The sums in face order (the same as one face after another where no
  // piece is placed), a placed piece's at its first face.
  std::vector<std::optional<std::size_t>> placed_at(first_face.back());
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (placed[p]) placed_at[first_face[pieces[p].shell] + pieces[p].faces.front()] = p;
  }
  std::vector<bool> in_placed(first_face.back(), false);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (!placed[p]) continue;
    for (const std::size_t f : pieces[p].faces) in_placed[first_face[pieces[p].shell] + f] = true;
  }
  ExactSolidIntegrals out;
  for (std::size_t s = 0; s < shells.size(); ++s) {
    for (std::size_t f = 0; f < shells[s].faces.size(); ++f) {
      const std::size_t i = first_face[s] + f;
      if (placed_at[i]) out.sums = out.sums + piece_sums[*placed_at[i]];
      if (in_placed[i]) continue;
      if (each[i]) {
        out.sums = out.sums + *each[i];
      } else {
        out.unserved.emplace_back(s, f);
      }
    }
  }
  return out;
}

}  // namespace

ExactSolidIntegrals exact_solid_integrals(std::span<const topology::Shell> shells, const Point3& reference) {
  return integrals_of_faces(shells, reference, nullptr);
}

std::optional<ReferencedIntegrals> body_exact_integrals(const topology::Solid& solid,
                                                       const topology::SolidMemo* memo) {
  const auto box = solid_bounding_box(solid, memo);
  if (!box) return std::nullopt;
  const Point3 middle = core::steady_middle(box->min, box->max);
  const auto compute = [&] {
    const auto digests = solid_face_digests(solid, memo);
    return ReferencedIntegrals{middle, integrals_of_faces(solid.boundaries, middle, digests.get())};
  };
  if (memo == nullptr) return compute();
  return *memo->get<ReferencedIntegrals>(topology::SolidMemo::Slot::ExactIntegrals, compute);
}

namespace {

// The area a planar face's boundary polylines enclose: the length of the
// sum of its wires' vector areas (outer and inner wires run opposite ways
// about the plane's normal, so holes come off). Zero for a face whose
// polylines are missing.
double boundary_area(const MeshedFace& face) {
  core::Vector3 sum{0, 0, 0};
  // Taken about a point of the boundary, so that the terms are of the
  // face's size wherever it lies.
  std::optional<Point3> origin;
  for (const std::vector<MeshedEdge>& wire : face.wires) {
    std::vector<Point3> loop;
    for (const MeshedEdge& edge : wire) {
      if (!edge.polyline) return 0.0;
      std::vector<Point3> points = edge.polyline->copy_points();
      if (!edge.orientation) std::reverse(points.begin(), points.end());
      // Each edge's last point is the next one's first.
      if (!points.empty()) loop.insert(loop.end(), points.begin(), points.end() - 1);
    }
    if (loop.empty()) continue;
    if (!origin) origin = loop.front();
    for (std::size_t i = 0; i < loop.size(); ++i) {
      sum += core::cross(loop[i] - *origin, loop[(i + 1) % loop.size()] - *origin) * 0.5;
    }
  }
  return core::magnitude(sum);
}

double boundary_length(const MeshedFace& face) {
  double length = 0.0;
  for (const std::vector<MeshedEdge>& wire : face.wires) {
    for (const MeshedEdge& edge : wire) {
      if (!edge.polyline) continue;
      const std::vector<Point3> points = edge.polyline->copy_points();
      for (std::size_t i = 1; i < points.size(); ++i) length += core::distance(points[i - 1], points[i]);
    }
  }
  return length;
}

// The largest magnification a measuring mesh is taken on: a chord
// tolerance finer than the floor by more than that is no measure of a face
// whose coordinates stay finite, and is left to the floor's fault.
constexpr double kMaxMeasureMagnification = 0x1p64;

// The power of two the faces are meshed at for their measures: as they are
// integrated (size_magnification: the divisions of their curves have a
// floor of their own, 1e-6 in the curves' units), and further where the chord tolerance, magnified as much, is still
// below the tessellation's floor (1 for a tolerance that is no positive
// finite number).
double measure_magnification(std::span<const topology::Face> faces, double chord_tolerance) {
  if (!(chord_tolerance > 0.0) || !std::isfinite(chord_tolerance)) return 1.0;
  const double m = size_magnification(faces);
  const double t = chord_tolerance * m;
  const double out = t < kMinChordTolerance ? m * power_up_to(t, kMinChordTolerance) : m;
  return out <= kMaxMeasureMagnification ? out : 1.0;
}

}  // namespace

std::vector<MeshedFaceMeasure> unserved_face_measures(std::span<const topology::Shell> shells,
                                                      const ReferencedIntegrals& exact, double chord_tolerance) {
  std::vector<MeshedFaceMeasure> out;
  if (exact.integrals.unserved.empty()) return out;
  // Small faces (those of a body a few micrometres across) are meshed
  // magnified about the origin by a power of two, at the tolerance
  // magnified as much: the mesh is the one the faces have at a size the
  // fixed distances of the divisions and the tessellation's floor stand to
  // as at a part's, and every measure of it comes back exactly (volumes by
  // the cube of the power, areas by its square, lengths by it).
  std::vector<topology::Face> faces;
  faces.reserve(exact.integrals.unserved.size());
  for (const auto& [s, f] : exact.integrals.unserved) faces.push_back(shells[s].faces[f]);
  const double m = measure_magnification(faces, chord_tolerance);
  if (m != 1.0) {
    // One scope for all of them: an edge two of the faces share stays one
    // edge, meshed once for both.
    topology::ElementCopy magnify(core::Matrix4::from_scale(m));
    for (topology::Face& face : faces) face = magnify.face(face);
  }
  const Point3 reference =
      m == 1.0 ? exact.reference : Point3{exact.reference.x * m, exact.reference.y * m, exact.reference.z * m};
  const MeshedShell meshed = sample_faces(faces, chord_tolerance * m);
  out.reserve(faces.size());
  for (std::size_t i = 0; i < meshed.faces.size(); ++i) {
    const MeshedFace& face = meshed.faces[i];
    MeshedFaceMeasure measure;
    if (face.mesh) {
      if (const auto mesh = face.mesh->copy()) {
        const SurfaceIntegrals sums = mesh::face_mesh_integrals(*mesh, face.orientation, reference);
        measure.integrals = m == 1.0 ? sums : shrunk_integrals(sums, m);
      }
    }
    measure.boundary_length = boundary_length(face) / m;
    const bool planar = faces[i].surface_cell.with([](const geometry::Surface& surface) {
      return std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(surface));
    });
    if (planar) measure.boundary_area = boundary_area(face) / (m * m);
    out.push_back(std::move(measure));
  }
  return out;
}

SurfaceIntegrals integrals_with_measures(const ReferencedIntegrals& exact, std::span<const MeshedFaceMeasure> meshed) {
  SurfaceIntegrals sums = exact.integrals.sums;
  for (const MeshedFaceMeasure& face : meshed) {
    if (face.integrals) sums = sums + *face.integrals;
  }
  return sums;
}

namespace {

// The exact sums with the unserved faces' measuring meshes at the chord
// tolerance added, about the same reference (a face with no mesh adds
// nothing).
SurfaceIntegrals with_unserved_meshes(std::span<const topology::Shell> shells, const ReferencedIntegrals& exact,
                                      double chord_tolerance) {
  return integrals_with_measures(exact, unserved_face_measures(shells, exact, chord_tolerance));
}

}  // namespace

ReferencedIntegrals referenced_solid_integrals(std::span<const topology::Shell> shells) {
  const Point3 reference = integration_reference(shells);
  return ReferencedIntegrals{reference, exact_solid_integrals(shells, reference)};
}

SurfaceIntegrals solid_integrals(std::span<const topology::Shell> shells, double chord_tolerance) {
  const ReferencedIntegrals exact = referenced_solid_integrals(shells);
  SurfaceIntegrals out = with_unserved_meshes(shells, exact, chord_tolerance);
  out.moment += core::to_vector(exact.reference) * out.volume;
  return out;
}

double volume_with_unserved_meshes(std::span<const topology::Shell> shells, const ReferencedIntegrals& exact,
                                   double chord_tolerance) {
  return integrals_with_unserved_meshes(shells, exact, chord_tolerance).volume;
}

SurfaceIntegrals integrals_with_unserved_meshes(std::span<const topology::Shell> shells,
                                                const ReferencedIntegrals& exact, double chord_tolerance) {
  return with_unserved_meshes(shells, exact, chord_tolerance);
}

std::optional<double> known_body_volume(const topology::SolidMemo* memo) {
  if (memo == nullptr) return std::nullopt;
  const auto known = memo->find<ReferencedIntegrals>(topology::SolidMemo::Slot::ExactIntegrals);
  if (!known || !known->integrals.unserved.empty()) return std::nullopt;
  return known->integrals.sums.volume;
}

void seed_body_integrals(const topology::SolidMemo& memo, ReferencedIntegrals measured) {
  (void)memo.get<ReferencedIntegrals>(topology::SolidMemo::Slot::ExactIntegrals,
                                      [&] { return std::move(measured); });
}

double body_solid_volume(const topology::Solid& solid, const topology::SolidMemo* memo, double chord_tolerance) {
  const auto exact = body_exact_integrals(solid, memo);
  if (!exact) return shells_volume(solid.boundaries, chord_tolerance);
  return volume_with_unserved_meshes(solid.boundaries, *exact, chord_tolerance);
}

}  // namespace lv::meshing
