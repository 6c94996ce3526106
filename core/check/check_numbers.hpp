#pragma once
// How the design check writes and rounds numbers: the text of every number
// and point inside a finding's message or suggestion, and the six-decimal
// rounding of the lengths, coordinates, values and limits it reports.

#include <string>

#include "kernel/core/vector.hpp"

namespace lv::check {

// x with exactly two decimals (correctly rounded from the stored value, an
// exact tie to the even digit), then trailing zeros and a trailing point
// removed: 6.6 "6.6", 6 "6", 2.048 "2.05", -0.001 "-0", 0.125 "0.12".
// Non-finite values read "NaN", "inf", "-inf".
[[nodiscard]] std::string format_check_number(double x);

// "[x, y, z]" with each coordinate by format_check_number.
[[nodiscard]] std::string format_check_point(const core::Point3& p);
[[nodiscard]] std::string format_check_point(const core::Vector3& v);

// round(x * 1e6) / 1e6 with halves away from zero; a value that is not
// finite is returned unchanged.
[[nodiscard]] double round_six_decimals(double x) noexcept;
[[nodiscard]] core::Point3 round_six_decimals(const core::Point3& p) noexcept;
[[nodiscard]] core::Vector3 round_six_decimals(const core::Vector3& v) noexcept;

}  // namespace lv::check
