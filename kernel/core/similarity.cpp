/*
 * Compares the lengths of the three columns' x, y, z parts and their pairwise dot products, and
 * answers the first column's length as the scale. The translation's x, y, z are not looked at, and
 * no determinant is taken, so a reflection passes like a rotation.
 */
#include "kernel/core/similarity.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/vector.hpp"

namespace lv::core {

std::optional<double> similarity_scale(const Matrix4& m, const SimilarityTolerances& tolerances) {
  if (const auto row = tolerances.projective) {
    // Written as a negated <= because comparisons with a NaN are false: a NaN entry is refused
    // here, as in the tests below.
    if (!(std::abs(m.x.w) <= *row) || !(std::abs(m.y.w) <= *row) || !(std::abs(m.z.w) <= *row) ||
        !(std::abs(m.w.w - 1.0) <= *row)) {
      return std::nullopt;
    }
  }
  const Vector3 c0 = m.x.truncate();
  const Vector3 c1 = m.y.truncate();
  const Vector3 c2 = m.z.truncate();
  const double s2 = magnitude2(c0);
  const double s = std::sqrt(s2);
  if (!(s2 > 0.0)) return std::nullopt;
  const double square = tolerances.relative * s2;
  if (tolerances.lengths == SimilarityLengths::Squared) {
    if (!std::isfinite(s2) || !(std::abs(magnitude2(c1) - s2) <= square) || !(std::abs(magnitude2(c2) - s2) <= square)) {
      return std::nullopt;
    }
  } else {
    // With a relative tolerance of 1e-9, s = 1000 allows 1e-6 and s = 0.01 still allows 1e-9.
    const double length = std::max(s, 1.0) * tolerances.relative;
    if (!(std::abs(magnitude(c1) - s) <= length) || !(std::abs(magnitude(c2) - s) <= length)) return std::nullopt;
  }
  if (!(std::abs(dot(c0, c1)) <= square) || !(std::abs(dot(c0, c2)) <= square) || !(std::abs(dot(c1, c2)) <= square)) {
    return std::nullopt;
  }
  return s;
}

}  // namespace lv::core
