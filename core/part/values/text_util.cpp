#include "core/part/values/text_util.hpp"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace lv::part {
namespace {

// Length of the white-space character at the start (or 0), for the ASCII
// spaces and the multi-byte White_Space characters.
std::size_t space_len_front(std::string_view t) {
  if (t.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(t[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (t.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(t[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;
  }
  if (t.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(t[1]);
    const auto b2 = static_cast<unsigned char>(t[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;                  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return 3;                                                             // U+2000..200A, 2028, 2029, 202F
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;                  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;                  // U+3000
  }
  return 0;
}

// Length of the white-space character at the end (or 0).
std::size_t space_len_back(std::string_view t) {
  for (std::size_t len = 1; len <= 3 && len <= t.size(); ++len) {
    const auto tail = t.substr(t.size() - len);
    const auto lead = static_cast<unsigned char>(tail[0]);
    if (len > 1 && (lead & 0xC0) == 0x80) continue;  // not a character start
    if (space_len_front(tail) == len) return len;
    if (len == 1 && lead >= 0x80) continue;
  }
  return 0;
}

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != b[i]) return false;
  }
  return true;
}

}  // namespace

std::size_t leading_white_space_length(std::string_view text) { return space_len_front(text); }

std::string_view trim_unicode(std::string_view text) {
  while (std::size_t n = space_len_front(text)) text.remove_prefix(n);
  while (std::size_t n = space_len_back(text)) text.remove_suffix(n);
  return text;
}

std::optional<double> convert_decimal_chars(const std::string& chars) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (chars.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = strtod_l(chars.c_str(), &end, c_locale);
  if (end != chars.c_str() + chars.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view body = text.substr(i);
  if (ieq(body, "inf") || ieq(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ieq(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t digits = 0;
  while (i < text.size() && core::is_ascii_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && core::is_ascii_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < text.size() && core::is_ascii_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // The checked text is in the grammar of std::from_chars (after a leading
  // "+", which it does not take), which converts correctly rounded without
  // a copy or the locale. It refuses magnitudes beyond the double range,
  // which the C library turns into infinity or zero.
  const char* first = text.data() + (text.front() == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  double value = 0.0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec == std::errc() && end == last) return value;
  return convert_decimal_chars(std::string(text));
}

}  // namespace lv::part
