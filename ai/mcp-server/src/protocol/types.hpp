#pragma once
// The records of the MCP layer: JSON-RPC errors, the server's description,
// the client's identity, tools, tool results and resources, with the JSON
// forms the layer writes for them.

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::protocol {

// JSON-RPC 2.0 error codes, and MCP's resource-not-found.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kResourceNotFound = -32002;

// Longest line read from the client, line feed not counted.
inline constexpr std::size_t kMaxLineBytes = 67'108'864;

struct RpcError {
  int code = kInternalError;
  std::string message;
  std::optional<json::JsonValue> data;
  bool operator==(const RpcError&) const = default;
};

// The protocol versions the layer speaks, oldest first; the last is its own.
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kLatestProtocolVersion = "2026-07-28";

// The client's version when the layer speaks it, else the layer's own.
std::string_view negotiate_protocol_version(std::string_view requested);

// What `initialize` and `server/discover` answer with.
struct ServerDescription {
  std::string name;
  std::optional<std::string> title;
  std::string version;
  // The server's own protocol version.
  std::string protocol_version{kLatestProtocolVersion};
  bool tools = false;
  bool resources = false;
  std::string instructions;
};

// The client's self-description from `initialize` (its `clientInfo`).
struct ClientIdentity {
  std::string name;
  std::optional<std::string> title;
  std::string version;
};

struct ToolAnnotations {
  std::string title;
  std::optional<bool> read_only_hint;
  std::optional<bool> destructive_hint;
  std::optional<bool> idempotent_hint;
  std::optional<bool> open_world_hint;
};

// One tool as tools/list shows it. The input schema is shared and read-only.
struct ToolDefinition {
  std::string name;
  std::string description;
  std::shared_ptr<const json::JsonValue> input_schema;
  std::optional<ToolAnnotations> annotations;
};

struct TextContent {
  std::string text;
};
struct ImageContent {
  std::string base64_data;
  std::string mime_type;
};
using Content = std::variant<TextContent, ImageContent>;

// The result of a tool call; a failed tool is a result with is_error set.
struct ToolResult {
  std::vector<Content> content;
  bool is_error = false;

  static ToolResult text(std::string text) { return {{TextContent{std::move(text)}}, false}; }
  static ToolResult error_text(std::string text) { return {{TextContent{std::move(text)}}, true}; }
};

// A tool call: a result, or a JSON-RPC error for the whole request.
using ToolOutcome = std::expected<ToolResult, RpcError>;

struct ToolCall {
  std::string name;
  // The call's `arguments`; the empty object when the call gives none.
  json::JsonObject arguments;
};

struct Resource {
  std::string uri;
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> mime_type;
};

struct ResourceText {
  std::string uri;
  std::string mime_type;
  std::string text;
};

// JSON forms.
void write_server_info(json::JsonWriter& w, const ServerDescription& d);
void write_capabilities(json::JsonWriter& w, const ServerDescription& d);
void write_tool_definition(json::JsonWriter& w, const ToolDefinition& tool);
void write_tool_result(json::JsonWriter& w, const ToolResult& result);
void write_resource(json::JsonWriter& w, const Resource& resource);

// Whole messages (one line each, without the line feed).
std::string response_text(const json::JsonValue& id, std::string_view result_json);
std::string error_text(const json::JsonValue& id, const RpcError& error);

}  // namespace lv::mcp::protocol
