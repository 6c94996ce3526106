/*
 * Composes the messages of JSON errors and turns a finished error into text for display. The
 * template functions put member and variant names in backticks, while describe_string quotes text
 * as a JSON string. describe_json_error relies on those marks: it scans the text from to_string
 * and decides for each quoted stretch whether to keep it. A change to the quoting in a template
 * therefore also changes what users see.
 */
#include "kernel/json/error.hpp"

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/json/writer.hpp"

namespace lv::json {

std::string to_string(const JsonError& error) {
  if (!error.has_position()) return error.message;
  return fmt::format("{} at line {} column {}", error.message, error.line, error.column);
}

namespace {

// Content between backticks that users may see: field names, kind words and
// short plain texts.
constexpr std::size_t kMaxKeptBytes = 40;

// Compares ASCII ranges directly, so the locale has no influence. Bytes of multi-byte UTF-8
// characters fail the test, which hides any content that contains one.
bool kept_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == ',' || c == '-' || c == '.' || c == '_';
}

// The limit counts bytes, and exactly 40 still pass. Empty content passes too.
bool kept_content(std::string_view content) {
  if (content.size() > kMaxKeptBytes) return false;
  for (char c : content) {
    if (!kept_char(c)) return false;
  }
  return true;
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

}  // namespace

std::string describe_json_error(const JsonError& error) {
  const std::string text = to_string(error);
  const std::string_view t = text;
  std::string out;
  // A starting size, not a bound: the ellipsis takes three bytes and can be longer than the
  // content it replaces.
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    // Whichever mark comes first decides the pairing; a mark of the other kind inside the pair is
    // plain content.
    const std::size_t q = t.find_first_of("\"`", i);
    if (q == std::string_view::npos) {
      out.append(t.substr(i));
      break;
    }
    out.append(t.substr(i, q - i));
    const char quote = t[q];
    out.push_back(quote);
    const std::size_t close = t.find(quote, q + 1);
    if (close == std::string_view::npos) {
      out.append(kEllipsis);
      break;
    }
    // In "a `b` c", q is 2 and close is 4, so the content is the one byte at 3 and scanning
    // resumes at 5.
    const std::string_view content = t.substr(q + 1, close - q - 1);
    if (quote == '`' && kept_content(content)) {
      out.append(content);
    } else {
      out.append(kEllipsis);
    }
    out.push_back(quote);
    // Stepping past the closing mark keeps it from being taken as the next opening one.
    i = close + 1;
  }
  return out;
}

std::string expected_list(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  // Three or more names take this form; an empty span also ends here and gives the bare prefix.
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

// `expected` goes in without backticks because expected_list already supplies them.
std::string unknown_field(std::string_view name, std::string_view expected) {
  return fmt::format("unknown field `{}`, expected {}", name, expected);
}

std::string unknown_variant(std::string_view name, std::string_view expected) {
  return fmt::format("unknown variant `{}`, expected {}", name, expected);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", count, expected);
}

std::string untagged_mismatch(std::string_view enum_name) {
  return fmt::format("data did not match any variant of untagged enum {}", enum_name);
}

// The record name stands without backticks, so describe_json_error copies it whatever its length.
std::string struct_text(std::string_view record_name) { return fmt::format("struct {}", record_name); }

std::string struct_with_elements_text(std::string_view record_name, std::size_t member_count) {
  return fmt::format("struct {} with {} element{}", record_name, member_count,
                     member_count == 1 ? "" : "s");
}

std::string elements_in_sequence_text(std::size_t member_count) {
  return fmt::format("{} element{} in sequence", member_count, member_count == 1 ? "" : "s");
}

std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string describe_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }

std::string describe_signed(std::int64_t value) { return fmt::format("integer `{}`", value); }

std::string describe_float(double value) {
  std::string digits = core::format_display(value);
  // A whole number keeps a point zero so that it reads as a float.
  if (digits.find_first_of(".eEnN") == std::string::npos) digits += ".0";
  return fmt::format("floating point `{}`", digits);
}

std::string describe_string(std::string_view text) {
  std::string out = "string ";
  append_json_string(out, text);
  return out;
}

}  // namespace lv::json
