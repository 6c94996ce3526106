#pragma once
// The preparation of a sweep: copies of a planar profile placed along a
// path of lines and arcs or along a helix, as sections of one skin input.
// With "fixed" orientation the copies are only translated; with "frenet"
// they turn with the path (about an arc's axis, by the smallest rotation at
// a corner between two lines, which is mitred, and as a screw along a
// helix).

#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/skin_input.hpp"

namespace lv::sections {

namespace path {
struct Line {
  core::Point3 to;
  friend bool operator==(const Line&, const Line&) = default;
};
// The circle arc from the current point through `through` to `to`.
struct Arc {
  core::Point3 through;
  core::Point3 to;
  friend bool operator==(const Arc&, const Arc&) = default;
};
}  // namespace path

using PathStep3 = std::variant<path::Line, path::Arc>;

namespace path {
// A chain of steps from `start`.
struct Segments {
  std::vector<PathStep3> segments;
  core::Point3 start;
  friend bool operator==(const Segments&, const Segments&) = default;
};
struct Helix {
  core::Point3 origin;              // on the axis, where the first turn starts
  core::Vector3 axis;
  core::Vector3 start_direction;    // from the axis towards the start point
  double radius = 0.0;
  double pitch = 0.0;               // rise per turn
  double turns = 0.0;
  bool left_handed = false;
  friend bool operator==(const Helix&, const Helix&) = default;
};
}  // namespace path

using SweepPath3 = std::variant<path::Segments, path::Helix>;

// Most helix turns a sweep follows.
inline constexpr double kMaxHelixTurns = 200.0;
// Sections per helix turn; every 24th is a break.
inline constexpr std::size_t kHelixSectionsPerTurn = 24;

// The skin input of the sweep, or the first failure's text (which the sweep
// reports after "sweep: "). `fixed` is the orientation "fixed"; "frenet"
// otherwise.
[[nodiscard]] std::expected<SkinInput, std::string> build_sweep(const PlanarProfile& profile,
                                                               const SweepPath3& path_to_follow, bool fixed);

// The rotation r and point p as the transform of a profile point q to
// p + r (q - start).
[[nodiscard]] core::Matrix4 section_transform_at(const core::Matrix3& r, core::Point3 p, core::Point3 start);

// The largest absolute difference between the first three rows of the
// transform (translation included) and those of the identity.
[[nodiscard]] double deviation_from_identity(const core::Matrix4& m);

// The smallest rotation taking the unit vector a to the unit vector b (a
// half turn about a perpendicular when they are opposite).
[[nodiscard]] core::Matrix3 smallest_rotation(core::Vector3 a, core::Vector3 b);

// The polygon points of every loop, in one list.
[[nodiscard]] std::vector<core::Point3> profile_polygon_points(std::span<const SectionLoop> loops);

// (p - origin) . axis for each point.
[[nodiscard]] std::vector<double> heights_along_axis(std::span<const core::Point3> points, core::Point3 origin,
                                                     core::Vector3 axis);

// The least distance of the points from the axis line; infinity for none.
[[nodiscard]] double min_distance_to_axis(std::span<const core::Point3> points, core::Point3 origin,
                                          core::Vector3 axis);

}  // namespace lv::sections
