#pragma once
// The record spec of one variant of a tagged enum read by the record rules:
// its members in declaration order and the positional form's length text
// "struct variant {Enum}::{Variant} with {n} element(s)".

#include <span>
#include <string_view>
#include <vector>

#include "kernel/json/record.hpp"

namespace lv::json {

RecordSpec struct_variant_spec(std::string_view enum_name, std::string_view variant,
                               std::span<const std::string_view> members);

// The record specs of one variant of a tagged enum: in the object form,
// whose `tag` member is set aside, and in the positional form.
struct VariantSpecs {
  RecordSpec object;
  RecordSpec array;
};

// The specs of every variant, in variant order; `members[k]` are the member
// names of `variants[k]`.
std::vector<VariantSpecs> tagged_variant_specs(std::string_view enum_name, std::string_view tag,
                                               std::span<const std::string_view> variants,
                                               std::span<const std::vector<std::string_view>> members);

// The variant of a tagged enum's value, given as an object whose `tag`
// member names it or as an array whose first element does. The positional
// form loses its tag, so that `value` then holds the members alone and
// lengths in messages count members only; the object form is left whole.
// Errors: a missing tag "missing field `{tag}`", a bad one as `read_tag`
// words it, any other value "invalid type: {found}, expected internally
// tagged enum {enum_name}".
std::expected<std::size_t, JsonError> take_variant_tag(JsonValue& value, std::string_view tag,
                                                       std::span<const std::string_view> words,
                                                       std::string_view enum_name);

}  // namespace lv::json
