/*
 * Offsets picked sketch curves in stages: the picks become curves, touching curves are ordered
 * into chains, and each chain is copied to one or both sides. Within a pass the copies are first
 * offset, then trimmed or extended against their neighbours in place, and only then added to the
 * sketch and tied together by coincident constraints. The end references of two open passes feed
 * the caps, so caps come last for a chain. Signed distances mean left of travel throughout, which
 * is why every curve is oriented along its chain before a sign is chosen. The free functions at
 * the end do the geometry of a single curve and carry no state.
 */
#include "core/part/sketch/edit/offset.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/part/sketch/curve_entity.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/edit/intersections.hpp"
#include "core/part/sketch/spline.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::part {

namespace {

using lv::core::kPi;
using lv::core::kTwoPi;
// Lengths at or below this are refused before a direction is divided by them.
constexpr double kZeroLength = 1e-300;
constexpr std::size_t kMinRefitSpans = 16;
// Bounds the number of fitted points, whatever the flattening of the source asks for.
constexpr std::size_t kMaxRefitSpans = 300;
// Relative to the arc length: a curve of length 100 is flattened to 0.002 when its spans are
// counted.
constexpr double kRefitFlattening = 2e-5;
// Limits how far an extended corner may lie from the source corner, in multiples of the distance:
// with distance 2 it must be closer than 100. Nearly parallel neighbours would otherwise meet in a
// very long spike.
constexpr double kReachFactor = 50.0;
// A cap's centre this close to the first curve's start is at the chain's start.
constexpr double kCapStartSlack = 1e-12;

// Remainder with the sign of the dividend, brought into [0, 2*pi).
double wrap_positive(double x) {
  // fmod keeps the sign of x, so a negative remainder needs one more turn: -90 degrees becomes
  // 270.
  double r = std::fmod(x, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  return r;
}

double angle_of(Vec2 v) { return std::atan2(v.y, v.x); }

// One curve as its chain travels it: an index into the run's parallel vectors, and whether it is
// walked from its end to its start.
struct ChainElement {
  std::size_t curve = 0;
  bool reversed = false;
};

// Curves in order of travel, each ending where the next starts. A curve closed in itself is a
// closed chain of one element.
struct Chain {
  std::vector<ChainElement> elements;
  bool closed = false;
};

// Working distances of one run: join matches ends of source curves, snap matches ends of offset
// copies, the other two steer flattening and intersection. With tolerance 1e-6 and extent 100 they
// are 1e-5, 1e-5, 0.1 and 1e-3.
struct Tolerances {
  double join;
  double snap;
  double orientation;
  double intersection;
};

// The two references that end an open chain's pass.
struct PassEnds {
  std::string start;
  std::string end;
};

// State of a single offset edit. It keeps references to the context and the edit, so both must
// outlive it, and run() appends to its vectors, so an instance serves one run.
class OffsetRun {
 public:
  OffsetRun(SketchEditContext& ctx, const SketchEdit::Offset& edit) : ctx_(ctx), edit_(edit) {
    tol_.join = 10.0 * std::max(ctx.tolerance, 1e-9);
    tol_.snap = 10.0 * ctx.tolerance;
    tol_.orientation = 0.001 * ctx.extent;
    tol_.intersection = std::max(1e-5 * ctx.extent, 1e-7);
  }

  std::expected<void, std::string> run() {
    const double distance = edit_.distance;
    if (!std::isfinite(distance) || distance == 0.0) return std::unexpected("offset distance must be non-zero");
    if (edit_.entities.empty()) return std::unexpected("select entities to offset");
    // Every pick is turned into a curve before the first copy is added, so a bad id ends the run
    // ahead of any new entity.
    for (const auto& id : edit_.entities) {
      auto c = pick_curve(ctx_, id);
      if (!c) return std::unexpected(std::move(c.error()));
      curves_.push_back(std::move(*c));
      kinds_.push_back(entity_kind_name(ctx_, id));
    }
    for (const auto& c : curves_) {
      closed_.push_back(is_closed_curve(c));
      starts_.push_back(curve_point_at(c, 0.0));
      ends_.push_back(curve_point_at(c, 1.0));
    }

    for (const Chain& chain : build_chains()) {
      std::vector<SketchCurve> oriented;
      std::vector<std::string_view> kinds;
      for (const auto& el : chain.elements) {
        oriented.push_back(el.reversed ? reverse_curve(curves_[el.curve]) : curves_[el.curve]);
        kinds.push_back(kinds_[el.curve]);
      }
      // The sign says which side counts as positive, so a negative distance lands on the opposite
      // side of the one chosen.
      const double d = side_sign(chain, oriented) * distance;
      std::vector<PassEnds> passes;
      for (const double pass_d : edit_.both ? std::vector<double>{d, -d} : std::vector<double>{d}) {
        auto ends = one_pass(chain, oriented, kinds, pass_d);
        if (!ends) return std::unexpected(std::move(ends.error()));
        // The outer result carries failure, the inner optional is empty for a closed chain. Only
        // open passes are collected, so a count of two below means an open chain offset both ways.
        if (*ends) passes.push_back(std::move(**ends));
      }
      if (passes.size() == 2 && edit_.cap != OffsetCap::None) {
        if (auto r = add_cap(oriented, passes, true); !r) return r;
        if (auto r = add_cap(oriented, passes, false); !r) return r;
      }
    }

    if (edit_.construction_base) {
      for (const auto& id : edit_.entities) {
        // Looked up by id again, because the passes have added entities since the picks were read.
        const auto i = find_entity(ctx_, id);
        if (!i) return std::unexpected(i.error());
        set_construction_flag(ctx_.entities[*i], true);
      }
    }
    return {};
  }

 private:
  Vec2 element_start(const ChainElement& el) const { return el.reversed ? ends_[el.curve] : starts_[el.curve]; }
  Vec2 element_end(const ChainElement& el) const { return el.reversed ? starts_[el.curve] : ends_[el.curve]; }
  bool near(Vec2 a, Vec2 b) const { return dist(a, b) <= tol_.join; }

  // Partitions the picked curves into chains; visited gives each curve to one chain only. Matching
  // is greedy in pick order, so where three curves meet at a point the earliest unvisited one
  // continues the chain and the others are left for a later link or chain.
  std::vector<Chain> build_chains() {
    const std::size_t n = curves_.size();
    std::vector<bool> visited(n, false);
    std::vector<Chain> chains;
    for (std::size_t first = 0; first < n; ++first) {
      if (visited[first]) continue;
      visited[first] = true;
      if (closed_[first]) {
        chains.push_back(Chain{{{first, false}}, true});
        continue;
      }
      std::vector<ChainElement> els{{first, false}};
      // Grow at the end, then at the front; the first matching curve in list
      // order joins, reversed where only its other end touches.
      for (bool grown = true; grown;) {
        grown = false;
        const Vec2 p = element_end(els.back());
        for (std::size_t j = 0; j < n; ++j) {
          if (visited[j] || closed_[j]) continue;
          const bool s = near(starts_[j], p), e = near(ends_[j], p);
          if (!s && !e) continue;
          visited[j] = true;
          // Travel must enter at the touching end, so a curve touching only with its end is
          // reversed; if both ends touch it stays forward.
          els.push_back({j, e && !s});
          grown = true;
          break;
        }
      }
      // Collected outwards from the chain's start, so the last item is the outermost and the list
      // is reversed before it is put in front.
      std::vector<ChainElement> front;
      for (bool grown = true; grown;) {
        grown = false;
        const Vec2 p = element_start(front.empty() ? els.front() : front.back());
        for (std::size_t j = 0; j < n; ++j) {
          if (visited[j] || closed_[j]) continue;
          const bool s = near(starts_[j], p), e = near(ends_[j], p);
          if (!s && !e) continue;
          visited[j] = true;
          // The mirror image of the rule above: here the curve must leave through the touching
          // end. If the chain starts at (0,0) and a line runs from (0,0) to (0,1), it is reversed
          // to arrive at (0,0).
          front.push_back({j, s && !e});
          grown = true;
          break;
        }
      }
      std::reverse(front.begin(), front.end());
      front.insert(front.end(), els.begin(), els.end());
      const bool closed = near(element_end(front.back()), element_start(front.front()));
      chains.push_back(Chain{std::move(front), closed});
    }
    return chains;
  }

  // Gives +1 when a positive distance should go left of travel and -1 for right. A side point
  // decides if present, then the area of a closed chain; an open chain without a side point goes
  // left.
  double side_sign(const Chain& chain, const std::vector<SketchCurve>& oriented) const {
    if (edit_.side) {
      const Vec2 side = *edit_.side;
      std::size_t best = 0;
      ClosestParam best_hit{0.0, std::numeric_limits<double>::infinity()};
      for (std::size_t k = 0; k < oriented.size(); ++k) {
        const ClosestParam hit = curve_closest_param(oriented[k], side);
        if (k == 0 || hit.distance < best_hit.distance) {
          best = k;
          best_hit = hit;
        }
      }
      const Vec2 p = curve_point_at(oriented[best], best_hit.t);
      const Vec2 t = curve_unit_tangent(oriented[best], best_hit.t);
      // For travel along +x and a side point 3 above the nearest point, the cross product is 3, so
      // the side is left. A point exactly on the curve gives 0 and also counts as left.
      return cross(t, side - p) >= 0.0 ? 1.0 : -1.0;
    }
    if (!chain.closed) return 1.0;
    // Outward: against the turning sense of the closed chain.
    std::vector<Vec2> polygon;
    for (const auto& c : oriented)
      for (const auto& s : curve_flatten(c, tol_.orientation)) polygon.push_back(s.p);
    // Shoelace sum, positive for counter-clockwise travel, where left is inside and the sign must
    // be -1. A counter-clockwise unit square gives 2. Corner points repeated by neighbouring
    // curves add nothing noticeable.
    double twice_area = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) twice_area += cross(polygon[i], polygon[(i + 1) % polygon.size()]);
    return twice_area > 0.0 ? -1.0 : 1.0;
  }

  // Cuts both copies at X: A keeps its start and ends at X, B starts at X.
  static bool cut_at(SketchCurve& a, SketchCurve& b, Vec2 x) {
    // start_curve_at keeps the end of a curve, so A is reversed to trim its far end and reversed
    // back: (0,0)-(10,0) cut at (8,0) becomes (0,0)-(8,0). Both cuts are made before either is
    // stored, so a failed cut leaves A and B as they were.
    const auto a_cut = start_curve_at(reverse_curve(a), x);
    const auto b_cut = start_curve_at(b, x);
    if (!a_cut || !b_cut) return false;
    a = reverse_curve(*a_cut);
    b = *b_cut;
    return true;
  }

  // The crossing whose point on A lies nearest to the source corner.
  static std::optional<Vec2> crossing_nearest(const SketchCurve& a, const std::vector<CurveCrossing>& xs, Vec2 p0) {
    std::optional<Vec2> best;
    double best_d = 0.0;
    for (const auto& x : xs) {
      const Vec2 p = curve_point_at(a, x.t_a);
      const double d = dist(p, p0);
      if (!best || d < best_d) {
        best = p;
        best_d = d;
      }
    }
    return best;
  }

  // Joins copies A and B at a corner; gives the corner arc when neither a
  // snap, a crossing nor an extended crossing joins them.
  std::optional<SketchCurve> join(SketchCurve& a, SketchCurve& b, Vec2 p0, double d) const {
    // The methods are tried from least to most intrusive, and A and B are changed in place. p0 is
    // the corner of the source curves, d the signed distance of the pass.
    const Vec2 pa = curve_point_at(a, 1.0);
    const Vec2 pb = curve_point_at(b, 0.0);
    if (dist(pa, pb) <= tol_.snap) {
      if (auto moved = start_curve_at(b, pa)) b = std::move(*moved);
      return std::nullopt;
    }
    // Extension is tried only when the copies do not cross at all; if they cross but cannot be cut
    // there, the corner arc follows.
    if (const auto x = crossing_nearest(a, intersect_curves(a, b, tol_.intersection), p0)) {
      if (cut_at(a, b, *x)) return std::nullopt;
    } else {
      const auto ae = extend_curve_for_join(a, ctx_.extent);
      const auto be = extend_curve_for_join(b, ctx_.extent);
      if (ae && be) {
        const auto xe = crossing_nearest(*ae, intersect_curves(*ae, *be, tol_.intersection), p0);
        // The lengthened copies only locate the point; the cut is made on the real ones. Corner
        // (10,0) between a line along +x and one along +y, with d = -2, has copies ending at
        // (10,-2) and starting at (12,0); they meet at (12,-2), about 2.83 from the corner and
        // within 100.
        if (xe && dist(*xe, p0) < kReachFactor * std::fabs(d) && cut_at(a, b, *xe)) return std::nullopt;
      }
    }
    const double alpha = angle_of(pa - p0);
    const double beta = angle_of(pb - p0);
    // Takes the shorter way round, in (-pi, pi]: from 170 to -170 degrees the difference is -340,
    // which becomes +20. Both copy ends lie about |d| from the source corner, so an arc centred
    // there reaches them.
    double sweep = std::fmod(beta - alpha, kTwoPi);
    if (sweep < 0.0) sweep += kTwoPi;
    if (sweep > kPi) sweep -= kTwoPi;
    return SketchCurve{ArcCurve{std::fabs(d), alpha, sweep, p0}};
  }

  // Builds the copies of one chain on one side and returns the references of its two free ends, or
  // an empty optional for a closed chain.
  std::expected<std::optional<PassEnds>, std::string> one_pass(const Chain& chain,
                                                               const std::vector<SketchCurve>& oriented,
                                                               const std::vector<std::string_view>& kinds, double d) {
    const std::size_t n = oriented.size();
    std::vector<SketchCurve> copies;
    copies.reserve(n);
    for (const auto& c : oriented) {
      auto o = offset_curve(c, d);
      if (!o) return std::unexpected(std::move(o.error()));
      copies.push_back(std::move(*o));
    }
    // A closed chain also joins its last copy to the first, so four curves have four joints closed
    // and three open. One closed curve has none; n is at least 1, so n - 1 cannot wrap.
    const std::size_t joints = chain.closed ? (n >= 2 ? n : 0) : n - 1;
    std::vector<std::optional<SketchCurve>> arcs(n);
    for (std::size_t k = 0; k < joints; ++k) {
      const std::size_t next = (k + 1) % n;
      // The corner comes from the source curve, since the copies may already be cut. A middle copy
      // passes through here twice, once for each end.
      arcs[k] = join(copies[k], copies[next], curve_point_at(oriented[k], 1.0), d);
    }

    std::vector<SketchCurve> output;
    std::vector<std::string_view> output_kinds;
    // Corner arcs are slotted in after the copy they follow, so consecutive outputs touch and the
    // constraints below can simply walk the list.
    for (std::size_t k = 0; k < n; ++k) {
      output.push_back(copies[k]);
      output_kinds.push_back(kinds[k]);
      if (arcs[k]) {
        output.push_back(*arcs[k]);
        output_kinds.push_back("arc");
      }
    }
    std::vector<std::string> ids;
    ids.reserve(output.size());
    for (std::size_t k = 0; k < output.size(); ++k)
      ids.push_back(add_entity(ctx_, entity_from_curve(output[k], "", false, output_kinds[k])));

    // Picks the end by distance to the joint instead of assuming that the entity's start and end
    // follow the direction of travel.
    const auto end_near = [&](const std::string& id, Vec2 p) {
      return point_ref(id, nearer_end(ctx_.entities[*ctx_.index_of(id)], p));
    };
    const std::size_t m = output.size();
    // Counted anew because corner arcs lengthen the list; a lone closed output is not constrained
    // to itself.
    const std::size_t out_joints = chain.closed ? (m >= 2 ? m : 0) : m - 1;
    for (std::size_t k = 0; k < out_joints; ++k) {
      const std::size_t next = (k + 1) % m;
      const Vec2 p = curve_point_at(output[k], 1.0);
      add_constraint(ctx_, ConstraintKind::Coincident, {end_near(ids[k], p), end_near(ids[next], p)});
    }
    if (chain.closed) return std::optional<PassEnds>{};
    return std::optional<PassEnds>{PassEnds{end_near(ids.front(), curve_point_at(output.front(), 0.0)),
                                            end_near(ids.back(), curve_point_at(output.back(), 1.0))}};
  }

  // Closes the gap between the two passes at one end of an open chain. Expects exactly two entries
  // in passes, and both references must resolve before the cap is added.
  std::expected<void, std::string> add_cap(const std::vector<SketchCurve>& oriented,
                                           const std::vector<PassEnds>& passes, bool at_start) {
    const Vec2 c = at_start ? curve_point_at(oriented.front(), 0.0) : curve_point_at(oriented.back(), 1.0);
    const std::string& ref1 = at_start ? passes[0].start : passes[0].end;
    const std::string& ref2 = at_start ? passes[1].start : passes[1].end;
    const auto p1 = resolve_point_ref(ctx_, ref1);
    if (!p1) return std::unexpected(p1.error());
    const auto p2 = resolve_point_ref(ctx_, ref2);
    if (!p2) return std::unexpected(p2.error());

    SketchEntity cap;
    if (edit_.cap == OffsetCap::Line) {
      cap = LineEntity{"", *p1, *p2, false, {}};
    } else {
      const bool at_first_start = dist(c, curve_point_at(oriented.front(), 0.0)) <= kCapStartSlack;
      // The tangent at the start points into the chain, so it is negated to point away from it.
      const Vec2 outward = at_first_start ? -1.0 * curve_unit_tangent(oriented.front(), 0.0)
                                          : curve_unit_tangent(oriented.back(), 1.0);
      const Vec2 r = *p1 - c;
      // Chooses the order of the arc's ends so that turning counter-clockwise from the first to
      // the second bulges away from the chain. For a line along +x ending at (10,0) with p1 at
      // (10,2), the value is -2, so the arc runs from (10,-2) through (12,0) to (10,2).
      const bool from_p1 = r.x * outward.y - r.y * outward.x >= 0.0;
      cap = ArcEntity{"", c, from_p1 ? *p1 : *p2, from_p1 ? *p2 : *p1, false, {}};
    }
    const std::string id = add_entity(ctx_, std::move(cap));
    const SketchEntity& added = ctx_.entities[*ctx_.index_of(id)];
    const std::string near1 = point_ref(id, nearer_end(added, *p1));
    const std::string near2 = point_ref(id, nearer_end(added, *p2));
    add_constraint(ctx_, ConstraintKind::Coincident, {near1, ref1});
    add_constraint(ctx_, ConstraintKind::Coincident, {ref2, near2});
    return {};
  }

  SketchEditContext& ctx_;
  const SketchEdit::Offset& edit_;
  Tolerances tol_{};
  // This vector and the four after it share one index, the position in the edit's entity list.
  std::vector<SketchCurve> curves_;
  std::vector<std::string> kinds_;
  std::vector<bool> closed_;
  std::vector<Vec2> starts_;
  std::vector<Vec2> ends_;
};

// Samples the curve at its offset and fits a spline through them.
std::expected<SketchCurve, std::string> refit_offset(const SketchCurve& curve, double d) {
  const bool closed = is_closed_curve(curve);
  const double length = curve_arc_length(curve);
  const std::size_t m = curve_flatten(curve, std::max(length, 1e-9) * kRefitFlattening).size();
  // About one span per two flattened points, so 101 points give 51 spans; the clamp keeps at least
  // 16, enough for the neighbour distances used below.
  const std::size_t spans = std::clamp<std::size_t>((m + 1) / 2, kMinRefitSpans, kMaxRefitSpans);
  // On a closed curve t = 1 repeats the point at t = 0, so that sample is left out.
  const std::size_t count = closed ? spans : spans + 1;
  std::vector<Vec2> q;
  q.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(spans);
    const Vec2 tangent = curve_unit_tangent(curve, t);
    // The unit tangent turned a quarter to the left, scaled by d.
    q.push_back(curve_point_at(curve, t) + d * Vec2{-tangent.y, tangent.x});
  }
  auto fit = fit_spline_curve(q, closed, std::nullopt, std::nullopt);
  if (!fit) return std::unexpected(std::move(fit.error()));
  if (!closed) {
    // An open curve is fitted again with end handles along the source tangents, a third of the
    // neighbouring chord long: a chord of 3 gives a handle of 1. The handle at the far end is
    // negated to point back into the curve. If this fit fails, the first one is returned.
    const Vec2 h0 = (dist(q[0], q[1]) / 3.0) * curve_unit_tangent(curve, 0.0);
    const Vec2 h1 = (-dist(q[count - 1], q[count - 2]) / 3.0) * curve_unit_tangent(curve, 1.0);
    if (auto better = fit_spline_curve(q, false, h0, h1)) return SketchCurve{std::move(*better)};
  }
  return SketchCurve{std::move(*fit)};
}

}  // namespace

std::expected<SketchCurve, std::string> offset_curve(const SketchCurve& curve, double d) {
  if (const auto* line = std::get_if<LineCurve>(&curve)) {
    const Vec2 dir = line->end - line->start;
    const double len = norm(dir);
    if (!std::isfinite(len) || len <= kZeroLength) return std::unexpected("zero-length line");
    const Vec2 u = dir / len;
    const Vec2 shift = d * Vec2{-u.y, u.x};
    return SketchCurve{LineCurve{line->start + shift, line->end + shift}};
  }
  if (const auto* arc = std::get_if<ArcCurve>(&curve)) {
    // A counter-clockwise arc has its centre on the left, so moving left shrinks it: radius 5 with
    // d = 2 gives 3, or 7 for a clockwise arc.
    const double r = arc->sweep > 0.0 ? arc->radius - d : arc->radius + d;
    // Written as a negated comparison so that a NaN radius is refused as well.
    if (!(r > std::max(arc->radius, 1.0) * 1e-9)) return std::unexpected("the offset is larger than the arc radius");
    ArcCurve out = *arc;
    out.radius = r;
    return SketchCurve{out};
  }
  return refit_offset(curve, d);
}

SketchCurve reverse_curve(const SketchCurve& curve) {
  if (const auto* l = std::get_if<LineCurve>(&curve)) return LineCurve{l->end, l->start};
  // The old end angle becomes the start: 0 with sweep 90 degrees turns into 90 with sweep -90.
  if (const auto* a = std::get_if<ArcCurve>(&curve)) return ArcCurve{a->radius, a->start_angle + a->sweep, -a->sweep, a->center};
  if (const auto* e = std::get_if<EllipseCurve>(&curve))
    return EllipseCurve{e->start_angle + e->sweep, -e->sweep, e->center, e->major, e->minor};
  BezierChain out = std::get<BezierChain>(curve);
  std::reverse(out.segments.begin(), out.segments.end());
  // Reversing the segment order alone would break the chain; the control points inside each
  // segment have to be reversed too.
  for (auto& s : out.segments) std::reverse(s.begin(), s.end());
  return out;
}

std::optional<SketchCurve> start_curve_at(const SketchCurve& curve, Vec2 point) {
  // The point is taken as it is, so one off the line also changes the line's direction.
  if (const auto* l = std::get_if<LineCurve>(&curve)) return SketchCurve{LineCurve{point, l->end}};
  if (const auto* a = std::get_if<ArcCurve>(&curve)) {
    const double end_angle = a->start_angle + a->sweep;
    const double start = angle_of(point - a->center);
    // Only the point's angle counts; centre, radius and turning sense stay. An arc from 0 to 90
    // degrees restarted at 30 sweeps 60, and restarted at -30 it sweeps 120.
    const double sweep = a->sweep > 0.0 ? wrap_positive(end_angle - start) : -wrap_positive(start - end_angle);
    return SketchCurve{ArcCurve{a->radius, start, sweep, a->center}};
  }
  const ClosestParam hit = curve_closest_param(curve, point);
  // The allowed miss grows with length: 1e-5 for a curve of length 9. Such curves can only be
  // shortened here, to the part from the closest parameter on.
  if (!(hit.distance < (curve_arc_length(curve) + 1.0) * 1e-6)) return std::nullopt;
  return split_curve_at(curve, hit.t, 1.0);
}

std::optional<SketchCurve> extend_curve_for_join(const SketchCurve& curve, double extent) {
  if (const auto* l = std::get_if<LineCurve>(&curve)) {
    const Vec2 dir = l->end - l->start;
    const double len = norm(dir);
    if (!std::isfinite(len) || len <= kZeroLength) return std::nullopt;
    const Vec2 grow = ((20.0 * extent + 1000.0) / len) * dir;
    return SketchCurve{LineCurve{l->start - grow, l->end + grow}};
  }
  // The original start and sweep are lost, so the result serves for finding a crossing and not as
  // a replacement for the arc.
  if (const auto* a = std::get_if<ArcCurve>(&curve)) return SketchCurve{ArcCurve{a->radius, 0.0, kTwoPi, a->center}};
  return curve;
}

std::expected<Vec2, std::string> resolve_point_ref(const SketchEditContext& ctx, std::string_view ref) {
  const auto dot = ref.find('.');
  if (dot == std::string_view::npos) return std::unexpected("bad point ref");
  const auto i = find_entity(ctx, ref.substr(0, dot));
  if (!i) return std::unexpected(i.error());
  const auto [start, end] = entity_end_points(ctx.entities[*i]);
  // After the first dot only "start" is told apart; any other word selects the end.
  return ref.substr(dot + 1) == "start" ? start : end;
}

std::expected<void, std::string> apply_offset_edit(SketchEditContext& ctx, const SketchEdit::Offset& edit) {
  return OffsetRun(ctx, edit).run();
}

}  // namespace lv::part
