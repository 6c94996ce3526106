#include "kernel/geometry/dense_solve.hpp"

#include <algorithm>

#include <cstddef>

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

namespace {

template <class V>
std::optional<std::vector<V>> banded(std::vector<double>& m, std::size_t n, std::vector<std::size_t> first,
                                     std::vector<std::size_t> last, std::vector<V> rhs) {
  if (n == 0 || m.size() != n * n || first.size() != n || last.size() != n || rhs.size() != n) return std::nullopt;
  const auto at = [&](std::size_t r, std::size_t c) -> double& { return m[r * n + c]; };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double pivot = at(i, i);
    if (pivot == 0.0) continue;
    for (std::size_t r = i + 1; r < n && first[r] <= i; ++r) {
      if (at(r, i) == 0.0) continue;
      const double f = at(r, i) / pivot;
      for (std::size_t j = i; j <= last[i]; ++j) at(r, j) -= at(i, j) * f;
      rhs[r] = rhs[r] - rhs[i] * f;
      last[r] = std::max(last[r], last[i]);
    }
  }
  for (std::size_t k = n - 1; k >= 1; --k) {
    const double pivot = at(k, k);
    if (pivot == 0.0) continue;
    for (std::size_t r = k; r-- > 0 && last[r] >= k;) {
      if (at(r, k) == 0.0) continue;
      const double f = at(r, k) / pivot;
      rhs[r] = rhs[r] - rhs[k] * f;
      for (std::size_t j = last[k] + 1; j-- > k;) at(r, j) -= at(k, j) * f;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (at(i, i) == 0.0) return std::nullopt;
    rhs[i] = rhs[i] / at(i, i);
  }
  return rhs;
}

}  // namespace

std::optional<std::vector<core::Vector3>> banded_elimination(std::vector<double>& matrix, std::size_t n,
                                                             std::vector<std::size_t> first,
                                                             std::vector<std::size_t> last,
                                                             std::vector<core::Vector3> rhs) {
  return banded(matrix, n, std::move(first), std::move(last), std::move(rhs));
}

std::optional<std::vector<core::Vector4>> banded_elimination(std::vector<double>& matrix, std::size_t n,
                                                             std::vector<std::size_t> first,
                                                             std::vector<std::size_t> last,
                                                             std::vector<core::Vector4> rhs) {
  return banded(matrix, n, std::move(first), std::move(last), std::move(rhs));
}

}  // namespace lv::geometry
