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

}  // namespace lv::json
