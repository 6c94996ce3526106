#include "kernel/geometry/basis.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/fault.hpp"

namespace lv::geometry {

BasisBuffer::BasisBuffer(std::size_t size) : size_(size) {
  if (size > kInlineCapacity) heap_.assign(size, 0.0);
}

namespace {

// 1/x, and 0 for an exactly empty span so that its term drops out of the
// recursion (a NaN counts as non-empty).
inline double inv(double x) noexcept { return x == 0.0 ? 0.0 : 1.0 / x; }

// The knot span of t: the largest index s with k[s] <= t, so that the basis is
// continuous from the right at interior knots. Below the first knot (or for a
// NaN t) the first non-empty span is used; at or beyond the last knot the last
// non-empty span is, and the polynomials of those spans are extrapolated.
// Knot vectors are sorted, so the searches are binary.
std::size_t knot_span(const std::vector<double>& k, double t) {
  const std::size_t last = k.size() - 1;
  const double key = k[0] <= t ? t : k[0];
  const auto it = std::upper_bound(k.begin(), k.end(), key);
  // k[0] <= key, so a sorted vector never yields begin(); the guard keeps an
  // unsorted one in bounds.
  std::size_t s = it == k.begin() ? 0 : static_cast<std::size_t>(it - k.begin()) - 1;
  if (s == last) {
    // The right end belongs to the last non-empty span. k[0] differs from
    // k[last], so the run stops before index 0.
    std::size_t e = 1;
    while (e < last && k[last - e] == k[last]) ++e;
    s = last - e;
  }
  return s;
}

}  // namespace

std::expected<BasisValues, GeometryError> bspline_basis_functions(const KnotVec& knots,
                                                                   std::size_t degree,
                                                                   std::size_t order,
                                                                   double t) {
  const std::vector<double>& k = knots.knots;
  const std::size_t len = k.size();
  if (len == 0) return std::unexpected(GeometryError{TooLargeDegree{0, degree}});
  // Exact comparison: only a vector of one repeated value has no range.
  if (k[0] == k[len - 1]) return std::unexpected(GeometryError{ZeroRange{}});
  if (len - 1 < degree) return std::unexpected(GeometryError{TooLargeDegree{len, degree}});

  const std::size_t p = degree;
  const std::size_t n = len - 1 - p;
  BasisValues result;
  result.count = n;
  // Every derivative above the degree vanishes.
  if (order > p) return result;

  const std::size_t s = knot_span(k, t);
  const std::size_t start = s >= p ? s - p : 0;
  BasisBuffer b(p + 2);
  b[s - start] = 1.0;

  // Indices of basis functions updated at level q: max(s - q, 0) ..
  // min(s, len - 2 - q), possibly empty.
  const auto level_range = [&](std::size_t q, std::size_t& lo, std::size_t& hi) {
    lo = s >= q ? s - q : 0;
    if (len < q + 2) return false;
    hi = std::min(s, len - 2 - q);
    return lo <= hi;
  };

  // Cox-de Boor triangle in place for the value levels...
  for (std::size_t q = 1; q + order <= p; ++q) {
    std::size_t lo, hi;
    if (!level_range(q, lo, hi)) continue;
    double a = (t - k[lo]) * inv(k[lo + q] - k[lo]);
    for (std::size_t i = lo; i <= hi; ++i) {
      const double r = (k[i + q + 1] - t) * inv(k[i + q + 1] - k[i + 1]);
      b[i - start] = a * b[i - start] + r * b[i - start + 1];
      a = 1.0 - r;
    }
  }
  // ...and the derivative recursion for the last `order` levels.
  for (std::size_t q = p - order + 1; q <= p; ++q) {
    std::size_t lo, hi;
    if (!level_range(q, lo, hi)) continue;
    double a = inv(k[lo + q] - k[lo]);
    const double qd = static_cast<double>(q);
    for (std::size_t i = lo; i <= hi; ++i) {
      const double g = inv(k[i + q + 1] - k[i + 1]);
      b[i - start] = qd * (a * b[i - start] - g * b[i - start + 1]);
      a = g;
    }
  }

  b.truncate(std::min(p + 1, n - start));
  result.values = std::move(b);
  result.start = start;
  return result;
}

BasisValues bspline_basis_functions_or_panic(const KnotVec& knots, std::size_t degree,
                                             std::size_t order, double t) {
  auto result = bspline_basis_functions(knots, degree, order, t);
  if (!result) throw core::KernelFault(to_string(result.error()));
  return std::move(*result);
}

std::vector<double> spread_basis_values(const BasisValues& basis) {
  std::vector<double> out(basis.count, 0.0);
  for (std::size_t j = 0; j < basis.values.size() && basis.start + j < basis.count; ++j) {
    out[basis.start + j] = basis.values[j];
  }
  return out;
}

}  // namespace lv::geometry
