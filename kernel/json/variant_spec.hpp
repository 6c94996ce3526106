#pragma once
// The record spec of one variant of a tagged enum read by the record rules:
// its members in declaration order and the positional form's length text
// "struct variant {Enum}::{Variant} with {n} element(s)".

#include <span>
#include <string_view>

#include "kernel/json/record.hpp"

namespace lv::json {

RecordSpec struct_variant_spec(std::string_view enum_name, std::string_view variant,
                               std::span<const std::string_view> members);

}  // namespace lv::json
