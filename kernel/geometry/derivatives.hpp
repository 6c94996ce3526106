#pragma once
// Fixed-capacity derivative arrays of curves and surfaces, and the rational
// rules that turn derivatives of homogeneous points into Euclidean ones.
//
// A CurveDerivatives holds the point (slot 0) and its derivatives up to
// `max_order`, at most 31; a SurfaceDerivatives holds the partial derivatives
// (i, j) with i + j <= `max_order`. Both are values: a CurveDerivatives lives
// on the stack whole; a SurfaceDerivatives keeps the slots of orders up to 3
// inside itself and takes heap memory only for higher orders, so evaluation
// in the inner loops of searches and tessellation (orders 0 to 2) never
// allocates.
//
// Misuse (an order beyond the array, an output list too short) is a fault of
// the calling kernel operation and throws core::KernelFault with the fault's
// fixed text.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <span>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/vector.hpp"

namespace lv::geometry {

// Slots of a derivative array: orders 0 to 31.
inline constexpr std::size_t kDerivativeSlots = 32;

// Exact unsigned 128-bit integers for binomial and partition weights.
__extension__ typedef unsigned __int128 Uint128;

template <class V>
concept DerivativeValue =
    std::same_as<V, core::Vector2> || std::same_as<V, core::Vector3> || std::same_as<V, core::Vector4>;

namespace detail {

// The index faults, out of line (derivatives.cpp) so that the many sources
// that read derivative arrays carry no formatting code.
[[noreturn]] void derivative_index_fault(std::size_t index, std::size_t max_order);
// "the index must be no more than {max_order}."
[[noreturn]] void derivative_row_fault(std::size_t max_order);

inline void check_max_order(std::size_t max_order) {
  if (max_order >= kDerivativeSlots) derivative_index_fault(max_order, kDerivativeSlots - 1);
}

}  // namespace detail

template <DerivativeValue V>
struct CurveDerivatives {
  std::array<V, kDerivativeSlots> array{};
  std::size_t max_order = 0;

  CurveDerivatives() = default;
  // All slots zero; a max order of 32 or more cannot be held.
  explicit CurveDerivatives(std::size_t order) : max_order(order) { detail::check_max_order(order); }

  // Slots 0, 1, ... from the values; max order = count - 1.
  [[nodiscard]] static CurveDerivatives collect(std::span<const V> values) {
    if (values.size() > kDerivativeSlots) throw core::KernelFault("too long iterator");
    if (values.empty()) throw core::KernelFault("cannot collect derivatives from no values");
    CurveDerivatives out(values.size() - 1);
    for (std::size_t k = 0; k < values.size(); ++k) out.array[k] = values[k];
    return out;
  }
  [[nodiscard]] static CurveDerivatives collect(std::initializer_list<V> values) {
    return collect(std::span<const V>(values.begin(), values.size()));
  }

  [[nodiscard]] std::size_t size() const { return active().size(); }
  // The meaningful slots 0 to max_order.
  [[nodiscard]] std::span<V> active() {
    detail::check_max_order(max_order);
    return std::span<V>(array.data(), max_order + 1);
  }
  [[nodiscard]] std::span<const V> active() const {
    detail::check_max_order(max_order);
    return std::span<const V>(array.data(), max_order + 1);
  }
  [[nodiscard]] V& operator[](std::size_t k) {
    if (k > max_order || k >= kDerivativeSlots) detail::derivative_index_fault(k, max_order);
    return array[k];
  }
  [[nodiscard]] const V& operator[](std::size_t k) const {
    if (k > max_order || k >= kDerivativeSlots) detail::derivative_index_fault(k, max_order);
    return array[k];
  }
  [[nodiscard]] auto begin() { return active().begin(); }
  [[nodiscard]] auto end() { return active().end(); }
  [[nodiscard]] auto begin() const { return active().begin(); }
  [[nodiscard]] auto end() const { return active().end(); }

  // Slots 0 to N - 1 as separate values (callers ask for N - 1 orders and
  // take N slots: point, first and second derivative for N = 3).
  template <std::size_t N>
  [[nodiscard]] std::array<V, N> to_array() const {
    static_assert(N >= 1 && N <= kDerivativeSlots);
    detail::check_max_order(max_order);
    if (N > max_order + 1) {
      throw core::KernelFault("length of the returned array is longer than given CurveDerivatives");
    }
    std::array<V, N> out{};
    for (std::size_t k = 0; k < N; ++k) out[k] = array[k];
    return out;
  }

  friend bool operator==(const CurveDerivatives&, const CurveDerivatives&) = default;
};

// The slots of a SurfaceDerivatives: a square of side max_order + 1, row i
// holding the partials (i, 0), (i, 1), ... contiguously, so that array[i][j]
// reads as on a two-dimensional array (unchecked, as there). Only the square
// that the order needs is created and zeroed: an array up to order 3 keeps
// its slots inside the record, a higher one on the heap. Evaluators create
// one array per point, so its cost must follow the order asked for, not the
// 32 x 32 capacity.
template <DerivativeValue V>
class DerivativeGrid {
 public:
  // Up to this many slots (order 3) live inside the record.
  static constexpr std::size_t kInlineSlots = 16;

  DerivativeGrid() : DerivativeGrid(1) {}
  // side x side zero slots.
  explicit DerivativeGrid(std::size_t side) : side_(side), data_(allocate()) {
    std::uninitialized_value_construct_n(data_, count());
  }
  DerivativeGrid(const DerivativeGrid& other) : side_(other.side_), data_(allocate()) {
    std::uninitialized_copy_n(other.data_, count(), data_);
  }
  DerivativeGrid(DerivativeGrid&& other) noexcept : side_(other.side_) { take(other); }
  DerivativeGrid& operator=(const DerivativeGrid& other) {
    if (this != &other) *this = DerivativeGrid(other);
    return *this;
  }
  DerivativeGrid& operator=(DerivativeGrid&& other) noexcept {
    if (this == &other) return *this;
    heap_.reset();
    side_ = other.side_;
    take(other);
    return *this;
  }
  ~DerivativeGrid() = default;  // V is trivially destructible

  [[nodiscard]] std::size_t side() const noexcept { return side_; }
  [[nodiscard]] V* data() noexcept { return data_; }
  [[nodiscard]] const V* data() const noexcept { return data_; }
  // Row i as a pointer to its first slot.
  [[nodiscard]] V* operator[](std::size_t i) noexcept { return data_ + i * side_; }
  [[nodiscard]] const V* operator[](std::size_t i) const noexcept { return data_ + i * side_; }

 private:
  static_assert(std::is_trivially_destructible_v<V> && std::is_trivially_copyable_v<V>);

  [[nodiscard]] std::size_t count() const noexcept { return side_ * side_; }
  V* allocate() {
    if (count() <= kInlineSlots) return inline_slots();
    heap_.reset(static_cast<V*>(::operator new(count() * sizeof(V), std::align_val_t{alignof(V)})));
    return heap_.get();
  }
  V* inline_slots() noexcept { return std::launder(reinterpret_cast<V*>(inline_.data())); }
  // The slots of `other` (side_ already set): its heap block, or a copy of
  // its inline ones. A grid whose heap block moved away keeps one zero slot.
  void take(DerivativeGrid& other) noexcept {
    if (other.heap_) {
      heap_ = std::move(other.heap_);
      data_ = heap_.get();
      other.side_ = 1;
      other.data_ = other.inline_slots();
      std::uninitialized_value_construct_n(other.data_, 1);
    } else {
      data_ = inline_slots();
      std::uninitialized_copy_n(other.data_, count(), data_);
    }
  }

  struct HeapDelete {
    void operator()(V* p) const noexcept { ::operator delete(p, std::align_val_t{alignof(V)}); }
  };
  // Raw bytes: the slots in them are created for the square in use only.
  alignas(V) std::array<unsigned char, kInlineSlots * sizeof(V)> inline_;
  std::unique_ptr<V, HeapDelete> heap_;
  std::size_t side_;
  V* data_;  // the inline slots or the heap block
};

template <DerivativeValue V>
struct SurfaceDerivatives {
  // array[i][j] is the derivative of order i in u and j in v; slots with
  // i + j <= max_order are the meaningful ones, the others of the square zero.
  DerivativeGrid<V> array;
  std::size_t max_order = 0;

  SurfaceDerivatives() = default;
  explicit SurfaceDerivatives(std::size_t order) : array(checked_side(order)), max_order(order) {}

  // Row i: the slots (i, 0) to (i, max_order - i).
  [[nodiscard]] std::span<V> operator[](std::size_t i) { return row(i); }
  [[nodiscard]] std::span<const V> operator[](std::size_t i) const { return row(i); }
  [[nodiscard]] std::span<V> row(std::size_t i) {
    check_row(i);
    return std::span<V>(array[i], max_order - i + 1);
  }
  [[nodiscard]] std::span<const V> row(std::size_t i) const {
    check_row(i);
    return std::span<const V>(array[i], max_order - i + 1);
  }
  // Slot (i, j), checked against the active triangle.
  [[nodiscard]] const V& at(std::size_t i, std::size_t j) const {
    check_row(i);
    if (j > max_order - i) detail::derivative_index_fault(i + j, max_order);
    return array[i][j];
  }
  [[nodiscard]] V& at(std::size_t i, std::size_t j) {
    check_row(i);
    if (j > max_order - i) detail::derivative_index_fault(i + j, max_order);
    return array[i][j];
  }

  // Equal orders and equal meaningful slots.
  friend bool operator==(const SurfaceDerivatives& a, const SurfaceDerivatives& b) {
    if (a.max_order != b.max_order) return false;
    for (std::size_t i = 0; i <= a.max_order; ++i) {
      const auto ra = a.row(i);
      const auto rb = b.row(i);
      if (!std::equal(ra.begin(), ra.end(), rb.begin())) return false;
    }
    return true;
  }

 private:
  static std::size_t checked_side(std::size_t order) {
    detail::check_max_order(order);
    return order + 1;
  }
  void check_row(std::size_t i) const {
    detail::check_max_order(max_order);
    if (i > max_order) detail::derivative_row_fault(max_order);
    // A max order raised by hand past the slots made for it cannot be read.
    if (max_order >= array.side()) detail::derivative_index_fault(max_order, array.side() - 1);
  }
};

// ---- Homogeneous values -----------------------------------------------------

// The Euclidean vector type of a homogeneous one: (x*w, y*w, z*w, w) for
// space, (x*w, y*w, w) for the parameter plane.
template <class H>
struct Dehomogenized;
template <>
struct Dehomogenized<core::Vector4> {
  using type = core::Vector3;
};
template <>
struct Dehomogenized<core::Vector3> {
  using type = core::Vector2;
};
template <class H>
using EuclideanOf = typename Dehomogenized<H>::type;

template <class H>
concept HomogeneousValue = std::same_as<H, core::Vector4> || std::same_as<H, core::Vector3>;

[[nodiscard]] constexpr double weight_of(core::Vector4 h) noexcept { return h.w; }
[[nodiscard]] constexpr double weight_of(core::Vector3 h) noexcept { return h.z; }
[[nodiscard]] constexpr core::Vector3 spatial_of(core::Vector4 h) noexcept { return {h.x, h.y, h.z}; }
[[nodiscard]] constexpr core::Vector2 spatial_of(core::Vector3 h) noexcept { return {h.x, h.y}; }

// binom(n, k) exactly, then as a double.
[[nodiscard]] constexpr Uint128 binomial(std::size_t n, std::size_t k) noexcept {
  if (k > n) return 0;
  Uint128 b = 1;
  for (std::size_t i = 0; i < k; ++i) b = b * (n - i) / (i + 1);
  return b;
}

namespace detail {

// Up to this order binom(i, k) * (i - k) stays below 2^64, so the common
// orders step their binomials in 64-bit words rather than 128-bit ones.
inline constexpr std::size_t kMaxOrderFor64BitBinomials = 56;

// C_0 = A_0 / w_0; C_i = (A_i - w_i*C_0 - sum_{k=1}^{i-1} binom(i,k) w_{i-k} C_k) / w_0,
// the sum accumulated in that order with exact integer binomials. A zero w_0
// is not tested: it gives infinities or NaN.
template <class Word, HomogeneousValue H>
void rational_recurrence_in(const H* ders, std::size_t n, EuclideanOf<H>* evals) {
  using E = EuclideanOf<H>;
  const double w0 = weight_of(ders[0]);
  evals[0] = spatial_of(ders[0]) / w0;
  for (std::size_t i = 1; i < n; ++i) {
    E sum = evals[0] * weight_of(ders[i]);
    Word b = i;  // binom(i, 1)
    for (std::size_t k = 1; k < i; ++k) {
      sum += evals[k] * (static_cast<double>(b) * weight_of(ders[i - k]));
      b = b * (i - k) / (k + 1);
    }
    evals[i] = (spatial_of(ders[i]) - sum) / w0;
  }
}

template <HomogeneousValue H>
void rational_recurrence(const H* ders, std::size_t n, EuclideanOf<H>* evals) {
  if (n <= kMaxOrderFor64BitBinomials) {
    rational_recurrence_in<std::uint64_t>(ders, n, evals);
  } else {
    rational_recurrence_in<Uint128>(ders, n, evals);
  }
}

}  // namespace detail

// Euclidean derivatives of a rational curve from its homogeneous ones, with the
// same max order.
template <HomogeneousValue H>
[[nodiscard]] CurveDerivatives<EuclideanOf<H>> rational_curve_ders(const CurveDerivatives<H>& ders) {
  const auto in = ders.active();
  CurveDerivatives<EuclideanOf<H>> out(ders.max_order);
  detail::rational_recurrence(in.data(), in.size(), out.array.data());
  return out;
}

// Fills evals[0, ders.size()) with the Euclidean derivatives of orders 0 to
// ders.size() - 1.
namespace detail {

template <HomogeneousValue H>
void rat_ders_into(std::span<const H> ders, std::span<EuclideanOf<H>> evals) {
  if (evals.size() < ders.size()) throw core::KernelFault("evals must be no shorter than ders.");
  if (ders.empty()) throw core::KernelFault("rational derivatives need at least one homogeneous value");
  rational_recurrence(ders.data(), ders.size(), evals.data());
}

template <HomogeneousValue H>
[[nodiscard]] EuclideanOf<H> rat_der_last(std::span<const H> ders) {
  using E = EuclideanOf<H>;
  const std::size_t n = ders.size();
  if (n == 0) throw core::KernelFault("rational derivatives need at least one homogeneous value");
  const double w0 = weight_of(ders[0]);
  if (n == 1) return spatial_of(ders[0]) / w0;
  const double w1 = weight_of(ders[1]);
  const double w0_2 = w0 * w0;
  if (n == 2) return (spatial_of(ders[1]) * w0 - spatial_of(ders[0]) * w1) / w0_2;
  if (n == 3) {
    const double w2 = weight_of(ders[2]);
    const double w0_3 = w0_2 * w0;
    return spatial_of(ders[2]) / w0 - spatial_of(ders[1]) * (2.0 * w1 / w0_2) +
           spatial_of(ders[0]) * (2.0 * w1 * w1 / w0_3 - w2 / w0_2);
  }
  if (n < kDerivativeSlots) {
    std::array<E, kDerivativeSlots> scratch{};
    rational_recurrence(ders.data(), n, scratch.data());
    return scratch[n - 1];
  }
  std::vector<E> scratch(n);
  rational_recurrence(ders.data(), n, scratch.data());
  return scratch[n - 1];
}

}  // namespace detail

// Fills evals[0, ders.size()) with the Euclidean derivatives of orders 0 to
// ders.size() - 1 (space and parameter-plane forms).
inline void rat_ders_into(std::span<const core::Vector4> ders, std::span<core::Vector3> evals) {
  detail::rat_ders_into<core::Vector4>(ders, evals);
}
inline void rat_ders_into(std::span<const core::Vector3> ders, std::span<core::Vector2> evals) {
  detail::rat_ders_into<core::Vector3>(ders, evals);
}

// The Euclidean derivative of the highest order in the list (order size - 1).
// Closed forms for the three smallest cases; they agree with the recurrence.
[[nodiscard]] inline core::Vector3 rat_der_last(std::span<const core::Vector4> ders) {
  return detail::rat_der_last<core::Vector4>(ders);
}
[[nodiscard]] inline core::Vector2 rat_der_last(std::span<const core::Vector3> ders) {
  return detail::rat_der_last<core::Vector3>(ders);
}

namespace detail {

// S^(m,n) from homogeneous partials read through `get(i, j)` (i <= m, j <= n).
template <HomogeneousValue H, class Get>
[[nodiscard]] EuclideanOf<H> surface_rat_der_impl(const Get& get, std::size_t m, std::size_t n) {
  using E = EuclideanOf<H>;
  const H a00 = get(0, 0);
  const double w = weight_of(a00);
  if (m == 0 && n == 0) return spatial_of(a00) / w;
  const auto line = [&](bool along_v, std::size_t len) {
    const auto run = [&](H* buf) {
      for (std::size_t k = 0; k < len; ++k) buf[k] = along_v ? get(0, k) : get(k, 0);
    };
    // The common short lines (up to order 3) in a small buffer: zeroing a
    // full-capacity one would cost more than the quotient rule itself.
    constexpr std::size_t kShortLine = 4;
    if (len <= kShortLine) {
      std::array<H, kShortLine> buf;
      run(buf.data());
      return detail::rat_der_last<H>(std::span<const H>(buf.data(), len));
    }
    if (len <= kDerivativeSlots) {
      std::array<H, kDerivativeSlots> buf;
      run(buf.data());
      return detail::rat_der_last<H>(std::span<const H>(buf.data(), len));
    }
    std::vector<H> buf(len);
    run(buf.data());
    return detail::rat_der_last<H>(std::span<const H>(buf.data(), len));
  };
  if (m == 0) return line(true, n + 1);
  const double w2 = w * w;
  if (m == 1 && n == 0) {
    const H a10 = get(1, 0);
    return (spatial_of(a10) * w - spatial_of(a00) * weight_of(a10)) / w2;
  }
  if (m == 1 && n == 1) {
    const H a10 = get(1, 0);
    const H a01 = get(0, 1);
    const H a11 = get(1, 1);
    const double w10 = weight_of(a10);
    const double w01 = weight_of(a01);
    const double w3 = w2 * w;
    return spatial_of(a11) / w - spatial_of(a10) * (w01 / w2) - spatial_of(a01) * (w10 / w2) +
           spatial_of(a00) * (2.0 * w10 * w01 / w3 - weight_of(a11) / w2);
  }
  if (n == 0) return line(false, m + 1);

  // General recursion over the rectangle, rows in increasing order.
  const std::size_t cols = n + 1;
  const auto recurse = [&](E* s) {
    for (std::size_t a = 0; a <= m; ++a) {
      for (std::size_t b = 0; b <= n; ++b) {
        E sum{};
        for (std::size_t i = 0; i <= a; ++i) {
          const double bi = static_cast<double>(binomial(a, i));
          for (std::size_t j = 0; j <= b; ++j) {
            if (i == a && j == b) continue;
            const double coef = bi * static_cast<double>(binomial(b, j)) * weight_of(get(a - i, b - j));
            sum += s[i * cols + j] * coef;
          }
        }
        s[a * cols + b] = (spatial_of(get(a, b)) - sum) / w;
      }
    }
    return s[m * cols + n];
  };
  constexpr std::size_t kFixed = 8;
  if (m < kFixed && n < kFixed) {
    std::array<E, kFixed * kFixed> scratch{};
    return recurse(scratch.data());
  }
  std::vector<E> scratch((m + 1) * cols);
  return recurse(scratch.data());
}

}  // namespace detail

// The Euclidean partial derivative S^(m,n) of a rational surface from the
// homogeneous partials A^(i,j), i <= m, j <= n, given as m + 1 rows of n + 1
// values (rows may be longer). An empty first row gives the zero vector.
template <HomogeneousValue H>
[[nodiscard]] EuclideanOf<H> surface_rat_der(std::span<const std::span<const H>> rows) {
  if (rows.empty() || rows[0].empty()) return EuclideanOf<H>{};
  const std::size_t m = rows.size() - 1;
  const std::size_t n = rows[0].size() - 1;
  for (const auto& r : rows) {
    if (r.size() <= n) throw core::KernelFault("homogeneous surface derivative rows differ in length");
  }
  return detail::surface_rat_der_impl<H>([&](std::size_t i, std::size_t j) { return rows[i][j]; }, m, n);
}

// The same from a homogeneous surface derivative array holding total order
// m + n at least.
template <HomogeneousValue H>
[[nodiscard]] EuclideanOf<H> surface_rat_der(const SurfaceDerivatives<H>& ders, std::size_t m, std::size_t n) {
  if (m + n > ders.max_order || ders.max_order >= kDerivativeSlots) {
    detail::derivative_row_fault(ders.max_order);
  }
  return detail::surface_rat_der_impl<H>([&](std::size_t i, std::size_t j) { return ders.array[i][j]; }, m,
                                         n);
}

// The Euclidean partials of every slot of a homogeneous array, each equal to
// surface_rat_der of its slot bit for bit: the slots up to total order 2 by
// the same closed forms written out once (sharing the weight's powers, which
// every slot would otherwise form again), the others by surface_rat_der.
template <HomogeneousValue H>
[[nodiscard]] SurfaceDerivatives<EuclideanOf<H>> rational_surface_ders(const SurfaceDerivatives<H>& h) {
  const std::size_t n = h.max_order;
  SurfaceDerivatives<EuclideanOf<H>> out(n);
  const H a00 = h.at(0, 0);
  const double w = weight_of(a00);
  out.array[0][0] = spatial_of(a00) / w;
  if (n >= 1) {
    const double w2 = w * w;
    const H a10 = h.array[1][0];
    const H a01 = h.array[0][1];
    out.array[1][0] = (spatial_of(a10) * w - spatial_of(a00) * weight_of(a10)) / w2;
    out.array[0][1] = (spatial_of(a01) * w - spatial_of(a00) * weight_of(a01)) / w2;
    if (n >= 2) {
      const double w3 = w2 * w;
      // A line of three: the last derivative of its quotient.
      const auto line = [&](H d1, H d2) {
        const double w1 = weight_of(d1);
        return spatial_of(d2) / w - spatial_of(d1) * (2.0 * w1 / w2) +
               spatial_of(a00) * (2.0 * w1 * w1 / w3 - weight_of(d2) / w2);
      };
      const H a11 = h.array[1][1];
      const double w10 = weight_of(a10);
      const double w01 = weight_of(a01);
      out.array[2][0] = line(a10, h.array[2][0]);
      out.array[1][1] = spatial_of(a11) / w - spatial_of(a10) * (w01 / w2) - spatial_of(a01) * (w10 / w2) +
                        spatial_of(a00) * (2.0 * w10 * w01 / w3 - weight_of(a11) / w2);
      out.array[0][2] = line(a01, h.array[0][2]);
    }
  }
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = i >= 3 ? 0 : 3 - i; i + j <= n; ++j) out.array[i][j] = surface_rat_der(h, i, j);
  }
  return out;
}

// The n-th derivative of the dot product f . g by the Leibniz rule; every
// order used must be held by its operand.
template <DerivativeValue V>
[[nodiscard]] double dot_derivative(const CurveDerivatives<V>& f, const CurveDerivatives<V>& g, std::size_t n) {
  double sum = 0.0;
  Uint128 b = 1;  // binom(n, 0)
  for (std::size_t k = 0; k <= n; ++k) {
    sum += static_cast<double>(b) * core::dot(f[k], g[n - k]);
    b = b * (n - k) / (k + 1);
  }
  return sum;
}

}  // namespace lv::geometry
