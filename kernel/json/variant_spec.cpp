/*
 * Prepares the record specs for the variants of a tagged enum and works out which variant a value
 * names. The index from take_variant_tag selects an entry of the specs in read_tagged_variant, so
 * the tag words and the variants must be listed in the same order.
 */
#include "kernel/json/variant_spec.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace lv::json {

RecordSpec struct_variant_spec(std::string_view enum_name, std::string_view variant,
                               std::span<const std::string_view> members) {
  RecordSpec spec;
  spec.name = variant;
  for (const std::string_view member : members) spec.members.push_back({member});
  const std::size_t n = spec.members.size();
  // One member gives "with 1 element"; zero or several give "elements".
  spec.length_text =
      fmt::format("struct variant {}::{} with {} element{}", enum_name, variant, n, n == 1 ? "" : "s");
  return spec;
}

std::vector<VariantSpecs> tagged_variant_specs(std::string_view enum_name, std::string_view tag,
                                               std::span<const std::string_view> variants,
                                               std::span<const std::vector<std::string_view>> members) {
  if (variants.size() != members.size()) {
    throw std::invalid_argument("tagged_variant_specs: one member list per variant");
  }
  std::vector<VariantSpecs> specs(variants.size());
  for (std::size_t k = 0; k < variants.size(); ++k) {
    specs[k].array = struct_variant_spec(enum_name, variants[k], members[k]);
    // Copied before the tag is set, so only the object form carries the tag; the array form has
    // lost that element by the time it is read.
    specs[k].object = specs[k].array;
    specs[k].object.tag = tag;
  }
  return specs;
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
    // The first element is erased only once its tag was recognised, so a failure leaves the array
    // whole. With "circle" among the words, ["circle", 2] becomes [2].
    auto kind = read_tag(a->front(), words);
    if (kind) a->erase(a->begin());
    return kind;
  }
  // Reached by scalars and null only, as both container forms returned above.
  return std::unexpected(
      json_error(invalid_type(describe_value(value), fmt::format("internally tagged enum {}", enum_name))));
}

}  // namespace lv::json
