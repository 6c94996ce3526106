#pragma once
// The small geometric operations on a check model's triangles that the
// design check, recognition and measurement share, so that every rule, ray
// and distance query computes a triangle's area, centre, normal and size
// order the same way. A triangle is named by its index in the model's
// triangle list; an index outside it throws std::out_of_range. The
// operations allocate nothing and use no tolerance beyond the 1e-300 length
// guards. (The nearest point of a triangle is adapter's
// closest_point_on_triangle.)

#include <cstdint>
#include <optional>
#include <vector>

#include "core/check/check_model.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

// A length counts as usable above this and when finite.
inline constexpr double kMinUsableLength = 1e-300;

// v scaled to unit length, or nothing when its length is not above
// kMinUsableLength or not finite.
[[nodiscard]] std::optional<core::Vector3> unit_vector(const core::Vector3& v) noexcept;

// The distance of p from the line through `through` along the unit `axis`.
[[nodiscard]] double distance_from_line(const core::Point3& p, const core::Point3& through,
                                        const core::Vector3& axis) noexcept;

// Half the length of (P1 - P0) x (P2 - P0), corners in their stored order.
[[nodiscard]] double triangle_area(const CheckModel& model, std::uint32_t triangle);

// (P0 + P1 + P2) / 3, each coordinate separately.
[[nodiscard]] core::Point3 triangle_centroid(const CheckModel& model, std::uint32_t triangle);

// The unit sum of the three vertex normals; where that sum has no usable
// length, the unit geometric normal; where neither has one, (0, 0, 1).
[[nodiscard]] core::Vector3 triangle_normal(const CheckModel& model, std::uint32_t triangle);

// Larger area first (areas in IEEE total order), equal areas by the smaller
// index.
[[nodiscard]] bool triangle_area_order(const CheckModel& model, std::uint32_t a, std::uint32_t b);

// Sorts triangle indices by triangle_area_order, stably.
void sort_triangles_by_area(const CheckModel& model, std::vector<std::uint32_t>& triangles);

}  // namespace lv::check
