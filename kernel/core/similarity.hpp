#pragma once
// Whether a placement is a similarity: a rotation or reflection times a
// uniform scale, plus a translation. Callers differ in how closely the
// columns must agree (and whether the last row is looked at), so the
// tolerances are theirs.

#include <algorithm>
#include <cmath>
#include <optional>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"

namespace lv::core {

// How the columns' lengths are held to the first's: as lengths, within
// max(s, 1) times the relative tolerance of s; or as squared lengths,
// within the relative tolerance times s^2 of s^2 (no floor of 1 under a
// small scale, and s^2 itself finite).
enum class SimilarityLengths { Plain, Squared };

struct SimilarityTolerances {
  // With s the length of the first column's x, y, z part: the second's and
  // the third's lengths within this of s's (as `lengths` says), and the
  // three pairwise dot products within this times s^2.
  double relative = 1e-9;
  // How far the last row may be from (0, 0, 0, 1); not looked at when none.
  std::optional<double> projective;
  SimilarityLengths lengths = SimilarityLengths::Plain;
};

// The scale s (> 0) of a placement that is a similarity to the tolerances;
// none otherwise, and none for a part that is not a number.
[[nodiscard]] inline std::optional<double> similarity_scale(const Matrix4& m, const SimilarityTolerances& tolerances) {
  if (const auto row = tolerances.projective) {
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
    const double length = std::max(s, 1.0) * tolerances.relative;
    if (!(std::abs(magnitude(c1) - s) <= length) || !(std::abs(magnitude(c2) - s) <= length)) return std::nullopt;
  }
  if (!(std::abs(dot(c0, c1)) <= square) || !(std::abs(dot(c0, c2)) <= square) || !(std::abs(dot(c1, c2)) <= square)) {
    return std::nullopt;
  }
  return s;
}

}  // namespace lv::core
