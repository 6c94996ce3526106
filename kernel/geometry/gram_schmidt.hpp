#pragma once
// Gram-Schmidt factorisation of the 3 x 3 transforms that place unit conics.

#include <optional>

#include "kernel/core/matrix.hpp"

namespace lv::geometry {

// M = Q * D * U with Q orthonormal (`orthonormal`), D = diag(d0, d1, d2),
// d_k > 0 (`scale`), and U unit upper-triangular (`shear`, U(0,1) = f,
// U(0,2) = g0, U(1,2) = g1), by classical Gram-Schmidt on the columns. None
// when a squared remainder length is <= 0 (a zero or exactly dependent
// column). A NaN length passes that test, so NaN entries give a NaN result.
// Tessellation divides its tolerance by the largest absolute diagonal entry
// of D to work in the unit conic's frame.
[[nodiscard]] inline std::optional<core::ColumnDecomposition<core::Matrix3>> matrix3_gram_schmidt(
    const core::Matrix3& m) noexcept {
  return core::detail::gram_schmidt(m, /*nan_fails=*/false);
}

}  // namespace lv::geometry
