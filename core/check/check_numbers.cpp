/*
 * Turns the check's numbers into short text and rounds them to six decimals; the point and vector
 * forms pass each coordinate through the scalar function, so a coordinate reads the same as a lone
 * number.
 */
#include "core/check/check_numbers.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"

namespace lv::check {

std::string format_check_number(double x) {
  std::string text = core::format_fixed(x, 2);
  // The point stops the trimming: "100.00" loses two zeros and the point and stays "100". Text
  // without a point, such as "inf", is left alone.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string format_check_point(const core::Point3& p) {
  return fmt::format("[{}, {}, {}]", format_check_number(p.x), format_check_number(p.y), format_check_number(p.z));
}

std::string format_check_point(const core::Vector3& v) { return format_check_point(core::to_point(v)); }

double round_six_decimals(double x) noexcept {
  const double scaled = x * 1e6;
  // Beyond about 1.8e302 the scaled value overflows; such a number has no
  // fraction to round and stays as it is.
  if (!std::isfinite(scaled)) return x;
  return std::round(scaled) / 1e6;
}

core::Point3 round_six_decimals(const core::Point3& p) noexcept {
  return {round_six_decimals(p.x), round_six_decimals(p.y), round_six_decimals(p.z)};
}

core::Vector3 round_six_decimals(const core::Vector3& v) noexcept {
  return {round_six_decimals(v.x), round_six_decimals(v.y), round_six_decimals(v.z)};
}

}  // namespace lv::check
