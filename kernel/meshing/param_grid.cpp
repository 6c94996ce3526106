#include "kernel/meshing/param_grid.hpp"

#include "kernel/meshing/face_triangulation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>
#include <cstdio>
#include <limits>
#include <vector>
#include <variant>
#include <optional>
#include <numbers>

#include <fmt/format.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_division.hpp"
#include "kernel/meshing/diagnostics.hpp"
#include "kernel/meshing/parallel_blocks.hpp"
#include "kernel/meshing/periodic.hpp"
#include "kernel/meshing/uniform_division.hpp"

namespace lv::meshing {
namespace {

// A grid direction whose values span a whole period (within this) closes
// on itself.
constexpr double kLoopClosure = 1e-6;

// The list with the midpoint inserted into every marked gap.
std::vector<double> with_midpoints(const std::vector<double>& list, const std::vector<char>& marks) {
  std::vector<double> out;
  out.reserve(list.size() * 2);
  for (std::size_t i = 0; i < list.size(); ++i) {
    out.push_back(list[i]);
    if (i < marks.size() && marks[i]) out.push_back((list[i] + list[i + 1]) * 0.5);
  }
  return out;
}

// Runs row(i) for every grid row i < rows, rows in blocks of about
// kGridBlockPoints points, on the worker pool. Every row writes only its own
// entries, so the results do not depend on the thread count.
constexpr std::size_t kGridBlockPoints = 2048;
template <typename F>
void for_each_row(std::size_t rows, std::size_t row_length, F&& row) {
  for_row_blocks(rows, row_length, kGridBlockPoints, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) row(i);
  });
}

bool has_midpoint(double a, double b) {
  if (!(std::isfinite(a) && std::isfinite(b))) return false;
  const double m = (a + b) * 0.5;
  return (a < m && m < b) || (b < m && m < a);
}

// For every value of `now`, its index in `before` when `before` holds the
// same value (both sorted, `now` a superset of `before` by insertion), else
// kNewValue.
constexpr std::size_t kNewValue = static_cast<std::size_t>(-1);
std::vector<std::size_t> old_indices(const std::vector<double>& before, const std::vector<double>& now) {
  std::vector<std::size_t> out(now.size(), kNewValue);
  std::size_t k = 0;
  for (std::size_t i = 0; i < now.size() && k < before.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(now[i]) == std::bit_cast<std::uint64_t>(before[k])) out[i] = k++;
  }
  return out;
}


// A face whose near part covers this share of its parameter rectangle or
// more is divided as without a near region.
constexpr double kMostNearShare = 0.5;

// Angles a near part is widened by on every side, against the rounding of
// the bound's closed forms.
constexpr double kNearAngleMargin = 1e-9;

using Range = std::pair<double, double>;

// [a, b] intersected with [lo, hi]; none where they do not meet.
std::optional<Range> meet(Range x, Range y) {
  const double lo = std::max(x.first, y.first);
  const double hi = std::min(x.second, y.second);
  if (!(lo <= hi)) return std::nullopt;
  return Range{lo, hi};
}

// The parts of [a0, a1] that the copies of [c - w, c + w] shifted by whole
// turns cover, ascending; the whole range where the turns are too many to
// walk, none where no copy meets it.
std::vector<Range> periodic_meet(double c, double w, Range face) {
  const double k0 = std::floor((face.first - (c + w)) / core::kTwoPi);
  const double k1 = std::ceil((face.second - (c - w)) / core::kTwoPi);
  if (!std::isfinite(k0) || !std::isfinite(k1) || k1 - k0 > 8.0) return {face};
  std::vector<Range> parts;
  for (double k = k0; k <= k1; k += 1.0) {
    const auto part = meet({c - w + k * core::kTwoPi, c + w + k * core::kTwoPi}, face);
    if (!part) continue;
    // Copies a turn apart overlap only where 2w reaches a turn.
    if (!parts.empty() && part->first <= parts.back().second) {
      parts.back().second = std::max(parts.back().second, part->second);
    } else {
      parts.push_back(*part);
    }
  }
  return parts;
}

// The ball about the region's box in a surface's entity frame: the box's
// corners carried into the frame by the inverse of the transform, and the
// ball about their box. None for a singular transform or a box that is not
// finite.
struct EntityBall {
  core::Point3 centre;
  double radius = 0.0;
};

// The region's box corners carried into a surface's entity frame by the
// inverse of the transform; none for a singular transform.
std::optional<std::array<core::Point3, 8>> entity_corners(const core::Matrix4& transform, const NearRegion& region) {
  const auto inverse = core::inverse(transform);
  if (!inverse) return std::nullopt;
  std::array<core::Point3, 8> corners;
  for (int k = 0; k < 8; ++k) {
    const core::Point3 corner{(k & 1) != 0 ? region.hi.x : region.lo.x, (k & 2) != 0 ? region.hi.y : region.lo.y,
                              (k & 4) != 0 ? region.hi.z : region.lo.z};
    corners[static_cast<std::size_t>(k)] = core::transform_point(*inverse, corner);
  }
  return corners;
}

std::optional<EntityBall> entity_ball(const std::array<core::Point3, 8>& corners) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  core::Point3 lo{inf, inf, inf};
  core::Point3 hi{-inf, -inf, -inf};
  for (const core::Point3& p : corners) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const EntityBall ball{{(lo.x + hi.x) * 0.5, (lo.y + hi.y) * 0.5, (lo.z + hi.z) * 0.5},
                        core::magnitude(hi - lo) * 0.5};
  if (!std::isfinite(ball.radius) || !std::isfinite(ball.centre.x + ball.centre.y + ball.centre.z)) {
    return std::nullopt;
  }
  return ball;
}

std::optional<EntityBall> entity_ball(const core::Matrix4& transform, const NearRegion& region) {
  const auto corners = entity_corners(transform, region);
  if (!corners) return std::nullopt;
  return entity_ball(*corners);
}

// A surface's near part in the entity's parameter order, put in the
// surface's order (a false orientation exchanges the parameters).
NearParameters in_surface_order(bool orientation, std::vector<Range> first, std::vector<Range> second) {
  return orientation ? NearParameters{false, std::move(first), std::move(second)}
                     : NearParameters{false, std::move(second), std::move(first)};
}

constexpr NearParameters kClear{true, {}, {}};

// How far from the ball centre's azimuth about an axis a point of the ball
// (its centre `dist` from the axis, radius rho) may lie: asin(rho / dist),
// widened by `spread`; none where the ball reaches the axis or the interval
// would go all round.
std::optional<double> azimuth_half_width(double dist, double rho, double spread) {
  if (!(dist > rho)) return std::nullopt;
  const double half = std::asin(rho / dist) + spread + kNearAngleMargin;
  if (!(half < std::numbers::pi)) return std::nullopt;
  return half;
}

// A sphere's points within a box lie within the box's bounding ball, in the
// entity's frame: a cap about the direction of the ball's centre, of angular
// radius alpha with cos alpha = (R^2 + D^2 - rho^2) / (2 R D). Its polar
// angles lie within alpha of the centre's; where the cap holds no pole, its
// azimuths lie within asin(sin alpha / sin theta) of the centre's.
std::optional<NearParameters> sphere_near_parameters(const geometry::SphericalSurface& s,
                                                     std::pair<Range, Range> range, const NearRegion& region) {
  const auto ball = entity_ball(s.transform, region);
  if (!ball) return std::nullopt;
  const double rho = ball->radius;
  const core::Vector3 d = ball->centre - s.entity.center;
  const double dist = core::magnitude(d);
  const double r = s.entity.radius;
  if (!std::isfinite(dist) || !(r > 0.0)) return std::nullopt;
  // Every point of the sphere lies |dist - r| or more from the ball's centre.
  if (std::abs(dist - r) - rho > kNearAngleMargin * (r + dist)) return kClear;
  if (!(dist > rho)) return std::nullopt;
  // Entity order: polar angle, then azimuth.
  const auto [polar_range, azimuth_range] = s.orientation ? range : std::pair{range.second, range.first};
  const double cos_alpha = (r * r + dist * dist - rho * rho) / (2.0 * r * dist);
  const double alpha = std::acos(std::clamp(cos_alpha, -1.0, 1.0)) + kNearAngleMargin;
  if (!(alpha < std::numbers::pi)) return std::nullopt;
  const double theta = std::acos(std::clamp(d.z / dist, -1.0, 1.0));
  const auto polar = meet({theta - alpha, theta + alpha}, polar_range);
  if (!polar) return kClear;
  if (!(theta - alpha > 0.0 && theta + alpha < std::numbers::pi)) {
    return in_surface_order(s.orientation, {*polar}, {azimuth_range});
  }
  const double beta = std::asin(std::min(1.0, std::sin(alpha) / std::sin(theta))) + kNearAngleMargin;
  if (!(beta < std::numbers::pi)) return in_surface_order(s.orientation, {*polar}, {azimuth_range});
  std::vector<Range> azimuth = periodic_meet(std::atan2(d.y, d.x), beta, azimuth_range);
  if (azimuth.empty()) return kClear;
  return in_surface_order(s.orientation, {*polar}, std::move(azimuth));
}

// A ring torus's points within a box lie within the box's bounding ball in
// the entity's frame. Their azimuths lie within asin(rho / D) of the
// centre's (D its distance from the axis). Taking a point to its distance
// from the axis and its height moves no two points apart, so the ball goes
// to a disc of radius rho about (D, z) in a meridian half-plane, where the
// torus is its tube circle: the tube angles lie on the arc of that circle
// within the disc. Tori whose tube reaches the axis have no bound.
std::optional<NearParameters> torus_near_parameters(const geometry::ToroidalSurface& s,
                                                    std::pair<Range, Range> range, const NearRegion& region) {
  const double big = s.entity.large_radius;
  const double small = s.entity.small_radius;
  if (!(small > 0.0 && big > small)) return std::nullopt;
  const auto ball = entity_ball(s.transform, region);
  if (!ball) return std::nullopt;
  const double rho = ball->radius;
  const core::Vector3 d = ball->centre - s.entity.center;
  const double dist = std::hypot(d.x, d.y);
  // Entity order: azimuth, then tube angle.
  const auto [azimuth_range, tube_range] = s.orientation ? range : std::pair{range.second, range.first};
  // The disc's centre from the tube circle's.
  const double e = std::hypot(dist - big, d.z);
  if (!std::isfinite(e)) return std::nullopt;
  if (std::abs(e - small) - rho > kNearAngleMargin * (big + small + e)) return kClear;
  std::vector<Range> tube{tube_range};
  if (e > 0.0 && e + small > rho) {
    const double cos_alpha = (small * small + e * e - rho * rho) / (2.0 * small * e);
    const double alpha = std::acos(std::clamp(cos_alpha, -1.0, 1.0)) + kNearAngleMargin;
    if (alpha < std::numbers::pi) {
      tube = periodic_meet(std::atan2(d.z, dist - big), alpha, tube_range);
      if (tube.empty()) return kClear;
    }
  }
  std::vector<Range> azimuth{azimuth_range};
  if (const auto half = azimuth_half_width(dist, rho, 0.0)) {
    azimuth = periodic_meet(std::atan2(d.y, d.x), *half, azimuth_range);
    if (azimuth.empty()) return kClear;
  }
  return in_surface_order(s.orientation, std::move(azimuth), std::move(tube));
}

// A piece of a profile curve over parameters `s` and points its points
// there are convex combinations of.
struct ProfilePiece {
  Range s;
  std::vector<core::Point3> hull;
};

// A profile's spans over the face's range are cut into at least this many
// pieces in all: a quarter circle is one span, and a region that meets a
// narrow band of its heights (a plane across a ring) would take the whole
// span as near.
constexpr std::size_t kLeastProfilePieces = 8;

// The spline with knots inserted so that its spans over `s` make
// kLeastProfilePieces pieces at least, each span cut evenly (spans within
// the knot tolerance of empty are left whole). The curve is unchanged;
// each new span's control points hold its points as the span's did.
template <class P>
geometry::BsplineCurve<P> cut_spans(geometry::BsplineCurve<P> curve, Range s,
                                    std::size_t least = kLeastProfilePieces) {
  const auto& knots = curve.knot_vec;
  const std::size_t count = curve.control_points.size();
  if (count == 0 || knots.size() < count + 2) return curve;
  const std::size_t degree = knots.size() - count - 1;
  std::vector<Range> parts;
  for (std::size_t j = degree; j < count; ++j) {
    const auto part = meet({knots[j], knots[j + 1]}, s);
    if (knots[j] < knots[j + 1] && part) parts.push_back(*part);
  }
  if (parts.empty() || parts.size() >= least) return curve;
  const std::size_t cuts = (least + parts.size() - 1) / parts.size();
  std::vector<double> values;
  for (const Range& r : parts) {
    const double width = r.second - r.first;
    if (!(width > static_cast<double>(cuts) * 16.0 * geometry::kKnotTolerance)) continue;
    for (std::size_t k = 1; k < cuts; ++k) {
      values.push_back(r.first + width * static_cast<double>(k) / static_cast<double>(cuts));
    }
  }
  for (const double x : values) geometry::insert_knot_value(curve, x);
  return curve;
}

// The profile's pieces over the parameters [s0, s1]: a line as one piece
// between its points there, a spline by its knot spans (cut as cut_spans
// does), each with the control points of the span (a rational one's where
// every weight is positive); none for other kinds of curve.
std::optional<std::vector<ProfilePiece>> profile_pieces(const geometry::Curve& curve, Range s,
                                                        std::size_t least = kLeastProfilePieces) {
  using geometry::detail::as_variant;
  if (const auto* line = std::get_if<geometry::Line>(&as_variant(curve))) {
    const auto at = [&](double t) { return line->p0 + (line->p1 - line->p0) * t; };
    // The box's bound takes a line whole; finer bounds cut it evenly.
    if (least <= kLeastProfilePieces) return std::vector<ProfilePiece>{{s, {at(s.first), at(s.second)}}};
    std::vector<ProfilePiece> pieces;
    for (std::size_t k = 0; k < least; ++k) {
      const double a = s.first + (s.second - s.first) * static_cast<double>(k) / static_cast<double>(least);
      const double b = k + 1 == least ? s.second
                                      : s.first + (s.second - s.first) * static_cast<double>(k + 1) /
                                                      static_cast<double>(least);
      pieces.push_back({{a, b}, {at(a), at(b)}});
    }
    return pieces;
  }
  const auto spans = [&](const geometry::KnotVec& knots, std::size_t count,
                         const auto& point) -> std::optional<std::vector<ProfilePiece>> {
    if (count == 0 || knots.size() < count + 2) return std::nullopt;
    const std::size_t degree = knots.size() - count - 1;
    std::vector<ProfilePiece> pieces;
    for (std::size_t j = degree; j < count; ++j) {
      const auto part = meet({knots[j], knots[j + 1]}, s);
      if (!(knots[j] < knots[j + 1]) || !part) continue;
      ProfilePiece piece{*part, {}};
      for (std::size_t i = j - degree; i <= j; ++i) {
        const std::optional<core::Point3> p = point(i);
        if (!p) return std::nullopt;
        piece.hull.push_back(*p);
      }
      pieces.push_back(std::move(piece));
    }
    if (pieces.empty()) return std::nullopt;
    return pieces;
  };
  if (const auto* given = std::get_if<geometry::BsplineCurve<core::Point3>>(&as_variant(curve))) {
    const auto spline = cut_spans(*given, s, least);
    return spans(spline.knot_vec, spline.control_points.size(),
                 [&](std::size_t i) -> std::optional<core::Point3> { return spline.control_points[i]; });
  }
  if (const auto* given = std::get_if<geometry::NurbsCurve>(&as_variant(curve))) {
    const auto nurbs = cut_spans(*given, s, least);
    return spans(nurbs.knot_vec, nurbs.control_points.size(), [&](std::size_t i) -> std::optional<core::Point3> {
      const core::Vector4& c = nurbs.control_points[i];
      if (!(c.w > 0.0)) return std::nullopt;
      return core::Point3{c.x / c.w, c.y / c.w, c.z / c.w};
    });
  }
  return std::nullopt;
}

std::vector<Range> merged_intervals(std::vector<Range> parts);

// A box's corners seen along an axis: their offsets from it in the frame
// (e1, e2) across it, and a direction n every corner lies on the far side
// of (the box's shadow, their hull, then keeps off the axis). None where
// no such direction is found from the corners' mean.
struct BoxShadow {
  std::array<core::Vector2, 8> corners;
  core::Vector2 n;
  double n_angle = 0.0;
};

template <class OffAxis>
std::optional<BoxShadow> box_shadow(const std::array<core::Point3, 8>& corners, const OffAxis& off_axis,
                                    const core::Vector3& e1, const core::Vector3& e2) {
  BoxShadow out;
  core::Vector2 sum{0, 0};
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const core::Vector3 d = off_axis(corners[k]);
    out.corners[k] = {core::dot(d, e1), core::dot(d, e2)};
    sum = {sum.x + out.corners[k].x, sum.y + out.corners[k].y};
  }
  const double length = std::hypot(sum.x, sum.y);
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  out.n = {sum.x / length, sum.y / length};
  for (const core::Vector2& q : out.corners) {
    if (!(out.n.x * q.x + out.n.y * q.y > 0.0)) return std::nullopt;
  }
  out.n_angle = std::atan2(out.n.y, out.n.x);
  return out;
}

// The azimuths (in the frame of the shadow, absolute) of the box's points
// whose distances from the axis lie in [r0, r1]: those of the shadow's
// part within that ring. Its extremes lie at the corners within the ring
// or where the shadow's edges (those of the box's edges) cross the ring's
// circles: a straight edge turns monotonically about the axis, and an arc
// of a circle has its extremes at its ends. None where the shadow misses
// the ring.
std::optional<Range> shadow_azimuths(const BoxShadow& shadow, double r0, double r1) {
  double least = std::numeric_limits<double>::infinity();
  double most = -std::numeric_limits<double>::infinity();
  const auto take = [&](const core::Vector2& q) {
    const double rel = std::atan2(shadow.n.x * q.y - shadow.n.y * q.x, shadow.n.x * q.x + shadow.n.y * q.y);
    least = std::min(least, rel);
    most = std::max(most, rel);
  };
  for (const core::Vector2& q : shadow.corners) {
    const double r = std::hypot(q.x, q.y);
    if (r >= r0 && r <= r1) take(q);
  }
  for (std::size_t k = 0; k < shadow.corners.size(); ++k) {
    for (const std::size_t bit : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
      if ((k & bit) != 0) continue;
      const core::Vector2 p = shadow.corners[k];
      const core::Vector2 q = shadow.corners[k | bit];
      const core::Vector2 d{q.x - p.x, q.y - p.y};
      const double a = d.x * d.x + d.y * d.y;
      if (!(a > 0.0)) continue;
      const double b = 2.0 * (p.x * d.x + p.y * d.y);
      for (const double r : {r0, r1}) {
        if (!(r > 0.0)) continue;
        const double c = p.x * p.x + p.y * p.y - r * r;
        const double disc = b * b - 4.0 * a * c;
        if (!(disc >= 0.0)) continue;
        const double root = std::sqrt(disc);
        for (const double t : {(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)}) {
          if (t >= 0.0 && t <= 1.0) take({p.x + d.x * t, p.y + d.y * t});
        }
      }
    }
  }
  if (!(least <= most)) return std::nullopt;
  return Range{shadow.n_angle + least, shadow.n_angle + most};
}

// The total length of the intervals.
double intervals_width(const std::vector<Range>& parts) {
  double sum = 0.0;
  for (const Range& p : parts) sum += p.second - p.first;
  return sum;
}

// A surface of revolution turns its profile by the angle about its axis.
// Where the profile's points lie in a wedge about the axis narrower than a
// half turn (their azimuths within gamma of one direction e, or on the
// axis), a point at angle t has its azimuth within gamma of e turned by t;
// a point in the box's bounding ball has its azimuth within asin(rho / D)
// of the ball centre's, so the angles near the box are those within the
// sum of both of the difference. Turning keeps a point's distance from the
// axis and its height, and the ball goes to a disc of radius rho about the
// centre's (D, z): a piece of the profile whose distances (at least its
// points' reach along e) and heights keep it off that disc has no point in
// the box at any angle.
std::optional<NearParameters> revolution_near_parameters(const geometry::RevolutionSurface& s,
                                                         std::pair<Range, Range> range, const NearRegion& region) {
  // Entity order: profile parameter, then angle.
  const auto [profile_range, angle_range] = s.orientation ? range : std::pair{range.second, range.first};
  const auto pieces = profile_pieces(s.entity.curve, profile_range);
  if (!pieces) return std::nullopt;
  const core::Point3 o = s.entity.revolution.origin;
  const core::Vector3 a = s.entity.revolution.axis;
  const auto off_axis = [&](const core::Point3& p) {
    const core::Vector3 d = p - o;
    return d - a * core::dot(d, a);
  };
  // The wedge's middle: the sum of the points' directions from the axis.
  core::Vector3 sum{0, 0, 0};
  double reach = 0.0;
  for (const ProfilePiece& piece : *pieces) {
    for (const core::Point3& p : piece.hull) {
      const core::Vector3 d = off_axis(p);
      const double m = core::magnitude(d);
      reach = std::max(reach, m);
      if (m > 0.0) sum = sum + d / m;
    }
  }
  const double sum_length = core::magnitude(sum);
  if (!std::isfinite(reach) || !(reach > 0.0) || !(sum_length > 0.0)) return std::nullopt;
  const core::Vector3 e1 = sum / sum_length;
  const core::Vector3 e2 = core::cross(a, e1);
  double gamma = 0.0;
  for (const ProfilePiece& piece : *pieces) {
    for (const core::Point3& p : piece.hull) {
      const core::Vector3 d = off_axis(p);
      // Points on the axis (to rounding of the profile's size) lie in every
      // wedge.
      if (!(core::magnitude(d) > 1e-12 * reach)) continue;
      gamma = std::max(gamma, std::abs(std::atan2(core::dot(d, e2), core::dot(d, e1))));
    }
  }
  if (!(gamma < 0.5 * std::numbers::pi)) return std::nullopt;
  const auto corners = entity_corners(s.transform, region);
  if (!corners) return std::nullopt;
  const auto ball = entity_ball(*corners);
  if (!ball) return std::nullopt;
  const double rho = ball->radius;
  const core::Vector3 c = off_axis(ball->centre);
  const double centre_reach = core::magnitude(c);
  const double centre_height = core::dot(ball->centre - o, a);
  // The box's points have their heights between its corners' least and
  // greatest (a height is linear) and their distances from the axis up to
  // its corners' greatest (a distance from a line is convex): a flat box
  // across the axis, whose ball holds the whole profile, keeps off the
  // pieces above and below it.
  constexpr double inf = std::numeric_limits<double>::infinity();
  double box_low = inf;
  double box_high = -inf;
  double box_reach = 0.0;
  for (const core::Point3& p : *corners) {
    const double h = core::dot(p - o, a);
    box_low = std::min(box_low, h);
    box_high = std::max(box_high, h);
    box_reach = std::max(box_reach, core::magnitude(off_axis(p)));
  }
  // The pieces whose distances and heights come within rho of the centre's
  // and meet the box's heights and reach.
  std::vector<Range> profile;
  const double slack = rho + kNearAngleMargin * (reach + centre_reach + rho);
  const double box_slack = kNearAngleMargin * (reach + box_reach + std::abs(box_low) + std::abs(box_high));
  if (!std::isfinite(box_slack)) return std::nullopt;
  // A piece's points at any angle lie at its distances from the axis: their
  // azimuths in the box are those of the box's shadow within that ring,
  // and the piece's angles within its wedge of them. A wall of a tool
  // beside a ring leaves the ring's angles near it alone.
  const std::optional<BoxShadow> shadow = box_shadow(*corners, off_axis, e1, e2);
  std::vector<Range> shadow_angles;
  for (const ProfilePiece& piece : *pieces) {
    double near_reach = inf;
    double far_reach = 0.0;
    double low = inf;
    double high = -inf;
    for (const core::Point3& p : piece.hull) {
      const core::Vector3 d = off_axis(p);
      near_reach = std::min(near_reach, core::dot(d, e1));
      far_reach = std::max(far_reach, core::magnitude(d));
      const double h = core::dot(p - o, a);
      low = std::min(low, h);
      high = std::max(high, h);
    }
    near_reach = std::max(near_reach, 0.0);
    const double across = std::max({near_reach - centre_reach, 0.0, centre_reach - far_reach});
    const double along = std::max({low - centre_height, 0.0, centre_height - high});
    if (!(std::hypot(across, along) <= slack)) continue;
    if (!(low <= box_high + box_slack && high >= box_low - box_slack && near_reach <= box_reach + box_slack)) continue;
    if (shadow) {
      const auto azimuths = shadow_azimuths(*shadow, near_reach - box_slack, far_reach + box_slack);
      if (!azimuths) continue;
      const double half = 0.5 * (azimuths->second - azimuths->first) + gamma + kNearAngleMargin;
      if (half < std::numbers::pi) {
        const std::vector<Range> part =
            periodic_meet(0.5 * (azimuths->first + azimuths->second), half, angle_range);
        if (part.empty()) continue;
        shadow_angles.insert(shadow_angles.end(), part.begin(), part.end());
      } else {
        shadow_angles.push_back(angle_range);
      }
    }
    if (!profile.empty() && piece.s.first <= profile.back().second) {
      profile.back().second = std::max(profile.back().second, piece.s.second);
    } else {
      profile.push_back(piece.s);
    }
  }
  if (profile.empty()) return kClear;
  std::vector<Range> angle{angle_range};
  if (const auto half = azimuth_half_width(centre_reach, rho, gamma)) {
    angle = periodic_meet(std::atan2(core::dot(c, e2), core::dot(c, e1)), *half, angle_range);
    if (angle.empty()) return kClear;
  }
  // Both bounds hold; the narrower is taken.
  if (shadow) {
    std::vector<Range> by_shadow = merged_intervals(std::move(shadow_angles));
    if (by_shadow.empty()) return kClear;
    if (intervals_width(by_shadow) < intervals_width(angle)) angle = std::move(by_shadow);
  }
  return in_surface_order(s.orientation, std::move(profile), std::move(angle));
}

// A direction's near intervals once merged where they meet: where more
// than this many remain, their hull, so that the fine division runs over a
// few rectangles.
constexpr std::size_t kMostNearIntervals = 8;

// The intervals merged where they meet or overlap, ascending; their hull
// where more than kMostNearIntervals remain.
std::vector<Range> merged_intervals(std::vector<Range> parts) {
  std::sort(parts.begin(), parts.end());
  std::vector<Range> out;
  for (const Range& p : parts) {
    if (!out.empty() && p.first <= out.back().second) {
      out.back().second = std::max(out.back().second, p.second);
    } else {
      out.push_back(p);
    }
  }
  if (out.size() > kMostNearIntervals) return {{out.front().first, out.back().second}};
  return out;
}

// The parts common to two ascending lists of intervals, ascending.
std::vector<Range> intervals_meet(const std::vector<Range>& a, const std::vector<Range>& b) {
  std::vector<Range> out;
  for (const Range& x : a) {
    for (const Range& y : b) {
      if (const auto part = meet(x, y)) out.push_back(*part);
    }
  }
  return merged_intervals(std::move(out));
}

// A spline surface's points over a knot span rectangle are convex
// combinations of the rectangle's (p + 1) x (q + 1) control points (a
// rational surface's where every weight is positive): a span rectangle
// whose control points' box misses the region's box holds no point in it.
// The near part is every span of u and every span of v of a rectangle
// whose box meets it.
template <class P, class Point>
std::optional<NearParameters> spline_near_parameters(const geometry::BsplineSurface<P>& s,
                                                     std::pair<Range, Range> range, const NearRegion& region,
                                                     const Point& point) {
  const auto& [ku, kv] = s.knot_vecs;
  const std::size_t nu = s.control_points.size();
  const std::size_t nv = nu == 0 ? 0 : s.control_points[0].size();
  if (nu == 0 || nv == 0 || ku.size() < nu + 2 || kv.size() < nv + 2) return std::nullopt;
  const std::size_t p = ku.size() - nu - 1;
  const std::size_t q = kv.size() - nv - 1;
  const auto spans = [](const geometry::KnotVec& knots, std::size_t degree, std::size_t count, Range r) {
    std::vector<std::pair<std::size_t, Range>> out;
    for (std::size_t i = degree; i < count; ++i) {
      const auto part = meet({knots[i], knots[i + 1]}, r);
      if (knots[i] < knots[i + 1] && part) out.emplace_back(i, *part);
    }
    return out;
  };
  const auto u_spans = spans(ku, p, nu, range.first);
  const auto v_spans = spans(kv, q, nv, range.second);
  if (u_spans.empty() || v_spans.empty()) return std::nullopt;
  const core::Vector3 size = region.hi - region.lo;
  const double slack = kNearAngleMargin * (std::abs(size.x) + std::abs(size.y) + std::abs(size.z)) +
                       kNearAngleMargin * (std::abs(region.lo.x) + std::abs(region.lo.y) + std::abs(region.lo.z));
  if (!std::isfinite(slack)) return std::nullopt;
  std::vector<Range> near_u;
  std::vector<Range> near_v;
  for (const auto& [i, u] : u_spans) {
    for (const auto& [j, v] : v_spans) {
      constexpr double inf = std::numeric_limits<double>::infinity();
      core::Point3 lo{inf, inf, inf};
      core::Point3 hi{-inf, -inf, -inf};
      for (std::size_t a = i - p; a <= i; ++a) {
        for (std::size_t b = j - q; b <= j; ++b) {
          const std::optional<core::Point3> c = point(s.control_points[a][b]);
          if (!c) return std::nullopt;
          lo = {std::min(lo.x, c->x), std::min(lo.y, c->y), std::min(lo.z, c->z)};
          hi = {std::max(hi.x, c->x), std::max(hi.y, c->y), std::max(hi.z, c->z)};
        }
      }
      if (!(std::isfinite(lo.x + lo.y + lo.z) && std::isfinite(hi.x + hi.y + hi.z))) return std::nullopt;
      const bool meets = lo.x <= region.hi.x + slack && hi.x >= region.lo.x - slack &&
                         lo.y <= region.hi.y + slack && hi.y >= region.lo.y - slack &&
                         lo.z <= region.hi.z + slack && hi.z >= region.lo.z - slack;
      if (!meets) continue;
      near_u.push_back(u);
      near_v.push_back(v);
    }
  }
  if (near_u.empty()) return kClear;
  return NearParameters{false, merged_intervals(std::move(near_u)), merged_intervals(std::move(near_v))};
}

// Whether a near part leaves enough of the range far to grade it: a face
// mostly near is divided as without the region (its coarse rest saves
// little, and fitting the boundary into its long cells costs more).
bool grades(const NearParameters& near, std::pair<Range, Range> range) {
  if (near.clear) return true;
  const auto share = [](const std::vector<Range>& parts, Range r) {
    double sum = 0.0;
    for (const Range& p : parts) sum += p.second - p.first;
    return r.second > r.first ? sum / (r.second - r.first) : 1.0;
  };
  if (share(near.u, range.first) * share(near.v, range.second) < kMostNearShare) return true;
  // The cells of a walk are apart but for their sides: their areas add up.
  if (near.cells.empty()) return false;
  const double whole = (range.first.second - range.first.first) * (range.second.second - range.second.first);
  double cells = 0.0;
  for (const auto& [u, v] : near.cells) cells += (u.second - u.first) * (v.second - v.first);
  return whole > 0.0 && cells / whole < kMostNearShare;
}

// Whether x lies in one of the intervals.
bool within(double x, const std::vector<Range>& parts) {
  return std::any_of(parts.begin(), parts.end(), [&](const Range& p) { return x >= p.first && x <= p.second; });
}

// The coarse list's values outside the near intervals with the fine lists'
// values, in order.
std::vector<double> graded_list(const std::vector<double>& coarse, const std::vector<double>& fine,
                                const std::vector<Range>& near) {
  std::vector<double> out;
  out.reserve(coarse.size() + fine.size());
  for (const double x : coarse) {
    if (!within(x, near)) out.push_back(x);
  }
  out.insert(out.end(), fine.begin(), fine.end());
  std::sort(out.begin(), out.end(), [](double a, double b) { return core::total_order_less(a, b); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The largest factor by which the transform's linear part lengthens a
// vector: the longest column where the columns are at right angles (a
// turn, a move and a uniform scale), their root sum of squares otherwise,
// which bounds it too.
double transform_stretch(const core::Matrix4& m) {
  const core::Vector3 c[3] = {{m.x.x, m.x.y, m.x.z}, {m.y.x, m.y.y, m.y.z}, {m.z.x, m.z.y, m.z.z}};
  const double l[3] = {core::magnitude(c[0]), core::magnitude(c[1]), core::magnitude(c[2])};
  // Deliberately strict: only columns at right angles to rounding get the
  // tighter bound.
  constexpr double kRightAngle = 1e-12;
  bool orthogonal = true;
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) orthogonal &= std::abs(core::dot(c[i], c[j])) <= kRightAngle * l[i] * l[j];
  }
  if (orthogonal) return std::max({l[0], l[1], l[2]});
  return std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
}

// A parameter rectangle of a surface and how far its points lie from the
// point at its middle at most (model units).
struct SheetCell {
  Range u;
  Range v;
};

// The farthest a point of a sphere's or a ring torus's parameter
// rectangle lies from the point at its middle, as the lengths of the paths
// from the middle along one parameter line and then along the other: the
// speeds along each direction are closed forms of the entity (a sphere of
// radius R: R along the polar angle, R sin(polar) along the azimuth; a
// torus: R + r along the azimuth at most, r along the tube), times the
// transform's stretch (round_stretch, read once for every cell of a walk).
// Its halves along u and along v, for the splitting. None for other
// surfaces.
struct CellReach {
  double u = 0.0;
  double v = 0.0;
};
std::optional<double> round_stretch(const geometry::Surface& surface) {
  const auto& kind = geometry::detail::as_variant(surface);
  if (const auto* s = std::get_if<geometry::SphericalSurface>(&kind)) return transform_stretch(s->transform);
  if (const auto* t = std::get_if<geometry::ToroidalSurface>(&kind)) return transform_stretch(t->transform);
  return std::nullopt;
}
std::optional<CellReach> cell_reach(const geometry::Surface& surface, const SheetCell& cell, double stretch) {
  const auto& kind = geometry::detail::as_variant(surface);
  const auto in_order = [](bool orientation, double first, double second) {
    return orientation ? CellReach{first, second} : CellReach{second, first};
  };
  if (const auto* s = std::get_if<geometry::SphericalSurface>(&kind)) {
    const auto [polar, azimuth] = s->orientation ? std::pair{cell.u, cell.v} : std::pair{cell.v, cell.u};
    const double r = s->entity.radius * stretch;
    // sin is concave over [0, pi]: its most over an interval is 1 where the
    // interval holds pi / 2, at an end otherwise; outside [0, pi] 1 bounds it.
    double most_sin = 1.0;
    if (polar.first >= 0.0 && polar.second <= std::numbers::pi &&
        !(polar.first <= 0.5 * std::numbers::pi && polar.second >= 0.5 * std::numbers::pi)) {
      most_sin = std::max(std::sin(polar.first), std::sin(polar.second));
    }
    return in_order(s->orientation, 0.5 * r * (polar.second - polar.first),
                    0.5 * r * most_sin * (azimuth.second - azimuth.first));
  }
  if (const auto* t = std::get_if<geometry::ToroidalSurface>(&kind)) {
    const auto [azimuth, tube] = t->orientation ? std::pair{cell.u, cell.v} : std::pair{cell.v, cell.u};
    const double big = std::abs(t->entity.large_radius) + std::abs(t->entity.small_radius);
    return in_order(t->orientation, 0.5 * big * stretch * (azimuth.second - azimuth.first),
                    0.5 * std::abs(t->entity.small_radius) * stretch * (tube.second - tube.first));
  }
  return std::nullopt;
}

// Cells whose reach is at most this share of the least sheet reach are not
// split further: the near part is then the sheets' reach widened by half of
// it at most.
constexpr double kSheetLeafShare = 0.5;

// Whether the ball about p of radius rho meets a part of the region: its
// box, and the reach of its sheet where it names one.
bool ball_meets_part(const core::Point3& p, double rho, const NearBox& b) {
  const double dx = std::max({b.lo.x - p.x, p.x - b.hi.x, 0.0});
  const double dy = std::max({b.lo.y - p.y, p.y - b.hi.y, 0.0});
  const double dz = std::max({b.lo.z - p.z, p.z - b.hi.z, 0.0});
  const double slack = kNearAngleMargin * (std::abs(p.x) + std::abs(p.y) + std::abs(p.z) + rho);
  if (!(std::hypot(dx, dy, dz) <= rho + slack)) return false;
  if (!b.sheet) return true;
  const double d = near_sheet_distance(*b.sheet, p);
  return !(d > b.sheet->reach + rho + slack + kNearAngleMargin * (b.sheet->radius + b.sheet->reach));
}

std::optional<NearParameters> revolution_sheet_near_parameters(const geometry::Surface& surface,
                                                               const geometry::RevolutionSurface& s,
                                                               std::pair<Range, Range> range,
                                                               const NearRegion& region, double leaf,
                                                               std::size_t most_cells);

// The near part of a sphere's or a ring torus's range for a region whose
// parts name sheets: the range cut into cells, each split while it meets a
// part and is larger than a leaf; the near part is the intervals of u and
// of v of the leaves that meet one. None for other surfaces. Past
// `most_cells` tested cells the walk stops, and the cells it has not yet
// tested are near whole: they hold every near point the walk has not
// found. Two pieces of one ball whose planes stand 1.27e-4 apart across a
// cap of the sphere, the cap's rim in the band of the other's plane all
// round, found 10,180 leaves of the band when it ran out, and the walk
// that gave up left the whole cap fine (45,000 triangles of the 335,000).
std::optional<NearParameters> sheet_near_parameters(const geometry::Surface& surface, std::pair<Range, Range> range,
                                                    const NearRegion& region, std::size_t most_cells,
                                                    double least_leaf = 0.0) {
  double least_reach = std::numeric_limits<double>::infinity();
  for (const NearBox& b : region.parts) {
    if (b.sheet) least_reach = std::min(least_reach, b.sheet->reach);
  }
  if (!(least_reach > 0.0) || !std::isfinite(least_reach)) return std::nullopt;
  const double leaf = std::max(kSheetLeafShare * least_reach, least_leaf);
  if (const auto* revolved = std::get_if<geometry::RevolutionSurface>(&geometry::detail::as_variant(surface))) {
    return revolution_sheet_near_parameters(surface, *revolved, range, region, leaf, most_cells);
  }
  const std::optional<double> stretch = round_stretch(surface);
  if (!stretch) return std::nullopt;
  std::vector<SheetCell> work{{range.first, range.second}};
  std::vector<Range> near_u;
  std::vector<Range> near_v;
  std::vector<std::pair<Range, Range>> cells;
  std::size_t tested = 0;
  while (!work.empty()) {
    if (++tested > most_cells) {
      for (const SheetCell& untested : work) {
        near_u.push_back(untested.u);
        near_v.push_back(untested.v);
        cells.push_back({untested.u, untested.v});
      }
      break;
    }
    const SheetCell cell = work.back();
    work.pop_back();
    const std::optional<CellReach> reach = cell_reach(surface, cell, *stretch);
    if (!reach) return std::nullopt;
    const double rho = reach->u + reach->v;
    if (!std::isfinite(rho)) return std::nullopt;
    const core::Point3 p = geometry::surface_subs(surface, 0.5 * (cell.u.first + cell.u.second),
                                                 0.5 * (cell.v.first + cell.v.second));
    if (!std::isfinite(p.x + p.y + p.z)) return std::nullopt;
    if (!std::any_of(region.parts.begin(), region.parts.end(),
                     [&](const NearBox& b) { return ball_meets_part(p, rho, b); })) {
      continue;
    }
    const bool split_u = reach->u > leaf && has_midpoint(cell.u.first, cell.u.second) && 2.0 * reach->u >= reach->v;
    const bool split_v = reach->v > leaf && has_midpoint(cell.v.first, cell.v.second) && 2.0 * reach->v >= reach->u;
    if (!split_u && !split_v) {
      near_u.push_back(cell.u);
      near_v.push_back(cell.v);
      cells.push_back({cell.u, cell.v});
      continue;
    }
    const double um = 0.5 * (cell.u.first + cell.u.second);
    const double vm = 0.5 * (cell.v.first + cell.v.second);
    const std::vector<Range> us = split_u ? std::vector<Range>{{cell.u.first, um}, {um, cell.u.second}}
                                          : std::vector<Range>{cell.u};
    const std::vector<Range> vs = split_v ? std::vector<Range>{{cell.v.first, vm}, {vm, cell.v.second}}
                                          : std::vector<Range>{cell.v};
    for (const Range& u : us) {
      for (const Range& v : vs) work.push_back({u, v});
    }
  }
  if (near_u.empty()) return kClear;
  return NearParameters{false, merged_intervals(std::move(near_u)), merged_intervals(std::move(near_v)),
                        std::move(cells)};
}

// Profile pieces a surface of revolution's cells are made of, at most.
constexpr std::size_t kMostSheetPieces = 256;

// The same for a surface of revolution, whose profile's speed has no
// closed form: the profile over the face's range is cut into pieces (knots
// inserted), each held by the hull of its control points, and a cell is a
// run of pieces by an angle interval. A cell's points lie within the
// diagonal of its pieces' box of the turned profile point at the cell's
// middle angle, and turning by an angle a moves a point at distance rho
// from the axis by rho a at most.
std::optional<NearParameters> revolution_sheet_near_parameters(const geometry::Surface& surface,
                                                               const geometry::RevolutionSurface& s,
                                                               std::pair<Range, Range> range,
                                                               const NearRegion& region, double leaf,
                                                               std::size_t most_cells) {
  const auto [profile_range, angle_range] = s.orientation ? range : std::pair{range.second, range.first};
  const auto whole = profile_pieces(s.entity.curve, profile_range);
  if (!whole) return std::nullopt;
  // Enough pieces that one is about a leaf long: the control polygon is at
  // least as long as the curve.
  double polygon = 0.0;
  for (const ProfilePiece& piece : *whole) {
    for (std::size_t k = 1; k < piece.hull.size(); ++k) polygon += core::magnitude(piece.hull[k] - piece.hull[k - 1]);
  }
  const double stretch = transform_stretch(s.transform);
  const double wanted = std::ceil(polygon * stretch / leaf);
  if (!std::isfinite(wanted)) return std::nullopt;
  const auto least = static_cast<std::size_t>(std::clamp(wanted, static_cast<double>(kLeastProfilePieces),
                                                         static_cast<double>(kMostSheetPieces)));
  const auto pieces = profile_pieces(s.entity.curve, profile_range, least);
  if (!pieces || pieces->empty()) return std::nullopt;
  const core::Point3 o = s.entity.revolution.origin;
  const core::Vector3 a = s.entity.revolution.axis;
  struct PieceBound {
    core::Point3 lo;
    core::Point3 hi;
    double off_axis = 0.0;
  };
  std::vector<PieceBound> bounds;
  for (const ProfilePiece& piece : *pieces) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    PieceBound b{{inf, inf, inf}, {-inf, -inf, -inf}, 0.0};
    for (const core::Point3& p : piece.hull) {
      b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
      b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
      const core::Vector3 d = p - o;
      b.off_axis = std::max(b.off_axis, core::magnitude(d - a * core::dot(d, a)));
    }
    if (!std::isfinite(b.lo.x + b.lo.y + b.lo.z + b.hi.x + b.hi.y + b.hi.z + b.off_axis)) return std::nullopt;
    bounds.push_back(b);
  }
  struct Cell {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
    Range angle;
  };
  std::vector<Cell> work{{0, pieces->size(), angle_range}};
  std::vector<Range> near_profile;
  std::vector<Range> near_angle;
  std::vector<std::pair<Range, Range>> cells;
  std::size_t tested = 0;
  while (!work.empty()) {
    // Past the budget the cells not yet tested are near whole, as for a
    // sphere's walk.
    if (++tested > most_cells) {
      for (const Cell& untested : work) {
        const Range profile{(*pieces)[untested.first].s.first, (*pieces)[untested.last - 1].s.second};
        near_profile.push_back(profile);
        near_angle.push_back(untested.angle);
        cells.push_back(s.orientation ? std::pair{profile, untested.angle} : std::pair{untested.angle, profile});
      }
      break;
    }
    const Cell cell = work.back();
    work.pop_back();
    constexpr double inf = std::numeric_limits<double>::infinity();
    core::Point3 lo{inf, inf, inf};
    core::Point3 hi{-inf, -inf, -inf};
    double off_axis = 0.0;
    for (std::size_t k = cell.first; k < cell.last; ++k) {
      lo = {std::min(lo.x, bounds[k].lo.x), std::min(lo.y, bounds[k].lo.y), std::min(lo.z, bounds[k].lo.z)};
      hi = {std::max(hi.x, bounds[k].hi.x), std::max(hi.y, bounds[k].hi.y), std::max(hi.z, bounds[k].hi.z)};
      off_axis = std::max(off_axis, bounds[k].off_axis);
    }
    const Range profile{(*pieces)[cell.first].s.first, (*pieces)[cell.last - 1].s.second};
    const double along = core::magnitude(hi - lo) * stretch;
    const double turn = 0.5 * (cell.angle.second - cell.angle.first) * off_axis * stretch;
    const double rho = along + turn;
    const double sm = 0.5 * (profile.first + profile.second);
    const double tm = 0.5 * (cell.angle.first + cell.angle.second);
    const core::Point3 p = s.orientation ? geometry::surface_subs(surface, sm, tm) : geometry::surface_subs(surface, tm, sm);
    if (!std::isfinite(p.x + p.y + p.z + rho)) return std::nullopt;
    if (!std::any_of(region.parts.begin(), region.parts.end(),
                     [&](const NearBox& b) { return ball_meets_part(p, rho, b); })) {
      continue;
    }
    const bool split_profile = along > leaf && cell.last - cell.first > 1 && 2.0 * along >= turn;
    const bool split_angle =
        turn > leaf && has_midpoint(cell.angle.first, cell.angle.second) && 2.0 * turn >= along;
    if (!split_profile && !split_angle) {
      near_profile.push_back(profile);
      near_angle.push_back(cell.angle);
      cells.push_back(s.orientation ? std::pair{profile, cell.angle} : std::pair{cell.angle, profile});
      continue;
    }
    const std::size_t mid = (cell.first + cell.last) / 2;
    const double am = tm;
    const std::vector<std::pair<std::size_t, std::size_t>> runs =
        split_profile ? std::vector<std::pair<std::size_t, std::size_t>>{{cell.first, mid}, {mid, cell.last}}
                      : std::vector<std::pair<std::size_t, std::size_t>>{{cell.first, cell.last}};
    const std::vector<Range> angles = split_angle ? std::vector<Range>{{cell.angle.first, am}, {am, cell.angle.second}}
                                                  : std::vector<Range>{cell.angle};
    for (const auto& [f, l] : runs) {
      for (const Range& t : angles) work.push_back({f, l, t});
    }
  }
  if (near_profile.empty()) return kClear;
  NearParameters out = in_surface_order(s.orientation, merged_intervals(std::move(near_profile)),
                                        merged_intervals(std::move(near_angle)));
  out.cells = std::move(cells);
  return out;
}

bool has_sheets(const NearRegion& region) {
  return std::any_of(region.parts.begin(), region.parts.end(), [](const NearBox& b) { return b.sheet.has_value(); });
}

// The graded list of a sphere's or torus's region with sheets: the fine
// division of the whole range is kept over every run of its cells that
// meets a near interval,
// the coarse one elsewhere. The near part is then meshed as the face is
// without a region, row for row (a ball dipping into a box's top by less
// than the run's tolerance meets the box's plane only where the rows about
// the pole make it), and every cell over a near point is a fine one.
std::vector<double> aligned_graded_list(const std::vector<double>& coarse, const std::vector<double>& fine,
                                        const std::vector<Range>& near) {
  std::vector<char> keep(fine.size(), 0);
  std::vector<Range> spans;
  for (std::size_t k = 0; k + 1 < fine.size(); ++k) {
    const bool meets = std::any_of(near.begin(), near.end(), [&](const Range& r) {
      return fine[k] <= r.second && fine[k + 1] >= r.first;
    });
    if (!meets) continue;
    keep[k] = keep[k + 1] = 1;
    if (!spans.empty() && spans.back().second == fine[k]) {
      spans.back().second = fine[k + 1];
    } else {
      spans.push_back({fine[k], fine[k + 1]});
    }
  }
  std::vector<double> out;
  out.reserve(coarse.size() + fine.size());
  for (const double x : coarse) {
    if (!within(x, spans)) out.push_back(x);
  }
  for (std::size_t k = 0; k < fine.size(); ++k) {
    if (keep[k]) out.push_back(fine[k]);
  }
  std::sort(out.begin(), out.end(), [](double a, double b) { return core::total_order_less(a, b); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The index of the value of the ascending list in `list`, or kNewValue.
std::size_t index_of(const std::vector<double>& list, double x) {
  const auto at = std::lower_bound(list.begin(), list.end(), x,
                                   [](double a, double b) { return core::total_order_less(a, b); });
  return at != list.end() && *at == x ? static_cast<std::size_t>(at - list.begin()) : kNewValue;
}

// The cells of the fine grid over the near cells, by the near cells' sides:
// cell (a, b) spans fine.first[a .. a + 1] by fine.second[b .. b + 1] and is
// marked where a near cell overlaps it over some area (a near cell between
// two fine values marks the one cell it lies in).
std::vector<char> marked_fine_cells(const geometry::GridLists& fine, const std::vector<std::pair<Range, Range>>& near) {
  const std::size_t nu = fine.first.size();
  const std::size_t nv = fine.second.size();
  std::vector<char> marked((nu - 1) * (nv - 1), 0);
  // The cells [first, last) of a list that overlap the interval.
  const auto span = [](const std::vector<double>& list, Range r) {
    const auto less = [](double a, double b) { return core::total_order_less(a, b); };
    const auto lo = std::upper_bound(list.begin(), list.end(), r.first, less);
    const auto hi = std::lower_bound(list.begin(), list.end(), r.second, less);
    const std::size_t first = lo == list.begin() ? 0 : static_cast<std::size_t>(lo - list.begin()) - 1;
    const std::size_t last = std::min(static_cast<std::size_t>(hi - list.begin()), list.size() - 1);
    return std::pair{first, std::max(first, last)};
  };
  for (const auto& [u, v] : near) {
    if (!(u.second > u.first) || !(v.second > v.first)) continue;
    const auto [a0, a1] = span(fine.first, u);
    const auto [b0, b1] = span(fine.second, v);
    for (std::size_t a = a0; a < a1; ++a) {
      // Only cells that overlap: a list's ends may lie inside the interval.
      if (!(fine.first[a] < u.second && fine.first[a + 1] > u.first)) continue;
      for (std::size_t b = b0; b < b1; ++b) {
        if (fine.second[b] < v.second && fine.second[b + 1] > v.first) marked[a * (nv - 1) + b] = 1;
      }
    }
  }
  return marked;
}

// The grid graded in both directions by the near cells: the points of the
// fine grid at a corner of a marked fine cell, and the points of the coarse
// grid that lie in no marked fine cell (its sides included). The lists are
// the coarse ones with the fine values that have a point taken. Beyond the
// near cells the triangulation joins the coarse points as the coarse mesh
// does, and at the border the coarse points and the fine ones, whose
// triangles are no larger than a coarse cell; over every near cell the mesh
// is the fine one, row for row. A coarse grid graded in turn (its `keep`
// not empty) gives only the points it takes.
GradedDivision masked_division(const GradedDivision& coarse_division, const geometry::GridLists& fine,
                               const std::vector<std::pair<Range, Range>>& near) {
  const geometry::GridLists& coarse = coarse_division.lists;
  const std::size_t fu = fine.first.size();
  const std::size_t fv = fine.second.size();
  if (fu < 2 || fv < 2) return coarse_division;
  const std::vector<char> marked = marked_fine_cells(fine, near);
  const auto is_marked = [&](std::size_t a, std::size_t b) { return marked[a * (fv - 1) + b] != 0; };
  // Fine point (a, b) is taken where a cell it is a corner of is marked.
  std::vector<char> taken(fu * fv, 0);
  std::vector<char> column(fu, 0);
  std::vector<char> row(fv, 0);
  for (std::size_t a = 0; a + 1 < fu; ++a) {
    for (std::size_t b = 0; b + 1 < fv; ++b) {
      if (!is_marked(a, b)) continue;
      for (const std::size_t i : {a, a + 1}) {
        for (const std::size_t j : {b, b + 1}) {
          taken[i * fv + j] = 1;
          column[i] = row[j] = 1;
        }
      }
    }
  }
  const auto in_marked_cell = [&](double u, double v) {
    // The fine cells whose closure holds u (two where u is a fine value).
    const auto cells_of = [](const std::vector<double>& list, double x) {
      const auto less = [](double a, double b) { return core::total_order_less(a, b); };
      const std::size_t up = static_cast<std::size_t>(std::upper_bound(list.begin(), list.end(), x, less) - list.begin());
      std::vector<std::size_t> out;
      if (up == 0 || (up == list.size() && x > list.back())) return out;
      const std::size_t k = std::min(up, list.size() - 1) - 1;
      out.push_back(k);
      if (list[k] == x && k > 0) out.push_back(k - 1);
      return out;
    };
    for (const std::size_t a : cells_of(fine.first, u)) {
      for (const std::size_t b : cells_of(fine.second, v)) {
        if (is_marked(a, b)) return true;
      }
    }
    return false;
  };
  const auto merged = [](const std::vector<double>& base, const std::vector<double>& extra,
                         const std::vector<char>& use) {
    std::vector<double> out = base;
    for (std::size_t k = 0; k < extra.size(); ++k) {
      if (use[k]) out.push_back(extra[k]);
    }
    std::sort(out.begin(), out.end(), [](double a, double b) { return core::total_order_less(a, b); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  GradedDivision out{{merged(coarse.first, fine.first, column), merged(coarse.second, fine.second, row)}, {}};
  const std::vector<double>& us = out.lists.first;
  const std::vector<double>& vs = out.lists.second;
  std::vector<std::size_t> fine_u(us.size());
  std::vector<std::size_t> fine_v(vs.size());
  std::vector<std::size_t> coarse_u(us.size());
  std::vector<std::size_t> coarse_v(vs.size());
  for (std::size_t i = 0; i < us.size(); ++i) {
    fine_u[i] = index_of(fine.first, us[i]);
    coarse_u[i] = index_of(coarse.first, us[i]);
  }
  for (std::size_t j = 0; j < vs.size(); ++j) {
    fine_v[j] = index_of(fine.second, vs[j]);
    coarse_v[j] = index_of(coarse.second, vs[j]);
  }
  const std::vector<char>& coarse_keep = coarse_division.keep;
  const std::size_t cv = coarse.second.size();
  const auto coarse_taken = [&](std::size_t i, std::size_t j) {
    return coarse_u[i] != kNewValue && coarse_v[j] != kNewValue &&
           (coarse_keep.empty() || coarse_keep[coarse_u[i] * cv + coarse_v[j]] != 0);
  };
  out.keep.assign(us.size() * vs.size(), 0);
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      const bool fine_point = fine_u[i] != kNewValue && fine_v[j] != kNewValue && taken[fine_u[i] * fv + fine_v[j]];
      const bool coarse_point = coarse_taken(i, j) && !in_marked_cell(us[i], vs[j]);
      out.keep[i * vs.size() + j] = fine_point || coarse_point ? 1 : 0;
    }
  }
  // Values none of whose points are taken (coarse ones over the near cells)
  // leave the lists.
  std::vector<char> row_used(us.size(), 0);
  std::vector<char> column_used(vs.size(), 0);
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      if (out.keep[i * vs.size() + j]) row_used[i] = column_used[j] = 1;
    }
  }
  GradedDivision compact;
  for (std::size_t i = 0; i < us.size(); ++i) {
    if (row_used[i]) compact.lists.first.push_back(us[i]);
  }
  for (std::size_t j = 0; j < vs.size(); ++j) {
    if (column_used[j]) compact.lists.second.push_back(vs[j]);
  }
  for (std::size_t i = 0; i < us.size(); ++i) {
    if (!row_used[i]) continue;
    for (std::size_t j = 0; j < vs.size(); ++j) {
      if (column_used[j]) compact.keep.push_back(out.keep[i * vs.size() + j]);
    }
  }
  return compact;
}

}  // namespace

core::Point3 StretchedSurface::point(double u, double w) const {
  return geometry::surface_subs(surface, u, w / v_stretch);
}

core::Vector3 StretchedSurface::normal(double u, double w) const {
  return geometry::surface_normal(surface, u, w / v_stretch);
}

ParameterGrid refine_division_by_angle(const geometry::Surface& surface, ParameterGrid grid, double chord_tolerance,
                                       std::optional<double> angle_limit, GridSamples* samples) {
  return refine_division_by_angle(StretchedSurface{surface}, std::move(grid), chord_tolerance, angle_limit, samples);
}

ParameterGrid refine_division_by_angle(const StretchedSurface& view, ParameterGrid grid, double chord_tolerance,
                                       std::optional<double> angle_limit, GridSamples* samples) {
  if (samples) *samples = {};
  if (!angle_limit) return grid;
  const double c = std::cos(*angle_limit);
  const double d = chord_tolerance / 4.0;
  // The samples of the last evaluated grid: a grid value kept by an
  // iteration is not evaluated again.
  ParameterGrid sampled;
  GridSamples last;
  for (int iteration = 0; iteration < kAngleRefineIterations; ++iteration) {
    const std::size_t nu = grid.us.size();
    const std::size_t nv = grid.vs.size();
    if (nu < 2 || nv < 2 || nu * nv > kAngleRefineMaxGridPoints) break;
    cancel::check_cancelled();
    const std::vector<std::size_t> old_u = old_indices(sampled.us, grid.us);
    const std::vector<std::size_t> old_v = old_indices(sampled.vs, grid.vs);
    const std::size_t old_nv = sampled.vs.size();
    const auto old_at = [&](std::size_t i, std::size_t j) {
      return old_u[i] == kNewValue || old_v[j] == kNewValue ? kNewValue : old_u[i] * old_nv + old_v[j];
    };
    GridSamples now;
    now.normals.resize(nu * nv);
    now.points.resize(nu * nv);
    for_each_row(nu, nv, [&](std::size_t i) {
      for (std::size_t j = 0; j < nv; ++j) {
        const std::size_t o = old_at(i, j);
        now.normals[i * nv + j] = o != kNewValue ? last.normals[o] : view.normal(grid.us[i], grid.vs[j]);
        if (o != kNewValue) now.points[i * nv + j] = last.points[o];
      }
    });
    const std::vector<core::Vector3>& normals = now.normals;
    // Gap g of one direction is marked when, on some grid line k of the
    // other, the normals across it turn too far, and on some line its two
    // points lie apart. `at(g, k)` is the grid index of the gap's first side.
    // The points are evaluated only on the grid lines beside a turning gap:
    // no other gap can be marked.
    const auto turning_gaps = [&](const std::vector<double>& list, std::size_t lines, std::size_t step, auto at) {
      std::vector<char> turns(list.size() - 1, 0);
      for (std::size_t g = 0; g + 1 < list.size(); ++g) {
        if (!has_midpoint(list[g], list[g + 1])) continue;
        for (std::size_t k = 0; k < lines && !turns[g]; ++k) {
          const std::size_t a = at(g, k);
          turns[g] = core::dot(normals[a], normals[a + step]) < c;
        }
      }
      return turns;
    };
    const auto u_at = [&](std::size_t g, std::size_t k) { return g * nv + k; };
    const auto v_at = [&](std::size_t g, std::size_t k) { return k * nv + g; };
    std::vector<char> u_marks = turning_gaps(grid.us, nv, nv, u_at);
    std::vector<char> v_marks = turning_gaps(grid.vs, nu, 1, v_at);
    std::vector<char> row_needed(nu, 0), column_needed(nv, 0);
    for (std::size_t g = 0; g + 1 < nu; ++g) {
      if (u_marks[g]) row_needed[g] = row_needed[g + 1] = 1;
    }
    for (std::size_t g = 0; g + 1 < nv; ++g) {
      if (v_marks[g]) column_needed[g] = column_needed[g + 1] = 1;
    }
    for_each_row(nu, nv, [&](std::size_t i) {
      for (std::size_t j = 0; j < nv; ++j) {
        auto& point = now.points[i * nv + j];
        if ((row_needed[i] || column_needed[j]) && !point) point = view.point(grid.us[i], grid.vs[j]);
      }
    });
    const auto keep_apart = [&](std::vector<char>& marks, std::size_t lines, std::size_t step, auto at) {
      for (std::size_t g = 0; g < marks.size(); ++g) {
        if (!marks[g]) continue;
        bool apart = false;
        for (std::size_t k = 0; k < lines && !apart; ++k) {
          const std::size_t a = at(g, k);
          apart = core::magnitude(*now.points[a + step] - *now.points[a]) > d;
        }
        marks[g] = apart;
      }
    };
    keep_apart(u_marks, nv, nv, u_at);
    keep_apart(v_marks, nu, 1, v_at);
    sampled = grid;
    last = std::move(now);
    bool changed = false;
    for (auto [list, marks] : {std::pair{&grid.us, &u_marks}, std::pair{&grid.vs, &v_marks}}) {
      bool any = false;
      for (const char m : *marks) any |= m != 0;
      if (!any) continue;
      std::vector<double> refined = with_midpoints(*list, *marks);
      if (refined.size() > kAngleRefineMaxValues) continue;
      *list = std::move(refined);
      changed = true;
    }
    if (!changed) break;
  }
  // The samples are handed out only when they belong to the grid returned.
  if (samples && sampled.us == grid.us && sampled.vs == grid.vs && !sampled.us.empty()) *samples = std::move(last);
  return grid;
}

std::string mesh_trace_line(std::uint64_t face, std::string_view stage, std::string_view detail,
                            std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  const double ms = now > start ? std::chrono::duration<double, std::milli>(now - start).count() : 0.0;
  return fmt::format("mesh_trace face={} stage={} elapsed_ms={:.3f} {}\n", face, stage, ms, detail);
}

void mesh_trace(std::uint64_t face, std::string_view stage, std::string_view detail,
                std::chrono::steady_clock::time_point start) {
  if (!mesh_trace_enabled()) return;
  const std::string line = mesh_trace_line(face, stage, detail, start);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::optional<FaceMesh> grid_face_mesh(const geometry::Surface& surface, const TessellationParams& params) {
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
  for (const auto* bound : {&ur.first, &ur.second, &vr.first, &vr.second}) {
    if (bound->kind == geometry::ParameterBound::Kind::Unbounded) return std::nullopt;
  }
  // The chord division stops once its grid passes the interior grid cap of a
  // trimmed face, and such a grid gives no mesh, as for a trimmed face: a
  // huge or degenerate range would otherwise ask for millions of points.
  auto [first_us, first_vs] = geometry::surface_kind_parameter_division(
      surface, {{ur.first.value, ur.second.value}, {vr.first.value, vr.second.value}}, params.chord_tolerance,
      kMaxInteriorGridPoints);
  if (grid_over_cap(first_us.size(), first_vs.size())) return std::nullopt;
  GridSamples samples;
  const auto [us, vs] = refine_division_by_angle(surface, {std::move(first_us), std::move(first_vs)},
                                                 params.chord_tolerance, params.angle_limit, &samples);
  if (grid_over_cap(us.size(), vs.size())) return std::nullopt;
  // A test of whether the face meshes reads no more than that it does.
  if (!params.read_out_vertices) return FaceMesh{};
  const bool sampled = samples.normals.size() == us.size() * vs.size();
  const bool cells = us.size() >= 2 && vs.size() >= 2;
  const AngleDirections angles = surface_angle_directions(surface);
  // A direction that closes on itself reuses its first row of vertices as
  // its last, so the mesh has no gap along the seam. (A grid without cells
  // keeps all its points.)
  const auto wraps = [&](bool angle, const std::vector<double>& list) {
    return cells && angle && std::fabs(list.back() - list.front() - kAnglePeriod) <= kLoopClosure;
  };
  const std::size_t nu = wraps(angles.u, us) ? us.size() - 1 : us.size();
  const std::size_t nv = wraps(angles.v, vs) ? vs.size() - 1 : vs.size();
  if (nu * nv > std::numeric_limits<std::uint32_t>::max()) throw core::KernelFault("grid mesh has too many vertices");
  FaceMesh mesh;
  mesh.positions.resize(nu * nv);
  mesh.uvs.resize(nu * nv);
  mesh.normals.resize(nu * nv);
  for_each_row(nu, nv, [&](std::size_t i) {
    cancel::check_cancelled();
    for (std::size_t j = 0; j < nv; ++j) {
      // The refinement's samples at this grid point, where it has them.
      const std::size_t s = i * vs.size() + j;
      mesh.uvs[i * nv + j] = {us[i], vs[j]};
      mesh.positions[i * nv + j] = sampled && samples.points[s] ? *samples.points[s]
                                                                 : geometry::surface_subs(surface, us[i], vs[j]);
      mesh.normals[i * nv + j] = sampled ? samples.normals[s] : geometry::surface_normal(surface, us[i], vs[j]);
    }
  });
  if (!cells) return mesh;
  const auto corner = [&](std::size_t i, std::size_t j) {
    const auto k = static_cast<std::uint32_t>((i % nu) * nv + j % nv);
    return mesh::StandardVertex{k, k, k};
  };
  // Cells in u-major order, corners counter-clockwise in (u, v) like the
  // triangles of a trimmed face, so that both kinds of face mesh of one
  // surface face the same way.
  const std::size_t cell_count = (us.size() - 1) * (vs.size() - 1);
  if (params.post_filter == 0) {
    mesh.triangles.reserve(2 * cell_count);
  } else {
    mesh.quads.reserve(cell_count);
  }
  for (std::size_t i = 0; i + 1 < us.size(); ++i) {
    for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
      if (params.post_filter == 0) {
        mesh.triangles.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)});
        mesh.triangles.push_back({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)});
      } else {
        mesh.quads.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)});
      }
    }
  }
  orient_mesh_normals(mesh);
  return mesh;
}

double iso_polyline_length(const StretchedSurface& view, double fixed, bool along_u,
                           const std::vector<double>& parameters) {
  if (parameters.size() < 2) return -0.0;
  double length = 0.0;
  core::Point3 previous = along_u ? view.point(parameters[0], fixed) : view.point(fixed, parameters[0]);
  for (std::size_t k = 1; k < parameters.size(); ++k) {
    const core::Point3 p = along_u ? view.point(parameters[k], fixed) : view.point(fixed, parameters[k]);
    length += core::magnitude(p - previous);
    previous = p;
  }
  return length;
}

ParameterGrid minimum_uniform_division(const StretchedSurface& view, std::pair<double, double> u_range,
                                       std::pair<double, double> v_range, ParameterGrid grid,
                                       double chord_tolerance) {
  const double e = std::max(kMinimumDivisionChords * chord_tolerance, kMinimumDivisionLeastLength);
  const double u_mid = (u_range.first + u_range.second) / 2.0;
  const double v_mid = (v_range.first + v_range.second) / 2.0;
  const auto intervals = [&](double length) -> std::uint64_t {
    if (std::isinf(e) || !std::isfinite(length)) return 1;
    const double n = std::clamp(std::ceil(length / e), 1.0, static_cast<double>(kMinimumDivisionMaxIntervals));
    return core::saturating_cast<std::uint64_t>(n);
  };
  // A list of fewer than two values measures -0.0: one interval.
  const std::uint64_t n_u = intervals(iso_polyline_length(view, v_mid, true, grid.us));
  const std::uint64_t n_v = intervals(iso_polyline_length(view, u_mid, false, grid.vs));
  grid.us = ensure_uniform_division(std::move(grid.us), n_u, u_range.first, u_range.second);
  grid.vs = ensure_uniform_division(std::move(grid.vs), n_v, v_range.first, v_range.second);
  return grid;
}

double near_sheet_distance(const NearSheet& sheet, const core::Point3& p) {
  const core::Vector3 d = p - sheet.origin;
  switch (sheet.kind) {
    case NearSheet::Kind::Plane:
      return std::abs(core::dot(d, sheet.axis));
    case NearSheet::Kind::Sphere:
      return std::abs(core::magnitude(d) - sheet.radius);
    case NearSheet::Kind::Cone: {
      // In the plane through the axis and p the surface is the pair of
      // lines at signed distances +-(r0 + slope * height) from the axis
      // (beyond the apex, the other nappe comes to p's side): p's distance
      // from the nearer whole line bounds its distance from the surface.
      const double height = core::dot(d, sheet.axis);
      const double off = core::magnitude(d - sheet.axis * height);
      const double radius = sheet.radius + sheet.slope * height;
      return std::min(std::abs(off - radius), std::abs(off + radius)) / std::hypot(1.0, sheet.slope);
    }
    case NearSheet::Kind::Torus: {
      const double height = core::dot(d, sheet.axis);
      const double off = core::magnitude(d - sheet.axis * height);
      return std::abs(std::hypot(off - sheet.radius, height) - sheet.minor);
    }
  }
  return 0.0;
}

bool near_parameters_bounded(const geometry::Surface& surface) {
  const auto& kind = geometry::detail::as_variant(surface);
  return std::holds_alternative<geometry::SphericalSurface>(kind) ||
         std::holds_alternative<geometry::ToroidalSurface>(kind) ||
         std::holds_alternative<geometry::RevolutionSurface>(kind) ||
         std::holds_alternative<geometry::BsplineSurface<core::Point3>>(kind) ||
         std::holds_alternative<geometry::NurbsSurface>(kind);
}

namespace {

// near_parameters; the walk of the sheets' cells splits no cell whose
// reach is below `least_leaf` (0: down to half the sheets' reach).
std::optional<NearParameters> near_parameters_by_leaf(const geometry::Surface& surface, std::pair<Range, Range> range,
                                                      const NearRegion& region, std::size_t most_sheet_cells,
                                                      double least_leaf) {
  const auto walk = [&]() -> std::optional<NearParameters> {
    return sheet_near_parameters(surface, range, region, most_sheet_cells, least_leaf);
  };
  // An empty box (lo above hi on an axis) holds no point of any surface; a
  // box with a coordinate that is not a number is left to the bounds below,
  // which take the whole range as near.
  if (region.lo.x > region.hi.x || region.lo.y > region.hi.y || region.lo.z > region.hi.z) return kClear;
  if (!region.parts.empty()) {
    // Where the parts name the other faces' surfaces, the distance from
    // them bounds the near part of a sphere or a torus more closely than
    // the boxes.
    // A point near is in one of the boxes, so its parameters lie in that
    // box's near rectangles: within the union of every box's intervals of
    // each direction (the rectangles of the unions hold those of each box).
    std::vector<Range> u;
    std::vector<Range> v;
    for (const NearBox& b : region.parts) {
      const auto part = near_parameters(surface, range, NearRegion{b.lo, b.hi, region.far_chord_tolerance, {}});
      if (!part) return has_sheets(region) ? walk() : std::nullopt;
      if (part->clear) continue;
      u.insert(u.end(), part->u.begin(), part->u.end());
      v.insert(v.end(), part->v.begin(), part->v.end());
    }
    if (u.empty() || v.empty()) return kClear;
    NearParameters by_boxes{false, merged_intervals(std::move(u)), merged_intervals(std::move(v))};
    // The sheets' cells are walked only where the boxes leave most of the
    // range near (a ring in a ball's box), not where their shadows already
    // grade it (a tool's walls beside a ring). Both bounds hold, and so
    // does their meet: the cells may leave more intervals than are kept
    // apart.
    if (!has_sheets(region) || grades(by_boxes, range)) return by_boxes;
    const std::optional<NearParameters> by_sheets = walk();
    if (!by_sheets) return by_boxes;
    if (by_sheets->clear) return by_sheets;
    std::vector<Range> both_u = intervals_meet(by_sheets->u, by_boxes.u);
    std::vector<Range> both_v = intervals_meet(by_sheets->v, by_boxes.v);
    if (both_u.empty() || both_v.empty()) return kClear;
    return NearParameters{false, std::move(both_u), std::move(both_v), by_sheets->cells};
  }
  const auto& kind = geometry::detail::as_variant(surface);
  if (const auto* sphere = std::get_if<geometry::SphericalSurface>(&kind)) {
    return sphere_near_parameters(*sphere, range, region);
  }
  if (const auto* torus = std::get_if<geometry::ToroidalSurface>(&kind)) {
    return torus_near_parameters(*torus, range, region);
  }
  if (const auto* revolved = std::get_if<geometry::RevolutionSurface>(&kind)) {
    return revolution_near_parameters(*revolved, range, region);
  }
  if (const auto* spline = std::get_if<geometry::BsplineSurface<core::Point3>>(&kind)) {
    return spline_near_parameters(*spline, range, region,
                                  [](const core::Point3& c) -> std::optional<core::Point3> { return c; });
  }
  if (const auto* nurbs = std::get_if<geometry::NurbsSurface>(&kind)) {
    return spline_near_parameters(*nurbs, range, region, [](const core::Vector4& c) -> std::optional<core::Point3> {
      if (!(c.w > 0.0)) return std::nullopt;
      return core::Point3{c.x / c.w, c.y / c.w, c.z / c.w};
    });
  }
  return std::nullopt;
}

}  // namespace

std::optional<NearParameters> near_parameters(const geometry::Surface& surface, std::pair<Range, Range> range,
                                              const NearRegion& region, std::size_t most_sheet_cells) {
  return near_parameters_by_leaf(surface, range, region, most_sheet_cells, 0.0);
}

bool near_region_grades(const geometry::Surface& surface, std::pair<Range, Range> range, const NearRegion& region) {
  const std::optional<NearParameters> near = near_parameters(surface, range, region);
  return near && grades(*near, range);
}

namespace {

// How far the walk of a region's sheets splits its cells over the fine
// grid `fine` of a sphere or a torus it grades: to half the reach of a
// step of the grid at least. At fine tolerances the sheets' reach (some
// hundred run tolerances) is a small share of a cell of the grid, whose
// side grows as the tolerance's square root: every near cell of the grid
// is as fine whatever the walk finds within it, and the walk, testing
// cells that much smaller than the grid's, ran out of cells (as many as the
// grid has points) and left the whole face fine. Cells no smaller than
// this still hold every near point; the near part grows by half a grid
// cell at most. Two pieces of one ball 1.27e-4 apart at a rung of 6.3e-6
// were meshed so at 3.3 million polygons, graded at 335,000. The walk
// splits no cell below it from the first (it walked to half the sheets'
// reach first and again from the start where that ran out: the same
// pieces tested 6 million cells in vain, a quarter of their time).
double fine_leaf(const geometry::Surface& surface, const geometry::GridLists& fine) {
  const auto least_step = [](const std::vector<double>& list) {
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < list.size(); ++k) least = std::min(least, list[k] - list[k - 1]);
    return least;
  };
  const double du = least_step(fine.first);
  const double dv = least_step(fine.second);
  if (!(std::isfinite(du) && std::isfinite(dv) && du > 0.0 && dv > 0.0)) return 0.0;
  // A step of each direction across the whole of the other (the widest a
  // sphere's azimuth step reaches, on its widest circle).
  const Range u{fine.first.front(), fine.first.back()};
  const Range v{fine.second.front(), fine.second.back()};
  const std::optional<double> stretch = round_stretch(surface);
  if (!stretch) return 0.0;
  const auto along_u = cell_reach(surface, {{u.first, u.first + du}, v}, *stretch);
  const auto along_v = cell_reach(surface, {u, {v.first, v.first + dv}}, *stretch);
  if (!along_u || !along_v) return 0.0;
  const double least = std::min(along_u->u, along_v->v);
  return std::isfinite(least) && least > 0.0 ? kSheetLeafShare * least : 0.0;
}

}  // namespace

std::optional<GradedDivision> graded_parameter_division(const geometry::Surface& surface,
                                                        std::pair<Range, Range> range, double chord_tolerance,
                                                        const NearRegion& region, std::uint64_t max_grid_points) {
  const double far = std::max(chord_tolerance, region.far_chord_tolerance);
  if (!(far > chord_tolerance)) return std::nullopt;
  // Only where the whole range's division is as coarse as a rectangle's:
  // a surface of revolution's angle step follows the profile's reach over
  // the rectangle, so its near bands about the axis are divided on their own.
  const auto& kind = geometry::detail::as_variant(surface);
  const bool uniform_steps = std::holds_alternative<geometry::SphericalSurface>(kind) ||
                             std::holds_alternative<geometry::ToroidalSurface>(kind);
  const bool by_fine_grid = uniform_steps && has_sheets(region);
  const std::optional<geometry::GridLists> whole_fine =
      by_fine_grid ? std::optional{geometry::surface_kind_parameter_division(surface, range, chord_tolerance,
                                                                             max_grid_points)}
                   : std::nullopt;
  // The walk of the sheets' cells tests one surface point and the parts
  // for each cell, less than meshing a grid point costs: it may test as
  // many cells as the fine grid it grades has points. Its leaves shrink
  // with the tolerance while the grid's cells shrink with its square root,
  // so a long curve across a large face outgrows a fixed count at fine
  // tolerances: a quarter of a ball a cylinder runs through outgrew 32,768
  // cells at 4e-4 of the joint diagonal of 100 and was meshed whole at that
  // tolerance, 151,956 triangles where the graded mesh has 14,000.
  const std::size_t most_cells =
      whole_fine ? std::max(kMostSheetCells, whole_fine->first.size() * whole_fine->second.size()) : kMostSheetCells;
  const std::optional<NearParameters> near =
      near_parameters_by_leaf(surface, range, region, most_cells, whole_fine ? fine_leaf(surface, *whole_fine) : 0.0);
  if (!near || !grades(*near, range)) return std::nullopt;
  geometry::GridLists coarse = geometry::surface_kind_parameter_division(surface, range, far, max_grid_points);
  // The far part graded by the region beyond, where its points can be
  // taken one by one (the whole range far, or the near part found cell by
  // cell); the rows and columns of the lists' intervals stay at the far
  // tolerance.
  const auto graded_coarse = [&]() -> GradedDivision {
    if (region.beyond) {
      if (std::optional<GradedDivision> next =
              graded_parameter_division(surface, range, far, *region.beyond, max_grid_points)) {
        return std::move(*next);
      }
    }
    return GradedDivision{coarse, {}};
  };
  if (near->clear) return graded_coarse();
  if (by_fine_grid) {
    const geometry::GridLists& fine = *whole_fine;
    if (!near->cells.empty()) return masked_division(graded_coarse(), fine, near->cells);
    return GradedDivision{{aligned_graded_list(coarse.first, fine.first, near->u),
                           aligned_graded_list(coarse.second, fine.second, near->v)},
                          {}};
  }
  // The fine division of every rectangle of the near part; a direction's
  // values within its near intervals are those of every rectangle's lists.
  std::vector<double> fine_u;
  std::vector<double> fine_v;
  for (const Range& u : near->u) {
    for (const Range& v : near->v) {
      const geometry::GridLists fine =
          geometry::surface_kind_parameter_division(surface, {u, v}, chord_tolerance, max_grid_points);
      fine_u.insert(fine_u.end(), fine.first.begin(), fine.first.end());
      fine_v.insert(fine_v.end(), fine.second.begin(), fine.second.end());
    }
  }
  if (!near->cells.empty()) {
    const auto sorted = [](std::vector<double> list) {
      std::sort(list.begin(), list.end(), [](double a, double b) { return core::total_order_less(a, b); });
      list.erase(std::unique(list.begin(), list.end()), list.end());
      return list;
    };
    return masked_division(graded_coarse(), {sorted(std::move(fine_u)), sorted(std::move(fine_v))}, near->cells);
  }
  return GradedDivision{
      {graded_list(coarse.first, fine_u, near->u), graded_list(coarse.second, fine_v, near->v)}, {}};
}

}  // namespace lv::meshing
