/*
 * Appends JSON text piece by piece to a string the caller owns. Each value first passes through
 * before_value(), which settles comma, line break and indentation from a stack holding one element
 * count per open container, and then adds its own text. A key takes that step on behalf of its
 * member and sets a flag, so the value after it adds no separator. Validity rests on the order of
 * calls: containers closed in reverse order of opening, and one value after each key.
 */
#include "kernel/json/writer.hpp"

#include <charconv>
#include <cmath>

#include "kernel/core/number_format.hpp"

namespace lv::json {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Magnitude from which integral model numbers are written as floats.
constexpr double kIntegralFormLimit = 9e15;

template <class I>
void append_integer(std::string& out, I n) {
  // The longest 64-bit texts, 18446744073709551615 and -9223372036854775808, take 20 characters,
  // so to_chars always has room and its error code need not be read.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // Start of the stretch not yet copied; plain characters are appended in one go when an escape or
  // the end is reached. For a"b the quote at index 1 flushes a, run becomes 2, and the final
  // append adds b.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, non-ASCII bytes would be negative, fall below 0x20 and be escaped;
    // unsigned, they pass through unchanged.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_float(std::string& out, double value) { core::append_json_number(out, value); }

void append_model_number(std::string& out, double value) {
  // The magnitude test also turns away NaN and infinities and keeps the cast within int64 range.
  // 100.0 is written 100, while 2.5 and 9e15 go on as float text.
  if (std::fabs(value) < kIntegralFormLimit && std::trunc(value) == value) {
    // Negative zero is written 0.
    append_integer(out, static_cast<std::int64_t>(value));
    return;
  }
  core::append_json_number(out, value);  // float text, or null
}

void JsonWriter::newline_indent(std::size_t level) {
  out_.push_back('\n');
  out_.append(2 * level, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  // The count is read before it is raised: the first element sees 0 and gets no comma, the second
  // sees 1 and gets one.
  if (counts_.back()++ > 0) out_.push_back(',');
  if (layout_ == Layout::Pretty) newline_indent(counts_.size());
}

void JsonWriter::open(char bracket) {
  // Must run before the push, because the new container is itself an element of its parent and has
  // to be counted there.
  before_value();
  out_.push_back(bracket);
  counts_.push_back(0);
}

void JsonWriter::close(char bracket) {
  const std::size_t count = counts_.empty() ? 0 : counts_.back();
  if (!counts_.empty()) counts_.pop_back();
  // Runs after the pop, so the bracket is indented at the parent's level; a container with no
  // elements closes on the same line.
  if (layout_ == Layout::Pretty && count > 0) newline_indent(counts_.size());
  out_.push_back(bracket);
}

JsonWriter& JsonWriter::begin_object() {
  open('{');
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  close('}');
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  open('[');
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  if (layout_ == Layout::Pretty) out_.push_back(' ');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::strings(std::span<const std::string> texts) {
  begin_array();
  for (const std::string& t : texts) string(t);
  return end_array();
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t n) {
  before_value();
  append_integer(out_, n);
  return *this;
}

JsonWriter& JsonWriter::signed_integer(std::int64_t n) {
  before_value();
  append_integer(out_, n);
  return *this;
}

JsonWriter& JsonWriter::float_number(double x) {
  before_value();
  append_float(out_, x);
  return *this;
}

JsonWriter& JsonWriter::model_number(double x) {
  before_value();
  append_model_number(out_, x);
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json_text) {
  before_value();
  // Line breaks inside the text get no extra indentation, and the whole text counts as one
  // element.
  out_.append(json_text);
  return *this;
}

JsonWriter& JsonWriter::value(const JsonValue& v) {
  switch (v.kind()) {
    case JsonKind::Null: return null();
    case JsonKind::Bool: return boolean(*v.as_bool());
    case JsonKind::Number: {
      const JsonNumber& n = *v.as_number();
      switch (n.index()) {
        case 0: return unsigned_integer(std::get<0>(n));
        case 1: return signed_integer(std::get<1>(n));
        // Floats skip the integral rule, so a stored 100.0 keeps its fraction and stays distinct
        // from the integer 100.
        default: return float_number(std::get<2>(n));
      }
    }
    case JsonKind::String: return string(*v.as_string());
    case JsonKind::Array: {
      begin_array();
      for (const JsonValue& e : *v.as_array()) value(e);
      return end_array();
    }
    case JsonKind::Object: {
      begin_object();
      for (const JsonMember& m : *v.as_object()) key(m.key).value(m.value);
      return end_object();
    }
  }
  return *this;
}

void append_json(std::string& out, const JsonValue& value, Layout layout) {
  // A fresh writer has no open container, so the value follows whatever `out` already holds
  // without a separator, indented from level 0.
  JsonWriter w(out, layout);
  w.value(value);
}

std::string write_json(const JsonValue& value, Layout layout) {
  std::string out;
  append_json(out, value, layout);
  return out;
}

}  // namespace lv::json
