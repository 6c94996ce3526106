/*
 * Answers the protocol layer from two members set at construction: a shared context (control
 * client, profile, client roots) and the tool registry. A tool call is looked up by name and run
 * by the entry's handler with that context, while resource reads are matched against two fixed
 * URIs.
 */
#include "ai/mcp-server/src/server/mcp_server.hpp"

#include "ai/mcp-server/src/modeling/reference.hpp"
#include "ai/mcp-server/src/server/client_name.hpp"
#include "ai/mcp-server/src/server/server_info.hpp"

namespace lv::mcp {

// The context is held through a pointer to const, so a handler can share it but not replace its
// members. The roots object created here is the one client_roots() hands out.
McpServer::McpServer(std::shared_ptr<control::ControlClient> client, ToolRegistry registry, ToolProfile profile)
    : context_(std::make_shared<const ServerContext>(
          ServerContext{std::move(client), profile, std::make_shared<protocol::ClientRoots>()})),
      registry_(std::move(registry)) {}

protocol::ServerDescription McpServer::description() const { return server_info(context_->profile); }

void McpServer::client_initialized(const protocol::ClientIdentity& client) {
  // The server may be built with a null control client; the identity is then dropped.
  if (context_->client) context_->client->set_ai_client(ai_client_info(client));
}

std::vector<protocol::ToolDefinition> McpServer::list_tools() const { return registry_.definitions(); }

asio::awaitable<protocol::ToolOutcome> McpServer::call_tool(protocol::ToolCall call) {
  const ToolEntry* entry = registry_.find(call.name);
  if (entry == nullptr) {
    co_return std::unexpected(protocol::RpcError{protocol::kInvalidParams, "tool not found", std::nullopt});
  }
  // The registry never changes while serving, so the handler outlives the call.
  SharedToolHandler handler = entry->handler;
  // `call` is taken by value, so its arguments can be moved out. The coroutine frame keeps
  // `handler` alive until the awaited work ends.
  co_return co_await (*handler)(context_, std::move(call.arguments));
}

// Each URI listed here needs a matching branch in read_resource, or clients would be offered a
// document that then fails as unknown.
std::vector<protocol::Resource> McpServer::list_resources() const {
  return {
      {std::string(kModelingReferenceUri), "lumovessa-modeling-reference", "Lumovessa modeling reference",
       "Part model v1: operations, expressions, sketch planes and profiles, every feature type, edge selectors "
       "and worked examples.",
       "text/markdown"},
      {std::string(kDrawingReferenceUri), "lumovessa-drawing-reference", "Lumovessa drawing reference",
       "2D drawings: views, projection, edge ids, dimensions, annotations, operations and examples.",
       "text/markdown"},
  };
}

std::expected<protocol::ResourceText, protocol::RpcError> McpServer::read_resource(std::string_view uri) const {
  // URIs are compared byte for byte, so a different case or a trailing slash ends in the error
  // below.
  if (uri == kModelingReferenceUri) {
    return protocol::ResourceText{std::string(uri), "text/markdown",
                                  modeling::reference_text(modeling::ReferenceTopic::Full)};
  }
  if (uri == kDrawingReferenceUri) {
    return protocol::ResourceText{std::string(uri), "text/markdown", std::string(modeling::drawings_text())};
  }
  return std::unexpected(
      protocol::RpcError{protocol::kResourceNotFound, "unknown resource " + std::string(uri), std::nullopt});
}

std::shared_ptr<McpServer> full_tool_registry(std::shared_ptr<control::ControlClient> client, ToolProfile profile) {
  // The same profile goes to the registry and to the server, which keeps the description in step
  // with the tools listed.
  return std::make_shared<McpServer>(std::move(client), build_tool_registry(profile), profile);
}

}  // namespace lv::mcp
