#pragma once
// Numeric helpers shared by the whole system: saturating conversions from
// floating point to integers (a plain cast of NaN or of an out-of-range value
// is undefined behaviour), NaN-skipping minimum and maximum, the IEEE total
// order for sorting doubles deterministically, and the diagnostic switches
// read from the environment.

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "kernel/core/utf8.hpp"

namespace lv::core {

// Converts a floating-point value to an integer type, truncating toward zero
// and clamping to the type's range: values beyond the range give its minimum
// or maximum, infinities likewise, and NaN gives 0.
template <std::integral Int, std::floating_point Float>
constexpr Int saturating_cast(Float value) noexcept {
  if (value != value) return Int{0};  // NaN
  using Limits = std::numeric_limits<Int>;
  // Both bounds are powers of two (or zero), so they are exact in Float.
  constexpr Float lower = static_cast<Float>(Limits::min());
  constexpr Float upper_exclusive =
      static_cast<Float>(2) * static_cast<Float>(Int{1} << (Limits::digits - 1));
  if (value <= lower) return Limits::min();
  if (value >= upper_exclusive) return Limits::max();
  return static_cast<Int>(value);
}

// The larger of two values; a NaN operand is skipped (both NaN gives NaN).
// Of two equal values (+0 and -0 among them) the second. Written out
// rather than calling the C library's fmax, which the compiler cannot
// inline here and which box and sweep loops call hundreds of millions of
// times; it answers as fmax does wherever fmax's answer is one value, and
// fixes the order the compiler may swap in a call of fmax.
constexpr double fmax_skip_nan(double a, double b) noexcept {
  if (b != b) return a;
  if (a != a) return b;
  return a > b ? a : b;
}

// The smaller of two values; a NaN operand is skipped (both NaN gives NaN).
// Of two equal values the second, as fmax_skip_nan.
constexpr double fmin_skip_nan(double a, double b) noexcept {
  if (b != b) return a;
  if (a != a) return b;
  return a < b ? a : b;
}

// A key whose signed-integer order is the IEEE 754 totalOrder of doubles:
// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
constexpr std::int64_t total_order_key(double value) noexcept {
  auto bits = std::bit_cast<std::int64_t>(value);
  // For negative values flip every bit but the sign, so that larger
  // magnitudes order lower.
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

// IEEE 754 totalOrder as a strict weak order, for std::sort and friends.
constexpr bool total_order_less(double a, double b) noexcept {
  return total_order_key(a) < total_order_key(b);
}

// Three-way totalOrder comparison: negative, zero or positive.
constexpr int total_order_compare(double a, double b) noexcept {
  const auto ka = total_order_key(a);
  const auto kb = total_order_key(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// A diagnostic switch is on when the variable is present in the environment
// with any value, even an empty one.
inline bool env_switch(const char* name) noexcept {
  return name != nullptr && std::getenv(name) != nullptr;
}

// The stricter switches (the Boolean and healing traces, the division
// trace): on when the variable is present and its value is valid UTF-8,
// whatever the value, the empty one and "0" included.
[[nodiscard]] bool env_switch_utf8(const char* name) noexcept;

// Whether the name of any variable of the environment starts with the
// prefix (which holds no '='): one pass over the environment, for callers
// that ask several switches of one family and are mostly told none is set.
[[nodiscard]] bool env_has_name_prefix(std::string_view prefix) noexcept;

}  // namespace lv::core
