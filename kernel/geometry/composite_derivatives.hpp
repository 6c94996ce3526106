#pragma once
// Derivatives of a surface along a parameter-space curve (the multivariate
// Faa di Bruno formula) and one step of the derivative recursion of a
// surface-surface intersection curve.

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel/core/fault.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/derivatives.hpp"

namespace lv::geometry {

// The number of ways to split a set of sum(parts) elements into blocks of the
// given sizes: n! / (prod parts_j!) / (prod r! over every run of r equal
// neighbouring parts). Exact in unsigned 128 bits; the parts are expected
// non-increasing, so equal parts are neighbours. An empty list gives 1. A
// total whose intermediate values leave 128 bits is a kernel fault.
[[nodiscard]] Uint128 set_partition_count(std::span<const std::size_t> parts);

// Steps a partition of a fixed total into exactly k = parts.size()
// non-increasing positive parts to the next one in reverse lexicographic
// order; false when none remains (k <= 1 has no next partition). Starting from
// [n - k + 1, 1, ..., 1] the steps visit every partition of n into k parts.
bool next_partition(std::span<std::size_t> parts);

namespace detail {

// Out of line (composite_derivatives.cpp), like the index faults.
[[noreturn]] void composite_order_fault(std::size_t k);
[[noreturn]] void composite_term_fault(std::size_t e, std::size_t k);

}  // namespace detail

// Adds to `running` the part of the k-th derivative of t -> S(c(t)) that
// comes from the partial derivatives of S of total order e (1 <= e <= k,
// e <= 31): for each partition p of k into e parts, the sum over the 2^e
// assignments of the parts to u (bit 0) and v (bit 1) of
// S[#u][#v] * prod c^(p_j)[dir_j], times set_partition_count(p).
template <DerivativeValue V>
[[nodiscard]] V composite_der_term(const SurfaceDerivatives<V>& s, const CurveDerivatives<core::Vector2>& c,
                                   std::size_t k, std::size_t e, V running) {
  if (e < 1 || e > k || e >= kDerivativeSlots) {
    detail::composite_term_fault(e, k);
  }
  detail::check_max_order(s.max_order);
  detail::check_max_order(c.max_order);
  // The reads below stay inside the active slots when the surface holds total
  // order e and the curve order k - e + 1 (the largest part).
  if (e > s.max_order) detail::derivative_row_fault(s.max_order);
  if (k - e + 1 > c.max_order) detail::derivative_index_fault(k - e + 1, c.max_order);

  if (e == 1) {
    // The single partition [k] with weight 1: the same sums as the loop below,
    // without its exact multiplications by 1.
    const core::Vector2& ck = c.array[k];
    V sum{};
    sum += s.array[1][0] * ck.x;
    sum += s.array[0][1] * ck.y;
    return running + sum;
  }
  std::array<std::size_t, kDerivativeSlots> parts{};
  parts[0] = k - e + 1;
  for (std::size_t j = 1; j < e; ++j) parts[j] = 1;
  const std::span<std::size_t> p(parts.data(), e);
  const std::uint64_t assignments = std::uint64_t{1} << e;
  do {
    V sum{};
    for (std::uint64_t bits = 0; bits < assignments; ++bits) {
      double product = 1.0;
      std::size_t nv = 0;
      for (std::size_t j = 0; j < e; ++j) {
        const core::Vector2& cj = c.array[p[j]];
        if ((bits >> j) & 1U) {
          product *= cj.y;
          ++nv;
        } else {
          product *= cj.x;
        }
      }
      sum += s.array[e - nv][nv] * product;
    }
    // k blocks of size 1 have the weight 1.
    running += e == k ? sum : sum * static_cast<double>(set_partition_count(p));
  } while (next_partition(p));
  return running;
}

// The k-th derivative of t -> S(c(t)) where `s` holds the partial derivatives
// of S at c(t) and `c` the derivatives of (u(t), v(t)). Order 0 gives the zero
// vector (the point is slot (0, 0) of `s`).
template <DerivativeValue V>
[[nodiscard]] V composite_der(const SurfaceDerivatives<V>& s, const CurveDerivatives<core::Vector2>& c,
                              std::size_t k) {
  if (k > s.max_order || k > c.max_order) detail::composite_order_fault(k);
  V running{};
  for (std::size_t e = 1; e <= k; ++e) running = composite_der_term(s, c, k, e, running);
  return running;
}

// Orders 0 to min(n, s.max_order) of t -> S(c(t)).
template <DerivativeValue V>
[[nodiscard]] CurveDerivatives<V> composite_ders(const SurfaceDerivatives<V>& s,
                                                 const CurveDerivatives<core::Vector2>& c, std::size_t n) {
  detail::check_max_order(s.max_order);
  CurveDerivatives<V> out(n < s.max_order ? n : s.max_order);
  out.array[0] = s.array[0][0];
  for (std::size_t k = 1; k <= out.max_order; ++k) out.array[k] = composite_der(s, c, k);
  return out;
}

// One step of the derivative recursion of the intersection curve E of two
// surfaces, for order n >= 1: from the entries below n of E and of the
// parameter curves c0, c1 on the two surfaces, computes and stores entry n of
// each. The point stays on both surfaces and in the plane through the leader
// point L(t) normal to L'(t). `s0`, `s1` hold the surfaces' partials at the
// point, `n0`, `n1` their normals there, `leader` the leader curve's
// derivatives up to order n + 1. E, c0 and c1 must already have max order n
// or more. Dependent normals and leader tangent, or a normal lying in its
// surface's tangent plane, make the step a kernel fault.
void intersection_curve_local_ders(const SurfaceDerivatives<core::Vector3>& s0,
                                   const SurfaceDerivatives<core::Vector3>& s1, core::Vector3 n0,
                                   core::Vector3 n1, const CurveDerivatives<core::Vector3>& leader,
                                   CurveDerivatives<core::Vector2>& c0, CurveDerivatives<core::Vector2>& c1,
                                   CurveDerivatives<core::Vector3>& e, std::size_t n);

}  // namespace lv::geometry
