/*
 * Measures single triangles of a check model by looking up their corners on each call, and ranks
 * them by size. Nothing is cached, so results follow the model as it stands. The normal picks its
 * source by whether the guarded scaling succeeds; the sort rests on the area through the ordering.
 */
#include "core/check/triangle_ops.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/numeric.hpp"

namespace lv::check {

using core::Point3;
using core::Vector3;

std::optional<Vector3> unit_vector(const Vector3& v) noexcept {
  const double length = core::magnitude(v);
  // The negated comparison also turns away a NaN length, which `length <= kMinUsableLength` would
  // let through.
  if (!(length > kMinUsableLength) || !std::isfinite(length)) return std::nullopt;
  return v / length;
}

double distance_from_line(const Point3& p, const Point3& through, const Vector3& axis) noexcept {
  const Vector3 d = p - through;
  // Removing the part of d along the axis leaves the perpendicular: d = (3, 0, 4) with axis (0, 0,
  // 1) leaves (3, 0, 0), distance 3.
  return core::magnitude(d - axis * core::dot(d, axis));
}

double triangle_area(const CheckModel& model, std::uint32_t triangle) {
  const auto& [i0, i1, i2] = model.triangles.at(triangle);
  const Point3& p0 = model.vertices.at(i0);
  return 0.5 * core::magnitude(core::cross(model.vertices.at(i1) - p0, model.vertices.at(i2) - p0));
}

Point3 triangle_centroid(const CheckModel& model, std::uint32_t triangle) {
  const auto& [i0, i1, i2] = model.triangles.at(triangle);
  const Point3& a = model.vertices.at(i0);
  const Point3& b = model.vertices.at(i1);
  const Point3& c = model.vertices.at(i2);
  return {(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0, (a.z + b.z + c.z) / 3.0};
}

Vector3 triangle_normal(const CheckModel& model, std::uint32_t triangle) {
  const auto& [i0, i1, i2] = model.triangles.at(triangle);
  // Opposed vertex normals can cancel here; the corner winding then decides the direction.
  if (const auto n = unit_vector(model.normals.at(i0) + model.normals.at(i1) + model.normals.at(i2))) return *n;
  const Point3& p0 = model.vertices.at(i0);
  if (const auto n = unit_vector(core::cross(model.vertices.at(i1) - p0, model.vertices.at(i2) - p0))) return *n;
  return Vector3::unit_z();
}

bool triangle_area_order(const CheckModel& model, std::uint32_t a, std::uint32_t b) {
  // The operands are swapped to put larger areas first: 5 against 2 compares (2, 5), which is
  // negative, so a leads.
  const int c = core::total_order_compare(triangle_area(model, b), triangle_area(model, a));
  return c != 0 ? c < 0 : a < b;
}

void sort_triangles_by_area(const CheckModel& model, std::vector<std::uint32_t>& triangles) {
  // A stable sort by a strict order: the same result as the insertion sort
  // of short lists.
  std::stable_sort(triangles.begin(), triangles.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return triangle_area_order(model, a, b); });
}

}  // namespace lv::check
