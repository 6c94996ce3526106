#pragma once
// Dense linear solve for the kernel's interpolation routines.

#include <cstddef>
#include <optional>
#include <span>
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

// A square matrix of n rows, each non-zero only in its band [first[r],
// last[r]], with non-decreasing band starts and ends (as interpolation
// matrices over increasing parameters are). Each row is stored from its
// band's start to the widest end of the rows up to it, which holds the
// fill-in of the elimination below; entries outside are zero.
class BandedRows {
 public:
  // Rows with the given bands, all zero; none where the bounds are not
  // n each, decreasing, or past the last column.
  [[nodiscard]] static std::optional<BandedRows> make(std::vector<std::size_t> first, std::vector<std::size_t> last);

  [[nodiscard]] std::size_t size() const { return first_.size(); }
  [[nodiscard]] const std::vector<std::size_t>& first() const { return first_; }
  [[nodiscard]] const std::vector<std::size_t>& last() const { return last_; }
  // Entry (r, c); zero outside the stored span.
  [[nodiscard]] double get(std::size_t r, std::size_t c) const {
    return c < first_[r] || c > end_[r] ? 0.0 : values_[offset_[r] + (c - first_[r])];
  }
  // Entry (r, c) inside the stored span (throws outside it).
  double& at(std::size_t r, std::size_t c) {
    if (r >= first_.size() || c < first_[r] || c > end_[r]) out_of_span();
    return values_[offset_[r] + (c - first_[r])];
  }
  // Row r's stored span, columns first[r] .. the widest end up to it
  // (throws for a row past the last).
  [[nodiscard]] std::span<double> stored(std::size_t r) {
    if (r >= first_.size()) out_of_span();
    return std::span<double>(values_).subspan(offset_[r], end_[r] - first_[r] + 1);
  }

 private:
  [[noreturn]] static void out_of_span();
  std::vector<std::size_t> first_;
  std::vector<std::size_t> last_;
  std::vector<std::size_t> end_;  // last stored column of each row
  std::vector<std::size_t> offset_;
  std::vector<double> values_;
};

// The same elimination as gaussian_elimination (the same steps, every
// coordinate of the right-hand sides at once) on banded rows: each step
// visits only the rows its pivot reaches, and the band ends grow with the
// fill-in. The subtractions of the zero entries outside the bands are
// skipped, and so are those of the backward steps on the matrix (they
// write only columns no later step reads; the right-hand sides take every
// step): they could only change entries no later step reads, so the
// unknowns are those of gaussian_elimination bit for bit. The matrix is
// destroyed; none on a zero pivot.
[[nodiscard]] std::optional<std::vector<core::Vector3>> banded_elimination(BandedRows& matrix,
                                                                           std::vector<core::Vector3> rhs);
[[nodiscard]] std::optional<std::vector<core::Vector4>> banded_elimination(BandedRows& matrix,
                                                                           std::vector<core::Vector4> rhs);

// The steps one banded elimination took on its right-hand sides, in order
// (row, the row it subtracts, the factor), and the diagonal it divided by:
// replayed on other right-hand sides of the same matrix they give what its
// elimination would, bit for bit. `solved` is false where it met a zero
// pivot.
struct BandedSteps {
  struct Step {
    std::size_t row;
    std::size_t from;
    double factor;
  };
  std::vector<Step> steps;
  std::vector<double> diagonal;
  bool solved = false;
};

// banded_elimination, its steps kept in `steps`.
[[nodiscard]] std::optional<std::vector<core::Vector3>> banded_elimination(BandedRows& matrix,
                                                                           std::vector<core::Vector3> rhs,
                                                                           BandedSteps& steps);
// The unknowns for other right-hand sides of the matrix `steps` were kept
// from; none where it met a zero pivot or for a different size.
[[nodiscard]] std::optional<std::vector<core::Vector3>> banded_replay(const BandedSteps& steps,
                                                                      std::vector<core::Vector3> rhs);

}  // namespace lv::geometry
