#pragma once
// Whether a placement is a similarity: a rotation or reflection times a
// uniform scale, plus a translation. Callers differ in how closely the
// columns must agree (and whether the last row is looked at), so the
// tolerances are theirs.

#include <optional>

#include "kernel/core/matrix.hpp"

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
[[nodiscard]] std::optional<double> similarity_scale(const Matrix4& m, const SimilarityTolerances& tolerances);

}  // namespace lv::core
