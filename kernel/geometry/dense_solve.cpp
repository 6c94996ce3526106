#include "kernel/geometry/dense_solve.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace lv::geometry {

std::optional<std::vector<double>> gaussian_elimination(std::vector<std::vector<double>>& matrix) {
  const std::size_t n = matrix.size();
  if (n == 0) return std::nullopt;
  // Every row is checked, not only the first: a short row would otherwise be
  // read past its end.
  for (const auto& row : matrix) {
    if (row.size() != n + 1) return std::nullopt;
  }

  // Forward elimination, the right-hand side included.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::vector<double>& pivot_row = matrix[i];
    const double pivot = pivot_row[i];
    if (pivot == 0.0) continue;
    for (std::size_t r = i + 1; r < n; ++r) {
      std::vector<double>& row = matrix[r];
      if (row[i] == 0.0) continue;
      const double f = row[i] / pivot;
      for (std::size_t j = i; j <= n; ++j) row[j] -= pivot_row[j] * f;
    }
  }

  // Backward elimination, from the last column up, right-hand side first.
  for (std::size_t m = n - 1; m >= 1; --m) {
    const std::vector<double>& pivot_row = matrix[m];
    const double pivot = pivot_row[m];
    if (pivot != 0.0) {
      for (std::size_t r = m; r-- > 0;) {
        std::vector<double>& row = matrix[r];
        if (row[m] == 0.0) continue;
        const double f = row[m] / pivot;
        for (std::size_t j = n + 1; j-- > m;) row[j] -= pivot_row[j] * f;
      }
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    if (matrix[i][i] == 0.0) return std::nullopt;
  }
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = matrix[i][n] / matrix[i][i];
  return x;
}

std::optional<BandedRows> BandedRows::make(std::vector<std::size_t> first, std::vector<std::size_t> last) {
  const std::size_t n = first.size();
  if (last.size() != n) return std::nullopt;
  BandedRows out;
  out.end_.resize(n);
  out.offset_.resize(n);
  std::size_t widest = 0;
  std::size_t total = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (last[r] >= n || first[r] > last[r]) return std::nullopt;
    if (r > 0 && (first[r] < first[r - 1] || last[r] < last[r - 1])) return std::nullopt;
    widest = std::max(widest, last[r]);
    out.end_[r] = widest;
    out.offset_[r] = total;
    total += widest - first[r] + 1;
  }
  out.values_.assign(total, 0.0);
  out.first_ = std::move(first);
  out.last_ = std::move(last);
  return out;
}

void BandedRows::out_of_span() { throw std::out_of_range("banded entry outside its row's span"); }

namespace {

template <class V>
std::optional<std::vector<V>> banded(BandedRows& m, std::vector<V> rhs, BandedSteps* kept = nullptr) {
  if (kept != nullptr) *kept = BandedSteps{};
  const std::size_t n = m.size();
  if (n == 0 || rhs.size() != n) return std::nullopt;
  const std::vector<std::size_t>& first = m.first();
  std::vector<std::size_t> last = m.last();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double pivot = m.get(i, i);
    if (pivot == 0.0) continue;
    // Row i's columns i .. last[i] lie in its stored span (its band starts
    // at or before its pivot, and the fill-in never passes the widest band
    // end up to it), and in row r's below it, whose band starts at or
    // before column i and whose stored span ends no earlier than row i's.
    const std::span<const double> pivot_row = m.stored(i).subspan(i - first[i], last[i] - i + 1);
    for (std::size_t r = i + 1; r < n && first[r] <= i; ++r) {
      const std::span<double> row = m.stored(r).subspan(i - first[r], pivot_row.size());
      if (row[0] == 0.0) continue;
      const double f = row[0] / pivot;
      for (std::size_t j = 0; j < pivot_row.size(); ++j) row[j] -= pivot_row[j] * f;
      rhs[r] = rhs[r] - rhs[i] * f;
      if (kept != nullptr) kept->steps.push_back({r, i, f});
      last[r] = std::max(last[r], last[i]);
    }
  }
  // Back substitution: the backward steps' matrix entries are not written
  // (none is read again), their right-hand sides are.
  for (std::size_t k = n - 1; k >= 1; --k) {
    const double pivot = m.get(k, k);
    if (pivot == 0.0) continue;
    for (std::size_t r = k; r-- > 0 && last[r] >= k;) {
      const double e = m.get(r, k);
      if (e == 0.0) continue;
      const double f = e / pivot;
      rhs[r] = rhs[r] - rhs[k] * f;
      if (kept != nullptr) kept->steps.push_back({r, k, f});
    }
  }
  if (kept != nullptr) kept->diagonal.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double d = m.get(i, i);
    if (d == 0.0) return std::nullopt;
    rhs[i] = rhs[i] / d;
    if (kept != nullptr) kept->diagonal.push_back(d);
  }
  if (kept != nullptr) kept->solved = true;
  return rhs;
}

}  // namespace

std::optional<std::vector<core::Vector3>> banded_elimination(BandedRows& matrix, std::vector<core::Vector3> rhs) {
  return banded(matrix, std::move(rhs));
}

std::optional<std::vector<core::Vector4>> banded_elimination(BandedRows& matrix, std::vector<core::Vector4> rhs) {
  return banded(matrix, std::move(rhs));
}

std::optional<std::vector<core::Vector3>> banded_elimination(BandedRows& matrix, std::vector<core::Vector3> rhs,
                                                             BandedSteps& steps) {
  return banded(matrix, std::move(rhs), &steps);
}

std::optional<std::vector<core::Vector3>> banded_replay(const BandedSteps& steps, std::vector<core::Vector3> rhs) {
  if (!steps.solved || rhs.size() != steps.diagonal.size()) return std::nullopt;
  for (const BandedSteps::Step& s : steps.steps) rhs[s.row] = rhs[s.row] - rhs[s.from] * s.factor;
  for (std::size_t i = 0; i < rhs.size(); ++i) rhs[i] = rhs[i] / steps.diagonal[i];
  return rhs;
}

}  // namespace lv::geometry
