#pragma once
// A failed control call as the AI client reads it: one text block with the
// error flag set, line by line the code and message, for a desktop error
// the place of failure in a batch, a hint that says what to do next, and
// the calling tool's note.

#include <optional>
#include <string_view>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"

namespace lv::mcp {

// The hint of a client-side kind (none for AppNotRunning, BadRequest and
// Remote).
std::optional<std::string_view> kind_hint(control::ControlErrorKind kind);

// The default hint of a desktop error code; `modeling` picks the second
// wording the part-modelling tools show. None for a code not in the table.
std::optional<std::string_view> remote_code_hint(std::string_view code, bool modeling);

// Logs "tool error: {message}" with the code and builds the result.
protocol::ToolResult tool_error(const control::ControlCallError& error, bool modeling = false,
                                std::optional<std::string_view> note = std::nullopt);

// The refusal of a tool's arguments before anything is sent:
// "Invalid arguments [bad_request]: {text}", no hint.
protocol::ToolResult bad_request_error(std::string text);

// The refusal of a blank model id by the tools that need one.
inline constexpr std::string_view kModelIdRequired = "model_id is required (from lumovessa_status or list_models)";

}  // namespace lv::mcp
