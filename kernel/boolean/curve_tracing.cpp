#include "kernel/boolean/curve_tracing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

namespace {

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
// first of a closed polyline from its last) by more than 60 degrees; a
// segment of no length is passed over.
bool turns_sharply(std::span<const core::Point3> p) {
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
    if (before && !(core::dot(*before, unit) >= kTraceAlongCosine)) return true;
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

std::optional<TracedCurve> trace_intersection(const geometry::Surface& a, const geometry::Surface& b,
                                              const geometry::IntersectionPoint& start, bool forward,
                                              const std::optional<geometry::IntersectionPoint>& end, double longest,
                                              double farthest) {
  if (!(longest > 0.0) || !std::isfinite(longest)) return std::nullopt;
  const double sign = forward ? 1.0 : -1.0;
  const auto tangent = [&](const geometry::IntersectionPoint& x) -> std::optional<core::Vector3> {
    const auto t = curve_tangent(a, b, parameters_of(x));
    if (!t) return std::nullopt;
    return *t * sign;
  };
  geometry::IntersectionPoint current = start;
  std::optional<core::Vector3> along = tangent(current);
  if (!along) return std::nullopt;
  const geometry::IntersectionPoint target = end ? *end : start;
  const double smallest = kTraceSmallestStep * longest;
  const double turn_cosine = std::cos(kTraceMaxTurn);
  const geometry::KernelSurfaceOps ops;
  TracedCurve out;
  out.points.push_back(start.point);
  out.parameters.push_back(parameters_of(start));
  double h = longest;
  double length = 0.0;
  for (std::size_t step = 0; step < kTraceMaxSteps; ++step) {
    geometry::IntersectionPoint next;
    core::Vector3 next_along;
    for (;;) {
      const core::Point3 q = current.point + *along * h;
      const auto found = geometry::intersection_double_projection_with(
          ops, a, geometry::SurfaceHint{current.uv0}, b, geometry::SurfaceHint{current.uv1}, q, *along,
          geometry::kIntersectionTrials);
      bool ok = found && core::distance(found->point, q) <= 0.5 * h &&
                core::dot(found->point - current.point, *along) > 0.5 * h;
      std::optional<core::Vector3> t;
      if (ok) {
        t = tangent(*found);
        ok = t && core::dot(*along, *t) >= turn_cosine;
      }
      if (ok) {
        next = *found;
        next_along = *t;
        break;
      }
      h *= 0.5;
      if (h < smallest) return std::nullopt;
    }
    // The trace ends where its step passes the target: the target lies
    // beside the chord (between its ends, off it by less than a quarter of
    // its length) or nearer the step's end than half the chord. The start
    // of a closed trace counts once the trace has left it.
    const core::Vector3 chord = next.point - current.point;
    const double chord2 = core::dot(chord, chord);
    const bool may_end = end.has_value() || out.points.size() >= 3;
    if (may_end && chord2 > 0.0) {
      const double s = core::dot(target.point - current.point, chord) / chord2;
      const double off = core::distance(target.point, current.point + chord * std::clamp(s, 0.0, 1.0));
      const double chord_length = std::sqrt(chord2);
      if ((s >= 0.0 && s <= 1.0 && off <= 0.25 * chord_length) ||
          core::distance(target.point, next.point) <= 0.5 * chord_length) {
        out.points.push_back(target.point);
        out.parameters.push_back(parameters_of(target));
        return out;
      }
    }
    length += std::sqrt(chord2);
    if (length > farthest) return std::nullopt;
    out.points.push_back(next.point);
    out.parameters.push_back(parameters_of(next));
    if (core::dot(*along, next_along) >= std::cos(kTraceGentleTurn * kTraceMaxTurn)) h = std::min(h * kTraceStepGrowth, longest);
    current = next;
    along = next_along;
  }
  return std::nullopt;
}

bool retrace_wandering_leader(std::vector<core::Point3>& coarse, IntersectionCurve& curve) {
  const std::vector<core::Point3>& leader = curve.leader.points;
  if (leader_course(leader, curve.parameters, curve.surface0, curve.surface1) != LeaderCourse::Wanders) return false;
  constexpr double inf = std::numeric_limits<double>::infinity();
  core::Point3 lo{inf, inf, inf};
  core::Point3 hi{-inf, -inf, -inf};
  for (const core::Point3& p : leader) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // Some eight steps across the leader's box at the most.
  const double longest = core::magnitude(hi - lo) / 8.0;
  const geometry::IntersectionPoint start = point_of(leader.front(), curve.parameters.front());
  const bool closed = leader.front() == leader.back();
  std::optional<geometry::IntersectionPoint> end;
  if (!closed) end = point_of(leader.back(), curve.parameters.back());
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
      trace_intersection(curve.surface0, curve.surface1, start, forward, end, longest, farthest);
  if (!traced && !closed) {
    traced = trace_intersection(curve.surface0, curve.surface1, start, !forward, end, longest, farthest);
  }
  if (!traced) return false;
  coarse = traced->points;
  curve.leader.points = std::move(traced->points);
  curve.parameters = std::move(traced->parameters);
  return true;
}

}  // namespace lv::boolean
