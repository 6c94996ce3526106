/*
 * Turns the circles and paths of a planar profile into closed loops of space segments and gives
 * each the turning sense that the direction of travel asks for. profile_loops_along sends the
 * outer loop and then the holes through the same two steps, profile_loop_segments and orient_loop,
 * and stops at the first error text. Conversion keeps a path's own running sense; the vector area
 * of the finished loop then decides whether it is reversed.
 */
#include "kernel/modeling/sections/profile_loops.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/core.h>

#include "kernel/core/number_format.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

// A path's point tolerance relative to its start coordinates (at least 1).
constexpr double kLoopPathTolerance = 1e-9;
// A loop whose unit normal is this close to square with the direction of
// travel lies along it.
constexpr double kAlongTravel = 1e-3;

// The comparison is negated so that a NaN length counts as degenerate too.
bool degenerate(double length) noexcept { return !(length > kDegenerateLength) || !std::isfinite(length); }

// Needs a positive radius, which profile_loop_segments checks first. Neighbouring quarters take
// their shared point from the same at(k), so they meet exactly; the last ends at at(8), which
// returns to at(0) only up to rounding.
SectionLoop circle_loop(const PlaneFrame& plane, const profile::Circle& c, std::optional<Vector3> seam) {
  Vector3 a = plane.x_axis;
  if (seam) {
    // Takes away the seam's part along the normal, which must have unit length for this: with
    // normal (0, 0, 1), a seam of (3, 0, 4) leaves (3, 0, 0) and a becomes (1, 0, 0).
    const Vector3 across = *seam - plane.normal * core::dot(*seam, plane.normal);
    const double len = core::magnitude(across);
    if (!degenerate(len)) a = across / len;
  }
  const Vector3 b = core::cross(plane.normal, a);
  const Point3 o = plane_point(plane, c.center);
  const double r = c.radius;
  const auto at = [&](int k) {
    // The double values of k pi / 4: cos 90 degrees is 6.123233995736766e-17.
    const double t = static_cast<double>(k) * std::numbers::pi / 4.0;
    return o + (a * std::cos(t) + b * std::sin(t)) * r;
  };
  SectionLoop loop;
  for (int q = 0; q < 4; ++q) loop.push_back(segment::Arc{at(2 * q), at(2 * q + 1), at(2 * q + 2)});
  return loop;
}

std::expected<SectionLoop, std::string> path_loop(const PlaneFrame& plane, const profile::Segments& path) {
  if (path.segments.empty()) return std::unexpected(std::string("profile path has no segments"));
  // A start at (2000, 5) gives 2e-6; one near the origin gives 1e-9.
  const double tol = std::max({std::abs(path.start.x), std::abs(path.start.y), 1.0}) * kLoopPathTolerance;
  SectionLoop loop;
  Point2 current = path.start;
  for (const ProfileSegment& s : path.segments) {
    if (const auto* l = std::get_if<profile::Line>(&s)) {
      if (core::distance(l->to, current) > tol) {
        loop.push_back(segment::Line{plane_point(plane, current), plane_point(plane, l->to)});
      }
      // Moves on even when the line was dropped, so the next piece starts at the path's own point
      // and not at the end of the last piece kept.
      current = l->to;
    } else if (const auto* a = std::get_if<profile::Arc>(&s)) {
      const segment::Arc arc{plane_point(plane, current), plane_point(plane, a->through), plane_point(plane, a->to)};
      if (!geometry::arc_from_three_points(arc.start, arc.through, arc.end)) {
        const double through[] = {a->through.x, a->through.y};
        return std::unexpected(fmt::format("arc through {} is degenerate", core::format_debug_list(through)));
      }
      loop.push_back(arc);
      current = a->to;
    } else {
      const auto& c = std::get<profile::Cubic>(s);
      loop.push_back(segment::Cubic{plane_point(plane, current), plane_point(plane, c.control1),
                                    plane_point(plane, c.control2), plane_point(plane, c.to)});
      current = c.to;
    }
  }
  // Farther than the tolerance, or not a number.
  if (!(core::distance(current, path.start) <= tol)) {
    loop.push_back(segment::Line{plane_point(plane, current), plane_point(plane, path.start)});
  }
  // Counts pieces, not area: a line out and the closing line back make two and pass here, and
  // orient_loop then refuses them for their zero area.
  if (loop.size() < 2) return std::unexpected(std::string("profile path must enclose an area"));
  return loop;
}

}  // namespace

Point3 plane_point(const PlaneFrame& plane, Point2 uv) noexcept {
  return plane.origin + plane.x_axis * uv.x + plane.y_axis * uv.y;
}

std::expected<SectionLoop, std::string> profile_loop_segments(const PlaneFrame& plane, const ProfilePath& loop,
                                                             std::optional<Vector3> seam_direction) {
  if (const auto* c = std::get_if<profile::Circle>(&loop)) {
    if (!(c->radius > 0.0)) {
      return std::unexpected(fmt::format("invalid circle radius {}", core::format_display(c->radius)));
    }
    return circle_loop(plane, *c, seam_direction);
  }
  return path_loop(plane, std::get<profile::Segments>(loop));
}

// Compares the loop's vector area with the travel: a unit square counter-clockwise about z has
// area (0, 0, 1), so with direction (0, 0, 5) g is 1, and the loop is kept as outer but reversed
// as a hole.
std::expected<SectionLoop, std::string> orient_loop(SectionLoop loop, Vector3 direction, bool outer,
                                                   std::string_view label) {
  const Vector3 area = loop_centroid_and_area(loop).area;
  const double area_len = core::magnitude(area);
  if (degenerate(area_len)) return std::unexpected(fmt::format("{} encloses no area", label));
  const double dir_len = core::magnitude(direction);
  if (degenerate(dir_len)) return std::unexpected(fmt::format("{}: no direction of travel", label));
  const double g = core::dot(area / area_len, direction / dir_len);
  if (std::abs(g) < kAlongTravel) {
    return std::unexpected(
        fmt::format("{} lies along the direction of travel (its plane must cross the loft/sweep path)", label));
  }
  // g cannot be 0 here, since the band around it was refused above.
  const bool keep = outer ? g > 0.0 : g <= 0.0;
  if (keep) return loop;
  return reversed_loop(loop);
}

std::expected<std::vector<SectionLoop>, std::string> profile_loops_along(const PlanarProfile& profile,
                                                                        Vector3 direction) {
  std::vector<SectionLoop> loops;
  auto outer = profile_loop_segments(profile.plane, profile.outer);
  if (!outer) return std::unexpected(std::move(outer.error()));
  auto oriented = orient_loop(std::move(*outer), direction, true, "the profile");
  if (!oriented) return std::unexpected(std::move(oriented.error()));
  loops.push_back(std::move(*oriented));
  for (const ProfilePath& hole : profile.holes) {
    auto h = profile_loop_segments(profile.plane, hole);
    if (!h) return std::unexpected(std::move(h.error()));
    // A circular hole is built counter-clockwise about the plane normal just like a circular outer
    // loop, so the false passed here is what makes the two run opposite ways.
    auto o = orient_loop(std::move(*h), direction, false, "a profile hole");
    if (!o) return std::unexpected(std::move(o.error()));
    loops.push_back(std::move(*o));
  }
  return loops;
}

}  // namespace lv::sections
