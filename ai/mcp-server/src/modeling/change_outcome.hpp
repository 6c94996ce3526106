#pragma once
// Whether a failed edit changed the model: the outcome sentence that ends
// the error text of a failed change (changed, may have changed, certainly
// not, still running), and the state reply of the history and rebuild
// commands (read the part, send the command, show the new state and what it
// did to the bodies).

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

// The sentence every edit tool shares for a change refused as `busy`, one
// still running in the desktop program, and one whose reply did not come in
// time; nothing for every other error.
std::optional<std::string_view> pending_change_note(const control::ControlCallError& error);

// The outcome sentence of a failed part change (empty: no note line). The
// revision is the part's revision read before the change, when known.
std::string describe_change_failure(const control::ControlCallError& error, std::string_view model_id,
                                    std::optional<std::uint64_t> revision_before, bool dry_run);

// The revision of a report as replies show it: a non-negative integer in
// decimal, "?" for anything else.
std::string revision_text(const json::JsonValue* report);

// The state reply of a successful command: "{done} on part {id}: now at
// revision {}.", the summary (with the body changes against the report
// read before), "Call render_views to see the restored state.".
std::string state_reply_text(std::string_view done, std::string_view model_id, const json::JsonValue& reply,
                             const json::JsonValue* earlier_report);

// Reads the part (`get_document`), sends `method` with `params` and answers
// with the state reply, or with the error result and its outcome note.
asio::awaitable<protocol::ToolResult> send_and_describe_state(json::JsonObject params, control::ControlClient& client,
                                                              std::string model_id, std::string method,
                                                              std::string done);

// send_and_describe_state with the parameters {"modelId": model_id}, the id
// sent exactly as given.
asio::awaitable<protocol::ToolResult> history_step(control::ControlClient& client, std::string model_id,
                                                   std::string method, std::string done);

}  // namespace lv::mcp::modeling
