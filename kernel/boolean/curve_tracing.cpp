#include "kernel/boolean/curve_tracing.hpp"

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boundary_edges_near.hpp"
#include "kernel/boolean/boundary_runs.hpp"
#include "kernel/boolean/corner_cuts.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/exact_crossing.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::boolean {

namespace {

// The pieces not marked gone, in their order.
void drop_gone(std::vector<CurvePiece>& pieces, const std::vector<bool>& gone) {
  std::size_t next = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (gone[k]) continue;
    if (next != k) pieces[next] = std::move(pieces[k]);
    ++next;
  }
  pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(next), pieces.end());
}

// Below this sine of the angle between the unit normals the surfaces are
// tangent: the curve has no tangent to judge a leader by or to step along.
constexpr double kTraceTangentSine = 1e-9;
// A segment more than 60 degrees off the curve's tangent runs across it.
constexpr double kTraceAlongCosine = 0.5;
// A trace step turns the tangent by at most this many radians (some 31
// steps a full turn of a circle).
constexpr double kTraceMaxTurn = 0.2;
// Below this share of the largest step a step is not tried any more.
constexpr double kTraceSmallestStep = 1e-6;
constexpr std::size_t kTraceMaxSteps = 4096;
// A step that turned the tangent by less than this share of kTraceMaxTurn lets
// the next one grow by kTraceStepGrowth.
constexpr double kTraceGentleTurn = 0.25;
constexpr double kTraceStepGrowth = 1.5;
// A retrace's steps may reach this many tau.
constexpr double kTraceStepTaus = 16.0;
// A point lies on both surfaces when its two surface points, and the point
// and their middle, agree within this share of its size (1 plus its largest
// coordinate): what a converged placement gives, far below the loose
// acceptance of a search that stopped where the surfaces come that close.
constexpr double kPlacedShare = 1e-9;

// The unit tangent a x b of the curve where the point lies on both
// surfaces, or none where they are tangent.
std::optional<core::Vector3> curve_tangent(const geometry::Surface& a, const geometry::Surface& b,
                                           const LeaderParameters& at) {
  const core::Vector3 na = geometry::surface_normal(a, at.on0.first, at.on0.second);
  const core::Vector3 nb = geometry::surface_normal(b, at.on1.first, at.on1.second);
  const core::Vector3 c = core::cross(na, nb);
  const double m = core::magnitude(c);
  if (!(m >= kTraceTangentSine)) return std::nullopt;
  return c / m;
}

LeaderParameters parameters_of(const geometry::IntersectionPoint& x) { return {x.uv0, x.uv1}; }

// Whether some segment of the polyline turns from the one before it (the
// first of a closed polyline from its last) by more than the angle of the
// cosine, 60 degrees unless told; a segment of no length is passed over.
bool turns_sharply(std::span<const core::Point3> p, double cosine = kTraceAlongCosine) {
  std::optional<core::Vector3> before;
  const bool closed = p.size() > 2 && p.front() == p.back();
  if (closed) {
    for (std::size_t i = p.size() - 1; i > 0 && !before; --i) {
      const core::Vector3 s = p[i] - p[i - 1];
      const double m = core::magnitude(s);
      if (m > 0.0) before = s / m;
    }
  }
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const core::Vector3 s = p[i + 1] - p[i];
    const double m = core::magnitude(s);
    if (!(m > 0.0)) continue;
    const core::Vector3 unit = s / m;
    if (before && !(core::dot(*before, unit) >= cosine)) return true;
    before = unit;
  }
  return false;
}

geometry::IntersectionPoint point_of(core::Point3 p, const LeaderParameters& at) { return {at.on0, p, at.on1}; }

}  // namespace

LeaderCourse leader_course(std::span<const core::Point3> leader, std::span<const LeaderParameters> parameters,
                           const geometry::Surface& a, const geometry::Surface& b) {
  if (leader.size() < 2 || parameters.size() != leader.size()) return LeaderCourse::Follows;
  // A leader that never turns sharply (from one segment to the next, and
  // from the last to the first of a closed one) follows the curve: each of
  // its chords lies within a few degrees of the tangents at its ends, and
  // no surface is evaluated. One that goes back and forth turns sharply
  // where it does.
  if (!turns_sharply(leader)) return LeaderCourse::Follows;
  std::vector<std::optional<core::Vector3>> tangents;
  tangents.reserve(leader.size());
  bool tangent_point = false;
  for (const LeaderParameters& at : parameters) {
    tangents.push_back(curve_tangent(a, b, at));
    tangent_point = tangent_point || !tangents.back();
  }
  double way = 0.0;
  bool wanders = false;
  for (std::size_t i = 0; i + 1 < leader.size() && !wanders; ++i) {
    const core::Vector3 s = leader[i + 1] - leader[i];
    const double length = core::magnitude(s);
    if (!(length > 0.0)) continue;
    for (const auto& t : {tangents[i], tangents[i + 1]}) {
      if (!t) continue;
      const double along = core::dot(*t, s) / length;
      if (way == 0.0) way = along < 0.0 ? -1.0 : 1.0;
      if (!(way * along >= kTraceAlongCosine)) wanders = true;
    }
  }
  if (!wanders) return LeaderCourse::Follows;
  return tangent_point ? LeaderCourse::Tangent : LeaderCourse::Wanders;
}

namespace {

// One step of a trace from `current` along the unit tangent `along` (the
// way the trace goes), at most h long: the stepped point placed on both
// surfaces in the plane normal to the tangent, within half a step of where
// the step aimed, at least half a step on, where the tangent has turned by
// at most kTraceMaxTurn. A step that fails is halved, down to `smallest`;
// h comes back as the length tried last.
struct TraceStep {
  geometry::IntersectionPoint point;
  core::Vector3 along;
};

std::optional<TraceStep> step_along(const geometry::Surface& a, const geometry::Surface& b, double sign,
                                    const geometry::IntersectionPoint& current, const core::Vector3& along, double& h,
                                    double smallest) {
  const geometry::KernelSurfaceOps ops;
  const double turn_cosine = std::cos(kTraceMaxTurn);
  for (;;) {
    const core::Point3 q = current.point + along * h;
    auto found = geometry::intersection_double_projection_with(
        ops, a, geometry::SurfaceHint{current.uv0}, b, geometry::SurfaceHint{current.uv1}, q, along,
        geometry::kIntersectionTrials);
    // Where the surfaces meet at a small angle the projection may stop short
    // of the curve, where they come within its acceptance of each other.
    if (found && !placed_on_both(a, b, found->point, parameters_of(*found))) {
      found = seed_on_curve(a, b, found->point, parameters_of(*found));
    }
    if (found && core::distance(found->point, q) <= 0.5 * h && core::dot(found->point - current.point, along) > 0.5 * h) {
      if (const auto t = curve_tangent(a, b, parameters_of(*found)); t && core::dot(along, *t * sign) >= turn_cosine) {
        return TraceStep{*found, *t * sign};
      }
    }
    h *= 0.5;
    if (h < smallest) return std::nullopt;
  }
}

// The next step's length after a step that turned the tangent from `before`
// to `after`.
double next_step(double h, double longest, const core::Vector3& before, const core::Vector3& after) {
  if (core::dot(before, after) >= std::cos(kTraceGentleTurn * kTraceMaxTurn)) return std::min(h * kTraceStepGrowth, longest);
  return h;
}

// Whether the chord from `from` (the curve's tangent there `along`, the
// trace's way) to the target runs along the curve at both its ends, as a
// step does: near a hairpin the target may lie within half a step of the
// step's end on the other arm, and the chord to it would cut across the
// bend (a last chord 62 degrees off the tangent at its end, 0.2 off the
// curve). A target whose tangent is unknown (the surfaces tangent there)
// is taken as before.
bool joins_along(core::Point3 from, const core::Vector3& along, const geometry::IntersectionPoint& target,
                 const geometry::Surface& a, const geometry::Surface& b, double sign) {
  const core::Vector3 chord = target.point - from;
  const double length = core::magnitude(chord);
  if (!(length > 0.0)) return true;
  const double cosine = std::cos(2.0 * kTraceMaxTurn);
  if (core::dot(along, chord) < cosine * length) return false;
  const auto there = curve_tangent(a, b, parameters_of(target));
  return !there || sign * core::dot(*there, chord) >= cosine * length;
}

}  // namespace

std::optional<TracedCurve> trace_intersection(const geometry::Surface& a, const geometry::Surface& b,
                                              const geometry::IntersectionPoint& start, bool forward,
                                              const std::optional<geometry::IntersectionPoint>& end, double longest,
                                              double farthest) {
  if (!(longest > 0.0) || !std::isfinite(longest)) return std::nullopt;
  const double sign = forward ? 1.0 : -1.0;
  const auto first = curve_tangent(a, b, parameters_of(start));
  if (!first) return std::nullopt;
  geometry::IntersectionPoint current = start;
  core::Vector3 along = *first * sign;
  const geometry::IntersectionPoint target = end ? *end : start;
  const double smallest = kTraceSmallestStep * longest;
  TracedCurve out;
  out.points.push_back(start.point);
  out.parameters.push_back(parameters_of(start));
  double h = longest;
  double length = 0.0;
  for (std::size_t step = 0; step < kTraceMaxSteps; ++step) {
    const std::optional<TraceStep> next = step_along(a, b, sign, current, along, h, smallest);
    if (!next) return std::nullopt;
    // The trace ends where its step passes the target: the target lies
    // beside the chord (between its ends, off it by less than a quarter of
    // its length) or nearer the step's end than half the chord. The start
    // of a closed trace counts once the trace has left it.
    const core::Vector3 chord = next->point.point - current.point;
    const double chord2 = core::dot(chord, chord);
    const bool may_end = end.has_value() || out.points.size() >= 3;
    if (may_end && chord2 > 0.0) {
      const double s = core::dot(target.point - current.point, chord) / chord2;
      const double off = core::distance(target.point, current.point + chord * std::clamp(s, 0.0, 1.0));
      const double chord_length = std::sqrt(chord2);
      if (((s >= 0.0 && s <= 1.0 && off <= 0.25 * chord_length) ||
           core::distance(target.point, next->point.point) <= 0.5 * chord_length) &&
          joins_along(current.point, along, target, a, b, sign)) {
        out.points.push_back(target.point);
        out.parameters.push_back(parameters_of(target));
        return out;
      }
    }
    length += std::sqrt(chord2);
    if (length > farthest) return std::nullopt;
    out.points.push_back(next->point.point);
    out.parameters.push_back(parameters_of(next->point));
    h = next_step(h, longest, along, next->along);
    current = next->point;
    along = next->along;
  }
  return std::nullopt;
}

std::optional<TracedCurve> trace_until(const geometry::Surface& a, const geometry::Surface& b,
                                       const geometry::IntersectionPoint& start, bool forward, double longest,
                                       double farthest, const TraceArrival& arrived) {
  if (!(longest > 0.0) || !std::isfinite(longest)) return std::nullopt;
  const double sign = forward ? 1.0 : -1.0;
  const auto first = curve_tangent(a, b, parameters_of(start));
  if (!first) return std::nullopt;
  geometry::IntersectionPoint current = start;
  core::Vector3 along = *first * sign;
  const double smallest = kTraceSmallestStep * longest;
  TracedCurve out;
  out.points.push_back(start.point);
  out.parameters.push_back(parameters_of(start));
  double h = longest;
  double length = 0.0;
  for (std::size_t step = 0; step < kTraceMaxSteps && length <= farthest; ++step) {
    const std::optional<TraceStep> next = step_along(a, b, sign, current, along, h, smallest);
    if (!next) return std::nullopt;
    length += core::distance(next->point.point, current.point);
    if (const auto stop = arrived(current.point, next->point.point)) {
      if (*stop) {
        out.points.push_back(next->point.point);
        out.parameters.push_back(parameters_of(next->point));
      }
      return out;
    }
    out.points.push_back(next->point.point);
    out.parameters.push_back(parameters_of(next->point));
    h = next_step(h, longest, along, next->along);
    current = next->point;
    along = next->along;
  }
  return std::nullopt;
}

namespace {

// Whether a step from `from` to `to` passes the point: the point lies beside
// the chord (between its ends, off it by less than a quarter of its length
// or than `reach`) or nearer the step's end than half the chord or `reach`.
bool step_passes(core::Point3 from, core::Point3 to, core::Point3 point, double reach) {
  const core::Vector3 chord = to - from;
  const double chord2 = core::dot(chord, chord);
  const double length = std::sqrt(chord2);
  if (core::distance(point, to) <= std::max(0.5 * length, reach)) return true;
  if (!(chord2 > 0.0)) return false;
  const double s = core::dot(point - from, chord) / chord2;
  return s >= 0.0 && s <= 1.0 && core::distance(point, from + chord * s) <= std::max(0.25 * length, reach);
}

// A piece's end that lies off both faces' boundaries.
struct LooseEnd {
  std::size_t piece = 0;
  bool at_back = false;
};

// Appends `tail` (its first point is the piece's back) to the piece's back.
void append(CurvePiece& piece, const TracedCurve& tail, std::size_t from) {
  auto& leader = piece.curve.leader.points;
  leader.insert(leader.end(), tail.points.begin() + static_cast<std::ptrdiff_t>(from), tail.points.end());
  piece.polyline.insert(piece.polyline.end(), tail.points.begin() + static_cast<std::ptrdiff_t>(from), tail.points.end());
  piece.curve.parameters.insert(piece.curve.parameters.end(),
                                tail.parameters.begin() + static_cast<std::ptrdiff_t>(from), tail.parameters.end());
}

// The piece run the other way.
void reverse(CurvePiece& piece) {
  std::reverse(piece.polyline.begin(), piece.polyline.end());
  std::reverse(piece.curve.leader.points.begin(), piece.curve.leader.points.end());
  std::reverse(piece.curve.parameters.begin(), piece.curve.parameters.end());
}

// Puts `other` on the back of `piece`, whose back a trace has just brought
// to other's end (its back where `other_at_back`): the other piece's first
// point stands for the trace's last; its coarse polyline goes on the
// coarse polyline.
void join_at_back(CurvePiece& piece, CurvePiece& other, bool other_at_back) {
  if (other_at_back) reverse(other);
  const std::size_t coarse = piece.polyline.size();
  append(piece, TracedCurve{other.curve.leader.points, other.curve.parameters}, 0);
  piece.polyline.resize(coarse);
  piece.polyline.insert(piece.polyline.end(), other.polyline.begin(), other.polyline.end());
}

bool traceable(const CurvePiece& piece) {
  const std::size_t n = piece.curve.leader.points.size();
  return n >= 2 && piece.curve.parameters.size() == n && piece.polyline.size() == n &&
         piece.curve.leader.points.front() != piece.curve.leader.points.back();
}

}  // namespace

bool placed_on_both(const geometry::Surface& a, const geometry::Surface& b, core::Point3 p, const LeaderParameters& at) {
  const core::Point3 pa = geometry::surface_subs(a, at.on0.first, at.on0.second);
  const core::Point3 pb = geometry::surface_subs(b, at.on1.first, at.on1.second);
  const double size = 1.0 + std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)});
  return core::distance(pa, pb) <= kPlacedShare * size && core::distance(p, pa + (pb - pa) * 0.5) <= kPlacedShare * size;
}

std::optional<geometry::IntersectionPoint> seed_on_curve(const geometry::Surface& a, const geometry::Surface& b,
                                                         core::Point3 p, const LeaderParameters& near) {
  constexpr std::size_t kSeedSteps = 50;
  constexpr std::size_t kSeedTrials = 20;
  geometry::SurfaceParameter on_a = near.on0;
  geometry::SurfaceParameter on_b = near.on1;
  core::Point3 q = p;
  for (std::size_t step = 0; step < kSeedSteps; ++step) {
    const auto ua = geometry::surface_search_nearest_parameter(a, q, on_a, kSeedTrials);
    if (!ua) return std::nullopt;
    on_a = *ua;
    const core::Point3 pa = geometry::surface_subs(a, on_a.first, on_a.second);
    const auto ub = geometry::surface_search_nearest_parameter(b, pa, on_b, kSeedTrials);
    if (!ub) return std::nullopt;
    on_b = *ub;
    const core::Point3 pb = geometry::surface_subs(b, on_b.first, on_b.second);
    const core::Vector3 na = geometry::surface_normal(a, on_a.first, on_a.second);
    const core::Vector3 nb = geometry::surface_normal(b, on_b.first, on_b.second);
    const core::Point3 mid = pa + (pb - pa) * 0.5;
    if (placed_on_both(a, b, mid, {on_a, on_b})) return geometry::IntersectionPoint{on_a, mid, on_b};
    // The gap (pa - pb) . nb changes by d . tilt for a step d on A's tangent
    // plane: the step that closes it, along the tilt.
    const core::Vector3 tilt = nb - na * core::dot(na, nb);
    const double tilt2 = core::dot(tilt, tilt);
    if (!(tilt2 > kTraceTangentSine * kTraceTangentSine)) return std::nullopt;
    const core::Vector3 d = tilt * (-core::dot(pa - pb, nb) / tilt2);
    if (!core::all_finite(d)) return std::nullopt;
    q = pa + d;
  }
  return std::nullopt;
}

namespace {

// The steps of a retrace across a leader's box: some eight across it at the
// most, and no fewer than sixteen tau (a stray loop of a few points has a
// small box).
double retrace_step(std::span<const core::Point3> leader, double tau) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  core::Point3 lo{inf, inf, inf};
  core::Point3 hi{-inf, -inf, -inf};
  for (const core::Point3& p : leader) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  return std::max(core::magnitude(hi - lo) / 8.0, kTraceStepTaus * tau);
}

// The leader point on both surfaces: as it is where it lies there, else
// found on the curve from it.
std::optional<geometry::IntersectionPoint> placed_point(const IntersectionCurve& curve, std::size_t i) {
  const core::Point3 p = curve.leader.points[i];
  const LeaderParameters& at = curve.parameters[i];
  if (placed_on_both(curve.surface0, curve.surface1, p, at)) return point_of(p, at);
  return seed_on_curve(curve.surface0, curve.surface1, p, at);
}

// Where the surfaces are tangent at some leader points (two sides of one
// radius whose axes cross at a hair of an angle touch along a line, and
// their crossing circle meets it), no trace passes those points, but the
// runs of the leader between them have a tangent all along: each run that
// wanders is traced from its first point to its last (both put on both
// surfaces), and the spans to the tangent points stay as they are. The
// meshes of such sides cross anywhere in the band where they lie within
// the tolerance of each other, which widens as the surfaces' angle falls
// towards the tangent points: a crossing circle of sides 5e-6 rad apart
// read off them strayed 3 mm from the circle beside the touching points,
// and the faces it bounds put a cut 1.1e-4 (1.2%) off.
bool retrace_between_tangent_points(std::vector<core::Point3>& coarse, IntersectionCurve& curve, double tau) {
  const std::size_t n = curve.leader.points.size();
  if (coarse.size() != n) return false;
  std::vector<bool> tangent(n);
  for (std::size_t i = 0; i < n; ++i) tangent[i] = !curve_tangent(curve.surface0, curve.surface1, curve.parameters[i]);
  bool traced_any = false;
  std::vector<core::Point3> leader;
  std::vector<LeaderParameters> parameters;
  std::vector<core::Point3> polyline;
  leader.reserve(n);
  parameters.reserve(n);
  polyline.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    if (tangent[i]) {
      leader.push_back(curve.leader.points[i]);
      parameters.push_back(curve.parameters[i]);
      polyline.push_back(coarse[i]);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < n && !tangent[j + 1]) ++j;
    const std::span<const core::Point3> run(curve.leader.points.data() + i, j - i + 1);
    std::optional<TracedCurve> traced;
    if (j > i && turns_sharply(run)) {
      const auto start = placed_point(curve, i);
      const auto end = start ? placed_point(curve, j) : std::nullopt;
      if (start && end && start->point != end->point) {
        double way = 0.0;
        double length = 0.0;
        for (std::size_t k = i; k < j; ++k) {
          const core::Vector3 chord = curve.leader.points[k + 1] - curve.leader.points[k];
          length += core::magnitude(chord);
          if (const auto t = curve_tangent(curve.surface0, curve.surface1, curve.parameters[k])) {
            way += core::dot(*t, chord);
          }
        }
        const double longest = retrace_step(run, tau);
        const double farthest = 2.0 * (length + longest);
        traced = trace_intersection(curve.surface0, curve.surface1, *start, way >= 0.0, end, longest, farthest);
        if (!traced) {
          traced = trace_intersection(curve.surface0, curve.surface1, *start, way < 0.0, end, longest, farthest);
        }
      }
    }
    if (traced && traced->points.size() >= 2) {
      // The run's ends keep their coarse points (a piece's ends on the
      // faces' boundary polylines, as retrace_wandering_leader keeps them).
      for (std::size_t k = 0; k < traced->points.size(); ++k) {
        leader.push_back(traced->points[k]);
        parameters.push_back(traced->parameters[k]);
        polyline.push_back(k == 0                              ? coarse[i]
                           : k + 1 == traced->points.size() ? coarse[j]
                                                             : traced->points[k]);
      }
      traced_any = true;
    } else {
      for (std::size_t k = i; k <= j; ++k) {
        leader.push_back(curve.leader.points[k]);
        parameters.push_back(curve.parameters[k]);
        polyline.push_back(coarse[k]);
      }
    }
    i = j + 1;
  }
  if (!traced_any) return false;
  curve.leader.points = std::move(leader);
  curve.parameters = std::move(parameters);
  coarse = std::move(polyline);
  return true;
}

}  // namespace

bool retrace_wandering_leader(std::vector<core::Point3>& coarse, IntersectionCurve& curve, double tau) {
  const std::vector<core::Point3>& leader = curve.leader.points;
  if (leader.size() < 2 || curve.parameters.size() != leader.size() || !turns_sharply(leader)) return false;
  const LeaderCourse course = leader_course(leader, curve.parameters, curve.surface0, curve.surface1);
  if (course == LeaderCourse::Tangent) return retrace_between_tangent_points(coarse, curve, tau);
  // Where no search could place a leader point on both surfaces it stands
  // in the middle of the two surface points: the leader strays from its
  // curve there too.
  std::optional<std::size_t> placed;
  bool all_placed = true;
  for (std::size_t i = 0; i < leader.size(); ++i) {
    const bool on = placed_on_both(curve.surface0, curve.surface1, leader[i], curve.parameters[i]);
    all_placed = all_placed && on;
    if (on && !placed) placed = i;
  }
  if (course == LeaderCourse::Follows && all_placed) return false;
  const double longest = retrace_step(leader, tau);
  const bool closed = leader.front() == leader.back();
  // A closed trace starts at a placed point, or where the curve is found
  // from the first point; an open one runs between its ends, placed.
  std::optional<geometry::IntersectionPoint> start;
  std::optional<geometry::IntersectionPoint> end;
  if (closed) {
    if (placed) {
      start = point_of(leader[*placed], curve.parameters[*placed]);
    } else {
      start = seed_on_curve(curve.surface0, curve.surface1, leader.front(), curve.parameters.front());
    }
    if (!start) return false;
  } else {
    const std::size_t last = leader.size() - 1;
    if (!placed_on_both(curve.surface0, curve.surface1, leader.front(), curve.parameters.front()) ||
        !placed_on_both(curve.surface0, curve.surface1, leader[last], curve.parameters[last])) {
      return false;
    }
    start = point_of(leader.front(), curve.parameters.front());
    end = point_of(leader[last], curve.parameters[last]);
  }
  // The way the leader goes along the tangent on the whole (its segments'
  // runs along the tangent at their starts, summed) first, then the other.
  // An open trace that runs more than twice the leader's length (and two
  // steps) has gone the long way round a closed curve.
  double way = 0.0;
  double leader_length = 0.0;
  for (std::size_t i = 0; i + 1 < leader.size(); ++i) {
    leader_length += core::distance(leader[i], leader[i + 1]);
    if (const auto t = curve_tangent(curve.surface0, curve.surface1, curve.parameters[i])) {
      way += core::dot(*t, leader[i + 1] - leader[i]);
    }
  }
  const bool forward = way >= 0.0;
  const double farthest = closed ? std::numeric_limits<double>::infinity() : 2.0 * (leader_length + longest);
  std::optional<TracedCurve> traced =
      trace_intersection(curve.surface0, curve.surface1, *start, forward, end, longest, farthest);
  if (!traced && !closed) {
    traced = trace_intersection(curve.surface0, curve.surface1, *start, !forward, end, longest, farthest);
  }
  if (!traced) return false;
  // An open piece's coarse ends stay where the meshes put them, on the
  // faces' boundary polylines: the insertion finds each end on a face's
  // loops by them. The trace's ends lie on both surfaces, up to a mesh
  // cell's error away from those polylines, and joined nothing there: the
  // piece dangled and the result shell was open.
  const std::optional<std::pair<core::Point3, core::Point3>> mesh_ends =
      closed || coarse.size() < 2 ? std::nullopt : std::optional{std::pair{coarse.front(), coarse.back()}};
  coarse = traced->points;
  if (mesh_ends && coarse.size() >= 2) {
    coarse.front() = mesh_ends->first;
    coarse.back() = mesh_ends->second;
  }
  curve.leader.points = std::move(traced->points);
  curve.parameters = std::move(traced->parameters);
  return true;
}

namespace {

// Each leader chord stays within this cosine (about 17 degrees) of the
// curve's tangent at both its ends; the points of a curve are found in the
// planes normal to its leader's chords, which cross the curve once between
// the chord's ends only while the chord runs along it.
constexpr double kSpanAlongCosine = 0.956;
// Chords that each stay within 17 degrees of the tangents at their ends
// turn by at most twice that from one to the next: a leader that turns by
// no more than this cosine's angle (34 degrees) anywhere is not read.
constexpr double kSpanTurnCosine = 0.829;
// A span's trace runs no farther than this many times its chord.
constexpr double kSpanTraceReach = 4.0;
// A leader point lies on a span's trace where it comes within this share of
// a trace step's length of the step: a step turns the tangent by at most
// 0.2 rad, so the curve bows from it by some 0.025 of its length.
constexpr double kOnTraceShare = 0.05;
// Leader points nearer a span's end than this share of its chord are the
// neighbours' business, not the span's.
constexpr double kEndClearanceShare = 0.25;

// What tracing a span from its start brought: its end reached (with the
// trace), the trace gone farther than the span's reach without passing it,
// or no trace (a step failed, the surfaces turned tangent).
struct SpanTrace {
  enum class Outcome { Reached, RanAway, Failed } outcome = Outcome::Failed;
  TracedCurve curve;
};

SpanTrace trace_span(const geometry::Surface& a, const geometry::Surface& b, const geometry::IntersectionPoint& from,
                     const geometry::IntersectionPoint& to, bool forward, double chord) {
  const double reach = kSpanTraceReach * chord;
  double length = 0.0;
  bool ran_away = false;
  const auto arrived = [&](core::Point3 p, core::Point3 q) -> std::optional<bool> {
    if (step_passes(p, q, to.point, 0.0)) return false;
    length += core::distance(p, q);
    if (length > reach) {
      ran_away = true;
      return false;
    }
    return std::nullopt;
  };
  auto traced = trace_until(a, b, from, forward, 0.5 * chord, std::numeric_limits<double>::infinity(), arrived);
  if (!traced) return {};
  if (ran_away) return {SpanTrace::Outcome::RanAway, {}};
  traced->points.push_back(to.point);
  traced->parameters.push_back({to.uv0, to.uv1});
  return {SpanTrace::Outcome::Reached, std::move(*traced)};
}

// Whether the trace of the span from leader point `i` to `end` runs
// through another point of the leader, away from the span's ends (the
// points between them, off the curve, aside): the leader then runs along
// that stretch of curve elsewhere, and the span is no bend the meshes cut
// across but a jump over a stretch of the curve, as the pieces of a circle
// lying on a face's boundary (a cone seated flush in a bore's bottom) join
// in any order across the face.
bool trace_meets_leader(const TracedCurve& trace, std::span<const core::Point3> leader, std::size_t i,
                        std::size_t end) {
  const core::Point3 from = leader[i];
  const core::Point3 to = leader[end];
  const double clearance = kEndClearanceShare * core::distance(from, to);
  for (std::size_t j = 0; j < leader.size(); ++j) {
    const core::Point3 p = leader[j];
    if ((j >= i && j <= end) || core::distance(p, from) <= clearance || core::distance(p, to) <= clearance) continue;
    for (std::size_t k = 1; k < trace.points.size(); ++k) {
      const core::Point3 s = trace.points[k - 1];
      const core::Point3 e = trace.points[k];
      if (core::segment_distance(p, s, e) <= kOnTraceShare * core::distance(s, e)) return true;
    }
  }
  return false;
}

// The piece's points from `first` to `last` (closed: round past its end).
CurvePiece piece_between(const CurvePiece& piece, std::size_t first, std::size_t last) {
  CurvePiece out{{}, {piece.curve.surface0, piece.curve.surface1, {}, {}}};
  const std::size_t n = piece.curve.leader.points.size();
  for (std::size_t i = first;; i = i + 1 == n ? 1 : i + 1) {
    out.polyline.push_back(piece.polyline[i]);
    out.curve.leader.points.push_back(piece.curve.leader.points[i]);
    out.curve.parameters.push_back(piece.curve.parameters[i]);
    if (i == last) break;
  }
  return out;
}

// Whether the first or the last chord of the leader runs more than the
// span's angle off the curve's tangent at the leader's end (either way).
// An end has no chord beyond it for the turn test to read: where two
// branches of a curve pass near each other (a cylinder and a torus whose
// gap has a saddle 5.9e-6 deep beside the torus's inner tube circle, the
// branches 0.006 apart there) the meshes ended a piece with a chord 0.033
// long from one branch to the other, turning only 27 degrees from the
// chord before it but some 100 degrees off the tangent at its end, which
// stood on the other branch beyond the face's boundary.
bool end_chord_across(const CurvePiece& piece) {
  const std::vector<core::Point3>& leader = piece.curve.leader.points;
  const std::size_t n = leader.size();
  const auto off = [&](std::size_t end, std::size_t inner) {
    const core::Vector3 chord = leader[inner] - leader[end];
    const double length = core::magnitude(chord);
    if (!(length > 0.0)) return false;
    const auto t = curve_tangent(piece.curve.surface0, piece.curve.surface1, piece.curve.parameters[end]);
    return t && !(std::abs(core::dot(*t, chord)) >= kSpanAlongCosine * length);
  };
  return off(0, 1) || off(n - 1, n - 2);
}

// Whether the curve's tangent a x b runs against the leader's chords at some
// leader point and along them at another (points where the surfaces are
// tangent passed over). The tangent keeps its sense along each branch of
// the curve: the surfaces' gap keeps its sign on either side of it. Across
// a near crossing, where the gap has a saddle, the branches part along the
// crossing's asymptotes, and along each asymptote they run in opposite
// senses: a leader that steps from one branch onto the other straight
// along an asymptote (two cylinders of radii 1 and 0.9999 crossing square,
// the chord 0.84 long through the gap 0.028 wide between their loops)
// turns by 19 degrees from the chord before and runs within 17 degrees of
// both branches' tangents, so no angle tells the step, but the sense of
// the tangent along the leader changes there.
bool sense_changes(const CurvePiece& piece) {
  const std::vector<core::Point3>& leader = piece.curve.leader.points;
  const std::vector<LeaderParameters>& at = piece.curve.parameters;
  const std::size_t n = leader.size();
  // Each chord is read against the tangent at its end of even index, the
  // chords before and after each even point: a chord along its branch runs
  // the same way along the tangents at both its ends, so the chords on
  // either side of a step between branches tell the change with half the
  // tangents evaluated.
  double way = 0.0;
  for (std::size_t e = 0; e < n; e += 2) {
    const std::optional<core::Vector3> t = curve_tangent(piece.curve.surface0, piece.curve.surface1, at[e]);
    if (!t) continue;
    for (const std::size_t other : {e - 1, e + 1}) {
      if (other >= n) continue;  // before the first point (wrapped round) or past the last
      const double along = core::dot(*t, other > e ? leader[other] - leader[e] : leader[e] - leader[other]);
      if (along == 0.0) continue;
      const double sense = along < 0.0 ? -1.0 : 1.0;
      if (way == 0.0) way = sense;
      if (sense != way) return true;
    }
  }
  return false;
}

// The piece with each sharp span traced, and cut at the spans that jump
// between branches (none or more pieces), or none where nothing changes.
std::optional<std::vector<CurvePiece>> traced_spans(const CurvePiece& piece) {
  const std::size_t n = piece.curve.leader.points.size();
  if (n < 2 || piece.curve.parameters.size() != n || piece.polyline.size() != n) return std::nullopt;
  const geometry::Surface& a = piece.curve.surface0;
  const geometry::Surface& b = piece.curve.surface1;
  const std::vector<core::Point3>& leader = piece.curve.leader.points;
  const std::vector<LeaderParameters>& at = piece.curve.parameters;
  // A leader whose chords turn gently everywhere follows its curve: no
  // surface is evaluated but at its two ends, where no chord follows to
  // turn from and the first or last chord alone tells whether it runs
  // along the curve there.
  if (!turns_sharply(leader, kSpanTurnCosine) && !end_chord_across(piece) && !sense_changes(piece)) {
    return std::nullopt;
  }
  // The sharp spans first (by their starts), so that a piece without one is
  // neither copied nor traced. A span runs from a point on both surfaces to
  // the next one, over the points between that no search placed there (the
  // middle of their two projections): where two branches pass near each
  // other such points stand between them, and a leader that steps from one
  // branch to the other over them (two tori whose neck closes at a saddle,
  // the branches 0.013 apart) is read at the points it joins.
  struct Sharp {
    std::size_t start;
    std::size_t end;
    bool forward;
    double length;
  };
  std::vector<Sharp> sharp;
  std::optional<std::size_t> before;
  std::optional<core::Vector3> tangent;
  for (std::size_t j = 0; j < n; ++j) {
    if (!placed_on_both(a, b, leader[j], at[j])) continue;
    const std::optional<core::Vector3> next = curve_tangent(a, b, at[j]);
    const std::optional<core::Vector3> here = std::exchange(tangent, next);
    const std::optional<std::size_t> i = std::exchange(before, j);
    if (!i) continue;
    const core::Vector3 chord = leader[j] - leader[*i];
    const double length = core::magnitude(chord);
    // At a tangent point there is no tangent to trace along.
    if (!(length > 0.0) || !here || !next) continue;
    const double along_i = core::dot(*here, chord) / length;
    const double along_j = core::dot(*next, chord) / length;
    // A span over points between that no search placed is traced however
    // its chord runs: those points stand off the curve (0.017 where two
    // tori's curve bends beside a saddle of their gap within 16 degrees of
    // the chord across the bend), and a leader kept through them zigzags
    // there: the exact integrals left the faces it bounds to their meshes,
    // and a cut came out 0.035 mm^3 large.
    if (*i + 1 == j && std::abs(along_i) >= kSpanAlongCosine && std::abs(along_j) >= kSpanAlongCosine &&
        along_i * along_j > 0.0) {
      continue;
    }
    // The way the chord leads along the tangent where it runs nearer along
    // it first, then the other.
    sharp.push_back({*i, j, (std::abs(along_i) >= std::abs(along_j) ? along_i : along_j) >= 0.0, length});
  }
  if (sharp.empty()) return std::nullopt;
  CurvePiece traced{{}, {a, b, {}, {}}};
  std::vector<std::size_t> cuts;  // in `traced`: no span from point k to k + 1
  bool changed = false;
  std::size_t next_sharp = 0;
  // Points before this one went with a span traced or cut over them.
  std::size_t resume = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i < resume) continue;
    traced.polyline.push_back(piece.polyline[i]);
    traced.curve.leader.points.push_back(leader[i]);
    traced.curve.parameters.push_back(at[i]);
    if (next_sharp == sharp.size() || sharp[next_sharp].start != i) continue;
    const Sharp& s = sharp[next_sharp++];
    const geometry::IntersectionPoint from = point_of(leader[i], at[i]);
    const geometry::IntersectionPoint to = point_of(leader[s.end], at[s.end]);
    SpanTrace span = trace_span(a, b, from, to, s.forward, s.length);
    if (span.outcome == SpanTrace::Outcome::RanAway) {
      SpanTrace other = trace_span(a, b, from, to, !s.forward, s.length);
      if (other.outcome != SpanTrace::Outcome::Failed) span = std::move(other);
    }
    if (span.outcome == SpanTrace::Outcome::Failed) continue;
    if (span.outcome == SpanTrace::Outcome::Reached && trace_meets_leader(span.curve, leader, i, s.end)) continue;
    changed = true;
    resume = s.end;
    if (span.outcome == SpanTrace::Outcome::RanAway) {
      // The curve leaves the span's start either way and does not come to
      // its end within the reach: the span jumps to another branch where
      // two come near each other.
      cuts.push_back(traced.curve.leader.points.size() - 1);
      continue;
    }
    for (std::size_t k = 1; k + 1 < span.curve.points.size(); ++k) {
      traced.polyline.push_back(span.curve.points[k]);
      traced.curve.leader.points.push_back(span.curve.points[k]);
      traced.curve.parameters.push_back(span.curve.parameters[k]);
    }
  }
  if (!changed) return std::nullopt;
  std::vector<CurvePiece> out;
  if (cuts.empty()) {
    out.push_back(std::move(traced));
    return out;
  }
  // A cut piece runs from the point after one cut to the next cut; a
  // closed one round from its last cut, an open one from its front to its
  // first cut and from its last cut to its back too. Pieces of one point
  // go.
  const std::vector<core::Point3>& p = traced.curve.leader.points;
  const std::size_t m = p.size();
  const bool closed = p.front() == p.back();
  const auto add = [&](std::size_t first, std::size_t last) {
    if (first != last) out.push_back(piece_between(traced, first, last));
  };
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) add(cuts[c] + 1, cuts[c + 1]);
  if (closed) {
    // Past the last point (the first again) the walk goes on at point 1.
    add(cuts.back() + 1, cuts.front() == 0 ? m - 1 : cuts.front());
  } else {
    add(0, cuts.front());
    add(cuts.back() + 1, m - 1);
  }
  return out;
}

}  // namespace

namespace {

// Whether the surfaces do not meet at a leader point: its two surface
// points lie farther apart than the reconcile distance (the middle of its
// own projections, which no search placed on the curve). A search that
// stopped short of the placement's share where the surfaces come near
// tangent leaves them some 1e-8 to 1e-6 apart, and the point stays one of
// the curve.
bool surfaces_apart_at(const CurvePiece& piece, std::size_t k) {
  const LeaderParameters& at = piece.curve.parameters[k];
  const core::Point3 pa = geometry::surface_subs(piece.curve.surface0, at.on0.first, at.on0.second);
  const core::Point3 pb = geometry::surface_subs(piece.curve.surface1, at.on1.first, at.on1.second);
  return !(core::distance(pa, pb) <= kReconcileDistance);
}

}  // namespace

void trim_unplaced_ends(std::vector<CurvePiece>& pieces) {
  for (CurvePiece& piece : pieces) {
    if (!traceable(piece)) continue;
    const std::size_t n = piece.curve.leader.points.size();
    std::size_t first = 0;
    std::size_t last = n - 1;
    while (first < last && surfaces_apart_at(piece, first)) ++first;
    while (last > first && surfaces_apart_at(piece, last)) --last;
    if (last - first + 1 == n || last == first) continue;
    const auto keep = [&](auto& v) {
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(last + 1), v.end());
      v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(first));
    };
    keep(piece.polyline);
    keep(piece.curve.leader.points);
    keep(piece.curve.parameters);
  }
}

void trace_sharp_spans(std::vector<CurvePiece>& pieces) {
  std::optional<std::vector<CurvePiece>> out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::optional<std::vector<CurvePiece>> traced = traced_spans(pieces[k]);
    if (!traced && !out) continue;
    if (!out) {
      out.emplace();
      for (std::size_t j = 0; j < k; ++j) out->push_back(std::move(pieces[j]));
    }
    if (!traced) {
      out->push_back(std::move(pieces[k]));
      continue;
    }
    for (CurvePiece& p : *traced) out->push_back(std::move(p));
  }
  if (out) pieces = std::move(*out);
}

namespace {

// What carrying one loose end on brought: nothing, the end to a boundary,
// the piece closed, or another loose end met (its piece joined).
enum class Carried { Nothing, ToBoundary, Closed, Joined };

// Carrying steps are no longer than this many tau or a mesh cell.
constexpr double kStepTaus = 4.0;

struct LooseEnds {
  std::vector<CurvePiece>& pieces;
  const BoundaryIndex& a;
  const BoundaryIndex& b;
  double tau;
  std::vector<bool> gone;

  [[nodiscard]] bool on_boundary(core::Point3 p) const {
    return near_face_boundary(a, p, tau) || near_face_boundary(b, p, tau);
  }
  // An end within a carrying step of a boundary stays as it is: there the
  // curve runs along the boundary a little inside the face (a cylinder
  // standing 1e-4 deep in a face meets it in a circle that close to the
  // side's rim), and the splitting at the boundary settles its pieces;
  // carried and joined, they gave a closed curve the splitting lost.
  [[nodiscard]] bool near_boundary(core::Point3 p) const {
    return near_face_boundary(a, p, kStepTaus * tau) || near_face_boundary(b, p, kStepTaus * tau);
  }
  [[nodiscard]] const core::Point3& end_of(const LooseEnd& e) const {
    const auto& leader = pieces[e.piece].curve.leader.points;
    return e.at_back ? leader.back() : leader.front();
  }
  // The ends of the pieces left that lie off both boundaries.
  [[nodiscard]] std::vector<LooseEnd> gather() const {
    std::vector<LooseEnd> out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (gone[k] || !traceable(pieces[k])) continue;
      for (const bool at_back : {false, true}) {
        const LooseEnd e{k, at_back};
        if (!near_boundary(end_of(e))) out.push_back(e);
      }
    }
    return out;
  }
  // Carries the back of piece k on (steps no longer than four tau or its
  // coarse polyline's longest segment, about a cell of the meshes, and no
  // farther than four of them).
  Carried carry_back(std::size_t k, const std::vector<LooseEnd>& loose) {
    constexpr double kReachSteps = 4.0;
    CurvePiece& piece = pieces[k];
    auto& leader = piece.curve.leader.points;
    const std::size_t last = leader.size() - 1;
    double cell = 0.0;
    for (std::size_t i = 0; i + 1 < piece.polyline.size(); ++i) {
      cell = std::max(cell, core::distance(piece.polyline[i], piece.polyline[i + 1]));
    }
    const core::Vector3 away = leader[last] - leader[last - 1];
    const auto t = curve_tangent(piece.curve.surface0, piece.curve.surface1, piece.curve.parameters[last]);
    if (!t || !(core::magnitude(away) > 0.0) || near_boundary(leader[last])) return Carried::Nothing;
    const double longest = std::max(kStepTaus * tau, cell);
    // The piece's own front, where it is loose too, closes it.
    const bool front_loose = !near_boundary(leader.front());
    const core::Point3 front = leader.front();
    std::optional<LooseEnd> met;
    bool closes = false;
    const auto arrived = [&](core::Point3 from, core::Point3 to) -> std::optional<bool> {
      for (const LooseEnd& other : loose) {
        if (other.piece == k || gone[other.piece] || !step_passes(from, to, end_of(other), tau)) continue;
        met = other;
        return false;
      }
      if (front_loose && step_passes(from, to, front, tau)) {
        closes = true;
        return false;
      }
      // An end of another piece within a carrying step of a boundary, off
      // it, that the trace passes: that piece runs on from there to the
      // boundary, and joins. The saddle tori moved 0 (the curve meets the
      // first's inner tube circle at a grazing angle) had the face beyond
      // the circle's piece from the far side carried to within tau of the
      // circle 2.7e-3 short of the crossing, past the end of a two-point
      // piece from the crossing to 1.2e-3 inside the face, which was left
      // to run along the circle into the other torus's face alone.
      for (std::size_t o = 0; o < pieces.size(); ++o) {
        if (o == k || gone[o] || !traceable(pieces[o])) continue;
        for (const bool at_back : {false, true}) {
          const LooseEnd other{o, at_back};
          if (!near_boundary(end_of(other)) || on_boundary(end_of(other))) continue;
          if (!step_passes(from, to, end_of(other), tau)) continue;
          met = other;
          return false;
        }
      }
      if (on_boundary(to)) return true;
      return std::nullopt;
    };
    const auto traced = trace_until(piece.curve.surface0, piece.curve.surface1,
                                    point_of(leader[last], piece.curve.parameters[last]), core::dot(*t, away) >= 0.0,
                                    longest, kReachSteps * longest, arrived);
    if (!traced) return Carried::Nothing;
    append(piece, *traced, 1);
    if (closes) {
      append(piece, TracedCurve{{front}, {piece.curve.parameters.front()}}, 0);
      return Carried::Closed;
    }
    if (!met) return Carried::ToBoundary;
    join_at_back(piece, pieces[met->piece], met->at_back);
    gone[met->piece] = true;
    return Carried::Joined;
  }
};

}  // namespace

bool curve_end_beside_uncrossed_boundary(const IntersectionCurve& curve, bool at_back,
                                         std::span<const GeometricWire> boundary, bool of_first, double tau,
                                         double magnification) {
  const auto& leader = curve.leader.points;
  if (leader.empty() || curve.parameters.size() != leader.size()) return false;
  const LeaderParameters& at = at_back ? curve.parameters.back() : curve.parameters.front();
  // Whether the curve passes within the reconcile distance of c, a point of
  // the boundary within that distance of the other surface: the curve's
  // point found from c across it (none found: it may).
  const double reach = on_surface_distance(magnification);
  const auto passes = [&](core::Point3 c) {
    const auto q = seed_on_curve(curve.surface0, curve.surface1, c, at);
    return !q || core::distance(q->point, c) <= reach;
  };
  return beside_uncrossed_boundary(at_back ? leader.back() : leader.front(), boundary,
                                   of_first ? curve.surface1 : curve.surface0, tau, passes, reach);
}

void join_beside_uncrossed_boundaries(std::vector<CurvePiece>& pieces, std::span<const GeometricWire> boundary_a,
                                      std::span<const GeometricWire> boundary_b, double tau,
                                      double magnification) {
  if (pieces.size() < 2) return;
  // The trace goes at most this many times as far as the farthest other
  // such end, plus a step.
  constexpr double kReachShare = 2.0;
  constexpr double kJoinCells = 4.0;
  const auto end_of = [&](const LooseEnd& e) -> const core::Point3& {
    const auto& leader = pieces[e.piece].curve.leader.points;
    return e.at_back ? leader.back() : leader.front();
  };
  // Whether an end lies beside such a boundary depends on its point and its
  // parameters alone (every piece lies on the pair's two surfaces), which a
  // join leaves as they were: each end is asked once however often the ends
  // are gathered again (pieces of one ball whose boxes' sides stand 2.1e-5
  // apart, 28 pieces in a pair joined one by one, asked 700 times, 2.5 s).
  struct Answer {
    core::Point3 point;
    LeaderParameters at;
    bool beside = false;
  };
  std::vector<Answer> answers;
  const auto beside = [&](std::size_t k, bool at_back) {
    const IntersectionCurve& curve = pieces[k].curve;
    if (curve.leader.points.empty() || curve.parameters.size() != curve.leader.points.size()) return false;
    const core::Point3& p = at_back ? curve.leader.points.back() : curve.leader.points.front();
    const LeaderParameters& at = at_back ? curve.parameters.back() : curve.parameters.front();
    const auto same = [&](const Answer& a) {
      return a.point == p && a.at.on0 == at.on0 && a.at.on1 == at.on1;
    };
    if (const auto known = std::find_if(answers.begin(), answers.end(), same); known != answers.end()) {
      return known->beside;
    }
    const bool out = curve_end_beside_uncrossed_boundary(curve, at_back, boundary_a, true, tau, magnification) ||
                     curve_end_beside_uncrossed_boundary(curve, at_back, boundary_b, false, tau, magnification);
    answers.push_back({p, at, out});
    return out;
  };
  std::vector<bool> gone(pieces.size(), false);
  // The longest segment of each piece's coarse polyline: about a cell of
  // the meshes.
  const auto cell_of = [&](std::size_t k) {
    double cell = 0.0;
    const auto& p = pieces[k].polyline;
    for (std::size_t j = 0; j + 1 < p.size(); ++j) cell = std::max(cell, core::distance(p[j], p[j + 1]));
    return cell;
  };
  // The ends of the pieces left that lie beside such a boundary, asked only
  // of ends with an end of another piece within kUncrossedReachTaus tau or
  // kJoinCells cells of either piece (the surfaces and the boundary's
  // curves are searched for each).
  const auto gather = [&] {
    std::vector<LooseEnd> candidates;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (gone[k] || !traceable(pieces[k])) continue;
      candidates.push_back({k, false});
      candidates.push_back({k, true});
    }
    std::vector<double> cells(pieces.size(), 0.0);
    for (const LooseEnd& e : candidates) cells[e.piece] = cell_of(e.piece);
    std::vector<LooseEnd> out;
    for (const LooseEnd& e : candidates) {
      const bool partner = std::any_of(candidates.begin(), candidates.end(), [&](const LooseEnd& o) {
        const double reach =
            std::max(kUncrossedReachTaus * tau, kJoinCells * std::max(cells[e.piece], cells[o.piece]));
        return o.piece != e.piece && core::distance(end_of(o), end_of(e)) <= reach;
      });
      if (partner && beside(e.piece, e.at_back)) out.push_back(e);
    }
    return out;
  };
  std::vector<LooseEnd> ends = gather();
  // Each such end in turn, traced on from the back of its piece (turned
  // round for a front end) to such an end of another piece, which then
  // joins it. The joined piece's ends are the two pieces' far ends, and the
  // ends are gathered again.
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < ends.size() && !joined; ++i) {
      const LooseEnd e = ends[i];
      if (gone[e.piece]) continue;
      double farthest = 0.0;
      for (const LooseEnd& o : ends) {
        if (o.piece != e.piece && !gone[o.piece]) farthest = std::max(farthest, core::distance(end_of(o), end_of(e)));
      }
      if (!(farthest > 0.0)) continue;
      CurvePiece& piece = pieces[e.piece];
      if (!e.at_back) reverse(piece);
      const auto& leader = piece.curve.leader.points;
      const std::size_t last = leader.size() - 1;
      const double cell = cell_of(e.piece);
      const core::Vector3 away = leader[last] - leader[last - 1];
      const auto t = curve_tangent(piece.curve.surface0, piece.curve.surface1, piece.curve.parameters[last]);
      std::optional<LooseEnd> met;
      if (t && core::magnitude(away) > 0.0) {
        const auto arrived = [&](core::Point3 from, core::Point3 to) -> std::optional<bool> {
          for (const LooseEnd& other : ends) {
            if (other.piece == e.piece || gone[other.piece] || !step_passes(from, to, end_of(other), tau)) continue;
            met = other;
            return false;
          }
          return std::nullopt;
        };
        const double longest = std::max(kStepTaus * tau, cell);
        const auto traced = trace_until(piece.curve.surface0, piece.curve.surface1,
                                        point_of(leader[last], piece.curve.parameters[last]),
                                        core::dot(*t, away) >= 0.0, longest, kReachShare * farthest + longest, arrived);
        if (traced && met) {
          append(piece, *traced, 1);
          join_at_back(piece, pieces[met->piece], met->at_back);
          gone[met->piece] = true;
          joined = true;
        }
      }
      if (!e.at_back) reverse(piece);
    }
    if (joined) ends = gather();
  }
  drop_gone(pieces, gone);
}

namespace {

// The crossing with `other` of the face's boundary edge nearest p among
// those passing within tau of p, where it lies within `reach` of p.
std::optional<core::Point3> boundary_crossing_near(std::span<const GeometricWire> wires,
                                                   const geometry::Surface& other, core::Point3 p, double tau,
                                                   double reach) {
  std::optional<core::Point3> best;
  double nearest = reach;
  visit_boundary_edges_near(wires, p, tau, [&](const NearBoundaryEdge& near) {
    const auto crossing = exact_crossing(near.curve, other, p);
    if (!crossing || !(core::distance(crossing->point, p) <= nearest)) return;
    nearest = core::distance(crossing->point, p);
    best = crossing->point;
  });
  return best;
}

// The crossing with `other` of the face's one boundary edge passing within
// tau of p that lies nearest along that edge (nearest_crossing_along, in
// steps of `step`), where it lies within `reach` of p; none where two edges
// pass within tau of p.
std::optional<core::Point3> boundary_crossing_along(std::span<const GeometricWire> wires,
                                                    const geometry::Surface& other, core::Point3 p, double tau,
                                                    double step, double reach) {
  std::optional<core::Point3> best;
  std::size_t beside = 0;
  visit_boundary_edges_near(wires, p, tau, [&](const NearBoundaryEdge& near) {
    // Beside a corner of the face the end may leave by either edge.
    if (++beside > 1) return false;
    const auto crossing = nearest_crossing_along(near.curve, other, p, step, reach);
    if (crossing && core::distance(crossing->point, p) <= reach) best = crossing->point;
    return true;
  });
  if (beside > 1) return std::nullopt;
  return best;
}

// The crossings with `other` of the face's boundary edges that pass within
// `reach` of p, edge by edge: each edge's crossing found from p, where it
// lies within `reach` of p, and the first crossing each way along it from
// p (first_crossings_each_way, sampled at steps of `scan`).
struct BoundaryCrossings {
  std::vector<core::Point3> exact;
  std::vector<core::Point3> each_way;
};

BoundaryCrossings boundary_crossings_within(std::span<const GeometricWire> wires, const geometry::Surface& other,
                                            core::Point3 p, double reach, double scan) {
  BoundaryCrossings out;
  visit_boundary_edges_near(wires, p, reach, [&](const NearBoundaryEdge& near) {
    const auto crossing = exact_crossing(near.curve, other, p);
    if (crossing && core::distance(crossing->point, p) <= reach) out.exact.push_back(crossing->point);
    for (const ExactCrossing& x : first_crossings_each_way(near.curve, other, p, scan, reach)) {
      out.each_way.push_back(x.point);
    }
  });
  return out;
}

// The trace from the piece's back (`forward` along the tangent a x b, else
// against it) until a step passes one of the targets, which ends it in
// place of the step's end, placed on both surfaces; none where the trace
// runs farther than `farthest` first or fails. `reached`, where given, is
// set to the target's index.
std::optional<TracedCurve> trace_to_first_point(const CurvePiece& piece, bool forward,
                                                std::span<const core::Point3> targets, double longest,
                                                double farthest, double tau, std::size_t* reached = nullptr) {
  const auto& curve = piece.curve;
  std::optional<std::size_t> passed;
  const auto arrived = [&](core::Point3 from, core::Point3 to) -> std::optional<bool> {
    // Of the targets one step passes, the one nearest its start.
    for (std::size_t k = 0; k < targets.size(); ++k) {
      if (!step_passes(from, to, targets[k], tau)) continue;
      if (!passed || core::distance(from, targets[k]) < core::distance(from, targets[*passed])) passed = k;
    }
    if (!passed) return std::nullopt;
    return true;
  };
  auto traced = trace_until(curve.surface0, curve.surface1, point_of(curve.leader.points.back(), curve.parameters.back()),
                            forward, longest, farthest, arrived);
  if (!traced || !passed || traced->points.size() < 2) return std::nullopt;
  const core::Point3 target = targets[*passed];
  if (reached) *reached = *passed;
  const auto placed = seed_on_curve(curve.surface0, curve.surface1, target, traced->parameters.back());
  if (!placed || !(core::distance(placed->point, target) <= tau)) return std::nullopt;
  traced->points.back() = placed->point;
  traced->parameters.back() = parameters_of(*placed);
  return traced;
}

std::optional<TracedCurve> trace_to_point(const CurvePiece& piece, bool forward, core::Point3 target, double longest,
                                          double farthest, double tau) {
  return trace_to_first_point(piece, forward, std::span<const core::Point3>(&target, 1), longest, farthest, tau);
}

double traced_length(const TracedCurve& t) {
  double length = 0.0;
  for (std::size_t i = 1; i < t.points.size(); ++i) length += core::distance(t.points[i - 1], t.points[i]);
  return length;
}

// Places the piece's back on the crossing of a face's boundary it should
// end on, as place_ends_on_boundary_crossings says; whether it did.
bool back_to_boundary_crossing(CurvePiece& piece, const CrossedFace& a, const CrossedFace& b, double tau) {
  constexpr double kReachSteps = 4.0;
  const auto& leader = piece.curve.leader.points;
  const std::size_t last = leader.size() - 1;
  const core::Point3 end = leader[last];
  const core::Point3 coarse = piece.polyline[last];
  // The face the back should end on and the point its crossing is sought
  // from: a face the back lies off (its coarse point where that lies on the
  // face's boundary), else the face on whose boundary the coarse point lies
  // where the back lies off both boundaries by more than tau, where the
  // insertion places no end: the meshes of surfaces meeting at 11 degrees
  // crossed a boundary 2e-3 to 8.5e-3 along it from the curve, the ends
  // refined one to four tau off it, and a trace carries no end that near.
  const CrossedFace* face = nullptr;
  core::Point3 from = coarse;
  for (const CrossedFace* f : {&a, &b}) {
    if (face || near_face_boundary(f->index, end, tau) || f->holds(end)) continue;
    face = f;
    if (!near_face_boundary(f->index, coarse, tau)) from = end;
  }
  const bool beyond = face != nullptr;
  if (!face) {
    if (near_face_boundary(a.index, end, tau) || near_face_boundary(b.index, end, tau)) {
      return false;
    }
    if (near_face_boundary(a.index, coarse, tau)) {
      face = &a;
    } else if (near_face_boundary(b.index, coarse, tau)) {
      face = &b;
    } else {
      return false;
    }
  }
  const geometry::Surface& other = face == &a ? piece.curve.surface1 : piece.curve.surface0;
  const auto crossing = boundary_crossing_near(face->wires, other, from, tau, kUncrossedReachTaus * tau);
  if (!crossing) return false;
  const double gap = core::distance(end, *crossing);
  if (!(gap > tau)) return false;
  const double fine = std::max(tau, 0.25 * gap);
  const double fine_reach = kSpanTraceReach * gap + kReachSteps * fine;
  const core::Vector3 away = leader[last] - leader[last - 1];
  const auto t = curve_tangent(piece.curve.surface0, piece.curve.surface1, piece.curve.parameters[last]);
  if (!t || !(core::magnitude(away) > 0.0)) return false;
  const bool onward = core::dot(*t, away) >= 0.0;
  if (!beyond) {
    // The curve runs on from the end to the boundary, and leaves the face
    // where it first crosses it: beside a corner of the face the crossing
    // of the other edge there may come first, and the trace on to the
    // nearest edge's crossing ran outside the face, within the tolerance
    // of its boundary (two tori whose curve passes 2.2e-4 and 3.9e-4 from
    // a corner of a face's tube circle and meridian, the coarse end on the
    // meridian: the stretch beyond the circle went into the other torus's
    // face a second time, beside the pair of the face across the circle).
    // An edge meeting the other surface at a grazing angle crosses it twice
    // close together, and the curve's dip across it between the crossings
    // ends at either: the search from the coarse point, and from the end,
    // land on the one behind the end where the meshes' crossing lies
    // nearer it, and the trace on never meets it. The first crossing each
    // way along every edge near the end is a target too (two tori nearly
    // touching at a saddle of their gap beside one's tube circle: the lower
    // branch dips some 2.5e-3 across the circle between crossings 0.043
    // apart, and the meshes cross the circle 0.046 before the first and
    // 0.010 past it; the face beyond the circle had the dip from the first
    // crossing to a point inside it, where its end stayed).
    std::vector<core::Point3> targets{*crossing};
    const BoundaryCrossings crossings_near = boundary_crossings_within(face->wires, other, end, fine_reach, 0.5 * tau);
    for (const core::Point3& c : crossings_near.exact) {
      if (!(core::distance(c, *crossing) <= kEndSnap)) targets.push_back(c);
    }
    for (const core::Point3& x : crossings_near.each_way) {
      const bool known =
          std::any_of(targets.begin(), targets.end(), [&](core::Point3 c) { return core::distance(c, x) <= kEndSnap; });
      if (!known) targets.push_back(x);
    }
    std::size_t reached = 0;
    const auto traced = trace_to_first_point(piece, onward, targets, fine, fine_reach, tau, &reached);
    if (!traced) return false;
    // The coarse end stays where the meshes crossed the boundary (the
    // polygon loops are split there), unless the curve leaves the face
    // across another edge, or another crossing of the edge, first: the
    // coarse polyline then runs with the
    // leader from its old end, off that boundary, to the foot of the
    // curve's end on the boundary's polylines, and neither touches the
    // first edge nor turns back to it.
    if (reached != 0) piece.polyline[last] = end;
    append(piece, *traced, 1);
    if (reached == 0) {
      piece.polyline.back() = coarse;
    } else if (const auto foot = boundary_foot(face->index, piece.polyline.back(), tau)) {
      piece.polyline.back() = *foot;
    }
    return true;
  }
  // The end lies beyond the boundary: the curve crosses it between the end
  // and the piece's points inside the face, either way from the end.
  std::optional<TracedCurve> best;
  bool best_way = onward;
  for (const bool way : {!onward, onward}) {
    auto traced = trace_to_point(piece, way, *crossing, fine, fine_reach, tau);
    if (traced && (!best || traced_length(*traced) < traced_length(*best))) {
      best = std::move(traced);
      best_way = way;
    }
  }
  if (!best) return false;
  // From the crossing into the face, until the trace meets a leader point
  // the first trace did not pass.
  std::vector<bool> passed(last + 1, false);
  for (std::size_t j = 0; j <= last; ++j) {
    for (std::size_t k = 1; k < best->points.size() && !passed[j]; ++k) {
      passed[j] = step_passes(best->points[k - 1], best->points[k], leader[j], tau);
    }
  }
  double cell = 0.0;
  for (std::size_t i = 0; i + 1 < piece.polyline.size(); ++i) {
    cell = std::max(cell, core::distance(piece.polyline[i], piece.polyline[i + 1]));
  }
  const double longest = std::max(kStepTaus * tau, cell);
  std::optional<std::size_t> met;
  const auto arrived = [&](core::Point3 from, core::Point3 to) -> std::optional<bool> {
    for (std::size_t j = last; j-- > 0;) {
      if (passed[j] || !step_passes(from, to, leader[j], tau)) continue;
      met = j;
      return false;
    }
    return std::nullopt;
  };
  const double reach = kSpanTraceReach * (core::distance(leader[last - 1], end) + gap) + kReachSteps * longest;
  const auto inward = trace_until(piece.curve.surface0, piece.curve.surface1,
                                  point_of(best->points.back(), best->parameters.back()), best_way, longest, reach,
                                  arrived);
  if (!inward || !met) return false;
  CurvePiece out{{}, {piece.curve.surface0, piece.curve.surface1, {}, {}, piece.curve.corner_cut}};
  for (std::size_t j = 0; j <= *met; ++j) {
    out.polyline.push_back(piece.polyline[j]);
    out.curve.leader.points.push_back(leader[j]);
    out.curve.parameters.push_back(piece.curve.parameters[j]);
  }
  for (std::size_t k = inward->points.size(); k-- > 0;) {
    out.polyline.push_back(inward->points[k]);
    out.curve.leader.points.push_back(inward->points[k]);
    out.curve.parameters.push_back(inward->parameters[k]);
  }
  if (near_face_boundary(face->index, coarse, tau)) out.polyline.back() = coarse;
  piece = std::move(out);
  return true;
}

// Whether the surfaces meet at each piece's leader points (not
// surfaces_apart_at), each asked once: a trace from a crossing asks it of
// the points its steps pass, step after step. A piece changed is forgotten.
class MeetingPoints {
 public:
  explicit MeetingPoints(std::size_t pieces) : known_(pieces) {}

  bool at(const std::vector<CurvePiece>& pieces, std::size_t k, std::size_t j) {
    std::vector<signed char>& known = known_[k];
    if (known.size() != pieces[k].curve.leader.points.size()) known.assign(pieces[k].curve.leader.points.size(), -1);
    if (known[j] < 0) known[j] = surfaces_apart_at(pieces[k], j) ? 0 : 1;
    return known[j] == 1;
  }

  void forget(std::size_t k) { known_[k].clear(); }

 private:
  std::vector<std::vector<signed char>> known_;
};

// Whether one of the steps passes a leader point of one of the pieces
// where the surfaces meet, the pieces marked unread aside.
bool passes_any_leader(const std::vector<CurvePiece>& pieces, MeetingPoints& meeting,
                       std::span<const std::pair<core::Point3, core::Point3>> steps, double tau,
                       const std::vector<bool>& unread) {
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (unread[k]) continue;
    const auto& leader = pieces[k].curve.leader.points;
    for (std::size_t j = 0; j < leader.size(); ++j) {
      for (const auto& [from, to] : steps) {
        if (step_passes(from, to, leader[j], tau) && meeting.at(pieces, k, j)) return true;
      }
    }
  }
  return false;
}

// Cuts the piece back to its last leader point before the back where the
// surfaces meet on the face (or within tau of its boundary), to its front
// where there is none.
void cut_back_onto(CurvePiece& piece, const CrossedFace& face, double tau) {
  const auto& leader = piece.curve.leader.points;
  std::size_t keep = leader.size() - 1;
  while (keep > 0) {
    --keep;
    if (surfaces_apart_at(piece, keep)) continue;
    if (near_face_boundary(face.index, leader[keep], tau) || face.holds(leader[keep])) break;
  }
  piece.polyline.resize(keep + 1);
  piece.curve.leader.points.resize(keep + 1);
  piece.curve.parameters.resize(keep + 1);
}

}  // namespace

bool decide_boundary_crossings(std::vector<CurvePiece>& pieces, const CrossedFace& a, const CrossedFace& b,
                               double tau) {
  struct End {
    std::size_t piece;
    bool at_back;
    const CrossedFace* face;
    core::Point3 x;
    std::size_t group;
  };
  std::vector<End> ends;
  const double reach = kUncrossedReachTaus * tau;
  const double scan = 0.5 * tau;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const CurvePiece& piece = pieces[k];
    // A piece cut at a face's corner has its ends decided already.
    if (!traceable(piece) || piece.curve.corner_cut) continue;
    for (const bool at_back : {false, true}) {
      const core::Point3 coarse = at_back ? piece.polyline.back() : piece.polyline.front();
      // An end beside both faces' boundaries (at a corner of the pair) may
      // leave either face there: it is placed by itself afterwards.
      const bool near_a = near_face_boundary(a.index, coarse, tau);
      const bool near_b = near_face_boundary(b.index, coarse, tau);
      if (near_a && near_b) continue;
      for (const CrossedFace* f : {&a, &b}) {
        if (!(f == &a ? near_a : near_b)) continue;
        const geometry::Surface& other = f == &a ? piece.curve.surface1 : piece.curve.surface0;
        const auto x = boundary_crossing_along(f->wires, other, coarse, tau, scan, reach);
        if (x) ends.push_back({k, at_back, f, *x, 0});
        break;
      }
    }
  }
  if (ends.empty()) return false;
  std::vector<std::size_t> firsts;
  for (std::size_t e = 0; e < ends.size(); ++e) {
    ends[e].group = e;
    for (const std::size_t g : firsts) {
      if (ends[g].face == ends[e].face && core::distance(ends[g].x, ends[e].x) <= 0.25 * scan) {
        ends[e].group = g;
        break;
      }
    }
    if (ends[e].group == e) firsts.push_back(e);
  }
  bool changed = false;
  std::vector<bool> gone(pieces.size(), false);
  MeetingPoints meeting(pieces.size());
  std::vector<CurvePiece> made;
  std::vector<std::pair<std::size_t, std::size_t>> bridged;
  for (const std::size_t g : firsts) {
    const CrossedFace& f = *ends[g].face;
    const core::Point3 x = ends[g].x;
    // The ends that stand for this crossing: those of pieces left, and how
    // many mesh crossings stand for it whatever pieces the crossings before
    // took (below).
    std::vector<std::size_t> members;
    std::size_t standing = 0;
    for (std::size_t e = 0; e < ends.size(); ++e) {
      if (ends[e].group != g) continue;
      ++standing;
      if (!gone[ends[e].piece]) members.push_back(e);
    }
    if (members.empty()) continue;
    // The curve crosses the boundary once at a crossing, so no piece of it
    // in the face leaves and comes back there: a piece with both ends at
    // one crossing is a stretch of the curve's one way from it into the
    // face that the meshes cut off (a hairpin's tip), and another piece
    // along that way ends at the crossing in its stead.
    const auto both_here = [&](std::size_t m) {
      std::size_t count = 0;
      for (const std::size_t e : members) count += ends[e].piece == ends[members[m]].piece ? 1 : 0;
      return count > 1;
    };
    bool single_ended = false;
    for (std::size_t m = 0; m < members.size(); ++m) single_ended = single_ended || !both_here(m);
    // The hairpins' tips, which go whatever piece ends here: a way into the
    // face along one is a stretch the meshes missed all the same (the
    // saddle tori moved -3e-5: the face above the tube circle had a 3-point
    // piece along it, both ends standing for the curve's first crossing,
    // beside the lower branch's rise above the circle between its two
    // crossings; taken for covering the rise, it left the face's ends there
    // to be placed one by one, at a mesh crossing and a crossing's foot
    // where the face below had the other foot and the other mesh crossing).
    std::vector<bool> tips(pieces.size(), false);
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (single_ended && both_here(m)) tips[ends[members[m]].piece] = true;
    }
    double farthest = 0.0;
    for (const std::size_t e : members) {
      const CurvePiece& q = pieces[ends[e].piece];
      farthest = std::max(farthest, core::distance(x, ends[e].at_back ? q.curve.leader.points.back()
                                                                      : q.curve.leader.points.front()));
    }
    const double longest = std::max(tau, 0.25 * farthest);
    const double trace_reach = 4.0 * farthest + 8.0 * longest + kUncrossedReachTaus * tau;
    // A crossing one end alone stands for, with no other crossing of the
    // face's boundary that a trace from it could reach, is decided already:
    // no other piece may end there instead, and no stretch the meshes missed
    // can run from it to another crossing. Its end is placed by itself
    // afterwards, as the meshes' crossing it stands for has it.
    if (members.size() == 1) {
      const double passable = trace_reach + 2.0 * longest + tau;
      bool other_near = false;
      for (const std::size_t h : firsts) {
        if (h == g || ends[h].face != &f) continue;
        const double apart = core::distance(ends[h].x, x);
        other_near = other_near || (apart > tau && apart <= passable);
      }
      if (!other_near) continue;
    }
    // The curve at the crossing, placed from the first end's parameters.
    const End& near_end = ends[members.front()];
    const CurvePiece& np = pieces[near_end.piece];
    const std::size_t ni = near_end.at_back ? np.curve.leader.points.size() - 1 : 0;
    const auto seed = seed_on_curve(np.curve.surface0, np.curve.surface1, x, np.curve.parameters[ni]);
    if (!seed || !(core::distance(seed->point, x) <= tau)) continue;
    struct Met {
      std::size_t member;
      std::size_t index;
      std::size_t trace_points;
    };
    std::optional<Met> chosen;
    std::optional<TracedCurve> chosen_trace;
    // A way into the face that meets no piece and reaches another crossing
    // of the face: the stretch of the curve between them, which the meshes
    // missed.
    std::optional<TracedCurve> missed;
    std::size_t missed_to = 0;
    for (const bool way : {true, false}) {
      std::optional<bool> inside;
      std::optional<Met> met;
      std::optional<std::size_t> reached;
      bool covered = false;
      // Whether the way passed a leader point was asked only once it reached
      // another crossing inside the face: its steps are kept until then.
      bool covered_known = false;
      std::vector<std::pair<core::Point3, core::Point3>> taken;
      std::size_t steps = 0;
      const auto arrived = [&](core::Point3 from, core::Point3 to) -> std::optional<bool> {
        ++steps;
        if (!inside && !near_face_boundary(f.index, to, tau)) {
          inside = f.holds(to);
          if (!*inside) return false;
        }
        if (!met && !covered) {
          if (!covered_known) taken.emplace_back(from, to);
          for (const std::size_t h : firsts) {
            if (h == g || ends[h].face != &f || !(core::distance(ends[h].x, x) > tau)) continue;
            if (step_passes(from, to, ends[h].x, tau)) {
              reached = h;
              break;
            }
          }
          if (reached && inside && !covered_known) {
            covered_known = true;
            covered = passes_any_leader(pieces, meeting, taken, tau, tips);
            taken.clear();
          }
          if (reached && inside && !covered) return true;
        }
        if (!met) {
          for (std::size_t m = 0; m < members.size() && !met; ++m) {
            if (single_ended && both_here(m)) continue;
            const std::size_t k = ends[members[m]].piece;
            const auto& leader = pieces[k].curve.leader.points;
            for (std::size_t j = 0; j < leader.size(); ++j) {
              if (!step_passes(from, to, leader[j], tau) || !meeting.at(pieces, k, j)) continue;
              met = Met{m, j, steps};
              break;
            }
          }
        }
        if (met && inside) return true;
        return std::nullopt;
      };
      auto traced = trace_until(np.curve.surface0, np.curve.surface1, *seed, way, longest, trace_reach, arrived);
      if (traced && inside && *inside && met) {
        if (chosen) {
          chosen.reset();
          break;
        }
        chosen = met;
        chosen_trace = std::move(traced);
      } else if (traced && inside && *inside && reached && !covered && !met) {
        missed = std::move(traced);
        missed_to = *reached;
      }
    }
    const core::Point3 foot = boundary_foot(f.index, x, kStepTaus * tau).value_or(x);
    // Nothing decided here: the ends are placed one by one afterwards.
    if (!chosen && missed && missed->points.size() >= 2 &&
        std::find(bridged.begin(), bridged.end(), std::pair{missed_to, g}) == bridged.end()) {
      // Its ends on the two crossings, placed on both surfaces, their
      // coarse points as an end there has them.
      const auto placed = seed_on_curve(np.curve.surface0, np.curve.surface1, ends[missed_to].x,
                                        missed->parameters.back());
      if (placed && core::distance(placed->point, ends[missed_to].x) <= tau) {
        missed->points.back() = placed->point;
        missed->parameters.back() = parameters_of(*placed);
        const auto coarse_at = [&](std::size_t h) {
          std::size_t count = 0;
          core::Point3 c = ends[h].x;
          for (const End& e : ends) {
            if (e.group != h) continue;
            ++count;
            const CurvePiece& q = pieces[e.piece];
            c = e.at_back ? q.polyline.back() : q.polyline.front();
          }
          return count == 1 ? c : boundary_foot(f.index, ends[h].x, kStepTaus * tau).value_or(ends[h].x);
        };
        CurvePiece bridge{{}, {np.curve.surface0, np.curve.surface1, {}, {}, false}};
        bridge.curve.leader.points = missed->points;
        bridge.curve.parameters = missed->parameters;
        bridge.polyline = missed->points;
        bridge.polyline.front() = coarse_at(g);
        bridge.polyline.back() = coarse_at(missed_to);
        made.push_back(std::move(bridge));
        bridged.emplace_back(g, missed_to);
        for (std::size_t k = 0; k < pieces.size(); ++k) gone[k] = gone[k] || tips[k];
        changed = true;
      }
    }
    if (!chosen) continue;
    const std::size_t chosen_piece = ends[members[chosen->member]].piece;
    for (std::size_t m = 0; m < members.size(); ++m) {
      const End& e = ends[members[m]];
      CurvePiece& q = pieces[e.piece];
      if (gone[e.piece]) continue;
      // A piece crossing the boundary twice beside the crossing keeps its
      // other end: the chosen piece is not cut back through itself.
      if (m != chosen->member && e.piece == chosen_piece) continue;
      if (!e.at_back) reverse(q);
      const std::size_t n = q.curve.leader.points.size();
      if (m == chosen->member) {
        const core::Point3 coarse_of_chosen = q.polyline.back();
        // Cut at the met point and run on along the trace back to x.
        const std::size_t j = e.at_back ? chosen->index : n - 1 - chosen->index;
        q.polyline.resize(j + 1);
        q.curve.leader.points.resize(j + 1);
        q.curve.parameters.resize(j + 1);
        const TracedCurve& t = *chosen_trace;
        const std::size_t upto = std::min(chosen->trace_points, t.points.size());
        for (std::size_t k = upto; k-- > 0;) {
          q.polyline.push_back(t.points[k]);
          q.curve.leader.points.push_back(t.points[k]);
          q.curve.parameters.push_back(t.parameters[k]);
        }
        // Where several mesh crossings stand for the crossing, the
        // coarse end is its foot, the one point the pairs of both faces
        // beside the edge agree on; an end alone keeps the meshes'
        // crossing, which those pairs share already. The meshes of both
        // faces cross the edge at the same points, so both pairs count the
        // same mesh crossings; which pieces the crossings before took they
        // do not share (the saddle tori moved 0: the face below the circle
        // gave a three-point piece to the first crossing and had one end
        // left for the second, the face above two, and their pieces kept
        // coarse ends 8.7e-3 apart there, the chain on the other torus's
        // face broken).
        q.polyline.back() = standing > 1 ? foot : coarse_of_chosen;
      } else if (both_here(m)) {
        // Covered by the chosen piece's run on to the crossing.
        gone[e.piece] = true;
      } else {
        cut_back_onto(q, f, tau);
        if (q.curve.leader.points.size() < 2) gone[e.piece] = true;
      }
      if (!e.at_back && !gone[e.piece]) reverse(q);
      meeting.forget(e.piece);
      changed = true;
    }
  }
  drop_gone(pieces, gone);
  for (CurvePiece& piece : made) pieces.push_back(std::move(piece));
  return changed;
}

bool place_ends_on_boundary_crossings(std::vector<CurvePiece>& pieces, const CrossedFace& a, const CrossedFace& b,
                                      double tau) {
  // A piece off one of the faces all along is none of the pair's curve. A
  // leader point where the surfaces do not meet (the middle of its two
  // projections, where they pass each other closer than the tolerance)
  // tells nothing of where the curve runs: only the points where they meet
  // are read, and a piece with none of them stays. Points within tau of the
  // face's boundary do not hold the piece in the face: the meshes of faces
  // meeting at a small angle beside a corner gave one a stretch of the face
  // across its edge, from the corner's tolerance out to 3.4e-3 beyond the
  // edge, which went into that face as well as into its own.
  const auto wholly_off = [&](const CurvePiece& piece, const CrossedFace& face) {
    const auto& leader = piece.curve.leader.points;
    const auto& at = piece.curve.parameters;
    if (at.size() != leader.size()) {
      return !leader.empty() && std::all_of(leader.begin(), leader.end(), [&](core::Point3 p) {
        return !near_face_boundary(face.index, p, tau) && !face.holds(p);
      });
    }
    bool read = false;
    for (std::size_t k = 0; k < leader.size(); ++k) {
      if (surfaces_apart_at(piece, k)) continue;
      if (face.holds(leader[k])) return false;
      if (!near_face_boundary(face.index, leader[k], tau)) read = true;
    }
    return read;
  };
  std::erase_if(pieces, [&](const CurvePiece& piece) { return wholly_off(piece, a) || wholly_off(piece, b); });
  bool placed = false;
  for (CurvePiece& piece : pieces) {
    for (const bool at_back : {true, false}) {
      if (!traceable(piece)) break;
      if (!at_back) reverse(piece);
      placed = back_to_boundary_crossing(piece, a, b, tau) || placed;
      if (!at_back) reverse(piece);
    }
  }
  return placed;
}

bool extend_dangling_ends(std::vector<CurvePiece>& pieces, const BoundaryIndex& a, const BoundaryIndex& b,
                          double tau) {
  LooseEnds ends{pieces, a, b, tau, std::vector<bool>(pieces.size(), false)};
  bool carried_any = false;
  // Each loose end in turn, carried on from the back of its piece (turned
  // round for a front end). A piece that was joined or closed has new ends:
  // they are gathered again until a round joins nothing.
  for (bool joined = true; joined;) {
    joined = false;
    const std::vector<LooseEnd> loose = ends.gather();
    for (std::size_t i = 0; i < loose.size() && !joined; ++i) {
      const LooseEnd& e = loose[i];
      if (ends.gone[e.piece] || !traceable(pieces[e.piece])) continue;
      if (!e.at_back) reverse(pieces[e.piece]);
      const Carried carried = ends.carry_back(e.piece, loose);
      if (!e.at_back) reverse(pieces[e.piece]);
      joined = carried == Carried::Joined || carried == Carried::Closed;
      carried_any = carried_any || carried != Carried::Nothing;
    }
  }
  std::size_t next = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (ends.gone[k]) continue;
    if (next != k) pieces[next] = std::move(pieces[k]);
    ++next;
  }
  pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(next), pieces.end());
  return carried_any;
}

}  // namespace lv::boolean
