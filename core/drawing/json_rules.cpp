/*
 * Reads and writes points, bytes and string lists as JSON, with two ways in: the read functions
 * take the next value from a text reader, the from_value ones take a value already parsed. Both
 * ways give the value or an error, and points and lists are written as plain arrays.
 */
#include "core/drawing/json_rules.hpp"

#include <fmt/format.h>

namespace lv::drawing {

namespace {
constexpr std::string_view kArrayOf2 = "an array of length 2";
}  // namespace

std::string invalid_record_text(std::string_view label, const json::JsonError& error) {
  return fmt::format("invalid {}: {}", label, error.message);
}

Read<core::Point2> read_point2(json::TextReader& r) {
  core::Point2 p;
  LV_DRW_CHECK(json::read_text_tuple(r, 2, kArrayOf2, [&](std::size_t i) -> Status {
    LV_DRW_TRY(x, r.read_f64());
    p[i] = *x;
    return {};
  }));
  return p;
}

Read<core::Point2> point2_from_value(const json::JsonValue& v) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  LV_DRW_TRY(xy, (json::read_fixed_array<double, 2>(v, json::read_f64, json::TooLongArray::FewerElementsInArray)));
  return core::Point2{(*xy)[0], (*xy)[1]};
}

void write_point2(json::JsonWriter& w, core::Point2 p) {
  w.begin_array().float_number(p.x).float_number(p.y).end_array();
}

Read<std::uint8_t> read_u8(json::TextReader& r) {
  // The cast below relies on this limit: 255 is the largest value that fits.
  LV_DRW_TRY(n, r.read_unsigned("u8", UINT8_MAX));
  return static_cast<std::uint8_t>(*n);
}

Read<std::uint8_t> u8_from_value(const json::JsonValue& v) {
  LV_DRW_TRY(n, json::read_unsigned(v, "u8", UINT8_MAX));
  return static_cast<std::uint8_t>(*n);
}

Read<std::vector<std::string>> read_string_list(json::TextReader& r) {
  std::vector<std::string> items;
  LV_DRW_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_DRW_TRY(s, r.read_string());
    items.push_back(std::move(*s));
    return {};
  }));
  return items;
}

Read<std::vector<std::string>> string_list_from_value(const json::JsonValue& v) {
  return json::read_sequence<std::string>(v, [](const json::JsonValue& e) { return json::read_string(e); });
}

void write_string_list(json::JsonWriter& w, const std::vector<std::string>& items) {
  // With no items the loop adds nothing and an empty array is written.
  w.begin_array();
  for (const std::string& s : items) w.string(s);
  w.end_array();
}

}  // namespace lv::drawing
