#pragma once
// The operation batch of apply_assembly_operations: the shape checks made
// before anything is sent (tags, mate types and the members each needs),
// the published operation catalogue, the outcome sentence of a failed
// assembly change and the reply text of a successful one.

#include <expected>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::assembly {

// The checked batch, each operation exactly as the client wrote it, or the
// refusal message of the first fault.
std::expected<json::JsonArray, std::string> check_assembly_operations(const json::JsonValue& operations);

// The JSON Schema of the `operations` list: the eleven tags and the fourteen
// mate types.
json::JsonValue asm_operations_schema();

// The sentence that ends the error of a failed assembly change (empty: no
// outcome line).
std::string describe_assembly_failure(const control::ControlCallError& error, std::string_view model_id,
                                      bool dry_run);

// The answer to a successful apply_assembly_operations of `count`
// operations: headline, solver line, digest and the next step.
std::string assembly_change_text(const json::JsonValue& reply, std::string_view model_id, std::size_t count,
                                 bool dry_run);

}  // namespace lv::mcp::assembly
