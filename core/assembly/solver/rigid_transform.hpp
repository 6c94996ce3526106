#pragma once
// A component placement as the mate solver keeps it: a rotation as three
// rows and a translation, twelve doubles. A local point p lands at R·p + t.

#include <array>

#include "kernel/core/vector.hpp"

namespace lv::assembly::solver {

struct RigidTransform {
  // r00 r01 r02 r10 r11 r12 r20 r21 r22 tx ty tz
  std::array<double, 12> m{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  friend bool operator==(const RigidTransform&, const RigidTransform&) = default;

  static RigidTransform identity() { return {}; }
  double r(int row, int col) const { return m[static_cast<std::size_t>(3 * row + col)]; }
  core::Vector3 translation() const { return {m[9], m[10], m[11]}; }
};

core::Point3 apply_point(const RigidTransform& t, const core::Point3& p);
core::Vector3 apply_direction(const RigidTransform& t, const core::Vector3& d);
// Rᵀ·d.
core::Vector3 apply_inverse_direction(const RigidTransform& t, const core::Vector3& d);

// A∘B: rotation Ra·Rb, translation Ra·tb + ta.
RigidTransform apply_rigid_transform(const RigidTransform& a, const RigidTransform& b);

// The rotation of the rotation vector w (Rodrigues; first order below
// 1e-14 rad), no translation.
RigidTransform rotation_of_vector(const core::Vector3& w);

// The transform turned by `rotation` (its rotation part) about the world
// point `pivot`: new rotation Q·R, new translation Q·(t − pivot) + pivot.
RigidTransform rotate_about(const RigidTransform& t, const RigidTransform& rotation, const core::Point3& pivot);

}  // namespace lv::assembly::solver
