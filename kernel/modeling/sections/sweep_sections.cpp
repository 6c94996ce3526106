/*
 * Turns a profile and a path into the placed sections of a skin. build_sweep picks the branch: a
 * chain of lines and arcs, or a helix. Both ask profile_loops_along for loops that suit the path's
 * start tangent, then describe each section as a transform of those same loops, so section 0 stays
 * where the loops already are. With `fixed` the sections only translate; otherwise they turn with
 * the path, and corners between lines are mitred. Both branches end in finish, which gives each
 * section its copy of the loops and runs check_skin_input.
 */
#include "kernel/modeling/sections/sweep_sections.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/core.h>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/modeling/sections/profile_loops.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

namespace {

using core::Matrix3;
using core::Matrix4;
using core::Point3;
using core::Vector3;

using lv::core::kTwoPi;
// Path tolerances relative to the path's scale: a step no longer than
// kZeroStep is empty, an end this close to the start closes the path, and a
// closed path must return the profile to within kClosedReturn.
constexpr double kZeroStep = 1e-9;
constexpr double kClosedGap = 1e-7;
constexpr double kClosedReturn = 1e-6;
// Joints turning by at most this many radians are smooth; above
// kReversalAngle (179 degrees) they reverse.
constexpr double kSmoothJointAngle = 1e-4;
constexpr double kReversalAngle = 3.12413936106985;
// A "fixed" profile whose normal is this close to square with the path
// runs along its own plane.
constexpr double kFixedParallel = 0.01;
// Arc sections every 15 degrees, at least two per arc.
constexpr double kArcSectionDegrees = 15.0;
constexpr std::size_t kMinArcSections = 2;
// Taken off the section count before rounding up, so that a 90 degree arc whose sweep comes out a
// hair above 90 still gets 6 sections and not 7.
constexpr double kArcCountSlack = 1e-9;
// A profile closer to the helix axis than this fraction of the radius
// reaches it.
constexpr double kAxisClearance = 1e-6;

// True for zero, NaN and infinite lengths alike. Callers test with it before they divide by the
// length.
bool degenerate_length(double length) noexcept { return !(length > kDegenerateLength) || !std::isfinite(length); }

std::string point_text(Point3 p) {
  const double xyz[] = {p.x, p.y, p.z};
  return core::format_debug_list(xyz);
}

Matrix4 with_translation(const Matrix3& r, Vector3 t) {
  Matrix4 m = Matrix4::from_matrix3(r);
  m.col(3) = core::extend(t, 1.0);
  return m;
}

// A path segment with its tangents and length worked out up front, because a joint needs the next
// segment's start tangent as well as its own end tangent.
struct PathRecord {
  Segment3 segment;
  Vector3 start_tangent;
  Vector3 end_tangent;
  double length = 0.0;
};

// Common exit of both sweeps. `transforms`, `breaks` and `params` must have one entry per section;
// check_skin_input turns a mismatch into an error.
std::expected<SkinInput, std::string> finish(const std::vector<SectionLoop>& loops,
                                            const std::vector<Matrix4>& transforms, std::vector<bool> breaks,
                                            std::vector<double> params, bool closed) {
  SkinInput input;
  input.sections = skin_sections_from_transforms(loops, transforms);
  input.breaks = std::move(breaks);
  input.params = std::move(params);
  input.closed = closed;
  if (auto problem = check_skin_input(input)) return std::unexpected(std::move(*problem));
  return input;
}

std::expected<SkinInput, std::string> sweep_segments(const PlanarProfile& profile, const path::Segments& p,
                                                    bool fixed) {
  if (p.segments.empty()) return std::unexpected(std::string("sweep path has no segments"));
  // The scale is the largest distance of a path end point from the origin, but at least 1. A path
  // reaching out to 500 gets a zero-length tolerance of 5e-7, a tiny one near the origin 1e-9.
  double scale = std::max(1.0, core::magnitude(core::to_vector(p.start)));
  for (const PathStep3& step : p.segments) {
    const Point3 to = std::visit([](const auto& s) { return s.to; }, step);
    const double len = core::magnitude(core::to_vector(to));
    if (!std::isnan(len)) scale = std::max(scale, len);
  }
  const double tol = kZeroStep * scale;

  std::vector<PathRecord> records;
  Point3 current = p.start;
  for (std::size_t i = 0; i < p.segments.size(); ++i) {
    const PathStep3& step = p.segments[i];
    Segment3 seg = std::holds_alternative<path::Line>(step)
                       ? Segment3{segment::Line{current, std::get<path::Line>(step).to}}
                       : Segment3{segment::Arc{current, std::get<path::Arc>(step).through, std::get<path::Arc>(step).to}};
    const double length = segment_length(seg);
    // Negated so that a NaN length is refused too. An arc without a frame has length 0 and also
    // stops here.
    if (!(length > tol)) {
      return std::unexpected(fmt::format("path segment {} has zero length (or is a degenerate arc)", i));
    }
    // The section loop below dereferences the arc frame without testing it, so no arc without one
    // may get past this point.
    if (std::holds_alternative<segment::Arc>(seg) && !segment_arc_frame(seg)) {
      return std::unexpected(fmt::format("path arc {} is degenerate (its points are collinear)", i));
    }
    const auto [t0, t1] = segment_end_tangents(seg);
    // The next segment starts at this one's end, since path steps carry only their target points.
    current = segment_end(seg);
    records.push_back(PathRecord{std::move(seg), t0, t1, length});
  }
  const std::size_t n = records.size();
  const bool closed = core::distance(current, p.start) <= kClosedGap * scale;

  std::vector<bool> corner(n, false);
  // A closed path has one more joint, from the last segment back to the first: three segments have
  // 3 joints when closed and 2 when open.
  const std::size_t joints = closed ? n : n - 1;
  for (std::size_t i = 0; i < joints; ++i) {
    const std::size_t next = (i + 1) % n;
    // Rounding can push the dot product of two unit tangents slightly past 1, where acos would
    // give NaN, hence the clamp.
    const double a =
        std::acos(std::clamp(core::dot(records[i].end_tangent, records[next].start_tangent), -1.0, 1.0));
    if (a <= kSmoothJointAngle) continue;
    // The seam must be smooth: section 0 keeps the identity transform and is not mitred, so a
    // corner there would have no matching section. Past this test, a corner always has a following
    // segment in the list.
    if (closed && i == n - 1) return std::unexpected(std::string("a closed path must join tangentially at its start"));
    if (std::holds_alternative<segment::Arc>(records[i].segment) ||
        std::holds_alternative<segment::Arc>(records[next].segment)) {
      return std::unexpected(fmt::format(
          "path segments {} and {} meet at a {}° corner; corners are only allowed between two lines (make the arc "
          "tangent)",
          i, i + 1, core::format_fixed(a * 180.0 / std::numbers::pi, 1)));
    }
    if (a > kReversalAngle) return std::unexpected(fmt::format("path segments {} and {} reverse direction", i, i + 1));
    // Only line-to-line joints get here, so the section loop needs to handle corners in its line
    // branch alone.
    corner[i] = true;
  }

  auto loops = profile_loops_along(profile, records[0].start_tangent);
  if (!loops) return std::unexpected(std::move(loops.error()));
  const Vector3 area = loop_centroid_and_area(loops->front()).area;
  const double area_len = core::magnitude(area);
  // This applies in both orientations, though `normal` is used only for the `fixed` tests below.
  if (degenerate_length(area_len)) return std::unexpected(std::string("the profile encloses no area"));
  const Vector3 normal = area / area_len;

  const Point3 start = p.start;
  std::vector<Matrix4> transforms{Matrix4::identity()};
  std::vector<bool> breaks{true};
  std::vector<double> params{0.0};
  // The profile's rotation from its start pose to the start of the current segment. It stays the
  // identity when `fixed` is set.
  Matrix3 r = Matrix3::identity();
  double travelled = 0.0;
  const auto fixed_failure = [](Point3 at) {
    return std::unexpected(fmt::format(
        "with orientation \"fixed\" the path must not run parallel to the profile plane (at {})", point_text(at)));
  };
  for (std::size_t i = 0; i < n; ++i) {
    const PathRecord& rec = records[i];
    // The cosine limit 0.01 refuses a tangent within about 0.57 degrees of the profile plane,
    // where the swept profile would be almost flat. A line needs only this one test, as its
    // tangent is constant; an arc is tested again at each section.
    if (fixed && std::abs(core::dot(rec.start_tangent, normal)) < kFixedParallel) {
      return fixed_failure(segment_start(rec.segment));
    }
    // A line adds just the section at its end. Its start is the section the previous segment left,
    // or section 0.
    if (const auto* line = std::get_if<segment::Line>(&rec.segment)) {
      const Point3 at = line->to;
      const Matrix3 rotation = fixed ? Matrix3::identity() : r;
      Matrix4 t = section_transform_at(rotation, at, start);
      if (corner[i] && !fixed) {
        const Vector3 next_tangent = records[(i + 1) % n].start_tangent;
        const Vector3 sum = rec.end_tangent + next_tangent;
        const double sum_len = core::magnitude(sum);
        if (degenerate_length(sum_len)) return std::unexpected(std::string("path reverses direction"));
        // The normalized sum of the two tangents is the normal of the mitre plane, which halves
        // the corner.
        const Vector3 m = sum / sum_len;
        const Vector3 d = rec.end_tangent;
        const double dm = core::dot(d, m);
        // Projection along the line onto the mitre plane through the corner.
        Matrix4 mitre = Matrix4::identity();
        // Builds x + d * (dot(at - x, m) / dot(d, m)), which slides each point along the line
        // until it lies on the mitre plane. For a corner from +x to +y, m is (0.707, 0.707, 0). A
        // profile point 1 to the +y side of the corner moves by -1 along x, to (-1, 1) relative to
        // it, which is on the plane.
        for (std::size_t row = 0; row < 3; ++row) {
          for (std::size_t col = 0; col < 3; ++col) mitre(row, col) -= d[row] * m[col] / dm;
        }
        const Vector3 shift = d * (core::dot(core::to_vector(at), m) / dm);
        mitre.col(3) = core::extend(shift, 1.0);
        // The projection is applied after the placement, and to this section alone. `r` stays a
        // pure rotation, so the stretch of the mitre does not carry over into later sections.
        t = mitre * t;
        r = smallest_rotation(rec.end_tangent, next_tangent) * r;
      }
      transforms.push_back(t);
      breaks.push_back(true);
      params.push_back(travelled + rec.length);
    } else {
      const geometry::ArcFrame f = *segment_arc_frame(rec.segment);
      const double degrees = f.sweep * 180.0 / std::numbers::pi;
      // A 90 degree arc gets 6 sections, a 20 degree one gets 2. The count starts at j = 1 because
      // the arc's start section already exists.
      const std::size_t k = std::max(
          kMinArcSections, core::saturating_cast<std::size_t>(std::ceil(degrees / kArcSectionDegrees - kArcCountSlack)));
      for (std::size_t j = 1; j <= k; ++j) {
        const double phi = f.sweep * static_cast<double>(j) / static_cast<double>(k);
        const Point3 at = f.center + f.x_axis * (f.radius * std::cos(phi)) + f.y_axis * (f.radius * std::sin(phi));
        const Vector3 tangent = f.x_axis * -std::sin(phi) + f.y_axis * std::cos(phi);
        if (fixed) {
          if (std::abs(core::dot(tangent, normal)) < kFixedParallel) return fixed_failure(at);
          transforms.push_back(section_transform_at(Matrix3::identity(), at, start));
        } else {
          // The arc's turn is applied on top of `r`, the rotation collected before the arc, so the
          // order of the product matters.
          transforms.push_back(section_transform_at(core::rotation(f.normal, phi) * r, at, start));
        }
        // Only the arc's last section is a break, which keeps the skin smooth within the arc. As
        // lines also end in a break, the final section always has one, as check_skin_input
        // demands.
        breaks.push_back(j == k);
        params.push_back(travelled + rec.length * static_cast<double>(j) / static_cast<double>(k));
      }
      // Updated only after the loop, since every section above measures its angle from the arc's
      // start.
      if (!fixed) r = core::rotation(f.normal, f.sweep) * r;
    }
    travelled += rec.length;
  }
  // The last section must coincide with section 0 for the skin to close. A closed path that leaves
  // its plane can return to its start with the profile turned about the tangent, which shows up
  // here. The limit grows with the scale because the matrix also holds translations.
  if (closed && !(deviation_from_identity(transforms.back()) <= kClosedReturn * scale)) {
    return std::unexpected(std::string(
        "the closed path does not bring the profile back to its start orientation (the path must be planar)"));
  }
  return finish(*loops, transforms, std::move(breaks), std::move(params), closed);
}

std::expected<SkinInput, std::string> sweep_helix(const PlanarProfile& profile, const path::Helix& h, bool fixed) {
  // The negated comparisons refuse NaN as well. An infinite turn count passes here and is caught
  // by the limit below.
  if (!(h.radius > 0.0) || !(h.pitch > 0.0) || !(h.turns > 0.0) || !std::isfinite(h.radius) ||
      !std::isfinite(h.pitch)) {
    return std::unexpected(fmt::format("helix radius, pitch and turns must be positive (r={}, pitch={}, turns={})",
                                       core::format_display(h.radius), core::format_display(h.pitch),
                                       core::format_display(h.turns)));
  }
  if (h.turns > kMaxHelixTurns) {
    return std::unexpected(fmt::format("at most 200 helix turns (got {})", core::format_display(h.turns)));
  }
  const double axis_len = core::magnitude(h.axis);
  if (degenerate_length(axis_len)) return std::unexpected(std::string("helix axis must be non-zero"));
  const Vector3 a = h.axis / axis_len;
  // Only the part of the start direction square to the axis counts, so the caller need not pass a
  // perpendicular one.
  const Vector3 across = h.start_direction - a * core::dot(h.start_direction, a);
  const double across_len = core::magnitude(across);
  if (degenerate_length(across_len)) return std::unexpected(std::string("helix start direction must not be along the axis"));
  const Vector3 u = across / across_len;
  const double hand = h.left_handed ? -1.0 : 1.0;
  // `u`, `v` and the axis form the helix frame. With the axis along z and `u` along x, `v` is +y
  // for a right-handed helix and -y for a left-handed one; both climb along +z.
  const Vector3 v = core::cross(a, u) * hand;
  // Climb per radian: a pitch of 10 gives about 1.59.
  const double rise = h.pitch / kTwoPi;
  const auto helix_point = [&](double theta) {
    return h.origin + u * (h.radius * std::cos(theta)) + v * (h.radius * std::sin(theta)) + a * (theta * rise);
  };
  // The derivative of helix_point at angle 0.
  const Vector3 start_tangent = core::normalize(v * h.radius + a * rise);

  auto loops = profile_loops_along(profile, start_tangent);
  if (!loops) return std::unexpected(std::move(loops.error()));
  const std::vector<Point3> points = profile_polygon_points(*loops);
  const std::vector<double> heights = heights_along_axis(points, h.origin, a);
  if (!heights.empty()) {
    const auto [lo, hi] = std::minmax_element(heights.begin(), heights.end());
    const double tall = *hi - *lo;
    // A profile as tall as the pitch would touch itself one turn later, so equality is refused
    // too. Holes are measured along with the outer loop.
    if (tall >= h.pitch) {
      return std::unexpected(
          fmt::format("the profile is {} tall along the helix axis but the pitch is {}; consecutive turns would overlap",
                      core::format_fixed(tall, 3), core::format_fixed(h.pitch, 3)));
    }
  }
  if (min_distance_to_axis(points, h.origin, a) < kAxisClearance * h.radius) {
    return std::unexpected(std::string("the profile reaches the helix axis; make the helix radius larger than the profile"));
  }

  // Spans, not sections: the loop below runs from 0 to n inclusive and makes n + 1 sections.
  const std::size_t n = std::max<std::size_t>(
      2, core::saturating_cast<std::size_t>(std::ceil(static_cast<double>(kHelixSectionsPerTurn) * h.turns)));
  const double total_angle = kTwoPi * h.turns;
  // One turn unrolls to a right triangle with the circumference and the pitch as its legs. Radius
  // 10 and pitch 5 give about 63.03 per turn.
  const double total_length = h.turns * std::hypot(kTwoPi * h.radius, h.pitch);
  Vector3 normal = a;
  if (fixed) {
    const Vector3 area = loop_centroid_and_area(loops->front()).area;
    const double len = core::magnitude(area);
    if (!degenerate_length(len)) normal = area / len;
  }
  std::vector<Matrix4> transforms;
  std::vector<bool> breaks;
  std::vector<double> params;
  const Point3 start_point = helix_point(0.0);
  for (std::size_t k = 0; k <= n; ++k) {
    const double theta = total_angle * static_cast<double>(k) / static_cast<double>(n);
    if (fixed) {
      const Vector3 tangent = core::normalize(u * (-h.radius * std::sin(theta)) + v * (h.radius * std::cos(theta)) + a * rise);
      // Negated so that a NaN tangent is refused.
      if (!(std::abs(core::dot(tangent, normal)) >= kFixedParallel)) {
        return std::unexpected(std::string(
            "with orientation \"fixed\" the helix runs parallel to the profile plane; use \"frenet\""));
      }
      transforms.push_back(Matrix4::from_translation(helix_point(theta) - start_point));
    } else {
      const Matrix3 rot = core::rotation(a, hand * theta);
      // Together with `rot` this turns the profile about the axis line through the helix origin
      // and lifts it by the climb. Subtracting the rotated origin keeps that line in place;
      // without it the turn would be about the world origin.
      const Vector3 shift = a * (theta * rise) + core::to_vector(h.origin) - rot * core::to_vector(h.origin);
      transforms.push_back(with_translation(rot, shift));
    }
    // Besides both ends, every kHelixSectionsPerTurn-th section is a break, so no smooth piece
    // spans more sections than that.
    breaks.push_back(k == 0 || k == n || k % kHelixSectionsPerTurn == 0);
    params.push_back(total_length * static_cast<double>(k) / static_cast<double>(n));
  }
  return finish(*loops, transforms, std::move(breaks), std::move(params), false);
}

}  // namespace

std::expected<SkinInput, std::string> build_sweep(const PlanarProfile& profile, const SweepPath3& path_to_follow,
                                                 bool fixed) {
  if (const auto* s = std::get_if<path::Segments>(&path_to_follow)) return sweep_segments(profile, *s, fixed);
  return sweep_helix(profile, std::get<path::Helix>(path_to_follow), fixed);
}

// Maps x to r * (x - start) + p: the profile turns about the path's start point, which lands
// exactly on p.
Matrix4 section_transform_at(const Matrix3& r, Point3 p, Point3 start) {
  return with_translation(r, p - core::to_point(r * core::to_vector(start)));
}

// The largest absolute difference over the linear part and the translation; the last row is not
// compared. Any NaN there gives infinity, so a caller's upper limit fails.
double deviation_from_identity(const Matrix4& m) {
  double worst = 0.0;
  const Matrix4 id = Matrix4::identity();
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t col = 0; col < 4; ++col) worst = core::fmax_skip_nan(worst, std::abs(m(row, col) - id(row, col)));
    for (std::size_t col = 0; col < 4; ++col) {
      if (std::isnan(m(row, col))) return std::numeric_limits<double>::infinity();
    }
  }
  return worst;
}

// Expects unit vectors. When they are parallel the cross product vanishes and gives no axis, so
// the sign of the dot product decides: same direction is the identity, opposite is a half turn
// about some axis square to `a`.
Matrix3 smallest_rotation(Vector3 a, Vector3 b) {
  const Vector3 axis = core::cross(a, b);
  const double len = core::magnitude(axis);
  const double c = std::clamp(core::dot(a, b), -1.0, 1.0);
  if (len > kDegenerateLength && std::isfinite(len)) return core::rotation(axis / len, std::acos(c));
  if (c > 0.0) return Matrix3::identity();
  // The seed must not be nearly parallel to `a`, or removing its part along `a` would leave
  // nothing. For a = (1, 0, 0) the y axis is taken.
  const Vector3 seed = std::abs(a.x) < 0.9 ? Vector3::unit_x() : Vector3::unit_y();
  Vector3 perp = seed - a * core::dot(seed, a);
  const double plen = core::magnitude(perp);
  perp = plen > kDegenerateLength && std::isfinite(plen) ? perp / plen : Vector3::unit_x();
  return core::rotation(perp, std::numbers::pi);
}

std::vector<Point3> profile_polygon_points(std::span<const SectionLoop> loops) {
  std::vector<Point3> out;
  for (const auto& loop : loops) {
    const std::vector<Point3> poly = loop_polygon(loop);
    out.insert(out.end(), poly.begin(), poly.end());
  }
  return out;
}

// Signed heights above `origin`; `axis` must be a unit vector for them to be lengths.
std::vector<double> heights_along_axis(std::span<const Point3> points, Point3 origin, Vector3 axis) {
  std::vector<double> out;
  out.reserve(points.size());
  for (const Point3& p : points) out.push_back(core::dot(p - origin, axis));
  return out;
}

// Removes the part along the unit `axis` and measures the rest. Without points the result is
// infinity, which passes any minimum clearance.
double min_distance_to_axis(std::span<const Point3> points, Point3 origin, Vector3 axis) {
  double best = std::numeric_limits<double>::infinity();
  for (const Point3& p : points) {
    const Vector3 d = p - origin;
    best = std::min(best, core::magnitude(d - axis * core::dot(d, axis)));
  }
  return best;
}

}  // namespace lv::sections
