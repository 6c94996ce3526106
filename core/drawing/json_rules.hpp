#pragma once
// The rules every drawing record shares in its three codecs (file text, the
// indented file writer, in-memory JSON values): enumeration words and their
// readers, two-number points, the scale-free number members, the value form
// of a record (exactly its written form, parsed) and the two message
// builders, json_error_text and the "invalid {label}: {reason}" wrapper of
// the value readers.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::drawing {

template <class T>
using Read = std::expected<T, json::JsonError>;
using Status = std::expected<void, json::JsonError>;

// Binds the value of a read to `var`, or returns its error.
#define LV_DRW_TRY(var, expr) \
  auto var = (expr);          \
  if (!var) return std::unexpected(std::move(var.error()))
// Returns the error of a status, if any.
#define LV_DRW_CHECK(expr) \
  if (auto lv_drw_status_ = (expr); !lv_drw_status_) return std::unexpected(std::move(lv_drw_status_.error()))

// The message of a JSON error followed by " at line {} column {}" when it
// has a position (value-codec errors have none). Quoted data is kept whole.
inline std::string json_error_text(const json::JsonError& error) { return json::to_string(error); }

// "invalid {label}: {reason}", the failure text of every value reader.
std::string invalid_record_text(std::string_view label, const json::JsonError& error);

// ---- Enumeration words ------------------------------------------------------------
//
// Each enumeration E lists its words in declaration order in
// `Words<E>::words` (the order of the readers' "expected" lists). A word is
// a string, or an object whose one member is the word with null as value.

template <class E>
struct Words;

template <class E>
std::string_view word_text(E e) {
  return Words<E>::words.at(static_cast<std::size_t>(e));
}

template <class E>
Read<E> read_word(json::TextReader& r) {
  LV_DRW_TRY(i, json::read_text_word(r, Words<E>::words));
  return static_cast<E>(*i);
}

template <class E>
Read<E> word_from_value(const json::JsonValue& v) {
  LV_DRW_TRY(i, json::read_unit_word(v, Words<E>::words));
  return static_cast<E>(*i);
}

// ---- Members --------------------------------------------------------------------------

// [x, y]: exactly two numbers ("an array of length 2"); a longer array is
// refused in text with "trailing characters", in a value with "invalid
// length {n}, expected fewer elements in array".
Read<core::Point2> read_point2(json::TextReader& r);
Read<core::Point2> point2_from_value(const json::JsonValue& v);
void write_point2(json::JsonWriter& w, core::Point2 p);

// A small count: an integer 0 to 255 ("u8").
Read<std::uint8_t> read_u8(json::TextReader& r);
Read<std::uint8_t> u8_from_value(const json::JsonValue& v);

// A list of strings.
Read<std::vector<std::string>> read_string_list(json::TextReader& r);
Read<std::vector<std::string>> string_list_from_value(const json::JsonValue& v);
void write_string_list(json::JsonWriter& w, const std::vector<std::string>& items);

// Nullable members in text: null gives nothing, else `read`.
template <class T, class F>
Status read_nullable(json::TextReader& r, std::optional<T>& out, F&& read) {
  LV_DRW_TRY(null, r.skip_null());
  if (*null) {
    out.reset();
    return {};
  }
  LV_DRW_TRY(value, read(r));
  out = std::move(*value);
  return {};
}

// A nullable number or string member.
inline Status read_nullable_number(json::TextReader& r, std::optional<double>& out) {
  return read_nullable(r, out, [](json::TextReader& t) { return t.read_f64(); });
}
inline Status read_nullable_string(json::TextReader& r, std::optional<std::string>& out) {
  return read_nullable(r, out, [](json::TextReader& t) { return t.read_string(); });
}

// ---- Value forms ---------------------------------------------------------------------

// The value form of a record: the compact text its writer makes, parsed. So
// the value holds exactly the written members, with the written numbers.
template <class T, class Write>
json::JsonValue value_form(const T& record, Write&& write) {
  std::string text;
  json::JsonWriter w(text);
  write(w, record);
  auto value = json::read_raw_json_value(text);
  return value ? std::move(*value) : json::JsonValue();
}

}  // namespace lv::drawing
