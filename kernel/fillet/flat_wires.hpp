#pragma once
// Face boundaries read as closed polygons in their face's plane: whether a
// blend's new boundary keeps clear of the boundaries it leaves alone. The
// straight-edge builder puts a circular edge's blend in place of the edge on
// a flat face and asks this before it keeps the face.

#include <limits>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::fillet {

// Segments of a curved edge when a boundary is read as a polygon.
inline constexpr std::size_t kFlatWireSegments = 64;

// A plane read in 2D: a point of it and two unit directions across its
// normal.
struct FlatFrame {
  core::Point3 origin;
  core::Vector3 e1;
  core::Vector3 e2;
  [[nodiscard]] core::Point2 at(core::Point3 p) const {
    const core::Vector3 d = p - origin;
    return core::Point2{core::dot(d, e1), core::dot(d, e2)};
  }
};

// The frame of the plane through `origin` across the unit `normal`.
[[nodiscard]] FlatFrame flat_frame_across(core::Point3 origin, core::Vector3 normal);

struct FlatBox {
  core::Point2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  core::Point2 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  void add(core::Point2 p);
  void add(std::span<const core::Point2> points);
  [[nodiscard]] bool meets(const FlatBox& b) const;
};

// Whether the closed polygons (last point joined to the first) touch or
// cross.
[[nodiscard]] bool flat_polygons_meet(std::span<const core::Point2> p, std::span<const core::Point2> q);

// Whether p lies inside the closed polygon, of either orientation (on its
// boundary counts as inside).
[[nodiscard]] bool flat_point_inside(std::span<const core::Point2> polygon, core::Point2 p);

}  // namespace lv::fillet
