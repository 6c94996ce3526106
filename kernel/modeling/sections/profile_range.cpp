/*
 * Checks the numbers of a profile or guide curve against the modelling range and returns the text
 * for the first one outside it. path_points flattens a profile loop into plain points and radii,
 * so path_error and width need not know the segment kinds; guides are walked directly, as their
 * points already lie in space. The limits come from the core range functions, while the order of
 * the checks and the names in the texts are set here.
 */
#include "kernel/modeling/sections/profile_range.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "kernel/core/model_range.hpp"

namespace lv::sections {

namespace {

// The points a path is drawn through (ends, arc middles, Bézier controls)
// and its circles' radii.
struct PathPoints {
  std::vector<core::Point2> points;
  // One entry for a circle, none for a path; width tells the two apart by this.
  std::vector<double> radii;
};

// Points are stored in drawing order, which decides the one reported first: an arc followed by a
// line gives start, through, arc end, line end.
PathPoints path_points(const ProfilePath& path) {
  PathPoints out;
  if (const auto* circle = std::get_if<profile::Circle>(&path)) {
    out.points.push_back(circle->center);
    out.radii.push_back(circle->radius);
    return out;
  }
  const auto& chain = std::get<profile::Segments>(path);
  out.points.push_back(chain.start);
  for (const ProfileSegment& s : chain.segments) {
    std::visit(
        [&](const auto& step) {
          using T = std::decay_t<decltype(step)>;
          if constexpr (std::is_same_v<T, profile::Arc>) {
            out.points.push_back(step.through);
          } else if constexpr (std::is_same_v<T, profile::Cubic>) {
            out.points.push_back(step.control1);
            out.points.push_back(step.control2);
          }
          out.points.push_back(step.to);
        },
        s);
  }
  return out;
}

// False for NaN as well, because the comparison with 0 fails.
bool usable_radius(double r) { return r > 0.0 && std::isfinite(r); }

std::optional<std::string> path_error(const PlaneFrame& plane, const PathPoints& path, const std::string& point,
                                      const std::string& radius) {
  for (const core::Point2 p : path.points) {
    for (const double c : {p.x, p.y}) {
      // The plane coordinates are tested apart from the space point because neither covers the
      // other: short axes can bring a huge coordinate back into range, and a far origin can push a
      // modest one out.
      if (auto error = core::coordinate_range_error(point, c)) return error;
    }
    if (auto error = core::point_range_error(point, plane.point(p))) return error;
  }
  for (const double r : path.radii) {
    if (!usable_radius(r)) continue;
    if (auto error = core::length_range_error(radius, r)) return error;
  }
  return std::nullopt;
}

// The larger side of the box of the loop's points (a circle's reach
// included), 0 for a loop of one point or with a radius that is no length.
double width(const PathPoints& path) {
  // The box starts inside out, so the first add sets all four sides. A circle at (10, 0) with
  // radius 5 gives 5 to 15 by -5 to 5, a width of 10.
  double lo[2] = {INFINITY, INFINITY};
  double hi[2] = {-INFINITY, -INFINITY};
  const auto add = [&](core::Point2 p, double r) {
    lo[0] = std::min(lo[0], p.x - r);
    lo[1] = std::min(lo[1], p.y - r);
    hi[0] = std::max(hi[0], p.x + r);
    hi[1] = std::max(hi[1], p.y + r);
  };
  if (path.radii.size() == 1) {
    if (!usable_radius(path.radii.front())) return 0.0;
    add(path.points.front(), path.radii.front());
  } else {
    // Arcs count by their three points and cubics by their control points, so this can differ from
    // the box of the curve itself.
    for (const core::Point2 p : path.points) add(p, 0.0);
  }
  return std::max(hi[0] - lo[0], hi[1] - lo[1]);
}

}  // namespace

std::optional<std::string> profile_range_error(const PlanarProfile& profile, std::string_view what) {
  // Goes first because each space point includes the origin; otherwise a far origin would be
  // reported as a bad point.
  if (auto error = core::point_range_error(fmt::format("{} plane origin", what), profile.plane.origin)) return error;
  const std::string point = fmt::format("{} point", what);
  const std::string radius = fmt::format("{} circle radius", what);
  // Kept in a variable because the width check needs it again after the holes.
  const PathPoints outer = path_points(profile.outer);
  if (auto error = path_error(profile.plane, outer, point, radius)) return error;
  for (const ProfilePath& hole : profile.holes) {
    if (auto error = path_error(profile.plane, path_points(hole), point, radius)) return error;
  }
  const double w = width(outer);
  if (w > 0.0) return core::length_range_error(fmt::format("{} size", what), w);
  return std::nullopt;
}

std::optional<std::string> guide_range_error(const std::vector<Segment3>& guide, std::string_view what) {
  const std::string name = fmt::format("{} point", what);
  for (const Segment3& s : guide) {
    // Declared outside the visitor, whose return would not leave the function. The tests on !error
    // keep the first text while the loops run on.
    std::optional<std::string> error;
    std::visit(
        [&](const auto& piece) {
          using T = std::decay_t<decltype(piece)>;
          if constexpr (std::is_same_v<T, segment::Line>) {
            for (const core::Point3& p : {piece.from, piece.to}) {
              if (!error) error = core::point_range_error(name, p);
            }
          } else if constexpr (std::is_same_v<T, segment::Arc>) {
            for (const core::Point3& p : {piece.start, piece.through, piece.end}) {
              if (!error) error = core::point_range_error(name, p);
            }
          } else {
            for (const core::Point3& p : {piece.p0, piece.p1, piece.p2, piece.p3}) {
              if (!error) error = core::point_range_error(name, p);
            }
          }
        },
        s);
    if (error) return error;
  }
  return std::nullopt;
}

}  // namespace lv::sections
