#include "kernel/geometry/domain_projection.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <span>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/conic_division.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_search.hpp"
#include "kernel/geometry/exact_parameter_curve.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/kind_names.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {

namespace {

using core::Point2;
using core::Point3;
using Points2 = std::vector<Point2>;

constexpr double kTol = 1.0e-6;
constexpr std::size_t kProjectionTrials = 100;
constexpr double kAnglePeriod = 2.0 * std::numbers::pi;
// Chords shorter than this (squared) count as a single point in the
// straightness shortcut.
constexpr double kDegenerateChord2 = 1.0e-12;
// Weights at most this small stop the shortcut's reference points.
constexpr double kMinProjectedWeight = std::numeric_limits<double>::epsilon();

bool coincide(Point3 a, Point3 b) { return core::near(core::to_vector(a), core::to_vector(b)); }

bool tracing() {
  static const bool on = core::env_switch(kProjectionDebugSwitch);
  return on;
}

// ---- Point projection ----------------------------------------------------------------

bool inside(double w, const std::optional<std::pair<double, double>>& range, const std::optional<double>& period) {
  if (!range) return true;
  const auto [lo, hi] = *range;
  if (period && *period > 0.0) {
    const double p = *period;
    const double x = w - std::floor((w - lo) / p) * p;
    return x <= hi || core::fmin_skip_nan(x - hi, lo + p - x) <= kTol;
  }
  if (w < lo && !(lo - w <= kTol)) return false;
  if (w > hi && !(w - hi <= kTol)) return false;
  return true;
}

// ---- Sampled projection ------------------------------------------------------------------

std::optional<Points2> sampled_projection(std::span<const Point3> points, const Surface& surface) {
  const ProjectionDomain domain = projection_domain(surface);
  if (tracing()) projection_counters() = {};
  std::optional<Points2> result;
  {
    Points2 chain;
    chain.reserve(points.size());
    SurfaceHint hint;
    bool broken = false;
    for (const Point3& p : points) {
      const auto uv = project_point_into_domain(surface, p, hint, domain);
      if (!uv) {
        broken = true;
        break;
      }
      chain.push_back({uv->first, uv->second});
      hint = uv;
    }
    if (!broken) result = std::move(chain);
  }
  if (!result) {
    Points2 again;
    again.reserve(points.size());
    bool failed = false;
    for (const Point3& p : points) {
      const auto uv = project_point_into_domain(surface, p, std::nullopt, domain);
      if (!uv) {
        failed = true;
        break;
      }
      again.push_back({uv->first, uv->second});
    }
    if (!failed) result = std::move(again);
  }
  trace_projection_chain(points.size(), result, surface, domain);
  return result;
}

// ---- Arcs of angle circles: about an axis, and along a tube -----------------------

// Angles this close to 0 or a full turn at an arc's front are on the seam:
// the angle of a point there comes out as 0 or 2 pi by the sign of a
// rounding residue.
constexpr double kSeamSnap = 1.0e-9;

// The angle about the axis, from the radial direction `from`, of a point
// of the entity's frame: the turn of an arc about the axis.
auto around(const Revolution& axis, const core::Vector3& from) {
  return [axis, from](const AxisCoordinates& x) { return revolution_angle(axis.axis, from, x.radial); };
}

// Where an open NURBS arc runs once along a circle of a surface's parameter
// lines on which one parameter is fixed and the other an angle (a circle
// about the axis of a surface of revolution; a torus's tube circle), the
// parameter segment of that circle: the fixed parameter (`locate`'s answer
// for the first of the arc's five samples, in the entity's frame, which
// every other sample's `agrees` with) and the angles (`turn`'s) of the front
// and the back, made continuous from sample to sample (whole turns towards
// the previous one). A sample on the axis has no angle; `locate` answers
// none for a sample off the surface. Asked for each of its points, the arc
// may be a whole circle, and every point's angle is kept.
struct CoaxialArc {
  double profile = 0.0;
  double front = 0.0;
  double back = 0.0;
  std::vector<double> angles;
};

// The points an arc is judged by, front first: its five samples, or, for
// each point's parameters, the points asked about.
struct ArcPoints {
  std::span<const Point3> points;
  bool each = false;
};

template <class Locate, class Agrees, class Turn>
std::optional<CoaxialArc> coaxial_arc(const ArcPoints& arc, const core::Matrix4& transform, const Revolution& axis,
                                      Locate&& locate, Agrees&& agrees, Turn&& turn) {
  const auto inv = core::inverse(transform);
  if (!inv) return std::nullopt;
  const std::span<const Point3> samples = arc.points;
  if (samples.size() < 2) return std::nullopt;
  // A closed circle's segment keeps the searched answer.
  if (!arc.each && coincide(samples.front(), samples.back())) return std::nullopt;
  std::vector<double> angles;
  if (arc.each) angles.reserve(samples.size());
  double g0 = 0.0;
  double front = 0.0;
  double angle = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const AxisCoordinates x = axis_coordinates(axis, core::transform_point(*inv, samples[i]));
    const double rho = core::magnitude(x.radial);
    // A point on the axis has no angle of its own.
    if (!(rho > kTol)) return std::nullopt;
    const std::optional<double> g = locate(x, rho);
    if (!g) return std::nullopt;
    double theta = turn(x);
    if (i == 0) {
      g0 = *g;
    } else {
      if (!agrees(*g, g0)) return std::nullopt;
      if (i == 1 && (angle <= kSeamSnap || angle >= kAnglePeriod - kSeamSnap)) {
        // A front on the seam is 0 for an arc running up the angle and a full
        // turn for one running down, so that the arc stays in [0, 2 pi].
        angle = theta < std::numbers::pi ? 0.0 : kAnglePeriod;
        front = angle;
        if (arc.each) angles.front() = angle;
      }
      theta += std::round((angle - theta) / kAnglePeriod) * kAnglePeriod;
    }
    if (i == 0) front = theta;
    angle = theta;
    if (arc.each) angles.push_back(theta);
  }
  if (!(std::abs(angle - front) > kTol)) return std::nullopt;
  return CoaxialArc{g0, front, angle, std::move(angles)};
}

// The segment in the surface's parameters: the entity's (profile, angle) or,
// where the angle is the entity's first parameter, (angle, profile); u and
// v exchanged for a false orientation.
// Asked for each point, each point's parameters instead of the two ends.
Points2 coaxial_segment(const CoaxialArc& arc, bool angle_first, bool orientation) {
  const bool angle_is_u = angle_first == orientation;
  if (!arc.angles.empty()) {
    Points2 out;
    out.reserve(arc.angles.size());
    for (const double a : arc.angles) out.push_back(angle_is_u ? Point2{a, arc.profile} : Point2{arc.profile, a});
    return out;
  }
  if (angle_is_u) return Points2{{arc.front, arc.profile}, {arc.back, arc.profile}};
  return Points2{{arc.profile, arc.front}, {arc.profile, arc.back}};
}

// On a surface of revolution whose profile is a straight line (a cylinder or
// a cone): the profile parameter along the line, each sample in the
// profile's half-plane within 1e-6 of the same profile point. These are the
// samples and the angle rule of the searched parameter curve, which this
// replaces for such edges; none hands the edge to it.
std::optional<Points2> line_profile_arc_segment(const ArcPoints& c, const RevolutionSurface& s, const Line& profile) {
  const Revolution& axis = s.entity.revolution;
  const AxisCoordinates q0 = axis_coordinates(axis, profile.p0);
  const AxisCoordinates q1 = axis_coordinates(axis, profile.p1);
  const double r0 = core::magnitude(q0.radial);
  const double r1 = core::magnitude(q1.radial);
  // The profile's half-plane: the axis and the radial direction of its end
  // farther from the axis; both ends must lie in it.
  const double r_max = r0 >= r1 ? r0 : r1;
  if (!(r_max > kTol)) return std::nullopt;
  const core::Vector3 e = (r0 >= r1 ? q0.radial : q1.radial) / r_max;
  Point2 ends[2];
  for (std::size_t k = 0; k < 2; ++k) {
    const AxisCoordinates& q = k == 0 ? q0 : q1;
    const double along = core::dot(q.radial, e);
    if (!(along >= -kTol) || !(core::magnitude(q.radial - e * along) <= kTol)) return std::nullopt;
    ends[k] = {along, q.height};
  }
  const core::Vector2 d = ends[1] - ends[0];
  const double dd = core::dot(d, d);
  if (!(dd > kDegenerateChord2)) return std::nullopt;
  const double length = std::sqrt(dd);
  const auto arc = coaxial_arc(
      c, s.transform, axis,
      [&](const AxisCoordinates& x, double rho) -> std::optional<double> {
        const Point2 h{rho, x.height};
        const double g = core::dot(h - ends[0], d) / dd;
        if (!core::near(ends[0] + d * g, h)) return std::nullopt;
        return g;
      },
      [&](double g, double g0) { return std::abs(g - g0) * length <= kTol; }, around(axis, e));
  if (!arc) return std::nullopt;
  return coaxial_segment(*arc, false, s.orientation);
}

// On a surface of revolution with any other profile: the profile parameter
// of the arc's front, found by the revolved curve's own search in the
// half-plane through the axis (and the front within 1e-6 of its point);
// every sample then lies in the half-plane within 1e-6 of that profile
// point, and the angles are measured from its radial direction (a profile
// that leaves its half-plane turns with its parameter). The search starts
// from the profile's end where the front lies on the circle that end
// sweeps, as the arcs of a revolved face do (the presearch over the whole
// profile would pick that end too), and from the presearch otherwise.
std::optional<Points2> curve_profile_arc_segment(const ArcPoints& c, const RevolutionSurface& s) {
  const auto inv = core::inverse(s.transform);
  if (!inv) return std::nullopt;
  if (c.points.empty()) return std::nullopt;
  const Point3 front = core::transform_point(*inv, c.points.front());
  const AxisCoordinates f = axis_coordinates(s.entity.revolution, front);
  SurfaceHint start;
  if (const auto end = half_plane_end_start(s.entity, f.height, core::magnitude(f.radial))) start = {{*end, 0.0}};
  const auto found = revolved_curve_search_nearest_parameter(s.entity, front, start, kProjectionTrials);
  if (!found) return std::nullopt;
  const double s0 = found->first;
  const Revolution& axis = s.entity.revolution;
  const AxisCoordinates q = axis_coordinates(axis, curve_subs(s.entity.curve, s0));
  const double r = core::magnitude(q.radial);
  if (!(r > kTol)) return std::nullopt;
  const auto arc = coaxial_arc(
      c, s.transform, axis,
      [&](const AxisCoordinates& x, double rho) -> std::optional<double> {
        if (!(std::hypot(rho - r, x.height - q.height) <= kTol)) return std::nullopt;
        return s0;
      },
      [](double, double) { return true; }, around(axis, q.radial / r));
  if (!arc) return std::nullopt;
  return coaxial_segment(*arc, false, s.orientation);
}

std::optional<Points2> coaxial_arc_segment(const ArcPoints& c, const RevolutionSurface& s) {
  if (const auto* line = std::get_if<Line>(&static_cast<const Curve::variant&>(s.entity.curve))) {
    return line_profile_arc_segment(c, s, *line);
  }
  return curve_profile_arc_segment(c, s);
}

// The axis of a sphere's or a torus's own frame, and the direction its
// angle about the axis is measured from.
constexpr core::Vector3 kEntityAxis{0.0, 0.0, 1.0};
constexpr core::Vector3 kEntityAngleFrom{1.0, 0.0, 0.0};

// On a sphere: a circle of latitude, at the polar angle from the north pole
// (the entity's first parameter), each sample within 1e-6 of the sphere and
// of the first sample's latitude.
std::optional<Points2> coaxial_arc_segment(const ArcPoints& c, const SphericalSurface& s) {
  const double radius = s.entity.radius;
  if (!(radius > kTol)) return std::nullopt;
  const Revolution axis{s.entity.center, kEntityAxis};
  const auto arc = coaxial_arc(
      c, s.transform, axis,
      [&](const AxisCoordinates& x, double rho) -> std::optional<double> {
        if (!(std::abs(std::hypot(rho, x.height) - radius) <= kTol)) return std::nullopt;
        return std::atan2(rho, x.height);
      },
      [&](double g, double g0) { return std::abs(g - g0) * radius <= kTol; }, around(axis, kEntityAngleFrom));
  if (!arc) return std::nullopt;
  return coaxial_segment(*arc, false, s.orientation);
}

// A torus's tube angle of a point of its frame at (rho, height) about the
// axis, from the outer equator towards +z, in [0, 2 pi); none off the torus
// by more than 1e-6.
std::optional<double> tube_angle(const Torus& t, double rho, double height) {
  const double out = rho - t.large_radius;
  if (!(std::abs(std::hypot(out, height) - t.small_radius) <= kTol)) return std::nullopt;
  const double psi = std::atan2(height, out);
  return psi < 0.0 ? psi + kAnglePeriod : psi;
}

// On a torus: a circle about its axis (the tube angle fixed: the entity's
// second parameter), or else a tube circle (the angle about the axis fixed:
// its first), each sample within 1e-6 of the torus and of the first
// sample's fixed angle.
std::optional<Points2> coaxial_arc_segment(const ArcPoints& c, const ToroidalSurface& s) {
  const Torus& t = s.entity;
  if (!(t.small_radius > kTol) || !(t.large_radius > kTol)) return std::nullopt;
  const Revolution axis{t.center, kEntityAxis};
  const auto same_angle = [](double g, double g0, double radius) {
    return std::abs(std::remainder(g - g0, kAnglePeriod)) * radius <= kTol;
  };
  const auto about_axis = coaxial_arc(
      c, s.transform, axis, [&](const AxisCoordinates& x, double rho) { return tube_angle(t, rho, x.height); },
      [&](double g, double g0) { return same_angle(g, g0, t.small_radius); }, around(axis, kEntityAngleFrom));
  if (about_axis) return coaxial_segment(*about_axis, true, s.orientation);
  // A tube circle's samples are at most R + r from the axis: an angle about
  // the axis within 1e-6 / (R + r) of the first's is within 1e-6 of it.
  const auto along_tube = coaxial_arc(
      c, s.transform, axis,
      [&](const AxisCoordinates& x, double rho) -> std::optional<double> {
        if (!tube_angle(t, rho, x.height)) return std::nullopt;
        return revolution_angle(axis.axis, kEntityAngleFrom, x.radial);
      },
      [&](double g, double g0) { return same_angle(g, g0, t.large_radius + t.small_radius); },
      [&](const AxisCoordinates& x) { return *tube_angle(t, core::magnitude(x.radial), x.height); });
  if (along_tube) return coaxial_segment(*along_tube, false, s.orientation);
  return std::nullopt;
}

// The closed form on whichever of the three kinds the surface is.
std::optional<Points2> coaxial_arc_segment(const ArcPoints& c, const Surface& surface) {
  const auto& sv = static_cast<const Surface::variant&>(surface);
  if (const auto* r = std::get_if<RevolutionSurface>(&sv)) return coaxial_arc_segment(c, *r);
  if (const auto* r = std::get_if<SphericalSurface>(&sv)) return coaxial_arc_segment(c, *r);
  if (const auto* r = std::get_if<ToroidalSurface>(&sv)) return coaxial_arc_segment(c, *r);
  return std::nullopt;
}

// ---- Boundary match -------------------------------------------------------------------

// The curve against the four boundary curves of a net of its own kind, at
// five fractions, forwards then backwards.
template <SearchableCurve C, class S>
std::optional<Points2> boundary_match(const C& curve, const S& s) {
  if (s.control_points.empty() || s.control_points.front().empty()) return std::nullopt;
  const auto [ur, vr] = bspline_surface_parameter_range(s);
  const std::size_t last_row = s.control_points.size() - 1;
  const std::size_t last_col = s.control_points.front().size() - 1;
  struct Candidate {
    C boundary;
    Point2 start;
    Point2 end;
  };
  const std::array<Candidate, 4> candidates{
      Candidate{bspline_surface_row_curve(s, 0), {ur.first, vr.first}, {ur.first, vr.second}},
      Candidate{bspline_surface_row_curve(s, last_row), {ur.second, vr.first}, {ur.second, vr.second}},
      Candidate{bspline_surface_column_curve(s, 0), {ur.first, vr.first}, {ur.second, vr.first}},
      Candidate{bspline_surface_column_curve(s, last_col), {ur.first, vr.second}, {ur.second, vr.second}}};
  constexpr std::array<double, 5> kFractions{0.0, 0.25, 0.5, 0.75, 1.0};
  const auto [t0, t1] = curve_range_of(curve);
  const auto at = [](const C& c, double a, double b, double f) { return curve_point_of(c, a + f * (b - a)); };
  for (const auto& cand : candidates) {
    const auto [b0, b1] = curve_range_of(cand.boundary);
    bool forward = true;
    for (const double f : kFractions) {
      if (!coincide(at(curve, t0, t1, f), at(cand.boundary, b0, b1, f))) {
        forward = false;
        break;
      }
    }
    if (forward) return Points2{cand.start, cand.end};
    bool reverse = true;
    for (const double f : kFractions) {
      if (!coincide(at(curve, t0, t1, f), at(cand.boundary, b0, b1, 1.0 - f))) {
        reverse = false;
        break;
      }
    }
    if (reverse) return Points2{cand.end, cand.start};
  }
  return std::nullopt;
}

// ---- Polylines of 2D curves -----------------------------------------------------------------

// The reference points of the straightness shortcut, or none when a weight
// stops the collection.
std::optional<Points2> reference_points(const Curve2D& c) {
  return std::visit(Overloaded{
                        [](const Polyline2D& p) -> std::optional<Points2> { return p.points; },
                        [](const BsplineCurve<Point2>& b) -> std::optional<Points2> { return b.control_points; },
                        [](const NurbsCurve2D& n) -> std::optional<Points2> {
                          Points2 out;
                          for (const core::Vector3& h : n.control_points) {
                            if (!(std::abs(h.z) > kMinProjectedWeight)) return std::nullopt;
                            const Point2 p{h.x / h.z, h.y / h.z};
                            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
                            out.push_back(p);
                          }
                          return out;
                        },
                        [](const auto&) -> std::optional<Points2> { return std::nullopt; },
                    },
                    static_cast<const Curve2D::variant&>(c));
}

bool all_near_chord(const Points2& refs, Point2 q0, Point2 q1, double r) {
  const core::Vector2 d = q1 - q0;
  const double dd = core::dot(d, d);
  for (const Point2& p : refs) {
    if (dd <= kDegenerateChord2) {
      if (!(core::distance(p, q0) <= r)) return false;
      continue;
    }
    double s = core::dot(p - q0, d) / dd;
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    if (!(core::distance(p, q0 + d * s) <= r)) return false;
  }
  return true;
}

Points2 polyline_division(const Polyline2D& p, const Curve2D& c, double s0, double s1) {
  Points2 out{curve2d_subs(c, s0)};
  for (std::size_t i = 0; i < p.points.size(); ++i) {
    const double t = static_cast<double>(i);
    if (t > s0 && t < s1) out.push_back(p.points[i]);
  }
  out.push_back(curve2d_subs(c, s1));
  return out;
}

}  // namespace

ProjectionCounters& projection_counters() {
  thread_local ProjectionCounters counters;
  return counters;
}

ProjectionDomain projection_domain(const Surface& surface) {
  const auto [ur, vr] = surface_parameter_range_in_geometry(surface);
  const auto bounded = [](const ParameterRange& r) -> std::optional<std::pair<double, double>> {
    if (r.first.kind == ParameterBound::Kind::Unbounded || r.second.kind == ParameterBound::Kind::Unbounded) {
      return std::nullopt;
    }
    return std::pair{r.first.value, r.second.value};
  };
  ProjectionDomain d{bounded(ur), bounded(vr), std::nullopt, std::nullopt};
  std::visit(Overloaded{
                 [&](const Plane&) {
                   d.u_range.reset();
                   d.v_range.reset();
                 },
                 [&](const SphericalSurface& s) { (s.orientation ? d.v_period : d.u_period) = kAnglePeriod; },
                 [&](const ToroidalSurface&) {
                   d.u_period = kAnglePeriod;
                   d.v_period = kAnglePeriod;
                 },
                 [&](const RevolutionSurface& s) {
                   (s.orientation ? d.v_period : d.u_period) = kAnglePeriod;
                   // A straight generating curve is treated as unbounded along itself.
                   if (std::holds_alternative<Line>(static_cast<const Curve::variant&>(s.entity.curve))) {
                     (s.orientation ? d.u_range : d.v_range).reset();
                   }
                 },
                 [](const auto&) {},
             },
             static_cast<const Surface::variant&>(surface));
  return d;
}

std::optional<SurfaceParameter> project_point_into_domain(const Surface& surface, Point3 point,
                                                          const SurfaceHint& hint, const ProjectionDomain& domain) {
  ProjectionCounters& counters = projection_counters();
  std::optional<SurfaceParameter> first_rejected;
  const std::size_t attempts = hint ? 4 : 2;
  for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
    const SurfaceHint h = attempt < 2 ? hint : std::nullopt;
    ++counters.solves;
    const auto uv = attempt % 2 == 0 ? surface_search_nearest_parameter(surface, point, h, kProjectionTrials)
                                     : surface_search_parameter(surface, point, h, kProjectionTrials);
    if (!uv) continue;
    if (!std::isfinite(uv->first) || !std::isfinite(uv->second)) {
      ++counters.nonfinite;
      continue;
    }
    if (inside(uv->first, domain.u_range, domain.u_period) && inside(uv->second, domain.v_range, domain.v_period)) {
      std::uint64_t* by_attempt[] = {&counters.a0, &counters.a1, &counters.a2, &counters.a3};
      ++*by_attempt[attempt];
      if (first_rejected) ++counters.rejected;
      return uv;
    }
    if (!first_rejected) first_rejected = uv;
  }
  if (first_rejected) {
    ++counters.fallback;
  } else {
    ++counters.none;
  }
  return first_rejected;
}

bool same_surface(const Surface& a, const Surface& b) {
  const auto& va = static_cast<const Surface::variant&>(a);
  const auto& vb = static_cast<const Surface::variant&>(b);
  if (va.index() != vb.index()) return false;
  if (surface_content_digest(a) == surface_content_digest(b)) return true;
  const auto box = [](const Surface& s) -> std::optional<std::array<double, 4>> {
    const auto [ur, vr] = surface_parameter_range_in_geometry(s);
    for (const ParameterBound& e : {ur.first, ur.second, vr.first, vr.second}) {
      if (e.kind == ParameterBound::Kind::Unbounded) return std::nullopt;
    }
    return std::array<double, 4>{ur.first.value, ur.second.value, vr.first.value, vr.second.value};
  };
  const auto ba = box(a);
  const auto bb = box(b);
  if (!ba || !bb) return false;
  const auto samples = [](const std::array<double, 4>& r) {
    const auto [u0, u1, v0, v1] = r;
    return std::array<std::pair<double, double>, 5>{
        std::pair{u0, v0}, std::pair{u1, v0}, std::pair{u0, v1}, std::pair{u1, v1},
        std::pair{(u0 + u1) / 2.0, (v0 + v1) / 2.0}};
  };
  const auto sa = samples(*ba);
  const auto sb = samples(*bb);
  for (std::size_t i = 0; i < sa.size(); ++i) {
    if (!coincide(surface_subs(a, sa[i].first, sa[i].second), surface_subs(b, sb[i].first, sb[i].second))) {
      return false;
    }
  }
  return true;
}

bool boundary_matches_curve(const Curve& curve, const Curve2D& boundary, const Surface& surface) {
  const auto [t0, t1] = curve_range_tuple(curve);
  const auto [s0, s1] = curve2d_range_tuple(boundary);
  for (const double f : {0.0, 0.5, 1.0}) {
    const Point2 uv = curve2d_subs(boundary, s0 + f * (s1 - s0));
    if (!coincide(surface_subs(surface, uv.x, uv.y), curve_subs(curve, t0 + f * (t1 - t0)))) return false;
  }
  return true;
}

std::vector<Point2> parameter_curve_polyline(const ParameterCurve& pc, double tolerance) {
  const Curve2D& c = pc.curve;
  if (const auto* l = std::get_if<Line2D>(&static_cast<const Curve2D::variant&>(c))) return {l->p0, l->p1};
  const auto [s0, s1] = curve2d_range_tuple(c);
  const Point2 q0 = curve2d_subs(c, s0);
  const Point2 q1 = curve2d_subs(c, s1);
  if (const auto refs = reference_points(c)) {
    const double r = core::fmax_skip_nan(tolerance, kTol);
    if (all_near_chord(*refs, q0, q1, r)) return {q0, q1};
  }
  return std::visit(Overloaded{
                        [&](const Line2D& l) -> Points2 { return {l.p0, l.p1}; },
                        [&](const Polyline2D& p) { return polyline_division(p, c, s0, s1); },
                        [&](const Conic2D& k) { return conic2d_parameter_division(k, s0, s1, tolerance).points; },
                        [&](const BsplineCurve<Point2>& b) {
                          return bspline_parameter_division(b, {s0, s1}, tolerance).points;
                        },
                        [&](const NurbsCurve2D& n) { return nurbs_parameter_division(n, {s0, s1}, tolerance).points; },
                    },
                    static_cast<const Curve2D::variant&>(c));
}

std::optional<std::array<Point2, 2>> coaxial_arc_parameters(const Curve& curve, const Surface& surface) {
  const auto* n = std::get_if<NurbsCurve>(&static_cast<const Curve::variant&>(curve));
  if (n == nullptr) return std::nullopt;
  const std::array<Point3, 5> samples = detail::arc_samples(*n);
  const auto arc = coaxial_arc_segment(ArcPoints{samples}, surface);
  if (!arc || arc->size() != 2) return std::nullopt;
  return std::array<Point2, 2>{arc->front(), arc->back()};
}

std::optional<std::vector<Point2>> coaxial_arc_point_parameters(const Curve& curve, const Surface& surface,
                                                                std::span<const Point3> points) {
  if (!std::holds_alternative<NurbsCurve>(static_cast<const Curve::variant&>(curve))) return std::nullopt;
  auto out = coaxial_arc_segment(ArcPoints{points, true}, surface);
  if (!out || out->size() != points.size()) return std::nullopt;
  return out;
}

std::optional<Points2> project_curve_into_domain(const Curve& curve, const Surface& surface, double tolerance) {
  auto marked = curve_domain_polyline(curve, surface, tolerance);
  if (!marked) return std::nullopt;
  return std::move(marked->points);
}

std::optional<DomainPolyline> curve_domain_polyline(const Curve& curve, const Surface& surface, double tolerance) {
  const auto& sv = static_cast<const Surface::variant&>(surface);
  // A projection whose ends were found on their own, and the polyline of a
  // parameter curve in this surface's own parameters.
  const auto plain = [](std::optional<Points2> points) -> std::optional<DomainPolyline> {
    if (!points) return std::nullopt;
    return DomainPolyline{std::move(*points), false};
  };
  const auto own = [](Points2 points) { return DomainPolyline{std::move(points), true}; };
  return std::visit(
      Overloaded{
          [&](const Line& l) -> std::optional<DomainPolyline> {
            if (const auto pc = line_to_parameter_curve(l.p0, l.p1, surface)) {
              return plain(parameter_curve_polyline(*pc, tolerance));
            }
            const std::array<Point3, 2> ends{l.p0, l.p1};
            return plain(sampled_projection(ends, surface));
          },
          [&](const BsplineCurve<Point3>& b) -> std::optional<DomainPolyline> {
            if (const auto pc = bspline_curve_to_parameter_curve(b, surface)) {
              return plain(parameter_curve_polyline(*pc, tolerance));
            }
            if (const auto* s = std::get_if<BsplineSurface<Point3>>(&sv)) {
              if (auto r = boundary_match(b, *s)) return plain(std::move(r));
            }
            const auto [t0, t1] = bspline_curve_parameter_range(b);
            const auto points = spline_parameter_division(curve, t0, t1, tolerance).points;
            return plain(sampled_projection(points, surface));
          },
          [&](const NurbsCurve& n) -> std::optional<DomainPolyline> {
            const std::array<Point3, 5> samples = detail::arc_samples(n);
            if (auto arc = coaxial_arc_segment(ArcPoints{samples}, surface)) {
              return DomainPolyline{std::move(*arc), true};
            }
            if (const auto pc = nurbs_parameter_curve(n, surface)) {
              return plain(parameter_curve_polyline(*pc, tolerance));
            }
            if (const auto* s = std::get_if<NurbsSurface>(&sv)) {
              if (auto r = boundary_match(n, *s)) return plain(std::move(r));
            }
            const auto [t0, t1] = nurbs_curve_parameter_range(n);
            const auto points = spline_parameter_division(curve, t0, t1, tolerance).points;
            return plain(sampled_projection(points, surface));
          },
          [&](const ParameterCurve& p) -> std::optional<DomainPolyline> {
            if (!same_surface(*p.surface, surface)) return std::nullopt;
            return own(parameter_curve_polyline(p, tolerance));
          },
          [&](const IntersectionCurve& c) -> std::optional<DomainPolyline> {
            const Curve& leader = *c.leader;
            if (c.boundary0 && boundary_matches_curve(leader, c.boundary0->curve, surface)) {
              return own(parameter_curve_polyline(*c.boundary0, tolerance));
            }
            if (c.boundary1 && boundary_matches_curve(leader, c.boundary1->curve, surface)) {
              return own(parameter_curve_polyline(*c.boundary1, tolerance));
            }
            if (same_surface(*c.surface0, surface)) {
              if (c.boundary0) return own(parameter_curve_polyline(*c.boundary0, tolerance));
              return curve_domain_polyline(leader, surface, tolerance);
            }
            if (same_surface(*c.surface1, surface)) {
              if (c.boundary1) return own(parameter_curve_polyline(*c.boundary1, tolerance));
              return curve_domain_polyline(leader, surface, tolerance);
            }
            const auto [t0, t1] = curve_range_tuple(leader);
            const auto points = curve_division(leader, t0, t1, tolerance).points;
            return plain(sampled_projection(points, surface));
          },
      },
      static_cast<const Curve::variant&>(curve));
}

// ---- Trace ----------------------------------------------------------------------------------

std::string projection_chain_line(std::size_t samples, const std::optional<Points2>& result, const Surface& surface,
                                  const ProjectionDomain& domain) {
  const auto fixed = [](double x) { return core::format_fixed(x, 9); };
  const auto dom = [&](const std::optional<std::pair<double, double>>& r, const std::optional<double>& p) {
    if (!r) return std::string("none");
    std::string s = "[" + fixed(r->first) + "," + fixed(r->second) + "]";
    if (p) s += "p" + fixed(*p);
    return s;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double umin = nan, umax = nan, vmin = nan, vmax = nan;
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
  if (result) {
    for (const Point2& p : *result) {
      umin = core::fmin_skip_nan(umin, p.x);
      umax = core::fmax_skip_nan(umax, p.x);
      vmin = core::fmin_skip_nan(vmin, p.y);
      vmax = core::fmax_skip_nan(vmax, p.y);
      digest = (digest ^ std::bit_cast<std::uint64_t>(p.x)) * kFnvPrime;
      digest = (digest ^ std::bit_cast<std::uint64_t>(p.y)) * kFnvPrime;
    }
  }
  const ProjectionCounters& c = projection_counters();
  return fmt::format(
      "[proj-chain] order=nearest-first kind={} samples={} ok={} points={} a0={} a1={} a2={} a3={} rejected={} "
      "fallback={} none={} solves={} nonfinite={} dom_u={} dom_v={} u=[{},{}] v=[{},{}] digest={:#018x}",
      surface_kind_name(surface), samples, result ? "true" : "false",
      result ? result->size() : 0, c.a0, c.a1, c.a2, c.a3, c.rejected, c.fallback, c.none, c.solves, c.nonfinite,
      dom(domain.u_range, domain.u_period), dom(domain.v_range, domain.v_period), fixed(umin), fixed(umax),
      fixed(vmin), fixed(vmax), digest);
}

void trace_projection_chain(std::size_t samples, const std::optional<Points2>& result, const Surface& surface,
                            const ProjectionDomain& domain) {
  if (!tracing()) return;
  const std::string line = projection_chain_line(samples, result, surface, domain) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace lv::geometry
