#pragma once
// Unicode white space over UTF-8 text (utf8.hpp decodes it). A header of its
// own so that the widely included utf8.hpp does not change with it.

#include <string_view>

#include "kernel/core/utf8.hpp"

namespace lv::core {

// Whether a code point has the Unicode White_Space property.
[[nodiscard]] constexpr bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text without White_Space characters at either end; bytes that are
// not well-formed UTF-8 count as visible.
[[nodiscard]] inline std::string_view trim_unicode_white_space(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_unicode_white_space(next_utf8_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    if (!is_unicode_white_space(next_utf8_code_point(s, i))) end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace lv::core
