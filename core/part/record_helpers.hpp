#pragma once
// Reading helpers of the part file's own records.

#include <string_view>
#include <utility>

#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/value.hpp"

namespace lv::part::detail {

// An optional member with a default for which null is a type error rather
// than "absent" (RecordReader::optional takes null as absent).
template <class T, class F>
T optional_not_null(json::RecordReader& r, const json::JsonValue& v, const json::RecordSpec& spec,
                    std::string_view name, std::string_view wanted, T fallback, F&& read) {
  const json::JsonValue* written = json::written_member(v, spec, name);
  if (written != nullptr && written->is_null()) {
    r.report(name, json::json_error(json::invalid_type(json::kFoundNull, wanted)));
    return fallback;
  }
  auto value = r.optional_with<T>(name, std::forward<F>(read));
  return value ? std::move(*value) : std::move(fallback);
}

}  // namespace lv::part::detail
