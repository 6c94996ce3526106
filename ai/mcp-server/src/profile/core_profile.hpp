#pragma once
// The core tool profile for small local models: fifteen tools cut out of the
// full catalogue with short descriptions and hand-written schemas (which
// only describe; the full tools' readers still read every call), and the
// wrapper every core call passes. The wrapper turns `add_feature` into a
// one-operation apply_operations batch, normalises part operations, refuses
// to export or save a part without a body, turns argument errors into
// readable tool errors with corrective hints, and shortens get_part.

#include <asio/awaitable.hpp>

#include <string_view>

#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp {

// The handler of core tool `name` in front of the full tool's handler
// `inner` (for add_feature: the apply_operations handler).
SharedToolHandler core_tool_wrapper(SharedToolHandler inner, std::string_view name);

// One core call: the rewrites before, the inner call, the reshaping after.
asio::awaitable<protocol::ToolOutcome> core_tool_call(SharedToolHandler inner, std::string name,
                                                      std::shared_ptr<const ServerContext> context,
                                                      json::JsonObject arguments);

// add_feature's arguments as apply_operations reads them: {model_id,
// operations: [{op: "add_feature", feature, after?}]}, members given beside
// the feature moved into it. Empty arguments stay as they are.
json::JsonObject add_feature_arguments(json::JsonObject arguments);

// "Refusing to {tool}: part {id} has no body yet ...".
std::string no_body_refusal(std::string_view tool, std::string_view model_id);

// A get_part answer without its document: the document's parameters as
// "name = value" lines. Any other text comes back unchanged.
protocol::ToolResult shorten_part_reply(protocol::ToolResult result);

}  // namespace lv::mcp
