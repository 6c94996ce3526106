#pragma once
// The server handler that the MCP layer serves: one per process, shared by
// every request. It answers `initialize` with the profile's description
// (recording the AI client's identity for the desktop handshake), lists and
// routes the profile's tools, and serves the two reference documents.

#include <asio/awaitable.hpp>

#include <memory>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/protocol/session.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"

namespace lv::mcp {

inline constexpr std::string_view kModelingReferenceUri = "lumovessa://reference/modeling";
inline constexpr std::string_view kDrawingReferenceUri = "lumovessa://reference/drawing";

class McpServer final : public protocol::ServerHandler {
 public:
  McpServer(std::shared_ptr<control::ControlClient> client, ToolRegistry registry, ToolProfile profile);

  protocol::ServerDescription description() const override;
  void client_initialized(const protocol::ClientIdentity& client) override;
  // Sorted by name in byte order.
  std::vector<protocol::ToolDefinition> list_tools() const override;
  // An unknown name (or a tool the profile leaves out): -32602 "tool not found".
  asio::awaitable<protocol::ToolOutcome> call_tool(protocol::ToolCall call) override;
  std::vector<protocol::Resource> list_resources() const override;
  // -32002 "unknown resource {uri}" for any other address.
  std::expected<protocol::ResourceText, protocol::RpcError> read_resource(std::string_view uri) const override;
  std::shared_ptr<protocol::ClientRoots> client_roots() const override { return context_->roots; }

  const ToolRegistry& registry() const noexcept { return registry_; }
  const std::shared_ptr<const ServerContext>& context() const noexcept { return context_; }

 private:
  std::shared_ptr<const ServerContext> context_;
  ToolRegistry registry_;
};

// The server value of the process: the registry of the profile (twelve
// groups merged, cut to the core set when the profile is core) with the
// control client.
std::shared_ptr<McpServer> full_tool_registry(std::shared_ptr<control::ControlClient> client, ToolProfile profile);

}  // namespace lv::mcp
