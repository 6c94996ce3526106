#include "kernel/geometry/basis.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kernel/core/fault.hpp"

namespace lv::geometry {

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
  // Branch-free binary search for the last index with k[s] <= key (k[0] <=
  // key holds): the parameters of a tessellation or a search jump between
  // spans, and a mispredicted branch per halving would cost more than the
  // recursion itself. Knot vectors are sorted, so this is the scan from the
  // back; an unsorted one still stays in bounds.
  std::size_t s = 0;
  for (std::size_t n = k.size(); n > 1;) {
    const std::size_t half = n / 2;
    s = k[s + half] <= key ? s + half : s;
    n -= half;
  }
  if (s == last) {
    // The right end belongs to the last non-empty span. k[0] differs from
    // k[last], so the run stops before index 0.
    std::size_t e = 1;
    while (e < last && k[last - e] == k[last]) ++e;
    s = last - e;
  }
  return s;
}

// One evaluation: the knot vector, degree, parameter and the span found for
// it. The value levels of the Cox-de Boor triangle are shared by every
// derivative order; order r branches off after level p - r.
class BasisTriangle {
 public:
  BasisTriangle(const std::vector<double>& k, std::size_t p, double t)
      : kp_(k.data()), len_(k.size()), p_(p), t_(t), s_(knot_span(k, t)),
        start_(s_ >= p ? s_ - p : 0) {}

  [[nodiscard]] std::size_t start() const noexcept { return start_; }

  // Starts the triangle at level 0: the degree-0 function of span s.
  void init(BasisBuffer& buffer) const {
    buffer.assign_zeros(p_ + 2);
    buffer[s_ - start_] = 1.0;
  }

  // Value level q in place.
  void value_level(BasisBuffer& buffer, std::size_t q) const noexcept {
    std::size_t lo, hi;
    if (!level_range(q, lo, hi)) return;
    // Raw pointers keep the loop free of bounds bookkeeping; every index stays
    // inside the knots (i + q + 1 <= len - 1) and the buffer (<= p + 1).
    double* const b = buffer.data();  // b[j] stands for basis index start + j
    const double* const k = kp_;
    double a = (t_ - k[lo]) * inv(k[lo + q] - k[lo]);
    for (std::size_t i = lo; i <= hi; ++i) {
      const double r = (k[i + q + 1] - t_) * inv(k[i + q + 1] - k[i + 1]);
      b[i - start_] = a * b[i - start_] + r * b[i - start_ + 1];
      a = 1.0 - r;
    }
  }

  // The derivative recursion for the last `order` levels, after the value
  // levels 1 .. p - order.
  void derivative_levels(BasisBuffer& buffer, std::size_t order) const noexcept {
    double* const b = buffer.data();
    const double* const k = kp_;
    for (std::size_t q = p_ - order + 1; q <= p_; ++q) {
      std::size_t lo, hi;
      if (!level_range(q, lo, hi)) continue;
      double a = inv(k[lo + q] - k[lo]);
      const double qd = static_cast<double>(q);
      for (std::size_t i = lo; i <= hi; ++i) {
        const double g = inv(k[i + q + 1] - k[i + 1]);
        b[i - start_] = qd * (a * b[i - start_] - g * b[i - start_ + 1]);
        a = g;
      }
    }
  }

  // Keeps the entries whose basis index lies below the function count.
  void finish(BasisValues& out) const noexcept {
    const std::size_t n = len_ - 1 - p_;
    out.values.truncate(std::min(p_ + 1, n - start_));
    out.start = start_;
  }

 private:
  // Indices of basis functions updated at level q: max(s - q, 0) ..
  // min(s, len - 2 - q), possibly empty.
  bool level_range(std::size_t q, std::size_t& lo, std::size_t& hi) const noexcept {
    lo = s_ >= q ? s_ - q : 0;
    if (len_ < q + 2) return false;
    hi = std::min(s_, len_ - 2 - q);
    return lo <= hi;
  }

  const double* kp_;
  std::size_t len_;
  std::size_t p_;
  double t_;
  std::size_t s_;
  std::size_t start_;
};

// The checks shared by every entry point.
std::optional<GeometryError> check_knots(const std::vector<double>& k, std::size_t degree) {
  const std::size_t len = k.size();
  if (len == 0) return GeometryError{TooLargeDegree{0, degree}};
  // Exact comparison: only a vector of one repeated value has no range.
  if (k[0] == k[len - 1]) return GeometryError{ZeroRange{}};
  if (len - 1 < degree) return GeometryError{TooLargeDegree{len, degree}};
  return std::nullopt;
}

// Fills out (count, start, values) for one order; the knots are checked.
void fill_one_order(const std::vector<double>& k, std::size_t p, std::size_t order, double t,
                    BasisValues& out) {
  out.count = k.size() - 1 - p;
  // Every derivative above the degree vanishes.
  if (order > p) return;
  const BasisTriangle triangle(k, p, t);
  triangle.init(out.values);
  for (std::size_t q = 1; q + order <= p; ++q) triangle.value_level(out.values, q);
  triangle.derivative_levels(out.values, order);
  triangle.finish(out);
}

}  // namespace

std::expected<BasisValues, GeometryError> bspline_basis_functions(const KnotVec& knots,
                                                                   std::size_t degree,
                                                                   std::size_t order,
                                                                   double t) {
  if (auto error = check_knots(knots.knots, degree)) return std::unexpected(*error);
  BasisValues result;
  fill_one_order(knots.knots, degree, order, t, result);
  return result;
}

BasisValues bspline_basis_functions_or_panic(const KnotVec& knots, std::size_t degree,
                                             std::size_t order, double t) {
  if (auto error = check_knots(knots.knots, degree)) throw core::KernelFault(to_string(*error));
  BasisValues result;
  fill_one_order(knots.knots, degree, order, t, result);
  return result;
}

void bspline_basis_functions_upto_or_panic(const KnotVec& knots, std::size_t degree,
                                           std::size_t max_order, double t,
                                           std::span<BasisValues> out) {
  if (auto error = check_knots(knots.knots, degree)) throw core::KernelFault(to_string(*error));
  if (out.size() <= max_order) throw core::KernelFault("Too few slots for the basis derivatives.");
  const std::size_t p = degree;
  const std::size_t count = knots.size() - 1 - p;
  for (std::size_t r = 0; r <= max_order; ++r) {
    out[r].count = count;
    out[r].start = 0;
    out[r].values.truncate(0);
  }
  const BasisTriangle triangle(knots.knots, p, t);
  BasisBuffer values;
  triangle.init(values);
  std::size_t level = 0;
  // Highest order first: it branches off the value levels earliest.
  for (std::size_t r = std::min(max_order, p) + 1; r-- > 0;) {
    for (; level + r < p; ++level) triangle.value_level(values, level + 1);
    out[r].values = values;
    triangle.derivative_levels(out[r].values, r);
    triangle.finish(out[r]);
  }
}

std::vector<double> spread_basis_values(const BasisValues& basis) {
  std::vector<double> out(basis.count, 0.0);
  for (std::size_t j = 0; j < basis.values.size() && basis.start + j < basis.count; ++j) {
    out[basis.start + j] = basis.values[j];
  }
  return out;
}

}  // namespace lv::geometry
