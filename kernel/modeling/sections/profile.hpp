#pragma once
// Planar profiles as the kernel receives them from sketches: a plane frame,
// and closed loops in its 2D coordinates, each a full circle or a chain of
// lines, three-point arcs and cubic Béziers. The profile face of extrusions
// and revolutions and the sections of lofts, sweeps, tapered extrusions and
// boundary surfaces are all made from these records.

#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::sections {

// The plane a profile is drawn in: the frame point of (x, y) is
// origin + x x_axis + y y_axis (the axes as given, not normalised); `normal`
// is the side the profile's face is to face and the axis of its circles.
struct PlaneFrame {
  core::Point3 origin;
  core::Vector3 x_axis;
  core::Vector3 y_axis;
  core::Vector3 normal;

  [[nodiscard]] core::Point3 point(core::Point2 p) const noexcept { return origin + x_axis * p.x + y_axis * p.y; }
  friend bool operator==(const PlaneFrame&, const PlaneFrame&) = default;
};

namespace profile {

// A straight segment to `to`.
struct Line {
  core::Point2 to;
  friend bool operator==(const Line&, const Line&) = default;
};
// The circular arc from the current point through `through` to `to`.
struct Arc {
  core::Point2 through;
  core::Point2 to;
  friend bool operator==(const Arc&, const Arc&) = default;
};
// A cubic Bézier whose first control point is the current point.
struct Cubic {
  core::Point2 control1;
  core::Point2 control2;
  core::Point2 to;
  friend bool operator==(const Cubic&, const Cubic&) = default;
};

struct Circle {
  core::Point2 center;
  double radius = 0.0;
  friend bool operator==(const Circle&, const Circle&) = default;
};

}  // namespace profile

// One piece of a path; it begins where the previous one ended.
using ProfileSegment = std::variant<profile::Line, profile::Arc, profile::Cubic>;

// A chain of segments from `start`; closed by a line back to `start` when
// the last segment does not end there.
namespace profile {
struct Segments {
  core::Point2 start;
  std::vector<ProfileSegment> segments;
  friend bool operator==(const Segments&, const Segments&) = default;
};
}  // namespace profile

// A closed loop of a profile: a circle or a path.
using ProfilePath = std::variant<profile::Circle, profile::Segments>;

// A profile with holes, as lofts, sweeps and tapered extrusions take it.
struct PlanarProfile {
  std::vector<ProfilePath> holes;
  ProfilePath outer;
  PlaneFrame plane;
  friend bool operator==(const PlanarProfile&, const PlanarProfile&) = default;
};

}  // namespace lv::sections
