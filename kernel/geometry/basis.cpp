#include "kernel/geometry/basis.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/basis_triangle.hpp"

namespace lv::geometry {

namespace {

using basis_run::BasisTriangle;
using basis_run::LowOrders;
using basis_run::OrderRange;
using basis_run::StridedRows;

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

namespace {

// bspline_basis_rows_or_panic's work for the orders given, inlined into
// each entry point.
template <class Orders>
[[gnu::always_inline]] inline BasisRun basis_rows_of(const KnotVec& knots, std::size_t degree, Orders orders, double t,
                                                     std::span<double> rows, std::size_t stride) {
  // check_knots' three tests, asked here first: the common answer needs no
  // call (the same tests, so the same faults).
  const std::vector<double>& kv = knots.knots;
  const bool plain = !kv.empty() && !(kv.front() == kv.back()) && kv.size() - 1 >= degree;
  if (!plain) {
    if (auto error = check_knots(kv, degree)) throw core::KernelFault(to_string(*error));
  }
  const std::size_t min_order = orders.low();
  const std::size_t max_order = orders.high();
  if (min_order > max_order || max_order >= kMaxBasisOrders) {
    throw core::KernelFault("basis derivative orders out of range");
  }
  const std::size_t p = degree;
  // Every derivative above the degree vanishes: those orders get no row.
  if (min_order > p) return BasisRun{0, 0, 0};
  const std::size_t top = std::min(max_order, p);
  const std::size_t count = top - min_order + 1;
  // rows.size() / stride < count, without the division on every call (a
  // product past the range is too many slots for any span).
  std::size_t needed = 0;
  if (stride < p + 2 || __builtin_mul_overflow(count, stride, &needed) || rows.size() < needed) {
    throw core::KernelFault("Too few slots for the basis derivatives.");
  }
  const BasisTriangle triangle(knots.knots, p, t);
  triangle.run_rows(orders, StridedRows{rows.data(), stride});
  return BasisRun{triangle.start(), triangle.size(), count};
}

}  // namespace

BasisRun bspline_basis_rows_or_panic(const KnotVec& knots, std::size_t degree, std::size_t min_order,
                                     std::size_t max_order, double t, std::span<double> rows,
                                     std::size_t stride) {
  // A point with its first or second derivatives is the common request:
  // those orders are known to the run.
  if (min_order == 0) {
    switch (max_order) {
      case 0:
        return basis_rows_of(knots, degree, LowOrders<0>{}, t, rows, stride);
      case 1:
        return basis_rows_of(knots, degree, LowOrders<1>{}, t, rows, stride);
      case 2:
        return basis_rows_of(knots, degree, LowOrders<2>{}, t, rows, stride);
      default:
        break;
    }
  }
  return basis_rows_of(knots, degree, OrderRange{min_order, max_order}, t, rows, stride);
}

std::pair<BasisRun, BasisRun> bspline_basis_row_pair_or_panic(const KnotVec& ku, std::size_t pu, double u,
                                                              std::span<double> urows, std::size_t ustride,
                                                              const KnotVec& kv, std::size_t pv, double v,
                                                              std::span<double> vrows, std::size_t vstride,
                                                              std::size_t max_order) {
  // The u direction first, so that its faults come first.
  const auto pair_of = [&](auto orders) __attribute__((always_inline)) {
    const BasisRun ru = basis_rows_of(ku, pu, orders, u, urows, ustride);
    const BasisRun rv = basis_rows_of(kv, pv, orders, v, vrows, vstride);
    return std::pair<BasisRun, BasisRun>{ru, rv};
  };
  switch (max_order) {
    case 0:
      return pair_of(LowOrders<0>{});
    case 1:
      return pair_of(LowOrders<1>{});
    case 2:
      return pair_of(LowOrders<2>{});
    default:
      return pair_of(OrderRange{0, max_order});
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
