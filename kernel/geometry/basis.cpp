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

// One evaluation of the Cox-de Boor triangle for the orders min_order ..
// max_order (at most the degree) at t, level by level. The value levels are
// shared: order r branches off after level p - r and runs the derivative
// recursion on its own copy from there. The reciprocal span lengths of a level
// are computed once and used by every order that passes the level, so a point
// with two derivatives costs the divisions of one order. Each order's values
// are those of the recursion run for that order alone, bit for bit.
class BasisTriangle {
 public:
  BasisTriangle(const std::vector<double>& k, std::size_t p, double t)
      : kp_(k.data()), len_(k.size()), p_(p), t_(t), s_(knot_span(k, t)),
        start_(s_ >= p ? s_ - p : 0) {}

  // out[r - min_order] receives order r; min_order <= max_order <= p.
  void run(std::size_t min_order, std::size_t max_order, BasisValues* out) const {
    // The lowest order branches off last: its buffer carries the value levels.
    BasisBuffer& v = out[0].values;
    v.assign_zeros(p_ + 2);
    v[s_ - start_] = 1.0;
    BasisBuffer reciprocals(p_ + 2);
    double* const iv = reciprocals.data();
    const double* const k = kp_;

    for (std::size_t q = 1; q <= p_; ++q) {
      // Order p - q + 1 has had its value levels 1 .. q - 1 and branches now.
      const std::size_t branching = p_ - q + 1;
      if (branching > min_order && branching <= max_order) {
        out[branching - min_order].values = v;
      }
      std::size_t lo, hi;
      if (!level_range(q, lo, hi)) continue;
      // Raw pointers keep the loops free of bounds bookkeeping; every index
      // stays inside the knots (j + q <= len - 1) and the buffers (<= p + 1).
      for (std::size_t j = lo; j <= hi + 1; ++j) iv[j - lo] = inv(k[j + q] - k[j]);

      const std::size_t first_branched = std::max(branching, min_order + 1);
      for (std::size_t r = first_branched; r <= max_order; ++r) {
        derivative_level(out[r - min_order].values.data(), q, lo, hi, iv);
      }
      if (q + min_order <= p_) {
        value_level(v.data(), q, lo, hi, iv);
      } else {
        derivative_level(v.data(), q, lo, hi, iv);
      }
    }
    const std::size_t n = len_ - 1 - p_;
    for (std::size_t r = min_order; r <= max_order; ++r) {
      out[r - min_order].values.truncate(std::min(p_ + 1, n - start_));
      out[r - min_order].start = start_;
    }
  }

 private:
  // b[j] stands for basis index start + j; iv[j - lo] = inv(k[j + q] - k[j]).
  void value_level(double* b, std::size_t q, std::size_t lo, std::size_t hi,
                   const double* iv) const noexcept {
    const double* const k = kp_;
    double a = (t_ - k[lo]) * iv[0];
    for (std::size_t i = lo; i <= hi; ++i) {
      const double r = (k[i + q + 1] - t_) * iv[i + 1 - lo];
      b[i - start_] = a * b[i - start_] + r * b[i - start_ + 1];
      a = 1.0 - r;
    }
  }

  void derivative_level(double* b, std::size_t q, std::size_t lo, std::size_t hi,
                        const double* iv) const noexcept {
    const double qd = static_cast<double>(q);
    double a = iv[0];
    for (std::size_t i = lo; i <= hi; ++i) {
      const double g = iv[i + 1 - lo];
      b[i - start_] = qd * (a * b[i - start_] - g * b[i - start_ + 1]);
      a = g;
    }
  }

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
  BasisTriangle(k, p, t).run(order, order, &out);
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
  // The orders above the degree stay empty.
  BasisTriangle(knots.knots, p, t).run(0, std::min(max_order, p), out.data());
}

std::vector<double> spread_basis_values(const BasisValues& basis) {
  std::vector<double> out(basis.count, 0.0);
  for (std::size_t j = 0; j < basis.values.size() && basis.start + j < basis.count; ++j) {
    out[basis.start + j] = basis.values[j];
  }
  return out;
}

}  // namespace lv::geometry
