#include "kernel/geometry/composite_derivatives.hpp"

#include <fmt/format.h>

namespace lv::geometry {
namespace detail {

void composite_order_fault(std::size_t k) {
  throw core::KernelFault(fmt::format(
      "calculating derivative with order={}, but the orders of given derivatives are less than {}.", k, k));
}

void composite_term_fault(std::size_t e, std::size_t k) {
  throw core::KernelFault(fmt::format("composite derivative term with {} blocks for order {}", e, k));
}

}  // namespace detail

namespace {

constexpr Uint128 kMax128 = ~Uint128{0};

// a * b, or a kernel fault when the product leaves 128 bits.
Uint128 checked_mul(Uint128 a, Uint128 b) {
  if (a != 0 && b > kMax128 / a) throw core::KernelFault("set partition count exceeds 128 bits");
  return a * b;
}

}  // namespace

namespace {

// n! / prod(parts_j!) as a product of binomials C(remaining, part), then
// divided by r! for each run of r equal parts. Every intermediate value is an
// integer (a multinomial times the divisors still to come), so nothing
// rounds; `mul` reports overflow of the word.
template <class Word, class Mul>
Word partition_count_in(std::span<const std::size_t> parts, std::size_t total, Mul mul) {
  std::size_t remaining = total;
  Word count = 1;
  for (const std::size_t part : parts) {
    for (std::size_t i = 0; i < part; ++i) count = mul(count, static_cast<Word>(remaining - i)) / (i + 1);
    remaining -= part;
  }
  std::size_t run = 1;
  for (std::size_t j = 1; j < parts.size(); ++j) {
    if (parts[j] == parts[j - 1]) {
      ++run;
      count /= run;
    } else {
      run = 1;
    }
  }
  return count;
}

// Up to this total every intermediate value (at most total! * total) fits in
// 64 bits; the common low orders avoid 128-bit division.
constexpr std::size_t kMaxTotalIn64Bits = 18;

}  // namespace

Uint128 set_partition_count(std::span<const std::size_t> parts) {
  std::size_t total = 0;
  for (const std::size_t part : parts) total += part;
  if (total <= kMaxTotalIn64Bits) {
    return partition_count_in<std::uint64_t>(parts, total, [](std::uint64_t a, std::uint64_t b) { return a * b; });
  }
  return partition_count_in<Uint128>(parts, total, checked_mul);
}

bool next_partition(std::span<std::size_t> parts) {
  // The step first tries to step the tail parts[1..] (recursively), and only
  // when that fails lowers parts[0] by one and refills the tail with the
  // largest partition of its new total. A failed attempt changes nothing, so
  // the recursion unrolls into a scan from the shortest tail outwards; the
  // loop keeps the stack flat for any list length.
  const std::size_t k = parts.size();
  if (k <= 1) return false;
  std::size_t tail_sum = parts[k - 1];
  for (std::size_t i = k - 1; i-- > 0;) {
    const std::size_t tail_len = k - i - 1;
    const std::size_t e = tail_sum + 1;
    tail_sum += parts[i];
    if (parts[i] == 0) continue;
    const std::size_t h = parts[i] - 1;
    if (e < tail_len || tail_len * h < e) continue;
    parts[i] = h;
    std::size_t left = e;
    std::size_t previous = h;
    for (std::size_t j = i + 1; j < k; ++j) {
      const std::size_t still_to_fill = k - j - 1;
      const std::size_t room = left - still_to_fill;
      const std::size_t v = previous < room ? previous : room;
      parts[j] = v;
      left -= v;
      previous = v;
    }
    return true;
  }
  return false;
}

void intersection_curve_local_ders(const SurfaceDerivatives<core::Vector3>& s0,
                                   const SurfaceDerivatives<core::Vector3>& s1, core::Vector3 n0,
                                   core::Vector3 n1, const CurveDerivatives<core::Vector3>& leader,
                                   CurveDerivatives<core::Vector2>& c0, CurveDerivatives<core::Vector2>& c1,
                                   CurveDerivatives<core::Vector3>& e, std::size_t n) {
  using core::cross;
  using core::dot;
  using core::Vector3;
  if (n == 0) throw core::KernelFault("intersection curve derivative step needs an order of at least 1");
  if (n > e.max_order || n > c0.max_order || n > c1.max_order) detail::derivative_index_fault(n, e.max_order);
  if (n + 1 > leader.max_order) detail::derivative_index_fault(n + 1, leader.max_order);

  // Entry n of c0 and c1 is still zero here, so these are the parts of the
  // n-th derivatives on each surface that do not depend on it.
  const Vector3 a0 = composite_der(s0, c0, n);
  const Vector3 a1 = composite_der(s1, c1, n);

  // The plane condition L' . (L - E) = 0, differentiated n times; with E_n
  // still zero, D_n = L_n.
  const std::size_t d_top = e.max_order < leader.max_order ? e.max_order : leader.max_order;
  double d = 0.0;
  Uint128 b = 1;  // binom(n, 0)
  for (std::size_t j = 0; j <= n; ++j) {
    const std::size_t i = n - j;
    const Vector3 diff = i <= d_top ? leader.array[i] - e.array[i] : Vector3{};
    d += static_cast<double>(b) * dot(leader.array[j + 1], diff);
    b = b * (n - j) / (j + 1);
  }

  // N0.X = N0.A0, N1.X = N1.A1, L1.X = d by Cramer's rule. The exact zero
  // tests are deliberate: only an exactly singular system is refused.
  const Vector3 l1 = leader.array[1];
  const Vector3 n1_l1 = cross(n1, l1);
  const double delta = dot(n0, n1_l1);
  if (delta == 0.0) {
    throw core::KernelFault(
        "intersection curve derivative: the surface normals and the leader tangent are dependent");
  }
  const Vector3 x = (n1_l1 * dot(n0, a0) + cross(l1, n0) * dot(n1, a1) + cross(n0, n1) * d) / delta;
  e.array[n] = x;

  const auto parameter_der = [](const SurfaceDerivatives<core::Vector3>& s, Vector3 normal, Vector3 diff) {
    const Vector3 su = s.array[1][0];
    const Vector3 sv = s.array[0][1];
    const Vector3 sv_n = cross(sv, normal);
    const double kappa = dot(su, sv_n);
    if (kappa == 0.0) {
      throw core::KernelFault("intersection curve derivative: a surface normal lies in its tangent plane");
    }
    return core::Vector2{dot(diff, sv_n) / kappa, dot(diff, cross(normal, su)) / kappa};
  };
  c0.array[n] = parameter_der(s0, n0, x - a0);
  c1.array[n] = parameter_der(s1, n1, x - a1);
}

}  // namespace lv::geometry
