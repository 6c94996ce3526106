#include "kernel/geometry/intersection_curve.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {

using core::Point3;
using core::Vector3;

Point3 KernelSurfaceOps::subs(const Surface& s, double u, double v) const { return surface_subs(s, u, v); }
SurfaceFirstDerivatives KernelSurfaceOps::first_ders(const Surface& s, double u, double v) const {
  return surface_first_ders(s, u, v);
}
SurfaceSecondDerivatives KernelSurfaceOps::second_ders(const Surface& s, double u, double v) const {
  return surface_second_ders(s, u, v);
}
std::pair<Vector3, Vector3> KernelSurfaceOps::pair_normals(const Surface& a, double ua, double va, const Surface& b,
                                                           double ub, double vb) const {
  return surface_pair_normals(a, ua, va, b, ub, vb);
}
std::optional<SurfaceParameter> KernelSurfaceOps::nearest(const Surface& s, Point3 p, const SurfaceHint& hint,
                                                          std::size_t trials) const {
  return surface_search_nearest_parameter(s, p, hint, trials);
}
Point3 KernelSurfaceOps::leader_point(const Curve& c, double t) const { return curve_subs(c, t); }
Vector3 KernelSurfaceOps::leader_der(const Curve& c, double t) const { return curve_der(c, t); }
CurveDerivatives<Vector3> KernelSurfaceOps::leader_ders(const Curve& c, std::size_t n, double t) const {
  return curve_ders(c, n, t);
}
ParameterRange KernelSurfaceOps::leader_range(const Curve& c) const { return curve_parameter_range(c); }
SurfaceDerivatives<Vector3> KernelSurfaceOps::surface_ders(const Surface& s, std::size_t n, double u,
                                                           double v) const {
  return geometry::surface_ders(s, n, u, v);
}

IntersectionStartState intersection_start_state(const Surface& surface0, Point3 p0, const Surface& surface1,
                                                Point3 p1, Point3 origin, double u0, double v0, double u1,
                                                double v1) {
  return intersection_start_state_with(KernelSurfaceOps{}, surface0, p0, surface1, p1, origin, u0, v0, u1, v1);
}

std::pair<Vector3, Vector3> intersection_normals_at(const Surface& surface0, SurfaceParameter uv0,
                                                    const Surface& surface1, SurfaceParameter uv1) {
  return surface_pair_normals(surface0, uv0.first, uv0.second, surface1, uv1.first, uv1.second);
}

ProjectionResult intersection_double_projection(const Surface& surface0, const SurfaceHint& hint0,
                                                const Surface& surface1, const SurfaceHint& hint1, Point3 origin,
                                                Vector3 normal, std::size_t trials) {
  return intersection_double_projection_with(KernelSurfaceOps{}, surface0, hint0, surface1, hint1, origin, normal,
                                             trials);
}

ProjectionResult intersection_nearest_point(const Surface& surface0, const Surface& surface1, Point3 point,
                                            std::size_t trials, const SurfaceHint& hint0, const SurfaceHint& hint1) {
  return intersection_nearest_point_with(KernelSurfaceOps{}, surface0, surface1, point, trials, hint0, hint1);
}

std::size_t RecentSurfaceOps::find(const Surface& s, std::uint64_t u, std::uint64_t v) const {
#pragma GCC unroll 8
  for (std::size_t i = 0; i < kRecent; ++i) {
    if (u_[i] == u && v_[i] == v && surface_[i] == &s) return i;
  }
  return kRecent;
}

RecentSurfaceOps::Entry& RecentSurfaceOps::entry(const Surface& s, double u, double v) const {
  const std::uint64_t ub = std::bit_cast<std::uint64_t>(u);
  const std::uint64_t vb = std::bit_cast<std::uint64_t>(v);
  if (const std::size_t i = find(s, ub, vb); i < kRecent) return recent_[i];
  const std::size_t i = next_;
  next_ = (next_ + 1) % kRecent;
  // Only the flags say what a slot holds; its values are read only under them.
  Entry& e = recent_[i];
  e.has_point = false;
  e.has_first = false;
  e.has_normal = false;
  surface_[i] = &s;
  u_[i] = ub;
  v_[i] = vb;
  return e;
}

Point3 RecentSurfaceOps::subs(const Surface& s, double u, double v) const {
  Entry& e = entry(s, u, v);
  if (e.has_point) return e.point;
  if (std::holds_alternative<NurbsSurface>(static_cast<const Surface::variant&>(s))) {
    if (!e.has_first && partials_with_points_) {
      e.first = surface_first_ders(s, u, v);
      e.has_first = true;
    }
    if (e.has_first) return e.first.point;
  }
  e.point = surface_subs(s, u, v);
  e.has_point = true;
  return e.point;
}

Point3 RecentSurfaceOps::point_alone(const Surface& s, double u, double v) const {
  Entry& e = entry(s, u, v);
  if (e.has_point) return e.point;
  if (e.has_first && std::holds_alternative<NurbsSurface>(static_cast<const Surface::variant&>(s))) {
    return e.first.point;
  }
  e.point = surface_subs(s, u, v);
  e.has_point = true;
  return e.point;
}

std::optional<SurfaceFirstDerivatives> RecentSurfaceOps::recent_first_ders(const Surface& s, double u,
                                                                           double v) const {
  const std::size_t i = find(s, std::bit_cast<std::uint64_t>(u), std::bit_cast<std::uint64_t>(v));
  if (i < kRecent && recent_[i].has_first) return recent_[i].first;
  return std::nullopt;
}

void RecentSurfaceOps::remember_first_ders(const Surface& s, double u, double v,
                                           const SurfaceFirstDerivatives& first) const {
  Entry& e = entry(s, u, v);
  if (!e.has_first) {
    e.first = first;
    e.has_first = true;
  }
}

SurfaceFirstDerivatives RecentSurfaceOps::first_ders(const Surface& s, double u, double v) const {
  Entry& e = entry(s, u, v);
  if (!e.has_first) {
    e.first = surface_first_ders(s, u, v);
    e.has_first = true;
  }
  return e.first;
}

Vector3 RecentSurfaceOps::normal(const Surface& s, double u, double v) const {
  Entry& e = entry(s, u, v);
  if (e.has_normal) return e.normal;
  if (const auto* n = std::get_if<NurbsSurface>(&static_cast<const Surface::variant&>(s))) {
    if (!e.has_first) {
      e.first = surface_first_ders(s, u, v);
      e.has_first = true;
    }
    e.normal = nurbs_surface_normal_from(*n, u, v, e.first.su, e.first.sv);
  } else {
    e.normal = surface_normal(s, u, v);
  }
  e.has_normal = true;
  return e.normal;
}

std::pair<Vector3, Vector3> RecentSurfaceOps::pair_normals(const Surface& a, double ua, double va, const Surface& b,
                                                           double ub, double vb) const {
  const Vector3 na = normal(a, ua, va);
  return {na, normal(b, ub, vb)};
}

namespace {

// Where two surfaces cross, the point where they meet in a normal plane
// stands from a nearby point about as far as that point stands from the
// line where their tangent planes meet (and no nearer than from its feet
// on them). Where they touch, that line is not measured and the meeting can
// lie much farther, on either of the branches that come together there, or
// the iteration lands anywhere near them: a point met farther off than
// this many times those distances is not taken.
constexpr double kMeetingReach = 4.0;

// A boundary may run along the leader when its parameter range covers the
// leader's within this much of the range's length (a line's or a conic's
// range is unbounded); each point checks that it does.
constexpr double kBoundaryRangeSlack = 1e-9;

bool covers(const std::optional<ParameterCurve>& boundary, std::pair<double, double> leader) {
  if (!boundary) return false;
  const auto [b0, b1] = curve2d_range_tuple(boundary->curve);
  const double slack = kBoundaryRangeSlack * (leader.second - leader.first);
  return b0 <= leader.first + slack && b1 >= leader.second - slack;
}

// Both boundaries are given and reach over the leader's parameter range.
bool boundaries_cover(const IntersectionCurve& c) {
  if (!c.boundary0 || !c.boundary1) return false;
  const auto leader = curve_range_tuple(*c.leader);
  return std::isfinite(leader.first) && std::isfinite(leader.second) && leader.second > leader.first &&
         covers(c.boundary0, leader) && covers(c.boundary1, leader);
}

// The point at t iterated from the boundaries' parameters at t (a file's
// parameter-space curves on both faces, read along the leader's own
// parameter) instead of from a search of each surface: taken only where
// those parameters stand near the leader's point (the file's curves keep
// off the meeting by little) and the point found lies in the leader's
// normal plane, no farther from its point than the meeting's reach. With
// `to_meeting` as intersection_double_projection_with takes it.
// The boundaries' points at t are read from `at` where given (as
// curve2d_subs gives them).
template <class Ops>
ProjectionResult meeting_from_boundaries(const Ops& ops, const IntersectionCurve& c, double t, Point3 origin,
                                         Vector3 normal, bool to_meeting,
                                         const std::array<core::Point2, 2>* at = nullptr) {
  const core::Point2 a = at ? (*at)[0] : curve2d_subs(c.boundary0->curve, t);
  const core::Point2 b = at ? (*at)[1] : curve2d_subs(c.boundary1->curve, t);
  const Surface& s0 = *c.surface0;
  const Surface& s1 = *c.surface1;
  const double length = core::magnitude(normal);
  const double tolerance = (1.0 + core::magnitude(core::to_vector(origin))) * kIntersectionTolerance10;
  const double start =
      core::fmax_skip_nan(core::distance(ops.subs(s0, a.x, a.y), origin), core::distance(ops.subs(s1, b.x, b.y), origin));
  if (!(start <= tolerance) || !(length > 0.0)) return std::nullopt;
  const ProjectionResult met = intersection_double_projection_with(
      ops, s0, SurfaceParameter{a.x, a.y}, s1, SurfaceParameter{b.x, b.y}, origin, normal, kIntersectionTrials, to_meeting);
  if (!met || !(std::abs(core::dot(met->point - origin, normal)) <= tolerance * length) ||
      !(core::distance(met->point, origin) <= kMeetingReach * start + tolerance)) {
    return std::nullopt;
  }
  return met;
}

// Whether both boundaries are plane B-splines of the leader's own knot
// vector (compared bit for bit: a shared basis triangle is their own only
// over the very same knots) and length, a file's parameter-space curves
// read along the leader's parameter; they are then written to `shared`.
// The leader's knot vector is neither empty nor of zero range.
bool boundaries_share_basis(const IntersectionCurve& c, const BsplineCurve<Point3>& leader,
                            std::array<const BsplineCurve<core::Point2>*, 2>& shared) {
  if (!c.boundary0 || !c.boundary1 || leader.knot_vec.empty() ||
      leader.knot_vec.front() == leader.knot_vec.back()) {
    return false;
  }
  const auto& knots = leader.knot_vec.knots;
  const auto same_bits = [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  };
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& boundary = k == 0 ? c.boundary0 : c.boundary1;
    const auto* b = std::get_if<BsplineCurve<core::Point2>>(&static_cast<const Curve2D::variant&>(boundary->curve));
    if (!b || b->control_points.size() != leader.control_points.size() ||
        b->knot_vec.knots.size() != knots.size() ||
        !std::equal(knots.begin(), knots.end(), b->knot_vec.knots.begin(), same_bits)) {
      return false;
    }
    shared[k] = b;
  }
  return true;
}

// A B-spline leader's point and first count - 1 derivatives at t (count 2
// or 3), with the boundaries' points at t where they cover the leader's
// range and share its basis, from one basis pass: what a located point
// (and its tangent) reads of the leader and its boundaries, each the same
// bits as curve_subs, curve_der, curve_ders and curve2d_subs give it: a
// point located alone (a tessellation's edge tangents, a curve's point)
// reads the leader once, not once for its point, its direction and its
// tangent each, and its boundaries beside it.
struct LeaderAt {
  std::array<Vector3, 3> ders{};
  std::optional<std::array<core::Point2, 2>> boundaries;
};

std::optional<LeaderAt> leader_at(const IntersectionCurve& c, double t, std::size_t count, bool cover) {
  const auto* leader = std::get_if<BsplineCurve<Point3>>(&static_cast<const Curve::variant&>(*c.leader));
  if (leader == nullptr) return std::nullopt;
  LeaderAt out;
  std::array<const BsplineCurve<core::Point2>*, 2> shared{};
  if (cover && boundaries_share_basis(c, *leader, shared)) {
    std::array<core::Vector2, 2> points;
    detail::bspline_sums_with_points(*leader, count <= 2 ? 1 : 2, t, out.ders.data(), shared, points.data());
    out.boundaries = std::array<core::Point2, 2>{core::Point2{points[0].x, points[0].y},
                                                 core::Point2{points[1].x, points[1].y}};
  } else if (count <= 2) {
    const std::array<Vector3, 2> d = bspline_curve_ders<2>(*leader, t);
    out.ders = {d[0], d[1], Vector3{}};
  } else {
    out.ders = bspline_curve_ders<3>(*leader, t);
  }
  return out;
}

// The surface operations of one located point and what is measured at it:
// the start's point, its normals and the first Newton step read the same
// parameters, and a tangent reads the normals where the point converged.
// A NURBS surface's point comes with its partials (the same bits). The
// answers are the plain operations' (RecentSurfaceOps).
RecentSurfaceOps point_ops() {
  RecentSurfaceOps ops;
  ops.partials_with_points(true);
  return ops;
}

// The located point at t of intersection_curve_locate_with, started from
// the boundaries where they cover the leader's range.
// With `at`, the leader and its boundaries are read from there.
ProjectionResult located(const RecentSurfaceOps& ops, const IntersectionCurve& c, double t, bool cover,
                         const LeaderAt* at) {
  if (cover) {
    const Point3 origin = at ? core::to_point(at->ders[0]) : curve_subs(*c.leader, t);
    const Vector3 der = at ? at->ders[1] : curve_der(*c.leader, t);
    const std::array<core::Point2, 2>* boundaries = at && at->boundaries ? &*at->boundaries : nullptr;
    if (const ProjectionResult r = meeting_from_boundaries(ops, c, t, origin, der, false, boundaries)) return r;
  }
  return intersection_curve_locate_with(ops, *c.surface0, *c.surface1, *c.leader, t);
}

ProjectionResult located(const RecentSurfaceOps& ops, const IntersectionCurve& c, double t) {
  const bool cover = boundaries_cover(c);
  // Without the boundaries the leader is read by the search alone.
  const std::optional<LeaderAt> at = cover ? leader_at(c, t, 2, cover) : std::nullopt;
  return located(ops, c, t, cover, at ? &*at : nullptr);
}

}  // namespace

ProjectionResult intersection_curve_locate(const IntersectionCurve& c, double t) {
  return located(point_ops(), c, t);
}

Point3 intersection_curve_point(const IntersectionCurve& c, double t) {
  if (const auto end = intersection_leader_end_with(KernelSurfaceOps{}, *c.leader, t)) return *end;
  if (const ProjectionResult r = located(point_ops(), c, t)) return r->point;
  return curve_subs(*c.leader, t);
}

Vector3 intersection_curve_der(const IntersectionCurve& c, double t) {
  const RecentSurfaceOps ops = point_ops();
  const bool cover = boundaries_cover(c);
  if (const std::optional<LeaderAt> at = leader_at(c, t, 3, cover)) {
    const ProjectionResult r = located(ops, c, t, cover, &*at);
    if (!r) return at->ders[1];
    return intersection_tangent_at(ops, *c.surface0, *c.surface1, *r, at->ders[0], at->ders[1], at->ders[2]);
  }
  return intersection_curve_der_at(ops, *c.surface0, *c.surface1, *c.leader, t, located(ops, c, t, cover, nullptr));
}

CurveDerivatives<Vector3> intersection_curve_ders(const IntersectionCurve& c, std::size_t n, double t) {
  const RecentSurfaceOps ops = point_ops();
  return intersection_curve_ders_at(ops, *c.surface0, *c.surface1, *c.leader, n, t, located(ops, c, t));
}

IntersectionCurveWalk::IntersectionCurveWalk(const IntersectionCurve& curve)
    : curve_(curve),
      bspline_leader_(std::get_if<BsplineCurve<Point3>>(&static_cast<const Curve::variant&>(*curve.leader))),
      meeting_(plane_cylinder(*curve.surface0, *curve.surface1)),
      boundaries_cover_(boundaries_cover(curve)) {
  // Every point a walk evaluates is iterated from or measured with its
  // normal: the next point's start state takes the normals where the last
  // one converged, and a tangent takes them where its point was found. A
  // NURBS surface's point comes with its partials (the same point bit for
  // bit), instead of a point alone whose partials are evaluated again there.
  ops_.partials_with_points(true);
  points_alone_ops_.partials_with_points(true);
}

bool IntersectionCurveWalk::find_sharing() {
  sharing_ = Sharing::Own;
  if (!bspline_leader_ || !boundaries_cover_ ||
      !boundaries_share_basis(curve_, *bspline_leader_, shared_boundaries_)) {
    return false;
  }
  sharing_ = Sharing::Shared;
  return true;
}

const std::array<core::Point2, 2>* IntersectionCurveWalk::boundary_points(double t) const {
  if (!boundary_points_formed_ || leader_t_ != std::bit_cast<std::uint64_t>(t)) return nullptr;
  return &boundary_points_;
}

void IntersectionCurveWalk::leader_ders_with_boundaries(double t, std::size_t n) {
  std::array<core::Vector2, 2> points;
  leader_ = {};
  detail::bspline_sums_with_points(*bspline_leader_, n, t, leader_.data(), shared_boundaries_, points.data());
  boundary_points_ = {core::Point2{points[0].x, points[0].y}, core::Point2{points[1].x, points[1].y}};
}

const std::array<Vector3, 3>& IntersectionCurveWalk::leader_ders(double t, std::size_t count, bool with_boundaries) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
  if (leader_t_ != bits || leader_count_ < count) {
    boundary_points_formed_ = with_boundaries && boundaries_shared();
    if (boundary_points_formed_) {
      leader_count_ = count <= 2 ? 2 : 3;
      leader_ders_with_boundaries(t, leader_count_ - 1);
    } else if (count <= 2) {
      const std::array<Vector3, 2> d = bspline_curve_ders<2>(*bspline_leader_, t);
      leader_ = {d[0], d[1], Vector3{}};
      leader_count_ = 2;
    } else {
      leader_ = bspline_curve_ders<3>(*bspline_leader_, t);
      leader_count_ = 3;
    }
    leader_t_ = bits;
  }
  return leader_;
}

ProjectionResult IntersectionCurveWalk::locate(double t) { return locate_with(ops_, t); }

template <class Ops>
ProjectionResult IntersectionCurveWalk::locate_with(const Ops& ops, double t) {
  if (last_ && last_t_ == t) return last_;
  // Every way of locating the point below reads the leader's derivative at t
  // (the plane of the point), but a first point answered by a search.
  const std::array<Vector3, 3>* const leader =
      bspline_leader_ ? &leader_ders(t, 2, boundary_points_wanted()) : nullptr;
  const Point3 origin = leader ? core::to_point((*leader)[0]) : curve_subs(*curve_.leader, t);
  const Vector3 leader_der = leader ? (*leader)[1] : curve_der(*curve_.leader, t);
  if (meeting_) {
    if (const ProjectionResult found = plane_cylinder_projection(*meeting_, origin, leader_der, true, true)) {
      last_ = found;
      last_t_ = t;
      return found;
    }
  }
  // From the boundaries where they are given (a file's parameter-space
  // curves): their parameters at t usually stand nearer the meeting than
  // the last point's (within the file's accuracy, against a step along the
  // curve), and the iteration converges in its first step or two where
  // from the last point it takes two or three, each an evaluation of both
  // surfaces. Once they miss, the walk goes on from its last points first
  // and takes the boundaries only where those lead nowhere.
  const bool boundaries_first = boundaries_cover_ && !boundaries_missed_;
  if (boundaries_first) {
    if (const ProjectionResult found =
            meeting_from_boundaries(ops, curve_, t, origin, leader_der, true, boundary_points(t))) {
      last_ = found;
      last_t_ = t;
      return found;
    }
    boundaries_missed_ = true;
  }
  if (last_) {
    const Vector3 normal = leader_der;
    const ProjectionResult continued = intersection_double_projection_with(
        ops, *curve_.surface0, last_->uv0, *curve_.surface1, last_->uv1, origin, normal, kIntersectionTrials);
    // The continued point must lie in the leader's normal plane (the
    // tangential fallback answers the start itself, off the plane) and
    // strictly nearer than the last point.
    const double length = core::magnitude(normal);
    const double tolerance = (1.0 + core::magnitude(core::to_vector(origin))) * kIntersectionTolerance10;
    if (continued && length > 0.0 && std::abs(core::dot(continued->point - origin, normal)) <= tolerance * length &&
        core::distance(continued->point, origin) < core::distance(last_->point, origin)) {
      last_ = continued;
      last_t_ = t;
      return continued;
    }
  }
  // A walk's first point, or one the last point does not lead to: from the
  // boundaries where they were not tried at t, instead of a search of each
  // surface.
  if (boundaries_cover_ && !boundaries_first) {
    if (const ProjectionResult found =
            meeting_from_boundaries(ops, curve_, t, origin, leader_der, true, boundary_points(t))) {
      last_ = found;
      last_t_ = t;
      return found;
    }
  }
  ProjectionResult located =
      intersection_curve_locate_with(ops, *curve_.surface0, *curve_.surface1, *curve_.leader, t);
  // The leader's point answered as it is (it lies on both surfaces within
  // 1e-6): the iteration goes on from its parameters to where the surfaces
  // meet, as the continued points do, so that a walk's first point lies on
  // the curve its later points lie on.
  if (located && located->point == origin) {
    const Surface& s0 = *curve_.surface0;
    const Surface& s1 = *curve_.surface1;
    const auto [u0, v0] = located->uv0;
    const auto [u1, v1] = located->uv1;
    const IntersectionStartState start =
        intersection_start_state_with(ops, s0, ops.subs(s0, u0, v0), s1, ops.subs(s1, u1, v1), origin, u0, v0, u1, v1);
    const ProjectionResult met = intersection_double_projection_with(ops, s0, located->uv0, s1, located->uv1, origin,
                                                                     leader_der, kIntersectionTrials, true);
    const double reach = kMeetingReach * core::fmax_skip_nan(start.start_distance, start.tangent_line_distance);
    if (met && core::distance(met->point, origin) <= reach) located = met;
  }
  if (located) {
    last_ = located;
    last_t_ = t;
  }
  return located;
}

std::optional<SurfaceFirstDerivatives> IntersectionCurveWalk::located_first_ders(double t, int which) const {
  if (!last_ || last_t_ != t) return std::nullopt;
  const SurfaceParameter uv = which == 0 ? last_->uv0 : last_->uv1;
  return ops_.recent_first_ders(which == 0 ? *curve_.surface0 : *curve_.surface1, uv.first, uv.second);
}

std::optional<Point3> IntersectionCurveWalk::snapped_end(double t) const {
  return intersection_leader_end_with(KernelSurfaceOps{}, *curve_.leader, t);
}

Point3 IntersectionCurveWalk::point(double t) {
  if (const auto end = snapped_end(t)) return *end;
  // A point alone, while the next one starts from the boundaries and not
  // from its parameters: its surfaces' points where it converges are
  // evaluated without their partials, which nothing would read (a walk
  // that goes on from its last point keeps them for its next start).
  const bool alone = boundaries_cover_ && !boundaries_missed_ && !meeting_;
  if (const auto r = alone ? locate_with(points_alone_ops_, t) : locate(t)) return r->point;
  return curve_subs(*curve_.leader, t);
}

std::pair<Point3, Vector3> IntersectionCurveWalk::point_and_tangent(double t) {
  // The tangent reads the leader's second derivative too: formed with the
  // point the location reads, in one pass (the location at t keeps it).
  const std::array<Vector3, 3>* const leader =
      bspline_leader_ ? &leader_ders(t, 3, boundary_points_wanted()) : nullptr;
  const ProjectionResult r = locate(t);
  const std::optional<Point3> end = snapped_end(t);
  if (!r) {
    const Point3 p = end ? *end : curve_subs(*curve_.leader, t);
    return {p, curve_der(*curve_.leader, t)};
  }
  const Point3 p = end ? *end : r->point;
  CurveDerivatives<Vector3> ld(2);
  if (leader) {
    for (std::size_t k = 0; k < 3; ++k) ld.array[k] = (*leader)[k];
  } else {
    ld = curve_ders(*curve_.leader, 2, t);
  }
  return {p, intersection_tangent_at(ops_, *curve_.surface0, *curve_.surface1, *r, ld.array[0], ld.array[1],
                                     ld.array[2])};
}

// ---- The Boolean operations' record -------------------------------------------------

ParameterCurve parameter_curve_from_boolean(BooleanBoundary&& boundary) {
  Curve2D curve = std::visit(Overloaded{[](BooleanSegment2D& s) -> Curve2D { return Line2D{s.p0, s.p1}; },
                                        [](BsplineCurve<core::Point2>& b) -> Curve2D { return std::move(b); },
                                        [](NurbsCurve2D& b) -> Curve2D { return std::move(b); }},
                             boundary.curve);
  return ParameterCurve{std::move(curve), Box<Surface>(std::move(boundary.surface))};
}

IntersectionCurve intersection_curve_from_boolean(BooleanIntersectionCurve&& record) {
  IntersectionCurve out{Box<Surface>(std::move(record.surface0)), Box<Surface>(std::move(record.surface1)),
                        Box<Curve>(Curve{BsplineCurve<Point3>{std::move(record.leader_knots),
                                                              std::move(record.leader_control_points)}}),
                        std::nullopt, std::nullopt};
  if (record.boundary0) out.boundary0 = parameter_curve_from_boolean(std::move(*record.boundary0));
  if (record.boundary1) out.boundary1 = parameter_curve_from_boolean(std::move(*record.boundary1));
  record.boundary0.reset();
  record.boundary1.reset();
  return out;
}

}  // namespace lv::geometry
