#include "kernel/core/number_format.hpp"
#include "kernel/core/number_format_buffer.hpp"
#include "kernel/core/reply_number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace lv::core {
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

template <typename Float>
Decimal decompose(Float value) {
  Decimal d;
  d.negative = std::signbit(value);
  char buf[48];
  // Scientific form of the shortest round-trip digits, e.g. "-1.25e-06".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (p < end && *p == '-') ++p;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  if (p < end && *p == 'e') {
    ++p;
    bool neg_exp = false;
    if (p < end && (*p == '+' || *p == '-')) neg_exp = (*p++ == '-');
    int e = 0;
    for (; p < end; ++p) e = e * 10 + (*p - '0');
    d.exponent = neg_exp ? -e : e;
  }
  // Drop trailing zeros of the significand (zero itself keeps one digit).
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

// A small stack buffer the forms are written into before one append.
struct Out {
  char buf[400];
  int n = 0;
  void put(char c) { buf[n++] = c; }
  void put(const char* s, int len) {
    std::memcpy(buf + n, s, static_cast<size_t>(len));
    n += len;
  }
  void zeros(int k) {
    for (int i = 0; i < k; ++i) buf[n++] = '0';
  }
  void integer(int v) {
    const auto res = std::to_chars(buf + n, buf + sizeof buf, v);
    n = static_cast<int>(res.ptr - buf);
  }
};

// Positional notation; with `force_fraction` a whole number gets ".0".
void positional(Out& o, const Decimal& d, bool force_fraction) {
  if (d.negative) o.put('-');
  if (d.count == 1 && d.digits[0] == '0') {
    o.put('0');
    if (force_fraction) o.put(".0", 2);
    return;
  }
  if (d.exponent < 0) {
    o.put("0.", 2);
    o.zeros(-d.exponent - 1);
    o.put(d.digits, d.count);
    return;
  }
  const int int_digits = d.exponent + 1;
  if (d.count <= int_digits) {
    o.put(d.digits, d.count);
    o.zeros(int_digits - d.count);
    if (force_fraction) o.put(".0", 2);
  } else {
    o.put(d.digits, int_digits);
    o.put('.');
    o.put(d.digits + int_digits, d.count - int_digits);
  }
}

// Exponent notation "d[.ddd]e[sign]x"; the "+" sign only with `plus_sign`.
void exponential(Out& o, const Decimal& d, bool plus_sign) {
  if (d.negative) o.put('-');
  o.put(d.digits[0]);
  if (d.count > 1) {
    o.put('.');
    o.put(d.digits + 1, d.count - 1);
  }
  o.put('e');
  if (d.exponent < 0) {
    o.put('-');
  } else if (plus_sign) {
    o.put('+');
  }
  o.integer(d.exponent < 0 ? -d.exponent : d.exponent);
}

bool non_finite(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

bool is_zero(const Decimal& d) { return d.count == 1 && d.digits[0] == '0'; }

template <typename Float>
void append_display_impl(std::string& out, Float value) {
  if (non_finite(out, static_cast<double>(value))) return;
  Out o;
  positional(o, decompose(value), false);
  out.append(o.buf, static_cast<size_t>(o.n));
}

template <typename Float>
void append_debug_impl(std::string& out, Float value) {
  if (non_finite(out, static_cast<double>(value))) return;
  const Decimal d = decompose(value);
  Out o;
  if (is_zero(d) || (d.exponent >= -4 && d.exponent < 16)) {
    positional(o, d, true);
  } else {
    exponential(o, d, false);
  }
  out.append(o.buf, static_cast<size_t>(o.n));
}

int clamp_decimals(int decimals) noexcept {
  return decimals < 0 ? 0 : (decimals > kMaxFixedDecimals ? kMaxFixedDecimals : decimals);
}

// "d.dddEx": every significant digit, at least one after the point, an
// upper-case E (the STEP exponent form).
void put_step_exponent(Out& o, const Decimal& d) {
  if (d.negative) o.put('-');
  o.put(d.digits[0]);
  o.put('.');
  if (d.count > 1) {
    o.put(d.digits + 1, d.count - 1);
  } else {
    o.put('0');
  }
  o.put('E');
  o.integer(d.exponent);
}

}  // namespace

std::string format_fixed(double value, int decimals) {
  std::string out;
  if (non_finite(out, value)) return out;
  // 309 integer digits, a sign, a point and the decimals always fit.
  char buf[400];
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
  Out o;
  exponential(o, decompose(value), false);
  out.assign(o.buf, static_cast<size_t>(o.n));
  return out;
}

void append_step_real(std::string& out, double value) {
  // The double nearest 0.01: values below it in magnitude take the ten-digit
  // exponent form.
  constexpr double kStepSmall = 0.01;
  constexpr double kStepLarge = 1e16;
  constexpr int kStepSmallDigits = 10;
  if (non_finite(out, value)) return;
  const double magnitude = std::fabs(value);
  Out o;
  if (value != 0.0 && magnitude < kStepSmall) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, kStepSmallDigits);
    // "-9.9900000000e-03" -> "-9.9900000000E-3".
    const char* end = res.ptr;
    const char* e = std::find(static_cast<const char*>(buf), end, 'e');
    o.put(buf, static_cast<int>(e - buf));
    o.put('E');
    const char* p = e + 1;
    if (p < end && (*p == '+' || *p == '-')) {
      if (*p == '-') o.put('-');
      ++p;
    }
    while (p + 1 < end && *p == '0') ++p;
    o.put(p, static_cast<int>(end - p));
  } else if (magnitude >= kStepLarge) {
    put_step_exponent(o, decompose(value));
  } else {
    positional(o, decompose(value), true);
  }
  out.append(o.buf, static_cast<size_t>(o.n));
}

void append_step_exponent(std::string& out, double value) {
  if (non_finite(out, value)) return;
  Out o;
  put_step_exponent(o, decompose(value));
  out.append(o.buf, static_cast<size_t>(o.n));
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
  if (std::isnan(value)) return std::copy_n("NaN", 3, out);
  if (std::isinf(value)) return value < 0 ? std::copy_n("-inf", 4, out) : std::copy_n("inf", 3, out);
  Out o;
  positional(o, decompose(value), false);
  std::memcpy(out, o.buf, static_cast<size_t>(o.n));
  return out + o.n;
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
  Out o;
  if (is_zero(d) || (d.exponent >= -5 && d.exponent <= 15)) {
    positional(o, d, true);
  } else {
    exponential(o, d, plus_sign);
  }
  out.append(o.buf, static_cast<size_t>(o.n));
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
