#pragma once
// Writing JSON text: a streaming writer for records (members in the order
// the caller gives), and the renderings of a JsonValue (keys in byte order).
//
// Numbers: float text is the shortest round trip ("100.0", "1e+16", "1e-6",
// "-0.0"), a non-finite float is written null. Model numbers follow the
// integral rule (integral and below 9e15 in magnitude: an integer). Strings
// escape the quote, the backslash and the control characters; everything
// else, non-ASCII included, is copied as it is.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/json/value.hpp"

namespace lv::json {

enum class Layout {
  // No whitespace at all.
  Compact,
  // Two spaces per level, one member or element per line, ": " after keys,
  // "{}" and "[]" for empty containers.
  Pretty,
};

// Appends `text` as a JSON string (quotes included).
void append_json_string(std::string& out, std::string_view text);
// Appends float text (null when not finite).
void append_float(std::string& out, double value);
// Appends a number by the integral rule.
void append_model_number(std::string& out, double value);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, Layout layout = Layout::Compact) : out_(out), layout_(layout) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The next member's name; its value follows with one of the calls below.
  JsonWriter& key(std::string_view name);

  JsonWriter& null();
  JsonWriter& boolean(bool b);
  JsonWriter& string(std::string_view text);
  // An array of the texts, in their order.
  JsonWriter& strings(std::span<const std::string> texts);
  JsonWriter& unsigned_integer(std::uint64_t n);
  JsonWriter& signed_integer(std::int64_t n);
  // Float text; null when not finite.
  JsonWriter& float_number(double x);
  // The integral rule.
  JsonWriter& model_number(double x);
  JsonWriter& value(const JsonValue& v);
  // A value already written as JSON text by someone else, copied unchanged.
  JsonWriter& raw(std::string_view json_text);

  // Member shortcuts: key(name) and the value.
  JsonWriter& member(std::string_view name, std::string_view text) { return key(name).string(text); }
  JsonWriter& member(std::string_view name, const char* text) { return key(name).string(text); }
  JsonWriter& member(std::string_view name, const std::string& text) { return key(name).string(text); }
  JsonWriter& member(std::string_view name, bool b) { return key(name).boolean(b); }
  JsonWriter& member(std::string_view name, double x) { return key(name).float_number(x); }
  JsonWriter& member(std::string_view name, const JsonValue& v) { return key(name).value(v); }

  std::string& out() noexcept { return out_; }
  // How many containers are open: the indentation level of their members in
  // the pretty layout (a value written after key() is a member of the
  // innermost one).
  std::size_t depth() const noexcept { return counts_.size(); }

 private:
  // Writes what separates the next value from the one before (comma,
  // newline, indentation) unless it follows a key.
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent(std::size_t level);

  std::string& out_;
  Layout layout_;
  // Members or elements written so far in each open container.
  std::vector<std::size_t> counts_;
  bool after_key_ = false;
};

// The value rendered as text; object keys in their sorted order.
std::string write_json(const JsonValue& value, Layout layout = Layout::Compact);
void append_json(std::string& out, const JsonValue& value, Layout layout = Layout::Compact);
inline std::string to_compact_text(const JsonValue& value) { return write_json(value, Layout::Compact); }
inline std::string to_pretty_text(const JsonValue& value) { return write_json(value, Layout::Pretty); }

}  // namespace lv::json
