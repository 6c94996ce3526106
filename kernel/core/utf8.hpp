#pragma once

// UTF-8 decoding and encoding, shared by every reader and writer of text.
// Well-formed means: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lv::core {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Length of the well-formed sequence at s[0..n) (n >= 1), storing its code
// point in `cp`; 0 when the bytes there do not start one.
[[nodiscard]] inline std::size_t decode_utf8_sequence(const unsigned char* s, std::size_t n,
                                                      char32_t& cp) noexcept {
  const unsigned char c = s[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len = 0;
  char32_t v = 0;
  char32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, v = c & 0x1FU, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, v = c & 0x0FU, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, v = c & 0x07U, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((s[k] & 0xC0U) != 0x80U) return 0;
    v = (v << 6) | (s[k] & 0x3FU);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}

// The code point at s[i], moving i past it; a byte that does not start a
// well-formed sequence reads as U+FFFD and moves i by one.
[[nodiscard]] inline char32_t next_utf8_code_point(std::string_view s, std::size_t& i) noexcept {
  char32_t cp = 0;
  const std::size_t len =
      decode_utf8_sequence(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i, cp);
  if (len == 0) {
    ++i;
    return kReplacementCharacter;
  }
  i += len;
  return cp;
}

// Appends the UTF-8 form of a code point (at most U+10FFFF).
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Whether the bytes are well-formed UTF-8 throughout.
[[nodiscard]] inline bool valid_utf8(std::string_view bytes) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time on the common path (a model file's text).
    if (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decode_utf8_sequence(s + i, n - i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The bytes as UTF-8 text, each byte that starts no well-formed sequence
// replaced by U+FFFD: for text from outside (paths, arguments, another
// program's output) that must be valid where it goes.
[[nodiscard]] inline std::string lossy_utf8(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) append_utf8(out, next_utf8_code_point(bytes, i));
  return out;
}

}  // namespace lv::core
