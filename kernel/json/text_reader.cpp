/*
 * Reads JSON in one forward pass with a single cursor, pos_, either into a value tree or piece by
 * piece through typed calls. A typed read looks at the next byte, consumes the value if it fits,
 * and otherwise describes what it found in the error. Containers are walked with a begin call,
 * repeated next calls and an end call; first_ keeps one flag per open container to tell whether a
 * comma is due. Errors carry a line and column and pass straight up through the callers, and the
 * cursor is not moved back after one.
 */
#include "kernel/json/text_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kernel/core/ascii.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::json {

namespace {

// Length of the well-formed UTF-8 sequence at s[0..n) (s[0] >= 0x80), or 0.
std::size_t utf8_sequence_length(const unsigned char* s, std::size_t n) noexcept {
  char32_t cp = 0;
  return core::decode_utf8_sequence(s, n, cp);
}

// Appends the run of decimal digits at s[pos..n) to `value`, moving pos
// past it; false when the value no longer fits in 64 bits. `count` is the
// number of digits taken so far: up to 19 digits cannot overflow, so the
// common case runs without checks.
bool accumulate_digits(const char* s, std::size_t& pos, std::size_t n, std::uint64_t& value,
                       std::size_t& count) noexcept {
  // The largest 19-digit number, 9999999999999999999, is below 2^64 (about 1.8e19), while a
  // 20-digit one may not be.
  constexpr std::size_t kSafeDigits = 19;
  std::size_t end = pos;
  while (end < n && core::is_ascii_digit(s[end])) ++end;
  const std::size_t run = end - pos;
  bool fits = true;
  if (count + run <= kSafeDigits) {
    for (; pos < end; ++pos) value = value * 10 + static_cast<std::uint64_t>(s[pos] - '0');
  } else {
    for (; pos < end; ++pos) {
      const std::uint64_t d = static_cast<std::uint64_t>(s[pos] - '0');
      // After an overflow the loop still runs on so that pos passes the whole run of digits. By
      // then `value` has wrapped, and the caller has to drop it when the result is false.
      fits &= !__builtin_mul_overflow(value, std::uint64_t{10}, &value);
      fits &= !__builtin_add_overflow(value, d, &value);
    }
  }
  // The count carries over from the integer part to the fraction: for `12.5` the first call leaves
  // value 12 and count 2, the second 125 and 3.
  count += run;
  return fits;
}

}  // namespace

JsonError positioned(std::string_view text, std::size_t consumed, std::string_view message) {
  if (consumed > text.size()) consumed = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  const char* p = text.data();
  const char* end = p + consumed;
  while (true) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (nl == nullptr) break;
    ++line;
    p = static_cast<const char*>(nl) + 1;
    line_start = static_cast<std::size_t>(p - text.data());
  }
  return JsonError{std::string(message), line, consumed - line_start};
}

JsonError TextReader::error_here(std::string_view message) const { return positioned(text_, pos_, message); }

// Counts the unread byte as consumed so that the column lands on the offending byte, whereas
// error_here points at the last byte taken. At the end of the text the two agree.
JsonError TextReader::error_at_next(std::string_view message) const {
  return positioned(text_, pos_ < text_.size() ? pos_ + 1 : pos_, message);
}

void TextReader::skip_ws() noexcept {
  while (pos_ < text_.size() && is_json_white_space(text_[pos_])) ++pos_;
}

std::optional<char> TextReader::peek_byte() noexcept {
  skip_ws();
  if (pos_ >= text_.size()) return std::nullopt;
  return text_[pos_];
}

// Decides by the first byte alone and leaves it unread. A result of True therefore means only that
// a `t` was seen; expect_ident still has to check the rest.
std::expected<TokenKind, JsonError> TextReader::peek_value() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(error_here(syntax::kEofWhileParsingValue));
  switch (text_[pos_]) {
    case 'n': return TokenKind::Null;
    case 't': return TokenKind::True;
    case 'f': return TokenKind::False;
    case '"': return TokenKind::String;
    case '[': return TokenKind::Array;
    case '{': return TokenKind::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return TokenKind::Number;
    default: return std::unexpected(error_at_next(syntax::kExpectedValue));
  }
}

// The cursor must stand on the opening bracket, which is consumed here once the depth allows it.
// With a limit of 2, `[[[` fails at the third bracket. Each successful call needs a matching
// leave, which end_array and end_object make.
std::expected<void, JsonError> TextReader::enter() {
  if (depth_ + 1 > max_depth_) return std::unexpected(error_at_next(syntax::kRecursionLimitExceeded));
  ++depth_;
  ++pos_;
  first_.push_back(true);
  return {};
}

void TextReader::leave() noexcept {
  if (depth_ > 0) --depth_;
  if (!first_.empty()) first_.pop_back();
}

// Does not look past the word: `nullx` passes here, and the `x` is refused by whichever call next
// expects a comma, a closing bracket or the end of the text.
std::expected<void, JsonError> TextReader::expect_ident(std::string_view word) {
  // The first byte was peeked.
  ++pos_;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (pos_ >= text_.size()) return std::unexpected(error_here(syntax::kEofWhileParsingValue));
    if (text_[pos_] != word[i]) return std::unexpected(error_at_next(syntax::kExpectedIdent));
    ++pos_;
  }
  return {};
}

// Starts on a minus sign or a digit and picks the alternative from the spelling: 0 for
// non-negative integers, 1 for negative ones, 2 for anything with a fraction or exponent or too
// large for an integer. So `3` is unsigned and `3.0` a double.
std::expected<JsonNumber, JsonError> TextReader::parse_number() {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  const char* s = text_.data();
  bool negative = false;
  if (s[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return std::unexpected(error_here(syntax::kInvalidNumber));
  std::uint64_t mantissa = 0;
  std::size_t digit_count = 0;
  bool overflow = false;
  if (s[pos_] == '0') {
    ++pos_;
    // A leading zero must stand alone, so `01` is an error while `0`, `0.5` and `0e1` go on.
    if (pos_ < n && core::is_ascii_digit(s[pos_])) return std::unexpected(error_at_next(syntax::kInvalidNumber));
  } else if (core::is_ascii_digit(s[pos_])) {
    overflow = !accumulate_digits(s, pos_, n, mantissa, digit_count);
  } else {
    return std::unexpected(error_at_next(syntax::kInvalidNumber));
  }
  // An integer that does not fit in 64 bits is not an error; it is read as a double from its text
  // further down.
  bool is_float = overflow;
  // The decimal digits as an integer and the power of ten that scales
  // them, for the exact fast path below.
  std::uint64_t digits = mantissa;
  // Once the digits have overflowed, in the integer part or the fraction, the collected value is
  // useless and the fast path is barred.
  bool digits_exact = !overflow;
  long scale = 0;
  if (pos_ < n && s[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= n) return std::unexpected(error_here(syntax::kEofWhileParsingValue));
    if (!core::is_ascii_digit(s[pos_])) return std::unexpected(error_at_next(syntax::kInvalidNumber));
    const std::size_t fraction_start = pos_;
    if (!accumulate_digits(s, pos_, n, digits, digit_count)) digits_exact = false;
    // For `1.25e3` the digits become 125 and the scale -2; the exponent then raises the scale to
    // 1, and 125 * 10 gives 1250.
    scale -= static_cast<long>(pos_ - fraction_start);
  }
  if (pos_ < n && (s[pos_] == 'e' || s[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool negative_exponent = false;
    if (pos_ < n && (s[pos_] == '+' || s[pos_] == '-')) negative_exponent = s[pos_++] == '-';
    if (pos_ >= n) return std::unexpected(error_here(syntax::kEofWhileParsingValue));
    if (!core::is_ascii_digit(s[pos_])) return std::unexpected(error_at_next(syntax::kInvalidNumber));
    long exponent = 0;
    while (pos_ < n && core::is_ascii_digit(s[pos_])) {
      // The exponent stops growing once it reaches 100000, so it peaks at 999999 and cannot
      // overflow, while the loop still consumes the remaining digits. A scale that large misses
      // the fast path, and the slow path reads the real exponent from the text.
      if (exponent < 100000) exponent = exponent * 10 + (s[pos_] - '0');
      ++pos_;
    }
    scale += negative_exponent ? -exponent : exponent;
  }
  // Exact fast path: digits and the power of ten are both exact doubles, so
  // one multiplication or division rounds correctly.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Integers up to 2^53 convert to double without loss, and 1e22 is the last power of ten that is
  // exact, as 5^22 still fits in 53 bits.
  constexpr std::uint64_t kExactDigits = std::uint64_t{1} << 53;
  if (is_float && digits_exact && digits <= kExactDigits && scale >= -22 && scale <= 22) {
    double value = static_cast<double>(digits);
    // A negative scale divides, because 0.1 and its powers have no exact double. The sign is
    // applied last, which also turns `-0.0` into a negative zero.
    value = scale < 0 ? value / kPow10[-scale] : value * kPow10[scale];
    return JsonNumber(std::in_place_index<2>, negative ? -value : value);
  }
  if (!is_float) {
    if (!negative) return JsonNumber(std::in_place_index<0>, mantissa);
    // "-0" is a float (negative zero); below -2^63 the integer becomes a float.
    if (mantissa != 0 && mantissa <= (std::uint64_t{1} << 63)) {
      // The subtraction wraps in unsigned arithmetic: 5 becomes 2^64 - 5, which casts to -5. It
      // also covers 2^63, whose negative fits in 64 bits although 2^63 itself does not.
      return JsonNumber(std::in_place_index<1>, static_cast<std::int64_t>(0 - mantissa));
    }
    if (mantissa == 0) return JsonNumber(std::in_place_index<2>, -0.0);
  }
  // The slow path parses the source text again from its sign on, so a wrapped mantissa or a capped
  // exponent has no effect on the result.
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s + start, s + pos_, value);
  // On a range error from_chars leaves `value` untouched and does not say whether the number was
  // too large or too small, so strtod settles it: `1e400` gives infinity and fails, `1e-400` gives
  // zero and is accepted.
  if (ec == std::errc::result_out_of_range || end != s + pos_) {
    // Overflow is an error; underflow reads as zero or a subnormal, which
    // strtod gives us.
    const std::string copy(s + start, pos_ - start);
    value = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(value)) {
      return std::unexpected(error_here(syntax::kNumberOutOfRange));
    }
  } else if (ec != std::errc()) {
    return std::unexpected(error_here(syntax::kInvalidNumber));
  }
  return JsonNumber(std::in_place_index<2>, value);
}

// Expects the opening quote to be consumed already, and consumes the closing one. Without escapes
// the result is a view into the source text; with them it is a view of scratch_, which the next
// escaped string overwrites. A caller that keeps the string must copy it before reading on.
std::expected<std::string_view, JsonError> TextReader::parse_string_body() {
  const std::size_t n = text_.size();
  const char* s = text_.data();
  // `segment` marks the first byte not yet copied to scratch_. Plain runs are appended whole when
  // an escape or the closing quote ends them.
  std::size_t segment = pos_;
  bool escaped = false;
  for (;;) {
    while (pos_ < n) {
      const unsigned char c = static_cast<unsigned char>(s[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (pos_ >= n) return std::unexpected(error_here(syntax::kEofWhileParsingString));
    const unsigned char c = static_cast<unsigned char>(s[pos_]);
    if (c == '"') {
      if (!escaped) {
        std::string_view out(s + segment, pos_ - segment);
        ++pos_;
        return out;
      }
      scratch_.append(s + segment, pos_ - segment);
      ++pos_;
      return std::string_view(scratch_);
    }
    if (c < 0x20) return std::unexpected(error_at_next(syntax::kControlCharacterInString));
    if (c >= 0x80) {
      const std::size_t len =
          utf8_sequence_length(reinterpret_cast<const unsigned char*>(s + pos_), n - pos_);
      if (len == 0) return std::unexpected(error_at_next(syntax::kInvalidUnicodeCodePoint));
      // A valid multi-byte sequence stays part of the current segment and is copied along with it.
      pos_ += len;
      continue;
    }
    // A backslash.
    if (!escaped) {
      // Cleared only at the first escape, so reading a plain string leaves an earlier view of
      // scratch_ intact.
      scratch_.clear();
      escaped = true;
    }
    scratch_.append(s + segment, pos_ - segment);
    ++pos_;
    if (pos_ >= n) return std::unexpected(error_here(syntax::kEofWhileParsingString));
    const char e = s[pos_++];
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&]() -> std::expected<std::uint32_t, JsonError> {
          if (pos_ + 4 > n) {
            // With fewer than four bytes left, the cursor jumps to the end so that the error
            // points there and not at the escape.
            pos_ = n;
            return std::unexpected(error_here(syntax::kEofWhileParsingString));
          }
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = core::ascii_hex_value(s[pos_]);
            if (h < 0) return std::unexpected(error_at_next(syntax::kInvalidEscape));
            v = (v << 4) | static_cast<std::uint32_t>(h);
            ++pos_;
          }
          return v;
        };
        auto first = hex4();
        if (!first) return std::unexpected(std::move(first.error()));
        std::uint32_t cp = *first;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return std::unexpected(error_here(syntax::kLoneLeadingSurrogate));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ >= n) return std::unexpected(error_here(syntax::kEofWhileParsingString));
          if (s[pos_] != '\\') return std::unexpected(error_at_next(syntax::kUnexpectedEndOfHexEscape));
          ++pos_;
          if (pos_ >= n) return std::unexpected(error_here(syntax::kEofWhileParsingString));
          if (s[pos_] != 'u') return std::unexpected(error_at_next(syntax::kUnexpectedEndOfHexEscape));
          ++pos_;
          auto second = hex4();
          if (!second) return std::unexpected(std::move(second.error()));
          if (*second < 0xDC00 || *second > 0xDFFF) {
            return std::unexpected(error_here(syntax::kLoneLeadingSurrogate));
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        core::append_utf8(scratch_, static_cast<char32_t>(cp));
        break;
      }
      default: return std::unexpected(error_here(syntax::kInvalidEscape));
    }
    // The next segment starts after the escape, whose decoded form is already in scratch_.
    segment = pos_;
  }
}

// A scalar is consumed here, so an error made afterwards is placed at its end; a container stays
// unread, so the error falls just before its bracket.
std::expected<std::string, JsonError> TextReader::describe_next() {
  auto kind = peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Containers are named, not read; a scalar is read and described.
  if (*kind == TokenKind::Array) return std::string(kFoundSequence);
  if (*kind == TokenKind::Object) return std::string(kFoundMap);
  auto scalar = parse_value_tree();
  if (!scalar) return std::unexpected(std::move(scalar.error()));
  return describe_value(*scalar);
}

namespace {
// If the unexpected value is itself malformed, its syntax error is returned in place of the type
// error.
template <class T>
std::expected<T, JsonError> type_error(TextReader& r, std::string_view expected) {
  auto found = r.describe_next();
  if (!found) return std::unexpected(std::move(found.error()));
  return std::unexpected(r.error_here(invalid_type(*found, expected)));
}
}  // namespace

// Integers are accepted as well and converted. At the end of the text the digit test fails and
// type_error reports the early end through peek_value.
std::expected<double, JsonError> TextReader::read_f64() {
  skip_ws();
  if (pos_ < text_.size() && (core::is_ascii_digit(text_[pos_]) || text_[pos_] == '-')) {
    auto n = parse_number();
    if (!n) return std::unexpected(std::move(n.error()));
    return number_to_f64(*n);
  }
  return type_error<double>(*this, "f64");
}

std::expected<bool, JsonError> TextReader::read_bool() {
  auto kind = peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == TokenKind::True || *kind == TokenKind::False) {
    const bool b = *kind == TokenKind::True;
    if (auto r = expect_ident(b ? "true" : "false"); !r) return std::unexpected(std::move(r.error()));
    return b;
  }
  return type_error<bool>(*this, "a boolean");
}

std::expected<std::string, JsonError> TextReader::read_string() {
  auto kind = peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == TokenKind::String) {
    ++pos_;
    auto s = parse_string_body();
    if (!s) return std::unexpected(std::move(s.error()));
    // Copied at once, since the view may point into scratch_.
    return std::string(*s);
  }
  return type_error<std::string>(*this, "a string");
}

std::expected<JsonNumber, JsonError> TextReader::read_number(std::string_view expected) {
  auto kind = peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == TokenKind::Number) return parse_number();
  return type_error<JsonNumber>(*this, expected);
}

// Only alternative 0 can succeed. With a max of 255, `256` and `-1` are invalid values, while
// `3.0`, `-0` and integers beyond 64 bits arrive as doubles and are invalid types.
std::expected<std::uint64_t, JsonError> TextReader::read_unsigned(std::string_view type_name,
                                                                  std::uint64_t max) {
  auto kind = peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != TokenKind::Number) return type_error<std::uint64_t>(*this, type_name);
  auto n = parse_number();
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->index()) {
    case 0:
      if (std::get<0>(*n) <= max) return std::get<0>(*n);
      return std::unexpected(error_here(invalid_value(describe_unsigned(std::get<0>(*n)), type_name)));
    case 1:
      return std::unexpected(error_here(invalid_value(describe_signed(std::get<1>(*n)), type_name)));
    default:
      return std::unexpected(error_here(invalid_type(describe_float(std::get<2>(*n)), type_name)));
  }
}

// False means nothing but white space was consumed, also at the end of the text, so the caller can
// go on to read the value. Anything else starting with `n` is an error.
std::expected<bool, JsonError> TextReader::skip_null() {
  skip_ws();
  if (pos_ < text_.size() && text_[pos_] == 'n') {
    if (auto r = expect_ident("null"); !r) return std::unexpected(std::move(r.error()));
    return true;
  }
  return false;
}

std::expected<void, JsonError> TextReader::begin_array(std::string_view expected) {
  auto kind = peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != TokenKind::Array) return type_error<void>(*this, expected);
  return enter();
}

// True leaves the cursor before an element, which the caller must read before asking again; false
// leaves the `]` for end_array. In `[1,2]` the first call clears the flag, the second takes the
// comma, and the third sees the bracket.
std::expected<bool, JsonError> TextReader::next_element() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(error_here(syntax::kEofWhileParsingList));
  const char c = text_[pos_];
  if (c == ']') return false;
  // No comma is due before the first element. The byte is not examined here, so in `[,1]` it is
  // the read of the value that fails.
  if (!first_.empty() && first_.back()) {
    first_.back() = false;
    return true;
  }
  if (c != ',') return std::unexpected(error_at_next(syntax::kExpectedListCommaOrEnd));
  ++pos_;
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(error_here(syntax::kEofWhileParsingValue));
  if (text_[pos_] == ']') return std::unexpected(error_at_next(syntax::kTrailingComma));
  return true;
}

// A caller may stop before the list is exhausted, so this also checks that nothing is left: `,]`
// is a trailing comma, and a further element counts as trailing characters.
std::expected<void, JsonError> TextReader::end_array() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(error_here(syntax::kEofWhileParsingList));
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    leave();
    return {};
  }
  if (c == ',') {
    ++pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == ']') return std::unexpected(error_at_next(syntax::kTrailingComma));
  }
  return std::unexpected(error_at_next(syntax::kTrailingCharacters));
}

std::expected<void, JsonError> TextReader::begin_object(std::string_view expected) {
  auto kind = peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != TokenKind::Object) return type_error<void>(*this, expected);
  return enter();
}

// Consumes the key and its colon, so the value comes next and must be read before the following
// call. An empty optional means `}` was reached, and it is left for end_object. The key may be a
// view of scratch_, so it has to be copied if it must outlast the reading of its value.
std::expected<std::optional<std::string_view>, JsonError> TextReader::next_key() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(error_here(syntax::kEofWhileParsingObject));
  char c = text_[pos_];
  if (c == '}') return std::optional<std::string_view>{};
  if (!first_.empty() && first_.back()) {
    first_.back() = false;
  } else {
    if (c != ',') return std::unexpected(error_at_next(syntax::kExpectedObjectCommaOrEnd));
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(error_here(syntax::kEofWhileParsingValue));
    c = text_[pos_];
    if (c == '}') return std::unexpected(error_at_next(syntax::kTrailingComma));
  }
  if (c != '"') return std::unexpected(error_at_next(syntax::kKeyMustBeAString));
  ++pos_;
  auto key = parse_string_body();
  if (!key) return std::unexpected(std::move(key.error()));
  // Recorded before the white space and the colon, so that error_after_key can still point at the
  // key when the cursor has moved on.
  key_end_ = pos_;
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(error_here(syntax::kEofWhileParsingObject));
  if (text_[pos_] != ':') return std::unexpected(error_at_next(syntax::kExpectedColon));
  ++pos_;
  return std::optional<std::string_view>(*key);
}

std::expected<void, JsonError> TextReader::end_object() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(error_here(syntax::kEofWhileParsingObject));
  const char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    leave();
    return {};
  }
  if (c == ',') return std::unexpected(error_at_next(syntax::kTrailingComma));
  return std::unexpected(error_at_next(syntax::kTrailingCharacters));
}

// Refers to the last key read, including one inside a nested object, so it fits a member only
// until its value brings further keys.
JsonError TextReader::error_after_key(std::string_view message) const {
  return positioned(text_, key_end_, message);
}

// Applies the same checks as building a tree, including the depth limit and number range, but
// keeps no values. The limit in enter also bounds this recursion.
std::expected<void, JsonError> TextReader::skip_value() {
  auto kind = peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case TokenKind::Null: return expect_ident("null");
    case TokenKind::True: return expect_ident("true");
    case TokenKind::False: return expect_ident("false");
    case TokenKind::Number: {
      auto n = parse_number();
      if (!n) return std::unexpected(std::move(n.error()));
      return {};
    }
    case TokenKind::String: {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return std::unexpected(std::move(s.error()));
      return {};
    }
    case TokenKind::Array: {
      if (auto r = enter(); !r) return r;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        if (auto r = skip_value(); !r) return r;
      }
      return end_array();
    }
    case TokenKind::Object: {
      if (auto r = enter(); !r) return r;
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        if (auto r = skip_value(); !r) return r;
      }
      return end_object();
    }
  }
  return {};
}

// Calls itself for nested values, with enter bounding the depth. Strings are copied, so the
// finished tree does not depend on scratch_.
std::expected<JsonValue, JsonError> TextReader::parse_value_tree() {
  auto kind = peek_value();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case TokenKind::Null: {
      if (auto r = expect_ident("null"); !r) return std::unexpected(std::move(r.error()));
      return JsonValue();
    }
    case TokenKind::True: {
      if (auto r = expect_ident("true"); !r) return std::unexpected(std::move(r.error()));
      return JsonValue(true);
    }
    case TokenKind::False: {
      if (auto r = expect_ident("false"); !r) return std::unexpected(std::move(r.error()));
      return JsonValue(false);
    }
    case TokenKind::Number: {
      auto n = parse_number();
      if (!n) return std::unexpected(std::move(n.error()));
      return JsonValue(*n);
    }
    case TokenKind::String: {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return std::unexpected(std::move(s.error()));
      return JsonValue(std::string(*s));
    }
    case TokenKind::Array: {
      if (auto r = enter(); !r) return std::unexpected(std::move(r.error()));
      // Elements gather on a stack shared by all levels, so that each array
      // is allocated once at its final size.
      const std::size_t mark = value_stack_.size();
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto item = parse_value_tree();
        if (!item) return item;
        value_stack_.push_back(std::move(*item));
      }
      if (auto r = end_array(); !r) return std::unexpected(std::move(r.error()));
      // The mark is an index because nested pushes may reallocate the stack. For `[1,[2,3]]` the
      // inner array has mark 1, takes 2 and 3 off the stack, and is then pushed itself; the outer
      // array, with mark 0, takes the two entries left.
      const auto first = value_stack_.begin() + static_cast<std::ptrdiff_t>(mark);
      JsonArray items(std::make_move_iterator(first), std::make_move_iterator(value_stack_.end()));
      value_stack_.erase(first, value_stack_.end());
      return JsonValue(std::move(items));
    }
    case TokenKind::Object: {
      if (auto r = enter(); !r) return std::unexpected(std::move(r.error()));
      const std::size_t mark = member_stack_.size();
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        // The key is copied before its value is read, because a string inside that value may
        // overwrite scratch_.
        std::string name(**key);
        auto item = parse_value_tree();
        if (!item) return item;
        member_stack_.push_back(JsonMember{std::move(name), std::move(*item)});
      }
      if (auto r = end_object(); !r) return std::unexpected(std::move(r.error()));
      const auto first = member_stack_.begin() + static_cast<std::ptrdiff_t>(mark);
      std::vector<JsonMember> members(std::make_move_iterator(first), std::make_move_iterator(member_stack_.end()));
      member_stack_.erase(first, member_stack_.end());
      // Members are handed over in text order with repeated keys still present; the last one wins,
      // so this order has to be kept.
      return JsonValue(JsonObject::from_members(std::move(members)));
    }
  }
  return JsonValue();
}

std::expected<JsonValue, JsonError> TextReader::read_value() { return parse_value_tree(); }

// Only white space may follow the value. Without this call a text such as `1 2` would pass as 1.
std::expected<void, JsonError> TextReader::finish() {
  skip_ws();
  if (pos_ < text_.size()) return std::unexpected(error_at_next(syntax::kTrailingCharacters));
  return {};
}

// The text must hold exactly one value, and an error after that value discards it.
std::expected<JsonValue, JsonError> read_raw_json_value(std::string_view text, std::size_t max_depth) {
  TextReader reader(text, max_depth);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace lv::json
