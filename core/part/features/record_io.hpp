#pragma once
// Small helpers shared by the feature record readers and writers: the
// writing of optional members and of words.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/values/expr_json.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

template <class T>
using JsonResult = std::expected<T, json::JsonError>;

// The member of a feature object that names its kind.
inline constexpr std::string_view kFeatureTag = "type";

// A word of an enumeration without a WordSet (a set owned elsewhere), read
// by the common word rules.
template <class E, std::size_t N>
JsonResult<E> read_word_in(const json::JsonValue& v, const std::array<std::string_view, N>& words) {
  auto index = json::read_word(v, words);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

// Writes `name` and the value when present; an absent member is left out,
// never written as null.
inline void write_optional_string(json::JsonWriter& w, std::string_view name,
                                  const std::optional<std::string>& value) {
  if (value) w.key(name).string(*value);
}
inline void write_optional_bool(json::JsonWriter& w, std::string_view name, const std::optional<bool>& value) {
  if (value) w.key(name).boolean(*value);
}
inline void write_optional_expr(json::JsonWriter& w, std::string_view name, const std::optional<Expr>& value) {
  if (value) write_expr(w.key(name), *value);
}
template <class E>
void write_optional_word(json::JsonWriter& w, std::string_view name, const std::optional<E>& value) {
  if (value) w.key(name).string(word_text(*value));
}
template <class E, std::size_t N>
void write_optional_word_in(json::JsonWriter& w, std::string_view name, const std::optional<E>& value,
                            const std::array<std::string_view, N>& words) {
  if (value) w.key(name).string(words.at(static_cast<std::size_t>(*value)));
}
// Writes `name` and the value through `write(w, value)` when present.
template <class T, class F>
void write_optional_with(json::JsonWriter& w, std::string_view name, const std::optional<T>& value, F&& write) {
  if (value) write(w.key(name), *value);
}

// A list of feature ids as an array of texts.
inline void write_feature_ids(json::JsonWriter& w, const std::vector<std::string>& ids) {
  w.begin_array();
  for (const std::string& id : ids) w.string(id);
  w.end_array();
}

}  // namespace lv::part
