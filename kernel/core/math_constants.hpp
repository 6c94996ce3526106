#pragma once
// The constants of geometry that many sources need: pi and its multiples, and
// the special doubles. One definition, so that sources compiled together in
// one unit do not define them twice.

#include <limits>
#include <numbers>

namespace lv::core {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kHalfPi = 0.5 * std::numbers::pi;
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
inline constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
// 1/sqrt(2) as the nearest double: the weight of a rational quarter
// circle's middle control point.
inline constexpr double kHalfSqrt2 = 0.5 * std::numbers::sqrt2;
static_assert(kHalfSqrt2 == 0.7071067811865476);
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace lv::core
