#pragma once
// Fixed-capacity derivative arrays of curves and surfaces, and the rational
// rules that turn derivatives of homogeneous points into Euclidean ones.
//
// A CurveDerivatives holds the point (slot 0) and its derivatives up to
// `max_order`, at most 31; a SurfaceDerivatives holds the partial derivatives
// (i, j) with i + j <= `max_order`. Both are plain values that live on the
// stack (a SurfaceDerivatives of Vector4 is 32 KiB: threads that evaluate
// surfaces need stacks of some hundred KiB at least), so evaluation in the
// inner loops of searches and tessellation never allocates.
//
// Misuse (an order beyond the array, an output list too short) is a fault of
// the calling kernel operation and throws core::KernelFault with the fault's
// fixed text.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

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

[[noreturn]] inline void derivative_index_fault(std::size_t index, std::size_t max_order) {
  throw core::KernelFault(
      fmt::format("derivative order {} is out of the bounds of an array of max order {}", index, max_order));
}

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

template <DerivativeValue V>
struct SurfaceDerivatives {
  // array[i][j] is the derivative of order i in u and j in v.
  std::array<std::array<V, kDerivativeSlots>, kDerivativeSlots> array{};
  std::size_t max_order = 0;

  SurfaceDerivatives() = default;
  explicit SurfaceDerivatives(std::size_t order) : max_order(order) { detail::check_max_order(order); }

  // Row i: the slots (i, 0) to (i, max_order - i).
  [[nodiscard]] std::span<V> operator[](std::size_t i) { return row(i); }
  [[nodiscard]] std::span<const V> operator[](std::size_t i) const { return row(i); }
  [[nodiscard]] std::span<V> row(std::size_t i) {
    check_row(i);
    return std::span<V>(array[i].data(), max_order - i + 1);
  }
  [[nodiscard]] std::span<const V> row(std::size_t i) const {
    check_row(i);
    return std::span<const V>(array[i].data(), max_order - i + 1);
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

  friend bool operator==(const SurfaceDerivatives&, const SurfaceDerivatives&) = default;

 private:
  void check_row(std::size_t i) const {
    detail::check_max_order(max_order);
    if (i > max_order) throw core::KernelFault(fmt::format("the index must be no more than {}.", max_order));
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
    if (len <= kDerivativeSlots) {
      std::array<H, kDerivativeSlots> buf{};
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
    throw core::KernelFault(fmt::format("the index must be no more than {}.", ders.max_order));
  }
  return detail::surface_rat_der_impl<H>([&](std::size_t i, std::size_t j) { return ders.array[i][j]; }, m,
                                         n);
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
