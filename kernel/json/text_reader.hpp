#pragma once
// The JSON text reader: a pull reader over one text, and the whole-value
// entry point built on it.
//
// Readers that must be fast on large texts (the body text of solids) read
// their records straight from the token stream with TextReader; everything
// else parses a JsonValue with read_raw_json_value and reads records from the
// value (record.hpp).
//
// Positions: every error carries the line (from 1) and the column, the number
// of bytes of that line read when reading stopped. A syntax error at an
// offending byte counts that byte as read; an error at the end of the text
// counts the whole last line. Errors about a value that was read (its type,
// a missing or repeated member, a wrong length) stand where reading stopped:
// after a scalar (before an array or object of the wrong type, which is left
// unread), after a repeated or unknown key, after the closing bracket of a
// record that misses members.
//
// Nesting: arrays and objects nest at most `max_depth` deep (127 by default,
// the outermost counting as the first level); one more level fails with
// "recursion limit exceeded".

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"

namespace lv::json {

inline constexpr std::size_t kDefaultMaxDepth = 127;

// The white space JSON allows between tokens: space, tab, line feed and
// carriage return.
[[nodiscard]] constexpr bool is_json_white_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Parses a whole text as one JSON value. Whitespace (space, tab, line feed,
// carriage return) may surround it; anything else after it fails with
// "trailing characters". A repeated key keeps its last value.
std::expected<JsonValue, JsonError> read_raw_json_value(std::string_view text,
                                                        std::size_t max_depth = kDefaultMaxDepth);

// The same for bytes (files and socket messages); bytes that are not UTF-8
// inside strings fail with "invalid unicode code point".
inline std::expected<JsonValue, JsonError> read_raw_json_value(std::span<const std::uint8_t> bytes,
                                                               std::size_t max_depth = kDefaultMaxDepth) {
  return read_raw_json_value(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), max_depth);
}

// The kind of value that starts at the reader's position.
enum class TokenKind { Null, False, True, Number, String, Array, Object };

class TextReader {
 public:
  // The reader views the text, which must outlive it.
  explicit TextReader(std::string_view text, std::size_t max_depth = kDefaultMaxDepth) noexcept
      : text_(text), max_depth_(max_depth) {}
  template <class S>
    requires std::same_as<S, std::string>
  explicit TextReader(S&& text, std::size_t max_depth = kDefaultMaxDepth) = delete;

  // ---- Looking ahead ----
  // Skips whitespace; the next byte, or nothing at the end of the text.
  std::optional<char> peek_byte() noexcept;
  // Skips whitespace and tells which value starts there. Fails with "EOF
  // while parsing a value" at the end and "expected value" at a byte that
  // starts no value.
  std::expected<TokenKind, JsonError> peek_value();
  // Consumes one byte (after peek_byte said which). Not for brackets:
  // containers are opened and closed with begin_/end_ so that nesting and
  // separators are tracked.
  void advance() noexcept {
    if (pos_ < text_.size()) ++pos_;
  }

  // ---- Scalars ----
  // Each reads one whole value. A value of another kind is consumed and
  // fails with "invalid type: {found}, expected {expected}" (arrays and
  // objects are described as "sequence" and "map" and left unread).
  std::expected<double, JsonError> read_f64();  // any number; "f64"
  std::expected<bool, JsonError> read_bool();   // "a boolean"
  std::expected<std::string, JsonError> read_string();  // "a string"
  // An integer without fraction or exponent from 0 to `max`: a negative
  // integer or one above `max` fails with "invalid value: integer `{n}`,
  // expected {type_name}"; a number with fraction or exponent (or an integer
  // beyond 64 bits) with "invalid type: floating point `{x}`, expected
  // {type_name}".
  std::expected<std::uint64_t, JsonError> read_unsigned(std::string_view type_name,
                                                        std::uint64_t max = UINT64_MAX);
  std::expected<JsonNumber, JsonError> read_number(std::string_view expected = "a number");
  // Consumes a null and answers true; answers false (consuming nothing but
  // whitespace) before any other value.
  std::expected<bool, JsonError> skip_null();
  // Scans over one well-formed value of any kind without storing it.
  std::expected<void, JsonError> skip_value();
  // Reads one value of any kind into a tree.
  std::expected<JsonValue, JsonError> read_value();
  // Reads any value and gives its description for an invalid-type message
  // ("null", "integer `5`", "string \"x\"", "sequence", "map"); arrays and
  // objects are left unread.
  std::expected<std::string, JsonError> describe_next();

  // ---- Arrays ----
  // Opens an array; another value fails with "invalid type: {found},
  // expected {expected}".
  std::expected<void, JsonError> begin_array(std::string_view expected);
  // True when another element follows (the separating comma consumed);
  // false at the closing bracket, which stays for end_array.
  std::expected<bool, JsonError> next_element();
  // Closes the array after the caller read what it wanted: the closing
  // bracket, or "trailing comma" / "trailing characters" when elements
  // remain.
  std::expected<void, JsonError> end_array();

  // ---- Objects ----
  // Opens an object; another value fails with the invalid-type text.
  std::expected<void, JsonError> begin_object(std::string_view expected);
  // The next member's name with its colon consumed, or nothing at the
  // closing brace (left for end_object). The view lives until the next
  // call on the reader.
  std::expected<std::optional<std::string_view>, JsonError> next_key();
  // Consumes the closing brace (after next_key gave nothing).
  std::expected<void, JsonError> end_object();
  // An error positioned right after the last key read (for unknown and
  // repeated members).
  JsonError error_after_key(std::string_view message) const;

  // ---- The end ----
  // Only whitespace may follow; anything else is "trailing characters".
  std::expected<void, JsonError> finish();

  // ---- Errors ----
  // An error positioned where reading stopped.
  JsonError error_here(std::string_view message) const;
  // An error positioned at the next byte (counted as read), or at the end.
  JsonError error_at_next(std::string_view message) const;
  // Bytes read so far.
  std::size_t offset() const noexcept { return pos_; }
  std::size_t depth() const noexcept { return depth_; }
  std::string_view text() const noexcept { return text_; }

 private:
  void skip_ws() noexcept;
  std::expected<void, JsonError> enter();
  void leave() noexcept;
  std::expected<void, JsonError> expect_ident(std::string_view rest);
  // Parses a string whose opening quote is consumed; the result views the
  // text when it has no escapes, else `scratch_`.
  std::expected<std::string_view, JsonError> parse_string_body();
  std::expected<JsonNumber, JsonError> parse_number();
  std::expected<JsonValue, JsonError> parse_value_tree();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::size_t key_end_ = 0;
  std::string scratch_;
  // One flag per open container (bit i = container at depth i+1 still
  // waiting for its first element); depth is bounded by max_depth_.
  std::vector<bool> first_;
  // Pending elements and members of the containers being built by
  // read_value.
  std::vector<JsonValue> value_stack_;
  std::vector<JsonMember> member_stack_;
};

// Line and column of a byte offset (the bytes before it counted as read).
JsonError positioned(std::string_view text, std::size_t consumed, std::string_view message);

}  // namespace lv::json
