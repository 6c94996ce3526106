#include "kernel/fillet/rolling_blend.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/fillet/revolved_blend.hpp"
#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::fillet {

namespace {

using core::Point3;

// The pass limit is this many times the first count, and no pass follows one
// whose count exceeds the cap.
constexpr std::uint64_t kPassGrowth = 4;
constexpr std::uint64_t kPassCountCap = 191;
// Distance tolerance per unit radius, and its smallest radius scale.
constexpr double kDistanceTolerance = 1e-5;
constexpr double kMinRadiusScale = 1e-9;
// 0.01 degree in radians: a normal deviation of one unit.
constexpr double kAngleUnit = 0.00017453292519943296;
// Newton steps of the boundary measurement.
constexpr std::size_t kMeasureNewtonCap = 50;
// The round's middle read against the ball at three points of each span is
// held to this share of the tolerance, so that it lies on its ball with room
// to spare: the points are a sample of the span (the leaning pin's foot read
// 0.96 of the tolerance at them where it held 0.97 between).
constexpr double kArcMiddleShare = 0.6;
// The round's middle is placed against the ball from the two faces' misses
// only while their directions stand apart by more than this squared sine
// (about 6 degrees): nearer, the two misses tell the offset along them
// alone.
constexpr double kBallSolveFloor = 1e-2;

// The fractions of a station spacing tried after the station itself fails.
constexpr double kRetryShifts[] = {-0.25, 0.25, -0.5, 0.5};
// A spine knot within this share of a station spacing of a stations'
// range's end lies at that end, and of a station of an even sampling at
// that station.
constexpr double kKnotAtEnd = 1e-6;
constexpr double kKnotAtStation = 1e-6;
// A piece's share of the intervals within this of a whole number is that
// number: a share half way between two (knots a sixteenth of the way apart,
// 24 intervals) is rounded the same way wherever the part stands.
constexpr double kShareSlack = 1e-6;
// The fewest intervals a piece of the spine between two breaks takes: its
// end spans are the cubic through its four end sections.
constexpr std::uint64_t kMinPieceIntervals = 3;

// The curvature vector of the curve at t: the part of its second
// derivative across its tangent over the squared speed.
core::Vector3 curvature_vector(const NurbsCurve& curve, double t) {
  const core::Vector3 d1 = geometry::nurbs_curve_der(curve, t);
  const core::Vector3 d2 = geometry::nurbs_curve_der2(curve, t);
  const double speed2 = core::dot(d1, d1);
  if (!(speed2 > 0.0)) return core::Vector3::zero();
  return (d2 - d1 * (core::dot(d2, d1) / speed2)) / speed2;
}

// Whether the curve's curvature jumps at the knot (read this share of its
// knot range either side, by more than kCurvatureJump of the larger side's):
// its shape changes there, not only its speed along it. A knot where only
// the speed's rate changes (a rational circle's quarters) moves the
// contacts along their paths alone, and the sections' even spacing holds
// them better across it than two pieces' end spans do.
constexpr double kCurvatureSide = 1e-7;
constexpr double kCurvatureJump = 1e-3;

bool curvature_jumps(const NurbsCurve& curve, double knot) {
  const double side = kCurvatureSide * (curve.knot_vec.back() - curve.knot_vec.front());
  const core::Vector3 before = curvature_vector(curve, knot - side);
  const core::Vector3 after = curvature_vector(curve, knot + side);
  const double larger = std::max(core::magnitude(before), core::magnitude(after));
  return core::magnitude(after - before) > kCurvatureJump * larger;
}

// The even sampling's plan broken at those of the fractions that lie on its
// stations (within kKnotAtStation of a spacing).
StationPlan even_plan(std::span<const double> fractions, std::uint64_t count) {
  StationPlan plan;
  std::uint64_t previous = 0;
  for (const double f : fractions) {
    const double s = f * static_cast<double>(count);
    const double station = std::round(s);
    if (!(std::abs(s - station) <= kKnotAtStation) || !(station > static_cast<double>(previous)) ||
        !(station < static_cast<double>(count))) {
      continue;
    }
    plan.bounds.insert(plan.bounds.end() - 1, f);
    plan.intervals.insert(plan.intervals.end(), static_cast<std::uint64_t>(station) - previous);
    previous = static_cast<std::uint64_t>(station);
  }
  plan.intervals.insert(plan.intervals.end(), count - previous);
  return plan;
}

}  // namespace

// The plan for `count` intervals over the stations [t0, t1]. The spine's
// inner knots where it is only once continuously differentiable or less
// that lie on stations of the even sampling break it there. Where its
// curvature jumps at a knot between the stations, the pieces between those
// knots take their share of the intervals rounded up (at least
// kMinPieceIntervals each), the other knots taken whole, so that no piece
// is spaced wider than the even sampling and the intervals sum to `count`
// or more; with fewer intervals than kMinPieceIntervals a piece, the even
// sampling's plan. One piece for a spine that is no B-spline. The short
// pieces once took their fewest intervals from the largest piece, the
// intervals summing to `count`: the pipe tee's saddle, whose spine's
// curvature jumps at four knots a sixteenth of the way apart, left half of
// one edge 6 intervals where its share was 12, four times the spacing of
// the short pieces, and that half held the round 1.2e-5 off its rolling
// ball at the passes' cap where the rest was within 1e-6.
StationPlan station_plan(const FilletCurve& spine, std::pair<double, double> stations, std::uint64_t count) {
  StationPlan plan;
  plan.intervals = {count};
  const auto* curve = std::get_if<NurbsCurve>(&spine);
  if (curve == nullptr) return plan;
  const std::vector<double>& knots = curve->knot_vec.knots;
  if (knots.size() < curve->control_points.size() + 2) return plan;
  const std::size_t degree = knots.size() - curve->control_points.size() - 1;
  const double range = stations.second - stations.first;
  if (!(std::abs(range) > 0.0) || count == 0) return plan;
  const double at_end = kKnotAtEnd / static_cast<double>(count);
  std::vector<double> inner;
  std::vector<double> shaped{0.0};
  for (std::size_t i = 0; i < knots.size();) {
    std::size_t j = i + 1;
    while (j < knots.size() && knots[j] - knots[i] <= geometry::kKnotTolerance) ++j;
    const double f = (knots[i] - stations.first) / range;
    if (j - i + 1 >= degree && f > at_end && f < 1.0 - at_end) {
      inner.insert(inner.end(), f);
      if (curvature_jumps(*curve, knots[i])) shaped.insert(shaped.end(), f);
    }
    i = j;
  }
  if (inner.empty()) return plan;
  // Stations that run back along the spine meet its knots last first.
  if (range < 0.0) {
    std::reverse(inner.begin(), inner.end());
    std::reverse(shaped.begin() + 1, shaped.end());
  }
  StationPlan even = even_plan(inner, count);
  if (shaped.size() == 1) return even;
  shaped.insert(shaped.end(), 1.0);
  const std::size_t pieces = shaped.size() - 1;
  // Every shaped knot on a station already: the even plan breaks there.
  bool on_stations = true;
  for (std::size_t j = 1; j < pieces; ++j) {
    const double s = shaped[j] * static_cast<double>(count);
    on_stations = on_stations && std::abs(s - std::round(s)) <= kKnotAtStation;
  }
  if (on_stations || count < kMinPieceIntervals * pieces) return even;
  std::vector<std::uint64_t> intervals(pieces);
  for (std::size_t j = 0; j < pieces; ++j) {
    const double share = static_cast<double>(count) * (shaped[j + 1] - shaped[j]);
    intervals[j] = std::max(static_cast<std::uint64_t>(std::ceil(share - kShareSlack)), kMinPieceIntervals);
  }
  plan.bounds = std::move(shaped);
  plan.intervals = std::move(intervals);
  plan.even = false;
  return plan;
}

namespace {

// The stations' fractions of the way with each piece's intervals times
// `scale`; none for an even plan (evenly spaced stations).
std::vector<double> plan_fractions(const StationPlan& plan, std::uint64_t scale) {
  std::vector<double> out;
  if (plan.even) return out;
  out.insert(out.end(), 0.0);
  for (std::size_t j = 0; j < plan.intervals.size(); ++j) {
    const std::uint64_t m = plan.intervals[j] * scale;
    const double a = plan.bounds[j];
    const double b = plan.bounds[j + 1];
    for (std::uint64_t i = 1; i < m; ++i) {
      const double s = static_cast<double>(i) / static_cast<double>(m);
      out.insert(out.end(), (1.0 - s) * a + s * b);
    }
    out.insert(out.end(), b);
  }
  return out;
}

// The intervals of the plan's stations with each piece's intervals times
// `scale`: the count sampled, at least the plan's first count times `scale`
// where a short piece took more than its share.
std::uint64_t plan_intervals(const StationPlan& plan, std::uint64_t scale) {
  std::uint64_t total = 0;
  for (const std::uint64_t m : plan.intervals) total += m * scale;
  return total;
}

// The sections at the plan's inner bounds with each piece's intervals times
// `scale`, ascending, as indices into the sections (`offset` 1 when they
// begin with an extension sample).
std::vector<std::size_t> plan_breaks(const StationPlan& plan, std::uint64_t scale, std::size_t offset) {
  std::vector<std::size_t> out;
  std::size_t index = offset;
  for (std::size_t j = 0; j + 1 < plan.intervals.size(); ++j) {
    index += static_cast<std::size_t>(plan.intervals[j] * scale);
    out.push_back(index);
  }
  return out;
}

// The stations' range of a sampling with the fixed sections: theirs where
// they are, else the spine's ends (as the section collection takes it).
std::pair<double, double> station_range(const FilletCurve& spine, const EndSections& fixed) {
  const auto [a, b] = fillet_curve_range(spine);
  return {fixed.start ? fixed.start->param : a, fixed.end ? fixed.end->param : b};
}

geometry::SurfaceParameter mean_uv(core::Point2 a, core::Point2 b) {
  return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

// The parameter the share f of the way from a to b.
geometry::SurfaceParameter mix_uv(core::Point2 a, core::Point2 b, double f) {
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// max(err, term), a NaN term leaving err unchanged.
double raise(double err, double term) { return term > err ? term : err; }

// How far one long boundary of the surface strays from its face at the
// midpoint v: the distance over the tolerance, or the normal deviation in
// 0.01 degree, whichever is larger; infinity when no foot point is found.
double boundary_error(const NurbsSurface& blend, double u, double v, const NurbsSurface& face,
                      geometry::SurfaceParameter hint, double tolerance) {
  const Point3 p = geometry::nurbs_surface_subs(blend, u, v);
  const auto foot = geometry::nurbs_surface_foot_point_newton(face, p, hint, kMeasureNewtonCap);
  if (!foot) return std::numeric_limits<double>::infinity();
  const Point3 q = geometry::nurbs_surface_subs(face, foot->u, foot->v);
  const double d = core::distance(p, q);
  const double c = std::abs(core::dot(geometry::nurbs_surface_normal(blend, u, v),
                                      geometry::nurbs_surface_normal(face, foot->u, foot->v)));
  const double a = std::acos(std::min(c, 1.0)) / kAngleUnit;
  return raise(raise(0.0, d / tolerance), a);
}

// How far the round's middle strays from the rolling ball between the
// sections: at a quarter, the middle and three quarters of each span along
// (the middle across), the point taken the section's radius along the
// surface's normal is where the ball touching the surface there has its
// centre, and that ball must touch both faces; the larger distance of that
// centre from a face less the radius, over the tolerance. The rails lie on
// the faces and the boundary measure reads only their normals; between the
// rails, a middle laid through points that are not one ball's section (the
// rails' contacts at different stations, the arc point's own path) left the
// pipe tee's saddle 4e-4 off the ball at 24 sections, unseen. The span's
// middle alone missed where a span's error bulges to either side of it, and
// the faces' misses alone read the point's stray only along their own
// directions: the leaning pin's foot read 0.12-0.24 of the tolerance at 24
// sections and held 4.85e-6 of its 5e-6 a quarter of a span from its
// sections. Infinity when no foot point is found.
double arc_middle_error(const NurbsSurface& blend, std::span<const FilletSection> sections, std::size_t from,
                        std::size_t to, const NurbsSurface& surface0, const NurbsSurface& surface1,
                        double tolerance) {
  const std::size_t n = sections.size();
  if (n < 2) return 0.0;
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(blend);
  const double u = 0.5 * (ur.first + ur.second);
  double error = 0.0;
  const double step = (vr.second - vr.first) / static_cast<double>(n - 1);
  for (std::size_t i = from; i < to; ++i) {
    const FilletSection& a = sections[i];
    const FilletSection& b = sections[i + 1];
    const double ra = core::distance(a.center, a.contact0);
    const double rb = core::distance(b.center, b.contact0);
    for (const double f : {0.25, 0.5, 0.75}) {
      const double v = vr.first + (static_cast<double>(i) + f) * step;
      const double r = ra + (rb - ra) * f;
      const Point3 m = geometry::nurbs_surface_subs(blend, u, v);
      core::Vector3 normal = geometry::nurbs_surface_normal(blend, u, v);
      if (core::dot(normal, core::midpoint(a.center, b.center) - m) < 0.0) normal = normal * -1.0;
      const Point3 c = m + normal * r;
      // Each face's miss e = d - r and its direction w from the foot to c.
      double e[2] = {0.0, 0.0};
      core::Vector3 w[2] = {};
      std::size_t k = 0;
      for (const auto& [face, hint] :
           {std::pair{&surface0, mix_uv(a.uv0, b.uv0, f)}, std::pair{&surface1, mix_uv(a.uv1, b.uv1, f)}}) {
        const auto foot = geometry::nurbs_surface_foot_point_newton(*face, c, hint, kMeasureNewtonCap);
        if (!foot) return std::numeric_limits<double>::infinity();
        const core::Vector3 to_c = c - geometry::nurbs_surface_subs(*face, foot->u, foot->v);
        const double d = core::magnitude(to_c);
        e[k] = d - r;
        w[k] = d > 0.0 ? to_c / d : core::Vector3{};
        ++k;
        error = raise(error, std::abs(d - r) / tolerance);
      }
      // The faces' misses read the point's own stray from the ball only
      // along their directions, which lie at half the arc's opening from its
      // normal (0.7 of it at a right angle's middle): the ball's centre is
      // c less the offset x within the section with w0.x = e0 and w1.x = e1,
      // and the point lies the offset's part along the normal off that ball.
      const double g = core::dot(w[0], w[1]);
      const double det = 1.0 - g * g;
      if (det > kBallSolveFloor) {
        const double alpha = (e[0] - g * e[1]) / det;
        const double beta = (e[1] - g * e[0]) / det;
        error = raise(error, std::abs(core::dot(normal, w[0] * alpha + w[1] * beta)) / tolerance);
      }
    }
  }
  return error;
}

// The distance tolerance of a blend with the law: kDistanceTolerance of the
// larger radius at the middle and at the start (at least kMinRadiusScale).
double distance_tolerance(const RadiusFunction& radius_law) {
  double scale = kMinRadiusScale;
  for (const double r : {radius_law(0.5), radius_law(0.0)}) scale = raise(scale, std::abs(r));
  return kDistanceTolerance * scale;
}

}  // namespace

double SubrangeRadiusLaw::operator()(double t) const {
  // std::max and std::min keep a NaN first argument.
  return (*law)(std::min(std::max(offset + t * scale, 0.0), 1.0));
}

namespace {

// The fraction of the way of station `index` of a collection of n
// intervals: index / n, or the fractions' (one per station) where there are
// any; an extension sample's one end interval beyond its end.
double station_share(std::int64_t index, std::int64_t n, std::span<const double> f) {
  if (f.empty()) return static_cast<double>(index) / static_cast<double>(n);
  const std::size_t last = f.size() - 1;
  if (index < 0) return -f[1];
  if (index > n) return 1.0 + (1.0 - f[last - 1]);
  return f[static_cast<std::size_t>(index)];
}

// The spine's parameter with one speed across its knots: on each knot span
// a multiple of the spine's own, the multiples chained so that the spine's
// speed over it is the same on either side of every inner knot. A fitted
// spine's pieces meet with one tangent but not always one speed; over its
// own parameter the sections' contacts change pace there.
struct SpineSpeedScale {
  // The inner knots, ascending, and the scaled parameter there (0 at the
  // spine's start).
  std::vector<double> knots;
  std::vector<double> at_knots;
  // The multiple on each knot span (one more than the knots).
  std::vector<double> multiples{1.0};
};

SpineSpeedScale spine_speed_scale(const FilletCurve& spine) {
  SpineSpeedScale scale;
  const auto* curve = std::get_if<NurbsCurve>(&spine);
  if (curve == nullptr) return scale;
  const std::vector<double>& knots = curve->knot_vec.knots;
  if (knots.size() < curve->control_points.size() + 2) return scale;
  const std::size_t degree = knots.size() - curve->control_points.size() - 1;
  const double front = knots[degree];
  const double back = knots[knots.size() - 1 - degree];
  if (!(back > front)) return scale;
  const double side = kCurvatureSide * (back - front);
  double at = 0.0;
  double previous = front;
  for (std::size_t i = degree + 1; i + degree + 1 < knots.size(); ++i) {
    const double knot = knots[i];
    if (!(knot - previous > geometry::kKnotTolerance) || !(back - knot > geometry::kKnotTolerance)) continue;
    const double before = core::magnitude(geometry::nurbs_curve_der(*curve, knot - side));
    const double after = core::magnitude(geometry::nurbs_curve_der(*curve, knot + side));
    const double ratio = after / before;
    const double multiple = scale.multiples.back() * (std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0);
    at += scale.multiples.back() * (knot - previous);
    scale.knots.push_back(knot);
    scale.at_knots.push_back(at);
    scale.multiples.push_back(multiple);
    previous = knot;
  }
  return scale;
}

double spine_speed_parameter(const SpineSpeedScale& scale, double t) {
  const auto upper = std::upper_bound(scale.knots.begin(), scale.knots.end(), t);
  if (upper == scale.knots.begin()) {
    return scale.knots.empty() ? t : scale.at_knots.front() + scale.multiples.front() * (t - scale.knots.front());
  }
  const std::size_t j = static_cast<std::size_t>(upper - scale.knots.begin());
  return scale.at_knots[j - 1] + scale.multiples[j] * (t - scale.knots[j - 1]);
}

// The sections' nodes of a collection of `intervals` (with its extension
// samples where it extends): each station's spine parameter over the scale,
// as a share of the stations' range over it. The sections' own measure of
// the way along: smooth where the spine's speed jumps.
std::vector<double> station_nodes(const SpineSpeedScale& scale, std::pair<double, double> stations,
                                  std::uint64_t intervals, std::span<const double> fractions, bool extend) {
  const double a = spine_speed_parameter(scale, stations.first);
  const double b = spine_speed_parameter(scale, stations.second);
  if (!(std::abs(b - a) > 0.0) || !std::isfinite(b - a)) return {};
  const std::int64_t e = extend ? 1 : 0;
  const std::int64_t n = static_cast<std::int64_t>(intervals);
  std::vector<double> nodes;
  nodes.reserve(static_cast<std::size_t>(n + 1 + 2 * e));
  for (std::int64_t i = -e; i <= n + e; ++i) {
    const double s = station_share(i, n, fractions);
    const double param = (1.0 - s) * stations.first + s * stations.second;
    const double node = (spine_speed_parameter(scale, param) - a) / (b - a);
    // Nodes that do not ascend (a spine's speed all but vanishing at a
    // knot) leave the sections' indices.
    if (!std::isfinite(node) || (!nodes.empty() && !(node > nodes.back()))) return {};
    nodes.push_back(node);
  }
  return nodes;
}

// The per-index rule with the contacts solved by `solve` (P, D, radius).
template <class Solve>
std::optional<FilletSection> sample_section_by(std::int64_t index, SectionContext& context, const Solve& solve) {
  const std::int64_t n = static_cast<std::int64_t>(context.intervals);
  if (index == 0 && context.boundary.start) return context.boundary.start->section;
  if (context.boundary.end && index == n) return context.boundary.end->section;
  const double nd = static_cast<double>(n);
  // The station's fraction of the way, and the spacings before and after
  // it (an extension sample's the end interval's).
  const std::span<const double> f = context.fractions;
  const double s0 = station_share(index, n, f);
  double before = 0.0;
  double after = 0.0;
  if (!f.empty()) {
    const std::size_t last = f.size() - 1;
    const std::size_t i = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, n));
    before = i > 0 ? f[i] - f[i - 1] : f[1];
    after = i < last ? f[i + 1] - f[i] : 1.0 - f[last - 1];
  }
  const auto [t0, t1] = context.station_range;
  const auto [rs, re] = context.curve_range;
  const auto attempt = [&](double s) -> BallContact {
    const double param = (1.0 - s) * t0 + s * t1;
    const Point3 p = fillet_curve_subs(context.spine, param);
    const core::Vector3 d = fillet_curve_der(context.spine, param);
    const double l = re != rs ? (param - rs) / (re - rs) : 0.0;
    return solve(p, d, context.radius_law(l));
  };
  if (auto section = attempt(s0)) return section;
  for (const double shift : kRetryShifts) {
    const double step = f.empty() ? shift / nd : shift * (shift < 0.0 ? before : after);
    if (auto section = attempt(s0 + step)) return section;
  }
  context.failed = true;
  return std::nullopt;
}

}  // namespace

std::optional<FilletSection> sample_section(std::int64_t index, SectionContext& context) {
  return sample_section_by(index, context, [&context](Point3 p, core::Vector3 d, double r) {
    return rolling_ball_contact(p, d, context.surface0, context.surface1, context.flip, r);
  });
}

std::optional<std::vector<FilletSection>> sample_fillet_sections(const NurbsSurface& surface0,
                                                                 const NurbsSurface& surface1,
                                                                 const FilletCurve& spine, std::uint64_t count,
                                                                 const RadiusFunction& radius_law, bool extend,
                                                                 bool flip, const EndSections& fixed,
                                                                 std::span<const double> fractions) {
  // Every station starts from the same two faces' starts: a cylinder side
  // read once, a grid taken once and only for a face that needs one.
  const geometry::PresearchCacheScope presearch_cache;
  geometry::NetSearchStarts starts0(surface0);
  geometry::NetSearchStarts starts1(surface1);
  const SectionFunction section_at = [&](std::int64_t index, SectionContext& context) {
    return sample_section_by(index, context, [&](Point3 p, core::Vector3 d, double r) {
      return rolling_ball_contact(p, d, context.surface0, starts0, context.surface1, starts1, context.flip, r);
    });
  };
  return fillet_sections_collect(surface0, surface1, spine, std::max<std::uint64_t>(count, 1), radius_law, flip,
                                 extend, fixed, section_at, fractions);
}

std::optional<NurbsSurface> rolling_blend_surface(const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                  const FilletCurve& spine, std::uint64_t section_count,
                                                  const RadiusFunction& radius_law, bool extend, bool flip_side,
                                                  bool keep_start, bool keep_end, const EndSections& end_sections) {
  const geometry::PresearchCacheScope presearch_cache;
  const std::uint64_t first = std::max<std::uint64_t>(section_count, 1);
  const std::uint64_t limit =
      first > std::numeric_limits<std::uint64_t>::max() / kPassGrowth ? std::numeric_limits<std::uint64_t>::max()
                                                                      : first * kPassGrowth;
  EndSections used;
  if (end_sections.start && (keep_start || !extend)) used.start = end_sections.start;
  if (end_sections.end && (keep_end || !extend)) used.end = end_sections.end;
  const bool extend_start = extend && !keep_start;
  const bool extend_end = extend && !keep_end;

  const double tolerance = distance_tolerance(radius_law);
  // The stations' plan, made once the first sections are no exact blend.
  StationPlan plan;
  const auto sample = [&](std::uint64_t c, bool planned) {
    const std::vector<double> fractions = planned ? plan_fractions(plan, c / first) : std::vector<double>{};
    const std::uint64_t intervals = planned ? plan_intervals(plan, c / first) : c;
    auto s =
        sample_fillet_sections(surface0, surface1, spine, intervals, radius_law, extend, flip_side, used, fractions);
    if (s && extend && keep_end && !s->empty()) s->pop_back();
    if (s && extend && keep_start && !s->empty()) s->erase(s->begin());
    return s;
  };

  const auto breaks = [&](std::uint64_t c) { return plan_breaks(plan, c / first, extend_start ? 1 : 0); };
  // The sections' nodes, as `sample` takes them.
  const SpineSpeedScale speed = spine_speed_scale(spine);
  const auto nodes_of = [&](std::uint64_t c, bool planned) {
    const std::vector<double> fractions = planned ? plan_fractions(plan, c / first) : std::vector<double>{};
    const std::uint64_t intervals = planned ? plan_intervals(plan, c / first) : c;
    std::vector<double> out = station_nodes(speed, station_range(spine, used), intervals, fractions, extend);
    if (extend && keep_end && !out.empty()) out.pop_back();
    if (extend && keep_start && !out.empty()) out.erase(out.begin());
    return out;
  };

  std::optional<NurbsSurface> kept;
  double kept_error = 0.0;
  std::uint64_t count = first;
  cancel::check_cancelled();
  // The first sections lie where the section builder spaces them evenly:
  // an exact blend is built on them at once; the plan's stations are
  // sampled for the fitted surfaces only.
  auto sections = sample(count, false);
  std::vector<double> nodes = nodes_of(count, false);
  bool planned = false;
  for (;;) {
    if (!sections) return std::nullopt;

    // About an axis both faces turn about, or along a line both keep their
    // section along, the blend is exact at once.
    if (auto exact = exact_blend_surface(*sections, surface0, surface1, RevolvedProfile::Round)) return exact;
    if (!planned) {
      planned = true;
      plan = station_plan(spine, station_range(spine, used), first);
      if (!plan.even) {
        cancel::check_cancelled();
        sections = sample(count, true);
        if (!sections) return std::nullopt;
        nodes = nodes_of(count, true);
      }
    }
    // Otherwise the span-wise surface, whose long boundaries are the faces'
    // own curves, so that the faces it trims meet it without a gap. The
    // surface interpolated through the arcs strays from the faces between
    // the sections (up to the distance tolerance): the shell would have
    // slits along the blend, and what it measures would follow where they
    // lie from the part's reference point. It stays for sections the
    // span-wise build refuses.
    const std::vector<std::size_t> at_knots = breaks(count);
    auto surface = spanwise_arc_surface(*sections, surface0, surface1, at_knots, nodes);
    const bool spanwise = surface.has_value();
    if (!surface) surface = blend_surface_from_sections(*sections, extend_start, extend_end);
    if (!surface) return std::nullopt;

    double error = 0.0;
    const std::size_t n = sections->size();
    if (n >= 2) {
      const auto [ur, vr] = geometry::bspline_surface_parameter_range(*surface);
      const std::size_t last = n - 1 - (extend_end ? 1 : 0);
      for (std::size_t i = extend_start ? 1 : 0; i < last; ++i) {
        const double v = vr.first + (static_cast<double>(i) + 0.5) * (vr.second - vr.first) / static_cast<double>(n - 1);
        const FilletSection& a = (*sections)[i];
        const FilletSection& b = (*sections)[i + 1];
        error = raise(error, boundary_error(*surface, ur.first, v, surface0, mean_uv(a.uv0, b.uv0), tolerance));
        if (!std::isfinite(error)) break;
        error = raise(error, boundary_error(*surface, ur.second, v, surface1, mean_uv(a.uv1, b.uv1), tolerance));
        if (!std::isfinite(error)) break;
      }
      if (spanwise && std::isfinite(error)) {
        error = raise(error, arc_middle_error(*surface, *sections, extend_start ? 1 : 0, last, surface0, surface1,
                                              tolerance) /
                                 kArcMiddleShare);
      }
    }

    const bool last_pass = count >= limit || count > kPassCountCap;
    // A span-wise surface's long boundaries lie on the faces, so the
    // measure above reads only its normals there; how far its contacts run
    // from the true ones between the sections is measured, as a chamfer's,
    // against the next pass's sections (its own and one halfway between
    // each two). Those sections failing leave the measure as it is.
    std::optional<std::vector<FilletSection>> finer;
    if (!last_pass && (spanwise || !(error <= 1.0))) {
      cancel::check_cancelled();
      finer = sample(2 * count, true);
      if (finer && spanwise) {
        const std::size_t shift = extend_start ? 0 : 1;
        error = raise(error,
                      spanwise_halfway_error(*sections, *finer, shift, surface0, surface1, at_knots, true, nodes) /
                          tolerance);
      }
    }
    if (!kept) {
      if (error <= 1.0 || last_pass) return surface;
      kept = std::move(surface);
      kept_error = error;
    } else {
      if (error <= 1.0 || error > kept_error / 2.0 || last_pass) {
        return error <= kept_error ? std::move(surface) : std::move(kept);
      }
      if (kept_error > error) {
        kept = std::move(surface);
        kept_error = error;
      }
    }
    count *= 2;
    sections = std::move(finer);
    nodes = nodes_of(count, true);
  }
}

std::optional<NurbsSurface> spanwise_blend_surface(const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                   const FilletCurve& spine, std::uint64_t section_count,
                                                   const RadiusFunction& radius_law, bool extend, bool flip_side,
                                                   const FilletProfile& profile, bool keep_start, bool keep_end,
                                                   const EndSections& end_sections) {
  if (std::holds_alternative<profile::Round>(profile)) return std::nullopt;
  const geometry::PresearchCacheScope presearch_cache;
  const std::uint64_t first = std::max<std::uint64_t>(section_count, 1);
  const std::uint64_t limit =
      first > std::numeric_limits<std::uint64_t>::max() / kPassGrowth ? std::numeric_limits<std::uint64_t>::max()
                                                                      : first * kPassGrowth;
  const bool drop_start = extend && keep_start;
  const bool drop_end = extend && keep_end;
  // The seam junctions' sections where the chain gives them (an end kept, or
  // not extended), as the round's: each edge's own section at a vertex whose
  // faces change there left the column the neighbours share off the faces'
  // pieces, and the shell slit along the blend's ends.
  EndSections used;
  if (end_sections.start && (keep_start || !extend)) used.start = end_sections.start;
  if (end_sections.end && (keep_end || !extend)) used.end = end_sections.end;
  // The stations' plan, made once the first sections are no exact chamfer.
  StationPlan plan;
  const auto sample = [&](std::uint64_t count, const EndSections& fixed, bool planned) {
    const std::vector<double> fractions = planned ? plan_fractions(plan, count / first) : std::vector<double>{};
    const std::uint64_t intervals = planned ? plan_intervals(plan, count / first) : count;
    auto sections =
        sample_fillet_sections(surface0, surface1, spine, intervals, radius_law, extend, flip_side, fixed, fractions);
    if (sections && drop_end && !sections->empty()) sections->pop_back();
    if (sections && drop_start && !sections->empty()) sections->erase(sections->begin());
    if (sections && sections->empty()) sections.reset();
    return sections;
  };
  const auto breaks = [&](std::uint64_t count) {
    return plan_breaks(plan, count / first, extend && !keep_start ? 1 : 0);
  };
  const auto build = [&](std::span<const FilletSection> sections,
                         std::span<const std::size_t> at_knots) -> std::optional<NurbsSurface> {
    if (std::holds_alternative<profile::Chamfer>(profile)) {
      return spanwise_chamfer_surface(sections, surface0, surface1, at_knots);
    }
    if (std::holds_alternative<profile::Vee>(profile)) return spanwise_vee_surface(sections, surface0, surface1, at_knots);
    return spanwise_profile_surface(sections, surface0, surface1, std::get<profile::Curve>(profile), at_knots);
  };

  cancel::check_cancelled();
  std::uint64_t count = first;
  // The exact chamfer's sections lie where the section builder spaces them
  // evenly over the spine's own range.
  auto sections = sample(count, EndSections{}, false);
  if (!sections) return std::nullopt;
  // About an axis both faces turn about, or along a line both keep their
  // section along, the chamfer is exact at once, on its own sections.
  if (std::holds_alternative<profile::Chamfer>(profile)) {
    if (auto exact = exact_blend_surface(*sections, surface0, surface1, RevolvedProfile::Chamfer)) return exact;
  }
  plan = station_plan(spine, station_range(spine, used), first);
  if (used.start || used.end || !plan.even) {
    sections = sample(count, used, true);
    if (!sections) return std::nullopt;
  }
  std::vector<std::size_t> at_knots = breaks(count);
  auto surface = build(*sections, at_knots);
  if (!surface) return std::nullopt;

  // Each pass's surface is measured against the next pass's sections, which
  // are its own and one halfway between each two: the sampling is doubled
  // while the error is above the tolerance and halves at least.
  const double tolerance = distance_tolerance(radius_law);
  const std::size_t shift = extend && !drop_start ? 0 : 1;
  std::optional<NurbsSurface> kept;
  double kept_error = std::numeric_limits<double>::infinity();
  for (;;) {
    if (count >= limit || count > kPassCountCap) return surface;
    cancel::check_cancelled();
    auto finer = sample(2 * count, used, true);
    if (!finer) return surface;
    const double error = spanwise_halfway_error(*sections, *finer, shift, surface0, surface1, at_knots);
    if (kept && !(error < kept_error)) return kept;
    if (error <= tolerance || error > kept_error / 2.0) return surface;
    std::vector<std::size_t> finer_knots = breaks(2 * count);
    auto next = build(*finer, finer_knots);
    if (!next) return surface;
    kept = std::move(surface);
    kept_error = error;
    surface = std::move(next);
    sections = std::move(finer);
    at_knots = std::move(finer_knots);
    count *= 2;
  }
}

}  // namespace lv::fillet
