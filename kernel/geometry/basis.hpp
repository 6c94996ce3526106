#pragma once
// B-spline basis functions: the values or derivatives of the at most p + 1
// basis functions of degree p that can be non-zero at a parameter.

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/knot_vec.hpp"

namespace lv::geometry {

// The working buffer of one basis evaluation: up to kInlineCapacity entries
// live inside the record (degrees up to 30 need no heap memory); longer
// buffers, for degree 31 and more, live in memory the record owns.
class BasisBuffer {
 public:
  static constexpr std::size_t kInlineCapacity = 32;
  // Leading inline entries that are always initialised.
  static constexpr std::size_t kFixedCopy = 8;

  BasisBuffer() noexcept { std::fill_n(inline_.data(), kFixedCopy, 0.0); }
  // size zero-initialised entries.
  explicit BasisBuffer(std::size_t size) : BasisBuffer() { assign_zeros(size); }
  // Copies move only the used entries: the record is returned by value from
  // every evaluation, so copying the whole inline block would dominate. Up to
  // kFixedCopy entries (degree 6) move as one fixed-size block, which needs no
  // library call.
  BasisBuffer(const BasisBuffer& other) : heap_(other.heap_), size_(other.size_) {
    copy_inline_from(other);
  }
  BasisBuffer(BasisBuffer&& other) noexcept : heap_(std::move(other.heap_)), size_(other.size_) {
    copy_inline_from(other);
  }
  BasisBuffer& operator=(const BasisBuffer& other) {
    if (this != &other) *this = BasisBuffer(other);
    return *this;
  }
  BasisBuffer& operator=(BasisBuffer&& other) noexcept {
    heap_ = std::move(other.heap_);
    size_ = other.size_;
    copy_inline_from(other);
    return *this;
  }
  ~BasisBuffer() = default;

  // Resizes to size entries, all zero.
  void assign_zeros(std::size_t size) {
    size_ = size;
    if (size > kInlineCapacity) {
      heap_.assign(size, 0.0);
    } else {
      heap_.clear();
      std::fill_n(inline_.data(), std::max(size, kFixedCopy), 0.0);
    }
  }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] double* data() noexcept { return heap_.empty() ? inline_.data() : heap_.data(); }
  [[nodiscard]] const double* data() const noexcept {
    return heap_.empty() ? inline_.data() : heap_.data();
  }
  // Unchecked access for the evaluation loops; callers keep i < size().
  [[nodiscard]] double& operator[](std::size_t i) noexcept { return data()[i]; }
  [[nodiscard]] double operator[](std::size_t i) const noexcept { return data()[i]; }
  [[nodiscard]] const double* begin() const noexcept { return data(); }
  [[nodiscard]] const double* end() const noexcept { return data() + size_; }
  [[nodiscard]] std::span<const double> span() const noexcept { return {data(), size_}; }

  // Shortens the buffer; a larger size is ignored.
  void truncate(std::size_t size) noexcept {
    if (size < size_) size_ = size;
  }

 private:
  void copy_inline_from(const BasisBuffer& other) noexcept {
    if (!heap_.empty()) return;
    if (size_ <= kFixedCopy) {
      std::copy_n(other.inline_.data(), kFixedCopy, inline_.data());
    } else {
      std::copy_n(other.inline_.data(), size_, inline_.data());
    }
  }

  // The first kFixedCopy entries are always initialised; beyond them only the
  // first size_ entries are ever written or read.
  std::array<double, kInlineCapacity> inline_;
  std::vector<double> heap_;
  std::size_t size_ = 0;
};

struct BasisValues {
  // Entry j is the derivative at t of the basis function with index start + j.
  BasisBuffer values;
  // Index of the basis function of the first entry.
  std::size_t start = 0;
  // Number of basis functions of the knot vector and degree: knots - 1 - degree.
  std::size_t count = 0;
};

// The order-th derivatives at t of the degree-p basis functions that can be
// non-zero there. ZeroRange when the first and last knots are equal,
// TooLargeDegree when there are fewer than degree + 1 knots (an empty knot
// vector included). Parameters outside the knot range extrapolate the first or
// the last non-empty span.
[[nodiscard]] std::expected<BasisValues, GeometryError> bspline_basis_functions(
    const KnotVec& knots, std::size_t degree, std::size_t order, double t);

// The same for knot vectors validated when their curve or surface was built:
// an error stops the running operation with a KernelFault carrying the
// error's display text.
[[nodiscard]] BasisValues bspline_basis_functions_or_panic(const KnotVec& knots,
                                                           std::size_t degree,
                                                           std::size_t order, double t);

// The derivatives of orders 0 .. max_order at t into out[0 .. max_order] (out
// must have that many slots), each equal to a separate call for its order. The
// orders share the value levels of one triangle, so a point with its first and
// second derivatives costs little more than the point alone.
void bspline_basis_functions_upto_or_panic(const KnotVec& knots, std::size_t degree,
                                           std::size_t max_order, double t,
                                           std::span<BasisValues> out);

// Basis rows written into the caller's memory, for the evaluation loops that
// take a point with its derivatives millions of times: no buffer records, no
// zeroing beyond the rows used. Entry j of a row stands for the basis
// function start + j, for j < size; rows 0 .. orders - 1 hold the orders
// min_order .. min_order + orders - 1, and every order above them (beyond
// the degree) vanishes.
struct BasisRun {
  std::size_t start = 0;
  std::size_t size = 0;
  std::size_t orders = 0;
};

// Orders one basis pass can produce: 0 .. kMaxBasisOrders - 1.
inline constexpr std::size_t kMaxBasisOrders = 32;

// Row stride that holds every degree up to kBasisRowDegree.
inline constexpr std::size_t kBasisRowStride = 32;
inline constexpr std::size_t kBasisRowDegree = kBasisRowStride - 2;

// The orders min_order .. max_order (max_order < kMaxBasisOrders) of the
// degree-p basis at t, each row bit for bit the values of
// bspline_basis_functions for its order, into rows of `stride` doubles
// (stride >= degree + 2). The knots fail as bspline_basis_functions_or_panic
// does.
[[nodiscard]] BasisRun bspline_basis_rows_or_panic(const KnotVec& knots, std::size_t degree, std::size_t min_order,
                                                   std::size_t max_order, double t, std::span<double> rows,
                                                   std::size_t stride);

// Both directions of a surface point in one call: the orders 0 ..
// max_order at u of (ku, pu) into urows and at v of (kv, pv) into vrows,
// each run as bspline_basis_rows_or_panic gives it, and the u direction's
// faults first. Every surface evaluation takes the two together.
[[nodiscard]] std::pair<BasisRun, BasisRun> bspline_basis_row_pair_or_panic(const KnotVec& ku, std::size_t pu, double u,
                                                                          std::span<double> urows, std::size_t ustride,
                                                                          const KnotVec& kv, std::size_t pv, double v,
                                                                          std::span<double> vrows, std::size_t vstride,
                                                                          std::size_t max_order);

// Rows for `orders` orders of one degree: on the stack for up to
// kStackBasisOrders orders of degrees up to kBasisRowDegree, on the heap
// beyond. The doubles are left unset until a run writes them.
class BasisRows {
 public:
  static constexpr std::size_t kStackBasisOrders = 4;

  // Inlined into every evaluation: the common case is a compare; the heap
  // rows are a call of their own.
  [[gnu::always_inline]] BasisRows(std::size_t degree, std::size_t orders)
      : stride_(std::max(kBasisRowStride, degree + 2)) {
    if (stride_ > kBasisRowStride || orders > kStackBasisOrders) [[unlikely]] use_heap(orders);
  }
  [[nodiscard]] std::span<double> span() noexcept {
    return heap_ ? std::span<double>(heap_.get(), heap_size_) : std::span<double>(stack_);
  }
  [[nodiscard]] std::size_t stride() const noexcept { return stride_; }
  [[nodiscard]] const double* row(std::size_t r) const noexcept {
    return (heap_ ? heap_.get() : stack_.data()) + r * stride_;
  }

 private:
  [[gnu::noinline]] void use_heap(std::size_t orders) {
    heap_size_ = stride_ * orders;
    heap_ = std::make_unique<double[]>(heap_size_);
  }

  std::size_t stride_;
  std::size_t heap_size_ = 0;
  std::array<double, kBasisRowStride * kStackBasisOrders> stack_;
  // A unique pointer rather than a vector: rows on the stack then leave a
  // null test to destroy, not a call.
  std::unique_ptr<double[]> heap_;
};

// One order of the basis at t into the first row of `rows`; an order above
// the degree gives an empty run.
inline BasisRun bspline_basis_row_or_panic(BasisRows& rows, const KnotVec& knots, std::size_t degree,
                                           std::size_t order, double t) {
  BasisRun r = bspline_basis_rows_or_panic(knots, degree, order, order, t, rows.span(), rows.stride());
  if (r.orders == 0) r.size = 0;
  return r;
}

// The full list of count values: zero outside start .. start + values - 1.
[[nodiscard]] std::vector<double> spread_basis_values(const BasisValues& basis);

}  // namespace lv::geometry
