#include "kernel/geometry/dense_solve.hpp"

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

}  // namespace lv::geometry
