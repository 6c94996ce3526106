#include "kernel/boolean/ray_direction.hpp"

#include <cmath>

#include "kernel/geometry/curve_division.hpp"

namespace lv::boolean {

core::Vector3 ray_direction(core::Point3 p, int k) {
  const double kk = static_cast<double>(k);
  // The rays' hash is the division's three-coordinate hash pair, the same
  // sums in the same grouping.
  const auto [u, w] = geometry::division_hash_pair({p.x + 0.37 * kk, p.y + 0.11 * kk, p.z + 0.23 * kk});
  const double theta = 6.283185307179586 * u;
  const double z = 2.0 * w - 1.0;
  const double r = std::sqrt(1.0 - z * z);
  return {r * std::cos(theta), r * std::sin(theta), z};
}

}  // namespace lv::boolean
