/*
 * Makes, combines and applies the row-by-row transforms that move features and their copies.
 * Rotations and translations are built from the identity, so the last row stays 0 0 0 1, which the
 * point and direction functions rely on by never reading it. The series functions compute each
 * instance straight from its index, so rounding errors do not add up from copy to copy.
 */
#include "core/part/regen/instance_transforms.hpp"

#include <cmath>

#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

bool is_identity_transform(const InstanceTransform& m) {
  for (std::size_t i = 0; i < m.size(); ++i) {
    // No tolerance: a rotation by 360° leaves a sine near -2.4e-16 and so does not count as the
    // identity.
    if (m[i] != kIdentityTransform[i]) return false;
  }
  return true;
}

InstanceTransform multiply_transforms(const InstanceTransform& a, const InstanceTransform& b) {
  InstanceTransform out{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      double sum = 0.0;
      // Row r of a meets column c of b. The order matters: swapping a rotation and a shift
      // generally gives another placement.
      for (std::size_t k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
      out[4 * r + c] = sum;
    }
  }
  return out;
}

core::Point3 transform_instance_point(const InstanceTransform& m, core::Point3 p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

core::Vector3 transform_direction(const InstanceTransform& m, const core::Vector3& v) {
  // Elements 3, 7 and 11 are left out, so a translation does not change a direction. The length is
  // not restored if the linear part scales.
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
          m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

core::Matrix4 transform_matrix(const InstanceTransform& m) {
  core::Matrix4 out = core::Matrix4::zero();
  for (std::size_t r = 0; r < 4; ++r) {
    // Copied by row and column, not as a block, because the two types need not store their
    // elements in the same order.
    for (std::size_t c = 0; c < 4; ++c) out(r, c) = m[4 * r + c];
  }
  return out;
}

InstanceTransform rotation_about_axis(core::Point3 point, core::Vector3 axis, double angle_degrees) {
  const double theta = angle_degrees * kRadiansPerDegree;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double v = 1.0 - c;
  const double kx = axis.x;
  const double ky = axis.y;
  const double kz = axis.z;
  // Rodrigues' rotation formula with v = 1 - cos. It is a pure rotation only for a unit axis; any
  // other length would distort the shape.
  const double r[3][3] = {{kx * kx * v + c, kx * ky * v - kz * s, kx * kz * v + ky * s},
                          {kx * ky * v + kz * s, ky * ky * v + c, ky * kz * v - kx * s},
                          {kx * kz * v - ky * s, ky * kz * v + kx * s, kz * kz * v + c}};
  const double o[3] = {point.x, point.y, point.z};
  InstanceTransform m = kIdentityTransform;
  for (std::size_t i = 0; i < 3; ++i) {
    double ro = 0.0;
    for (std::size_t j = 0; j < 3; ++j) {
      m[4 * i + j] = r[i][j];
      ro += r[i][j] * o[j];
    }
    // The translation o - R o keeps the axis point fixed. For 90° about z through (1, 0, 0), R o
    // is (0, 1, 0) and the translation (1, -1, 0), which brings the point back to (1, 0, 0).
    m[4 * i + 3] = o[i] - ro;
  }
  return m;
}

std::vector<InstanceTransform> linear_instance_transforms(core::Vector3 direction, double spacing, std::size_t first,
                                                          std::size_t last) {
  std::vector<InstanceTransform> out;
  // An empty range, or one with last below first, gives no transforms. With spacing 10, the range
  // 1 to 4 gives shifts of 10, 20 and 30.
  for (std::size_t i = first; i < last; ++i) {
    const double step = static_cast<double>(i) * spacing;
    InstanceTransform m = kIdentityTransform;
    m[3] = step * direction.x;
    m[7] = step * direction.y;
    m[11] = step * direction.z;
    out.push_back(m);
  }
  return out;
}

std::vector<InstanceTransform> circular_instance_transforms(core::Point3 origin, core::Vector3 axis,
                                                            double step_degrees, std::size_t first, std::size_t last) {
  std::vector<InstanceTransform> out;
  for (std::size_t i = first; i < last; ++i) {
    out.push_back(rotation_about_axis(origin, axis, static_cast<double>(i) * step_degrees));
  }
  return out;
}

std::vector<InstanceTransform> translation_series(core::Vector3 direction, double spacing, std::size_t count) {
  // Starting at 1 leaves out the seed, so a count of 0 or 1 gives an empty series.
  return linear_instance_transforms(direction, spacing, 1, count);
}

std::vector<InstanceTransform> rotation_series(core::Point3 origin, core::Vector3 axis, double step_degrees,
                                               std::size_t count) {
  // The count includes the seed: a step of 90° and a count of 4 give 90°, 180° and 270°.
  return circular_instance_transforms(origin, axis, step_degrees, 1, count);
}

std::optional<std::vector<double>> face_distances_if_available(const interface::ModelerExt* extensions,
                                                               const api::BodyHandle& body, core::Point3 point) {
  // An absent extension and a failed query look the same to the caller, so the result cannot tell
  // why the distances are missing.
  if (extensions == nullptr) return std::nullopt;
  auto distances = extensions->face_distances(body, point);
  if (!distances) return std::nullopt;
  return std::move(*distances);
}

}  // namespace lv::part
