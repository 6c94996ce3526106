#pragma once
// Errors of JSON reading and the texts they carry.
//
// Every reader of outside JSON in the system reports one `JsonError`: a
// message and, for errors found while reading text, the line and column where
// reading stopped. Errors found while reading records from a `JsonValue`
// carry no position (line 0). The message templates below are the only way
// record readers build their texts, so that the wording stays one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lv::json {

struct JsonError {
  std::string message;
  // Line counted from 1; 0 means the error has no position.
  std::size_t line = 0;
  // Number of bytes of that line read when reading stopped.
  std::size_t column = 0;

  bool has_position() const noexcept { return line != 0; }
  bool operator==(const JsonError&) const = default;
};

// The message, followed by " at line {line} column {column}" when the error
// has a position.
std::string to_string(const JsonError& error);

// An error without position (the value readers' form).
inline JsonError json_error(std::string message) { return JsonError{std::move(message), 0, 0}; }

// The text a user sees for a JsonError, with the user's own data cut out:
// double-quoted texts always, backticked texts unless they are short and
// plain, become "…". Names of fields and kinds survive.
std::string describe_json_error(const JsonError& error);

// ---- Message templates -------------------------------------------------

// The list form of names in messages: "`a`", "`a` or `b`",
// "one of `a`, `b`, `c`".
std::string expected_list(std::span<const std::string_view> names);

// "missing field `{name}`"
std::string missing_field(std::string_view name);
// "duplicate field `{name}`"
std::string duplicate_field(std::string_view name);
// "unknown field `{name}`, expected {expected}"; `expected` is usually
// expected_list(...) of the record's members.
std::string unknown_field(std::string_view name, std::string_view expected);
// "unknown variant `{name}`, expected {expected}"
std::string unknown_variant(std::string_view name, std::string_view expected);
// "invalid type: {found}, expected {expected}"; `found` is a value
// description (describe_value, or the text reader's own).
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length {count}, expected {expected}"
std::string invalid_length(std::size_t count, std::string_view expected);
// "data did not match any variant of untagged enum {name}"
std::string untagged_mismatch(std::string_view enum_name);

// Expected texts of records: "struct {name}", "struct {name} with {n}
// elements" ("with 1 element" for one), "{n} elements in sequence"
// ("1 element in sequence").
std::string struct_text(std::string_view record_name);
std::string struct_with_elements_text(std::string_view record_name, std::size_t member_count);
std::string elements_in_sequence_text(std::size_t member_count);
// "fewer elements in array"
inline constexpr std::string_view kFewerElementsInArray = "fewer elements in array";

// ---- Value descriptions ("found" texts) ----------------------------------

inline constexpr std::string_view kFoundNull = "null";
inline constexpr std::string_view kFoundSequence = "sequence";
inline constexpr std::string_view kFoundMap = "map";
// "boolean `true`"
std::string describe_bool(bool value);
// "integer `5`", "integer `-1`"
std::string describe_unsigned(std::uint64_t value);
std::string describe_signed(std::int64_t value);
// "floating point `3.0`", "floating point `2.5`": the shortest round-trip
// digits in positional form, a whole number keeping ".0".
std::string describe_float(double value);
// "string \"x\"", the text escaped as a JSON string.
std::string describe_string(std::string_view text);

// ---- Syntax messages of the text reader ----------------------------------

namespace syntax {
inline constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
inline constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
inline constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedDoubleQuote = "expected `\"`";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicodeCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacterInString =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeAString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";
}  // namespace syntax

}  // namespace lv::json
