#include "kernel/core/number_format.hpp"
#include "kernel/core/number_format_buffer.hpp"
#include "kernel/core/reply_number.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace lv::core {
namespace {

// Two decimal digits at a time, from the table of the hundred pairs.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
constexpr std::uint32_t kEightDigits = 100000000;

void put_pair(char* o, std::uint32_t x) { std::memcpy(o, kDigitPairs + 2 * x, 2); }

void put_eight(char* o, std::uint32_t x) {
  const std::uint32_t high = x / 10000;
  const std::uint32_t low = x % 10000;
  put_pair(o, high / 100);
  put_pair(o + 2, high % 100);
  put_pair(o + 4, low / 100);
  put_pair(o + 6, low % 100);
}

// The number of decimal digits of n > 0, from its bit length (1233 / 4096
// is just above log10(2)).
int decimal_length(std::uint64_t n) {
  static constexpr std::uint64_t kPowers[] = {1ULL,
                                              10ULL,
                                              100ULL,
                                              1000ULL,
                                              10000ULL,
                                              100000ULL,
                                              1000000ULL,
                                              10000000ULL,
                                              100000000ULL,
                                              1000000000ULL,
                                              10000000000ULL,
                                              100000000000ULL,
                                              1000000000000ULL,
                                              10000000000000ULL,
                                              100000000000000ULL,
                                              1000000000000000ULL,
                                              10000000000000000ULL,
                                              100000000000000000ULL,
                                              1000000000000000000ULL,
                                              10000000000000000000ULL};
  const int t = ((64 - std::countl_zero(n)) * 1233) >> 12;
  return t + (n >= kPowers[t] ? 1 : 0);
}

// Writes the decimal digits of n backwards from `end`, which lies
// decimal_length(n) bytes after where they start.
void put_digits_before(char* end, std::uint64_t n) {
  if (n < 10) {
    *(end - 1) = static_cast<char>('0' + n);
    return;
  }
  // From the last digit back: eight at a time while more remain, then pairs.
  char* p = end;
  while (n >= kEightDigits) {
    p -= 8;
    put_eight(p, static_cast<std::uint32_t>(n % kEightDigits));
    n /= kEightDigits;
  }
  auto m = static_cast<std::uint32_t>(n);
  while (m >= 100) {
    p -= 2;
    put_pair(p, m % 100);
    m /= 100;
  }
  if (m >= 10) {
    put_pair(p - 2, m);
  } else {
    *(p - 1) = static_cast<char>('0' + m);
  }
}

}  // namespace

char* write_integer(char* out, std::uint64_t n) {
  if (n < 10) {
    *out = static_cast<char>('0' + n);
    return out + 1;
  }
  // Up to four digits (most entity numbers) without the length search.
  constexpr std::uint64_t kFourDigits = 10000;
  if (n < kFourDigits) {
    const auto m = static_cast<std::uint32_t>(n);
    if (m < 100) {
      put_pair(out, m);
      return out + 2;
    }
    if (m < 1000) {
      *out = static_cast<char>('0' + m / 100);
      put_pair(out + 1, m % 100);
      return out + 3;
    }
    put_pair(out, m / 100);
    put_pair(out + 2, m % 100);
    return out + 4;
  }
  char* const end = out + decimal_length(n);
  put_digits_before(end, n);
  return end;
}

namespace {

// The shortest round-trip decimal of a finite value: significant digits
// (no leading or trailing zeros, except the single digit of zero) and the
// decimal exponent of the first digit.
struct Decimal {
  bool negative = false;
  char digits[24] = {};
  int count = 0;
  int exponent = 0;
};

// The digits come from fmt's shortest round-trip conversion, which answers
// an integer significand and a power of ten (no text to read back): the
// shortest digits that read back as the value, the nearest of them to it,
// ties to even, as std::to_chars gives them. fmt (9.x, as Debian 12 ships
// it) exports the conversion for float and double from its library.
template <typename Float>
Decimal decompose(Float value) {
  Decimal d;
  d.negative = std::signbit(value);
  if (value == 0) {
    d.digits[0] = '0';
    d.count = 1;
    return d;
  }
  const auto dec = fmt::detail::dragonbox::to_decimal(std::fabs(value));
  d.count = static_cast<int>(write_integer(d.digits, dec.significand) - d.digits);
  d.exponent = dec.exponent + d.count - 1;
  // The significand carries no trailing zeros; dropping any keeps the form
  // independent of that.
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

// The forms are written at a cursor into a buffer with room for them.
char* put_text(char* o, const char* s, int len) {
  std::memcpy(o, s, static_cast<size_t>(len));
  return o + len;
}

char* put_zeros(char* o, int k) {
  for (int i = 0; i < k; ++i) *o++ = '0';
  return o;
}

char* put_int(char* o, int v) { return std::to_chars(o, o + 8, v).ptr; }
// Room for any form of a double: the largest in positional form has a sign
// and 309 integer digits, the smallest a sign, "0.", 323 zeros and a digit.
constexpr int kFormRoom = 400;

// Positional notation; with `force_fraction` a whole number gets ".0".
char* positional(char* o, const Decimal& d, bool force_fraction) {
  if (d.negative) *o++ = '-';
  if (d.count == 1 && d.digits[0] == '0') {
    *o++ = '0';
    if (force_fraction) o = put_text(o, ".0", 2);
    return o;
  }
  if (d.exponent < 0) {
    o = put_text(o, "0.", 2);
    o = put_zeros(o, -d.exponent - 1);
    return put_text(o, d.digits, d.count);
  }
  const int int_digits = d.exponent + 1;
  if (d.count <= int_digits) {
    o = put_text(o, d.digits, d.count);
    o = put_zeros(o, int_digits - d.count);
    if (force_fraction) o = put_text(o, ".0", 2);
    return o;
  }
  o = put_text(o, d.digits, int_digits);
  *o++ = '.';
  return put_text(o, d.digits + int_digits, d.count - int_digits);
}

// Exponent notation "d[.ddd]e[sign]x"; the "+" sign only with `plus_sign`.
char* exponential(char* o, const Decimal& d, bool plus_sign) {
  if (d.negative) *o++ = '-';
  *o++ = d.digits[0];
  if (d.count > 1) {
    *o++ = '.';
    o = put_text(o, d.digits + 1, d.count - 1);
  }
  *o++ = 'e';
  if (d.exponent < 0) {
    *o++ = '-';
  } else if (plus_sign) {
    *o++ = '+';
  }
  return put_int(o, d.exponent < 0 ? -d.exponent : d.exponent);
}

// "NaN", "inf" or "-inf" at `o` for a value that is not finite; nullptr
// for a finite one.
char* put_non_finite(char* o, double value) {
  if (std::isnan(value)) return put_text(o, "NaN", 3);
  if (std::isinf(value)) return value < 0 ? put_text(o, "-inf", 4) : put_text(o, "inf", 3);
  return nullptr;
}

bool non_finite(std::string& out, double value) {
  char buf[8];
  const char* end = put_non_finite(buf, value);
  if (end == nullptr) return false;
  out.append(buf, static_cast<size_t>(end - buf));
  return true;
}

bool is_zero(const Decimal& d) { return d.count == 1 && d.digits[0] == '0'; }

void append_range(std::string& out, const char* begin, const char* end) {
  out.append(begin, static_cast<size_t>(end - begin));
}

template <typename Float>
void append_display_impl(std::string& out, Float value) {
  if (non_finite(out, static_cast<double>(value))) return;
  char buf[kFormRoom];
  append_range(out, buf, positional(buf, decompose(value), false));
}

template <typename Float>
void append_debug_impl(std::string& out, Float value) {
  if (non_finite(out, static_cast<double>(value))) return;
  const Decimal d = decompose(value);
  char buf[kFormRoom];
  if (is_zero(d) || (d.exponent >= -4 && d.exponent < 16)) {
    append_range(out, buf, positional(buf, d, true));
  } else {
    append_range(out, buf, exponential(buf, d, false));
  }
}

int clamp_decimals(int decimals) noexcept {
  return decimals < 0 ? 0 : (decimals > kMaxFixedDecimals ? kMaxFixedDecimals : decimals);
}

// "d.dddEx": every significant digit, at least one after the point, an
// upper-case E (the STEP exponent form).
char* put_step_exponent(char* o, const Decimal& d) {
  if (d.negative) *o++ = '-';
  *o++ = d.digits[0];
  *o++ = '.';
  if (d.count > 1) {
    o = put_text(o, d.digits + 1, d.count - 1);
  } else {
    *o++ = '0';
  }
  *o++ = 'E';
  return put_int(o, d.exponent);
}

// The STEP form of a value below 0.01 in magnitude: exactly ten fraction
// digits, rounded from the exact binary value, through the general
// correctly rounded conversion ("-9.9900000000e-03" -> "-9.9900000000E-3").
char* put_step_small_exact(char* o, double value) {
  constexpr int kStepSmallDigits = 10;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, kStepSmallDigits);
  const char* end = res.ptr;
  const char* e = std::find(static_cast<const char*>(buf), end, 'e');
  o = put_text(o, buf, static_cast<int>(e - buf));
  *o++ = 'E';
  const char* p = e + 1;
  if (p < end && (*p == '+' || *p == '-')) {
    if (*p == '-') *o++ = '-';
    ++p;
  }
  while (p + 1 < end && *p == '0') ++p;
  return put_text(o, p, static_cast<int>(end - p));
}

// The same text from the shortest digits where they settle it. A normal
// double carries more than 15 significant digits, so its shortest digits S
// lie far closer to it than half a unit of the eleventh digit: with at most
// eleven digits S is the rounded significand itself. With more, no midpoint
// of the eleven-digit grid (a twelve-digit number) lies strictly between the
// value and S, since that midpoint would read back as the value and be a
// shorter or nearer choice than S; so rounding S half up at the twelfth
// digit rounds the value, except when S is that midpoint itself (twelve
// digits ending in 5), where only the exact value tells. Subnormal values
// carry too few digits for the argument and take the exact conversion too.
char* put_step_small(char* o, double value) {
  constexpr int kSignificand = 11;
  if (std::fabs(value) < std::numeric_limits<double>::min()) return put_step_small_exact(o, value);
  const Decimal d = decompose(value);
  if (d.count == kSignificand + 1 && d.digits[kSignificand] == '5') return put_step_small_exact(o, value);
  char digits[kSignificand];
  int exponent = d.exponent;
  std::memcpy(digits, d.digits, static_cast<size_t>(std::min(d.count, kSignificand)));
  for (int i = d.count; i < kSignificand; ++i) digits[i] = '0';
  if (d.count > kSignificand && d.digits[kSignificand] >= '5') {
    int i = kSignificand - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      // 9.9999999999|5... carries into the next power of ten.
      digits[0] = '1';
      ++exponent;
    }
  }
  if (d.negative) *o++ = '-';
  *o++ = digits[0];
  *o++ = '.';
  o = put_text(o, digits + 1, kSignificand - 1);
  *o++ = 'E';
  return put_int(o, exponent);
}

}  // namespace

std::string format_fixed(double value, int decimals) {
  std::string out;
  if (non_finite(out, value)) return out;
  // 309 integer digits, a sign, a point and the decimals always fit.
  char buf[kFormRoom];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, clamp_decimals(decimals));
  out.assign(static_cast<const char*>(buf), static_cast<const char*>(res.ptr));
  return out;
}

std::string format_exp(double value, int decimals) {
  std::string out;
  if (non_finite(out, value)) return out;
  char buf[128];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, clamp_decimals(decimals));
  // "1.23e+04" -> "1.23e4", "1.5e-07" -> "1.5e-7".
  const char* end = res.ptr;
  const char* e = std::find(static_cast<const char*>(buf), end, 'e');
  out.assign(static_cast<const char*>(buf), e);
  if (e == end) return out;
  out += 'e';
  const char* p = e + 1;
  if (p < end && (*p == '+' || *p == '-')) {
    if (*p == '-') out += '-';
    ++p;
  }
  while (p + 1 < end && *p == '0') ++p;
  out.append(p, end);
  return out;
}

std::string format_exp_shortest(double value) {
  std::string out;
  if (non_finite(out, value)) return out;
  char buf[kFormRoom];
  append_range(out, buf, exponential(buf, decompose(value), false));
  return out;
}

namespace {

// With digits at o + 1 on, moves the first `before` of them back one place
// and puts the point after them. On a little-endian machine, up to seven
// digits before the point are moved in one 8-byte word: its bytes below the
// point, the point, and above it the word's bytes one place on (the byte
// after the word keeps the digit that belongs there).
void move_before_point(char* o, int before) {
  constexpr int kInWord = 7;
  if constexpr (std::endian::native == std::endian::little) {
    if (before < kInWord) {
      std::uint64_t word = 0;
      std::memcpy(&word, o + 1, 8);
      const unsigned shift = 8U * static_cast<unsigned>(before);
      const std::uint64_t below = (std::uint64_t{1} << shift) - 1;
      const std::uint64_t moved = (word & below) | (std::uint64_t{'.'} << shift) | ((word << 8) & ~(below << 8 | 0xFF));
      std::memcpy(o, &moved, 8);
      return;
    }
  }
  for (int i = 0; i < before; ++i) o[i] = o[i + 1];
  o[before] = '.';
}

// The positional STEP form of a value from 0.01 up to 1e16 in magnitude,
// the same text as positional(decompose(value), true), with the digits put
// straight where they belong. A whole number below 2^53 is its own shortest
// decimal (every other decimal as short lies a whole unit or more away,
// beyond the half unit in the last place that reads back as it), so its
// digits come from the integer without the shortest-digit search.
char* put_step_positional(char* o, double value) {
  constexpr double kExactWhole = 9007199254740992.0;  // 2^53
  if (std::signbit(value)) *o++ = '-';
  const double magnitude = std::fabs(value);
  if (magnitude < kExactWhole) {
    const auto whole = static_cast<std::uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
      o = write_integer(o, whole);
      return put_text(o, ".0", 2);
    }
  }
  const auto dec = fmt::detail::dragonbox::to_decimal(magnitude);
  std::uint64_t significand = dec.significand;
  int power = dec.exponent;
  // The significand carries no trailing zeros; dropping any keeps the text
  // independent of that.
  while (significand % 10 == 0) {
    significand /= 10;
    ++power;
  }
  const int count = decimal_length(significand);
  const int exponent = power + count - 1;
  if (exponent < 0) {
    // 0.01 <= magnitude < 1: "0." and at most one zero before the digits.
    std::memcpy(o, "0.0", 3);
    o += 1 - exponent;
    char* const end = o + count;
    put_digits_before(end, significand);
    return end;
  }
  const int int_digits = exponent + 1;
  if (count <= int_digits) {
    // A whole number from 2^53 on: its digits, zeros, ".0".
    put_digits_before(o + count, significand);
    o = put_zeros(o + count, int_digits - count);
    return put_text(o, ".0", 2);
  }
  // The digits one place on, the integer ones moved back before the point.
  char* const end = o + count + 1;
  put_digits_before(end, significand);
  move_before_point(o, int_digits);
  return end;
}

}  // namespace

char* write_step_real(char* out, double value) {
  // The double nearest 0.01: values below it in magnitude take the ten-digit
  // exponent form.
  constexpr double kStepSmall = 0.01;
  constexpr double kStepLarge = 1e16;
  if (char* end = put_non_finite(out, value)) return end;
  const double magnitude = std::fabs(value);
  if (value != 0.0 && magnitude < kStepSmall) return put_step_small(out, value);
  if (magnitude >= kStepLarge) return put_step_exponent(out, decompose(value));
  if (value == 0.0) return positional(out, decompose(value), true);
  return put_step_positional(out, value);
}

void append_step_real(std::string& out, double value) {
  char buf[kMaxStepRealLength];
  append_range(out, buf, write_step_real(buf, value));
}

void append_step_exponent(std::string& out, double value) {
  if (non_finite(out, value)) return;
  char buf[kFormRoom];
  append_range(out, buf, put_step_exponent(buf, decompose(value)));
}

std::string format_display(double value) {
  std::string s;
  append_display(s, value);
  return s;
}

void append_display(std::string& out, double value) { append_display_impl(out, value); }

std::string format_debug(double value) {
  std::string s;
  append_debug(s, value);
  return s;
}

void append_debug(std::string& out, double value) { append_debug_impl(out, value); }

std::string format_display_f32(float value) {
  std::string s;
  append_display_impl(s, value);
  return s;
}

void append_display_f32(std::string& out, float value) { append_display_impl(out, value); }

char* write_display_f32(char* out, float value) {
  if (char* end = put_non_finite(out, static_cast<double>(value))) return end;
  return positional(out, decompose(value), false);
}

std::string format_debug_f32(float value) {
  std::string s;
  append_debug_impl(s, value);
  return s;
}

std::string format_debug_list(std::span<const double> values) {
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) s += ", ";
    append_debug(s, values[i]);
  }
  s += ']';
  return s;
}

std::string format_debug_named(std::string_view name, std::span<const double> values) {
  std::string s(name);
  s += ' ';
  s += format_debug_list(values);
  return s;
}

std::string format_json_number(double value) {
  std::string s;
  append_json_number(s, value);
  return s;
}

namespace {
// The JSON and reply forms: positional for first-digit exponents in
// [-5, 15], exponent notation outside, "null" when not finite.
void append_json_like(std::string& out, double value, bool plus_sign) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const Decimal d = decompose(value);
  char buf[kFormRoom];
  if (is_zero(d) || (d.exponent >= -5 && d.exponent <= 15)) {
    append_range(out, buf, positional(buf, d, true));
  } else {
    append_range(out, buf, exponential(buf, d, plus_sign));
  }
}
}  // namespace

void append_json_number(std::string& out, double value) { append_json_like(out, value, true); }

std::string format_reply_number(double value) {
  std::string s;
  append_reply_number(s, value);
  return s;
}

void append_reply_number(std::string& out, double value) { append_json_like(out, value, false); }

}  // namespace lv::core
