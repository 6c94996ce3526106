/*
 * Turns raw value bytes into UTF-8 text, trims it, reads numbers from it and changes its case.
 * Both number readers trim first, and dxf_int tries an exact integer path before the
 * floating-point one. The two case mappers share one shape: ASCII bytes are handled inline, other
 * characters are decoded by next_char, looked up in upper_of or lower_of, and copied unchanged
 * when the lookup gives 0. Nothing is kept between calls.
 */
#include "core/dxf/text.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/part/part_file.hpp"
#include "core/part/values/text_util.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::dxf {
namespace {

// Decodes one character of valid UTF-8 at i and advances i; a malformed
// byte is taken as itself (the texts here are already valid).
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length. A stray continuation byte or a sequence cut off by the end
  // counts as one byte, so i always advances and no read passes the end. The caller must keep i
  // below s.size(). Example: C3 A9 has length 2, and (0x03 << 6) | 0x29 gives U+00E9.
  int len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (b0 >= 0x80 && b0 < 0xC0) len = 1;
  if (i + static_cast<std::size_t>(len) > s.size()) len = 1;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return c;
}

// Upper-case partner of a lower-case letter (0 when none), for the one-to-one
// mappings; the one-to-many ones are handled by the caller.
char32_t upper_of(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c == 0xB5) return 0x39C;  // micro sign -> Greek capital mu
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    // In these runs the capital is even and its small letter follows it, so 0x101 gives 0x100. The
    // runs tested next have odd capitals, so 0x13A gives 0x139. A letter that is already a capital
    // gives 0.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c & 1) ? c - 1 : 0;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? 0 : c - 1;
    return 0;
  }
  // Final sigma shares its capital with the ordinary sigma; subtracting 32 would land on 0x3A2,
  // which is unassigned.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 32;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return 0;
}

char32_t lower_of(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c & 1) ? 0 : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : 0;
    return 0;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  // These signs map one way only: upper_of turns 0x3C9 into 0x3A9, not back into the ohm sign.
  if (c == 0x2126) return 0x3C9;  // ohm sign
  if (c == 0x212A) return 'k';    // Kelvin sign
  if (c == 0x212B) return 0xE5;   // angstrom sign
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return 0;
}

bool is_decimal_integer(std::string_view t) {
  std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

// The value of a decimal integer text, or nothing past the 64-bit range.
std::optional<std::int64_t> integer_value(std::string_view t) {
  // Reads t[0] unchecked, so the text must have passed is_decimal_integer first.
  const bool negative = t[0] == '-';
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  // Accumulate negatively so that the minimum fits.
  std::int64_t v = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < t.size(); ++i) {
    const int d = t[i] - '0';
    // The first test keeps v * 10 from overflowing, the second keeps the subtraction in range.
    // With v at -922337203685477580 a digit 8 still fits and gives the minimum, while a 9 returns
    // nothing.
    if (v < kMin / 10 || v * 10 < kMin + d) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == kMin) return std::nullopt;
    v = -v;
  }
  return v;
}

}  // namespace

std::string decode_dxf_bytes(std::string_view bytes) {
  // All or nothing: one invalid byte makes the whole text Latin-1, so C3 A9 FF becomes three
  // characters, not two.
  if (core::is_ascii(bytes) || part::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  // The cast matters where char is signed: 0xE9 would otherwise be widened as a negative number.
  for (char b : bytes) core::append_utf8(out, static_cast<unsigned char>(b));
  return out;
}

std::string_view trim_dxf(std::string_view text) noexcept {
  // ASCII spaces first: the common case, and enough whenever the ends are
  // ASCII characters.
  while (!text.empty() && (text.front() == ' ' || (text.front() >= 0x09 && text.front() <= 0x0D))) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || (text.back() >= 0x09 && text.back() <= 0x0D))) text.remove_suffix(1);
  if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80))
    return part::trim_unicode(text);
  return text;
}

std::optional<double> dxf_number(std::string_view text) { return part::parse_decimal(trim_dxf(text)); }

std::int64_t dxf_int(std::string_view text) {
  const std::string_view t = trim_dxf(text);
  // Integers avoid double, which cannot hold every value above 2^53: 9007199254740993 would come
  // back as 9007199254740992.
  if (is_decimal_integer(t)) {
    if (auto v = integer_value(t)) return *v;
  }
  const auto x = part::parse_decimal(t);
  if (!x) return 0;
  return core::saturating_cast<std::int64_t>(std::trunc(*x));
}

std::string unicode_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
      ++i;
      continue;
    }
    const std::size_t at = i;
    const char32_t c = next_char(text, i);
    if (c == 0xDF) {
      out += "SS";
    } else if (c == 0x149) {
      core::append_utf8(out, 0x2BC);
      out += 'N';
    } else if (const char32_t u = upper_of(c)) {
      core::append_utf8(out, u);
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++i;
      continue;
    }
    const std::size_t at = i;
    const char32_t c = next_char(text, i);
    // Lower-casing U+0130 yields two characters, i and a combining dot, so the one-to-one lookup
    // cannot express it.
    if (c == 0x130) {
      out += 'i';
      core::append_utf8(out, 0x307);
    } else if (const char32_t l = lower_of(c)) {
      core::append_utf8(out, l);
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

}  // namespace lv::dxf
