#pragma once
// Helpers shared by the body-text readers: result types, error propagation
// and the reading of an externally tagged value ({"Kind":payload}).

#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::topology {

template <class T>
using Read = std::expected<T, json::JsonError>;
using Status = std::expected<void, json::JsonError>;

// Binds the value of a read to `var`, or returns its error.
#define LV_TRY(var, expr)                                          \
  auto var = (expr);                                               \
  if (!var) return std::unexpected(std::move(var.error()))
// Returns the error of a status, if any.
#define LV_CHECK(expr)                                                     \
  if (auto lv_status_ = (expr); !lv_status_) return std::unexpected(std::move(lv_status_.error()))

// Reads an object of exactly one member whose name is one of `names` and
// whose value `read_payload(index of the name)` reads. A bare name as a
// string is refused (every kind carries a payload); any other value, an
// empty object or a second member fails with "expected value".
template <class T, class F>
Read<T> read_tagged(json::TextReader& r, std::span<const std::string_view> names, F&& read_payload) {
  LV_TRY(kind, r.peek_value());
  if (*kind == json::TokenKind::String) {
    LV_TRY(name, r.read_string());
    for (std::string_view n : names) {
      if (n == *name) return std::unexpected(r.error_here(json::invalid_type("unit variant", "newtype variant")));
    }
    return std::unexpected(r.error_here(json::unknown_variant(*name, json::expected_list(names))));
  }
  if (*kind != json::TokenKind::Object) return std::unexpected(r.error_at_next(json::syntax::kExpectedValue));
  LV_CHECK(r.begin_object("map"));
  LV_TRY(key, r.next_key());
  if (!*key) return std::unexpected(r.error_at_next(json::syntax::kExpectedValue));
  std::size_t index = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == **key) index = i;
  }
  if (index == names.size()) {
    return std::unexpected(r.error_after_key(json::unknown_variant(**key, json::expected_list(names))));
  }
  LV_TRY(value, read_payload(index));
  if (auto next = r.peek_byte(); next && *next != '}') {
    return std::unexpected(r.error_at_next(json::syntax::kExpectedValue));
  }
  LV_CHECK(r.end_object());
  return std::move(*value);
}

}  // namespace lv::topology
