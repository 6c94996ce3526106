#pragma once
// The operation batch of apply_operations: the intake of its three forms
// (an array, a JSON text holding one, one bare operation), the structural
// checks of every operation before anything is sent (presence and kind of
// the members each op needs, with a correct example in the message), and
// the published schema of the list.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

inline constexpr std::size_t kMaxOperations = 200;

// A batch in any of its three forms as a list of 1 to 200 values, or the
// refusal: a JSON text that does not read, an empty list, a list too long
// ("...; {too_many_tail}"), or `not_a_list` for any other value.
std::expected<json::JsonArray, std::string> read_batch(const json::JsonValue& operations,
                                                       std::string_view too_many_tail, std::string_view not_a_list);

// The checked batch, each operation exactly as the client wrote it, or the
// refusal message of the first fault.
std::expected<json::JsonArray, std::string> check_operations(const json::JsonValue& operations);

// The JSON Schema of the `operations` list: 1 to 200 objects with an `op`
// of the fifteen names and the members the ops take.
json::JsonValue operations_schema();

}  // namespace lv::mcp::modeling
