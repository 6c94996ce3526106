#include "kernel/json/variant_spec.hpp"

#include <fmt/format.h>

namespace lv::json {

RecordSpec struct_variant_spec(std::string_view enum_name, std::string_view variant,
                               std::span<const std::string_view> members) {
  RecordSpec spec;
  spec.name = variant;
  for (const std::string_view member : members) spec.members.push_back({member});
  const std::size_t n = spec.members.size();
  spec.length_text =
      fmt::format("struct variant {}::{} with {} element{}", enum_name, variant, n, n == 1 ? "" : "s");
  return spec;
}

std::expected<std::size_t, JsonError> take_variant_tag(JsonValue& value, std::string_view tag,
                                                       std::span<const std::string_view> words,
                                                       std::string_view enum_name) {
  if (const auto* o = value.as_object()) {
    // Setting the other members aside cannot fail, so a bad or missing tag
    // is always what is reported first.
    const JsonValue* word = o->find(tag);
    if (word == nullptr) return std::unexpected(json_error(missing_field(tag)));
    return read_tag(*word, words);
  }
  if (auto* a = value.as_array()) {
    if (a->empty()) return std::unexpected(json_error(missing_field(tag)));
    auto kind = read_tag(a->front(), words);
    if (kind) a->erase(a->begin());
    return kind;
  }
  return std::unexpected(
      json_error(invalid_type(describe_value(value), fmt::format("internally tagged enum {}", enum_name))));
}

}  // namespace lv::json
