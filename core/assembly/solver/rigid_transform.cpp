/*
 * Applies, composes and builds the placements that the mate solver moves components with. Points
 * take rotation and translation, directions the rotation alone; rotation_of_vector makes the turn
 * that rotate_about applies around a world pivot. The functions share no state and return new
 * values, so the inputs stay as they were.
 */
#include "core/assembly/solver/rigid_transform.hpp"

#include <cmath>

namespace lv::assembly::solver {

namespace {
// Below this angle the rotation is taken to first order, I + [w]×.
constexpr double kSmallRotation = 1e-14;
}  // namespace

core::Point3 apply_point(const RigidTransform& t, const core::Point3& p) {
  const auto& m = t.m;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[9], m[3] * p.x + m[4] * p.y + m[5] * p.z + m[10],
          m[6] * p.x + m[7] * p.y + m[8] * p.z + m[11]};
}

core::Vector3 apply_direction(const RigidTransform& t, const core::Vector3& d) {
  const auto& m = t.m;
  return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[3] * d.x + m[4] * d.y + m[5] * d.z,
          m[6] * d.x + m[7] * d.y + m[8] * d.z};
}

// Reads the matrix by columns, that is, its transpose. This undoes apply_direction only while the
// rotation part stays orthonormal.
core::Vector3 apply_inverse_direction(const RigidTransform& t, const core::Vector3& d) {
  const auto& m = t.m;
  return {m[0] * d.x + m[3] * d.y + m[6] * d.z, m[1] * d.x + m[4] * d.y + m[7] * d.z,
          m[2] * d.x + m[5] * d.y + m[8] * d.z};
}

RigidTransform apply_rigid_transform(const RigidTransform& a, const RigidTransform& b) {
  RigidTransform out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.m[static_cast<std::size_t>(3 * i + j)] = a.r(i, 0) * b.r(0, j) + a.r(i, 1) * b.r(1, j) + a.r(i, 2) * b.r(2, j);
    }
  }
  // b acts first, so its translation is turned by a before a's own is added.
  const core::Vector3 t = apply_direction(a, b.translation()) + a.translation();
  out.m[9] = t.x;
  out.m[10] = t.y;
  out.m[11] = t.z;
  return out;
}

RigidTransform rotation_of_vector(const core::Vector3& w) {
  RigidTransform out;
  const double theta = core::magnitude(w);
  // Written negated so that a NaN angle also ends here, and a zero vector never reaches the
  // division by theta.
  if (!(theta >= kSmallRotation)) {
    // I + [w]×
    out.m = {1, -w.z, w.y, w.z, 1, -w.x, -w.y, w.x, 1, 0, 0, 0};
    return out;
  }
  const core::Vector3 k = w / theta;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double v = 1.0 - c;
  out.m = {c + v * k.x * k.x,       v * k.x * k.y - s * k.z, v * k.x * k.z + s * k.y,
           v * k.y * k.x + s * k.z, c + v * k.y * k.y,       v * k.y * k.z - s * k.x,
           v * k.z * k.x - s * k.y, v * k.z * k.y + s * k.x, c + v * k.z * k.z,
           0,                       0,                       0};
  return out;
}

RigidTransform rotate_about(const RigidTransform& t, const RigidTransform& rotation, const core::Point3& pivot) {
  RigidTransform out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.m[static_cast<std::size_t>(3 * i + j)] =
          rotation.r(i, 0) * t.r(0, j) + rotation.r(i, 1) * t.r(1, j) + rotation.r(i, 2) * t.r(2, j);
    }
  }
  // The pivot stays where it is: a quarter turn about z around (1, 0, 0) takes the translation (2,
  // 0, 0) to (1, 1, 0).
  const core::Vector3 moved = apply_direction(rotation, t.translation() - core::to_vector(pivot)) + core::to_vector(pivot);
  out.m[9] = moved.x;
  out.m[10] = moved.y;
  out.m[11] = moved.z;
  return out;
}

}  // namespace lv::assembly::solver
