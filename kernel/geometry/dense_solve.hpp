#pragma once
// Dense linear solve for the kernel's interpolation routines.

#include <optional>
#include <vector>

namespace lv::geometry {

// Solves the n x n system given as n rows of n + 1 entries (coefficients,
// then the right-hand side) by Gaussian elimination without pivot search or
// row exchange, in place: the matrix is destroyed. Zero tests are exact: a
// zero pivot is skipped and fails the solve at the end, even for a regular
// system that would need a row exchange. Returns the n unknowns, or none.
// A matrix with no rows, or with any row not of n + 1 entries, fails before
// anything is changed. Callers map failure to GaussianEliminationFailure.
[[nodiscard]] std::optional<std::vector<double>> gaussian_elimination(std::vector<std::vector<double>>& matrix);

}  // namespace lv::geometry
