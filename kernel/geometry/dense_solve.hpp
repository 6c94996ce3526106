#pragma once
// Dense linear solve for the kernel's interpolation routines.

#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::geometry {

// Solves the n x n system given as n rows of n + 1 entries (coefficients,
// then the right-hand side) by Gaussian elimination without pivot search or
// row exchange, in place: the matrix is destroyed. Zero tests are exact: a
// zero pivot is skipped and fails the solve at the end, even for a regular
// system that would need a row exchange. Returns the n unknowns, or none.
// A matrix with no rows, or with any row not of n + 1 entries, fails before
// anything is changed. Callers map failure to GaussianEliminationFailure.
[[nodiscard]] std::optional<std::vector<double>> gaussian_elimination(std::vector<std::vector<double>>& matrix);

// The same elimination (the same steps, every coordinate of the right-hand
// sides at once) on an n x n matrix stored row by row whose rows are banded
// with non-decreasing band starts and ends, as interpolation matrices over
// increasing parameters are: row r can be non-zero only in [first[r],
// last[r]], and both bounds stay non-decreasing under fill-in, so each step
// visits only the rows its pivot reaches. The subtractions of the zero
// entries outside the bands are skipped: they could only change the sign of
// a zero entry, which no later step reads, so the unknowns are those of
// gaussian_elimination bit for bit. The matrix is destroyed; none on a zero
// pivot.
[[nodiscard]] std::optional<std::vector<core::Vector3>> banded_elimination(std::vector<double>& matrix, std::size_t n,
                                                                           std::vector<std::size_t> first,
                                                                           std::vector<std::size_t> last,
                                                                           std::vector<core::Vector3> rhs);
[[nodiscard]] std::optional<std::vector<core::Vector4>> banded_elimination(std::vector<double>& matrix, std::size_t n,
                                                                           std::vector<std::size_t> first,
                                                                           std::vector<std::size_t> last,
                                                                           std::vector<core::Vector4> rhs);

}  // namespace lv::geometry
