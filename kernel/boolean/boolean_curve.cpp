#include "kernel/boolean/boolean_curve.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel/boolean/plane_cylinder.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/intersection_projection.hpp"

namespace lv::boolean {

namespace {

using geometry::Overloaded;

const BooleanCurve::variant& as_variant(const BooleanCurve& c) { return c; }

std::pair<double, double> leader_range_of(const PolylineCurve& leader) {
  return {0.0, static_cast<double>(leader.points.size()) - 1.0};
}

// The index of the leader point nearest t whose parameters seed the
// searches, or none when the curve keeps no parameters.
std::optional<std::size_t> seed_index(const IntersectionCurve& c, double t) {
  const std::size_t n = c.leader.points.size();
  if (n == 0 || c.parameters.size() != n || !(t >= 0.0)) return std::nullopt;
  const double last = static_cast<double>(n - 1);
  const std::size_t i = t >= last ? n - 1 : static_cast<std::size_t>(std::floor(t + 0.5));
  return std::min(i, n - 1);
}

// The family seeded with the parameters of the leader point nearest t.
SeededLeaderOps seeded_ops(const IntersectionCurve& c, double t) {
  const auto i = seed_index(c, t);
  return SeededLeaderOps(c.surface0, c.surface1, i ? &c.parameters[*i] : nullptr);
}

// What a leader point's kept partials have come to: free, being written by
// the thread that claimed them, or made.
constexpr std::uint8_t kSeedFree = 0;
constexpr std::uint8_t kSeedClaimed = 1;
constexpr std::uint8_t kSeedMade = 2;

}  // namespace

struct IntersectionCurvePoints::SeedPartials {
  std::atomic<std::uint8_t> state{kSeedFree};
  geometry::SurfaceFirstDerivatives first0{};
  geometry::SurfaceFirstDerivatives first1{};
};

namespace {

// Both surfaces' first partials at the seed, evaluated into ops' recent
// evaluations, or taken there from `kept` once they are made (the same
// bits: they depend on the surfaces and parameters alone). The first thread
// to evaluate them keeps them; a thread that finds them claimed but not yet
// made evaluates its own.
void seed_first_partials(const IntersectionCurve& c, const PolylineLeaderOps& ops, const LeaderParameters& seed,
                         IntersectionCurvePoints::SeedPartials* kept) {
  if (kept && kept->state.load(std::memory_order_acquire) == kSeedMade) {
    ops.remember_first_ders(c.surface0, seed.on0.first, seed.on0.second, kept->first0);
    ops.remember_first_ders(c.surface1, seed.on1.first, seed.on1.second, kept->first1);
    return;
  }
  const geometry::SurfaceFirstDerivatives first0 = ops.first_ders(c.surface0, seed.on0.first, seed.on0.second);
  const geometry::SurfaceFirstDerivatives first1 = ops.first_ders(c.surface1, seed.on1.first, seed.on1.second);
  std::uint8_t expected = kSeedFree;
  if (kept && kept->state.compare_exchange_strong(expected, kSeedClaimed, std::memory_order_acquire)) {
    kept->first0 = first0;
    kept->first1 = first1;
    kept->state.store(kSeedMade, std::memory_order_release);
  }
}

// The double projection of the leader's point at t started at the
// parameters of the nearest leader point i itself, not at the feet of the
// two nearest-point searches from there: the same point of the
// intersection, reached by the same Newton iteration from a start a leader
// segment away (its last bits may differ). Taken only where it lies in the
// leader's normal plane and no farther from the leader's point than leader
// point i (so neither the start handed back by the tangential fallback nor
// a far branch); otherwise none, and the point is located as before.
geometry::ProjectionResult project_from_seed(const IntersectionCurve& c, const PolylineLeaderOps& ops,
                                             std::size_t i, double t, IntersectionCurvePoints::SeedPartials* kept) {
  const core::Point3 origin = polyline_point(c.leader, t);
  const core::Vector3 normal = polyline_der(c.leader, t);
  const LeaderParameters& seed = c.parameters[i];
  // The iteration's first step reads both surfaces' partials at the start,
  // and its start state their points and normals there: a NURBS surface
  // gives all three from the partials (the same bits as its point alone).
  seed_first_partials(c, ops, seed, kept);
  geometry::ProjectionResult found = geometry::intersection_double_projection_with(
      ops, c.surface0, seed.on0, c.surface1, seed.on1, origin, normal, geometry::kIntersectionTrials);
  if (!found) return std::nullopt;
  const double length = core::magnitude(normal);
  const double tolerance = (1.0 + core::magnitude(core::to_vector(origin))) * geometry::kIntersectionTolerance10;
  if (!(length > 0.0) || !(std::abs(core::dot(found->point - origin, normal)) <= tolerance * length)) {
    return std::nullopt;
  }
  if (!(core::distance(found->point, origin) <= core::distance(c.leader.points[i], origin))) return std::nullopt;
  return found;
}

}  // namespace

std::optional<geometry::SurfaceParameter> SeededLeaderOps::nearest(const geometry::Surface& s, core::Point3 p,
                                                                   const geometry::SurfaceHint& hint,
                                                                   std::size_t trials) const {
  if (!hint && seed_) {
    const geometry::SurfaceHint start = &s == surface0_   ? geometry::SurfaceHint(seed_->on0)
                                        : &s == surface1_ ? geometry::SurfaceHint(seed_->on1)
                                                          : std::nullopt;
    if (start) {
      if (auto found = PolylineLeaderOps::nearest(s, p, start, trials)) return found;
    }
  }
  return PolylineLeaderOps::nearest(s, p, hint, trials);
}

geometry::CurveDerivatives<core::Vector3> PolylineLeaderOps::leader_ders(const PolylineCurve& c, std::size_t n,
                                                                         double t) const {
  geometry::CurveDerivatives<core::Vector3> out(n);
  out.array[0] = core::to_vector(polyline_point(c, t));
  if (n >= 1) out.array[1] = polyline_der(c, t);
  return out;
}

geometry::ParameterRange PolylineLeaderOps::leader_range(const PolylineCurve& c) const {
  const auto [lo, hi] = leader_range_of(c);
  return {geometry::ParameterBound::included(lo), geometry::ParameterBound::included(hi)};
}

std::pair<double, double> intersection_curve_range(const IntersectionCurve& curve) {
  return leader_range_of(curve.leader);
}

std::pair<double, double> boolean_curve_range(const BooleanCurve& curve) {
  return std::visit(Overloaded{[](const IntersectionCurve& c) { return intersection_curve_range(c); },
                               [](const geometry::Curve& c) { return geometry::curve_range_tuple(c); }},
                    as_variant(curve));
}

std::pair<double, double> boolean_curve_end_speeds(const BooleanCurve& curve) {
  return std::visit(Overloaded{[](const IntersectionCurve& c) { return polyline_end_speeds(c.leader); },
                               [](const geometry::Curve& c) {
                                 const auto [t0, t1] = geometry::curve_range_tuple(c);
                                 return std::pair{core::magnitude(geometry::curve_der(c, t0)),
                                                  core::magnitude(geometry::curve_der(c, t1))};
                               }},
                    as_variant(curve));
}

namespace {

core::Point3 located_point(const IntersectionCurve& curve, double t, IntersectionCurvePoints::SeedPartials* kept) {
  const auto i = seed_index(curve, t);
  const SeededLeaderOps ops(curve.surface0, curve.surface1, i ? &curve.parameters[*i] : nullptr);
  if (i && !geometry::intersection_leader_end_with(ops, curve.leader, t)) {
    if (const auto found = project_from_seed(curve, ops, *i, t, kept ? &kept[*i] : nullptr)) return found->point;
  }
  return geometry::intersection_curve_point_with(ops, curve.surface0, curve.surface1, curve.leader, t);
}

}  // namespace

core::Point3 intersection_curve_point(const IntersectionCurve& curve, double t) {
  return located_point(curve, t, nullptr);
}

IntersectionCurvePoints::IntersectionCurvePoints(const IntersectionCurve& curve) : curve_(curve) {
  // seed_index seeds only from a curve with one entry per leader point.
  const std::size_t n = curve.leader.points.size();
  if (n != 0 && curve.parameters.size() == n) seeds_ = std::make_unique<SeedPartials[]>(n);
}

IntersectionCurvePoints::~IntersectionCurvePoints() = default;

core::Point3 IntersectionCurvePoints::point(double t) const { return located_point(curve_, t, seeds_.get()); }

core::Point3 boolean_curve_point(const BooleanCurve& curve, double t) {
  return std::visit(Overloaded{[t](const IntersectionCurve& c) { return intersection_curve_point(c, t); },
                               [t](const geometry::Curve& c) { return geometry::curve_subs(c, t); }},
                    as_variant(curve));
}

core::Vector3 boolean_curve_der(const BooleanCurve& curve, double t) {
  return std::visit(Overloaded{[t](const IntersectionCurve& c) {
                                 return geometry::intersection_curve_der_with(seeded_ops(c, t), c.surface0,
                                                                              c.surface1, c.leader, t);
                               },
                               [t](const geometry::Curve& c) { return geometry::curve_der(c, t); }},
                    as_variant(curve));
}

geometry::ProjectionResult locate_on_intersection(const IntersectionCurve& curve, double t) {
  return geometry::intersection_curve_locate_with(seeded_ops(curve, t), curve.surface0, curve.surface1,
                                                  curve.leader, t);
}

double leader_split(const IntersectionCurve& curve, double a, double b) {
  const double m = (a + b) * 0.5;
  const std::size_t n = curve.leader.points.size();
  if (n < 3) return m;
  const double last = static_cast<double>(n - 2);
  // The inner points nearest the middle from below and from above.
  const double below = std::min(std::floor(m), last);
  const double above = std::max(std::ceil(m), 1.0);
  const bool has_below = below >= 1.0 && below > a;
  const bool has_above = above <= last && above < b;
  if (has_below && (!has_above || m - below <= above - m)) return below;
  if (has_above) return above;
  return m;
}

namespace {

// The kernel's adaptive division (the same test point, the same leaves, the
// same budget), split where leader_split says instead of at the middle; the
// parallel division makes the same splits.
template <class F>
geometry::Division<core::Point3> leader_division(const IntersectionCurve& c, const F& f, double t0, double t1,
                                                 double tol) {
  geometry::require_division_tolerance(tol, geometry::ToleranceText::Exponent);
  std::uint64_t budget = geometry::kCurveSplitBudget;
  const core::Point3 p1 = f(t1);
  const core::Point3 p0 = f(t0);
  return geometry::sub_parameter_division<core::Point3>(f, std::pair{p0, p1}, geometry::kCurveDivisionDepth, budget,
                                                        std::pair{t0, t1}, tol,
                                                        [&c](double a, double b) { return leader_split(c, a, b); });
}

}  // namespace

geometry::Division<core::Point3> boolean_curve_division(const BooleanCurve& curve, double t0, double t1, double tol) {
  return std::visit(
      Overloaded{[&](const IntersectionCurve& c) {
                   // A plane and a cylinder side meet in closed form.
                   if (const auto meeting = plane_cylinder(c.surface0, c.surface1)) {
                     return leader_division(
                         c, [&](double t) { return plane_cylinder_curve_point(*meeting, c, t); }, t0, t1, tol);
                   }
                   const IntersectionCurvePoints points(c);
                   return leader_division(c, [&points](double t) { return points.point(t); }, t0, t1, tol);
                 },
                 [&](const geometry::Curve& c) { return geometry::curve_division(c, t0, t1, tol); }},
      as_variant(curve));
}

std::optional<double> boolean_curve_search_parameter(const BooleanCurve& curve, core::Point3 x,
                                                     std::optional<double> hint, std::size_t trials) {
  if (const auto* kernel = std::get_if<geometry::Curve>(&curve)) {
    return geometry::curve_search_nearest_parameter(*kernel, x, hint, trials);
  }
  const auto& c = std::get<IntersectionCurve>(curve);
  const auto found = geometry::intersection_nearest_point(c.surface0, c.surface1, x, trials);
  if (!found) return std::nullopt;
  const core::Point3 q = found->point;
  const auto& p = c.leader.points;
  double best_t = 0.0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const core::Vector3 ab = p[i + 1] - p[i];
    // A segment of zero length gives 0 / 0: its distance is not a number and
    // never wins.
    const double s = std::clamp(core::dot(q - p[i], ab) / core::magnitude2(ab), 0.0, 1.0);
    const double d = core::distance2(q, p[i] + ab * s);
    if (d < best) {
      best = d;
      best_t = static_cast<double>(i) + s;
    }
  }
  return best_t;
}

IntersectionCurve intersection_curve_cut(IntersectionCurve& curve, double u) {
  const auto exact = locate_on_intersection(curve, u);
  const std::size_t n = curve.leader.points.size();
  PolylineCurve tail_leader = polyline_cut(curve.leader, u);
  if (exact) {
    if (!curve.leader.points.empty()) curve.leader.points.back() = exact->point;
    if (!tail_leader.points.empty()) tail_leader.points.front() = exact->point;
  }
  // The leader parameters follow the cut: a point shared by head and tail,
  // or the point made at u, takes the located point's parameters (else
  // those of the leader point before it).
  std::vector<LeaderParameters> tail_parameters;
  std::vector<LeaderParameters>& p = curve.parameters;
  const std::size_t h = curve.leader.points.size();
  const std::size_t k = tail_leader.points.size();
  if (p.size() != n || n == 0) {
    p.clear();
  } else if (k == 0) {
    // Nothing cut off.
  } else if (h == 0) {
    tail_parameters = std::move(p);
    p.clear();
  } else if (h + k == n + 1 || h + k == n + 2) {
    const bool made = h + k == n + 2;
    const LeaderParameters at = exact ? LeaderParameters{exact->uv0, exact->uv1} : p[h - (made ? 2 : 1)];
    tail_parameters.push_back(at);
    tail_parameters.insert(tail_parameters.end(), p.begin() + static_cast<std::ptrdiff_t>(h - (made ? 1 : 0)),
                           p.end());
    p.resize(h - 1);
    p.push_back(at);
  } else {
    p.clear();
  }
  return IntersectionCurve{curve.surface0, curve.surface1, std::move(tail_leader), std::move(tail_parameters),
                           curve.corner_cut};
}

namespace {

// The knot a split at t takes for the cut, where it moves the cut: the
// first or last knot within the knot tolerance, else the last knot at or
// below t within it (the split's own rules).
template <geometry::ControlPoint P>
std::optional<double> split_knot(const geometry::BsplineCurve<P>& c, double t) {
  const auto& u = c.knot_vec.knots;
  if (u.empty()) return std::nullopt;
  if (std::abs(t - u.front()) <= geometry::kKnotTolerance) return u.front();
  if (std::abs(t - u.back()) <= geometry::kKnotTolerance) return u.back();
  for (std::size_t k = u.size(); k-- > 0;) {
    if (u[k] <= t) return t - u[k] <= geometry::kKnotTolerance ? std::optional<double>(u[k]) : std::nullopt;
  }
  return std::nullopt;
}

// Doublings of a knot vector at most: a cut the end snap keeps apart from a
// knot lies at least kEndSnap / speed from it.
constexpr int kMaxKnotDoublings = 64;

// The knots of c, the spline held by `whole`, multiplied by the power of two
// that leaves every knot other than t farther than the knot tolerance from
// t, where the split would otherwise move the cut past the end snap; the
// factor applied (1 where none is). Multiplying every knot and the
// parameter by a power of two changes no bit of any point (the derivatives
// divide by it exactly).
template <geometry::ControlPoint P>
double stretch_for_cut(geometry::BsplineCurve<P>& c, const geometry::Curve& whole, double t) {
  const std::optional<double> knot = split_knot(c, t);
  // A cut at a knot itself is where the split cuts (deliberately exact).
  if (!knot || *knot == t) return 1.0;
  if (!(core::distance(geometry::curve_subs(whole, t), geometry::curve_subs(whole, *knot)) > kEndSnap)) return 1.0;
  double nearest = std::numeric_limits<double>::infinity();
  for (const double k : c.knot_vec.knots) {
    if (k != t) nearest = std::min(nearest, std::abs(t - k));
  }
  double factor = 1.0;
  for (int i = 0; i < kMaxKnotDoublings && !(nearest * factor > 2.0 * geometry::kKnotTolerance); ++i) factor *= 2.0;
  for (double& k : c.knot_vec.knots) k *= factor;
  return factor;
}

}  // namespace

BooleanCurve boolean_curve_cut(BooleanCurve& curve, double u) {
  return std::visit(Overloaded{[&](IntersectionCurve& c) -> BooleanCurve { return intersection_curve_cut(c, u); },
                               [&](geometry::Curve& c) -> BooleanCurve {
                                 double t = u;
                                 const geometry::Curve& whole = c;
                                 std::visit(Overloaded{[&](geometry::BsplineCurve<core::Point3>& b) {
                                                         t *= stretch_for_cut(b, whole, u);
                                                       },
                                                       [&](geometry::NurbsCurve& b) {
                                                         t *= stretch_for_cut(b, whole, u);
                                                       },
                                                       [](auto&) {}},
                                            static_cast<geometry::Curve::variant&>(c));
                                 return geometry::curve_cut(c, t);
                               }},
                    static_cast<BooleanCurve::variant&>(curve));
}

}  // namespace lv::boolean
