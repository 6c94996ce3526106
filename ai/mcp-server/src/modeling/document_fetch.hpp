#pragma once
// A part's document as the desktop program holds it (control method
// `get_document`): the document, its regeneration report and revision.

#include <asio/awaitable.hpp>

#include <expected>
#include <string>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/control/control_error.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

// Sends {"modelId": id} (neither checked nor trimmed) and gives the reply's
// result, or the call's failure, unchanged.
asio::awaitable<std::expected<json::JsonValue, control::ControlCallError>> fetch_document(
    control::ControlClient& client, std::string model_id);

}  // namespace lv::mcp::modeling
