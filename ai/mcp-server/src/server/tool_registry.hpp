#pragma once
// The tools the server offers: each a definition (what tools/list shows)
// with the route that answers its calls. A route reads the call's arguments
// into the tool's argument record, refusing what cannot be read with an
// error result "failed to deserialize parameters: {}" (a tool result the
// model reads and corrects, not a protocol error), and runs the tool's
// handler as one asynchronous task.

#include <asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/profile/profile.hpp"
#include "ai/mcp-server/src/protocol/roots.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"

namespace lv::mcp {

// What every tool call gets: the process's control client and profile, and
// the folders the AI client declared (none in tests that leave them out).
struct ServerContext {
  std::shared_ptr<control::ControlClient> client;
  ToolProfile profile = ToolProfile::Full;
  std::shared_ptr<protocol::ClientRoots> roots;
};

// A route: the call's arguments (the empty object when none were given).
using ToolHandler = std::function<asio::awaitable<protocol::ToolOutcome>(std::shared_ptr<const ServerContext>,
                                                                         json::JsonObject)>;
using SharedToolHandler = std::shared_ptr<const ToolHandler>;

struct ToolEntry {
  protocol::ToolDefinition definition;
  SharedToolHandler handler;
};

// The error result "failed to deserialize parameters: {reason}".
protocol::ToolResult deserialize_error(const json::JsonError& error);

namespace detail {
template <class Args, class F>
asio::awaitable<protocol::ToolOutcome> run_route(F handler, std::shared_ptr<const ServerContext> context,
                                                 json::JsonObject arguments) {
  auto args = args::read_record<Args>(json::JsonValue(std::move(arguments)));
  if (!args) co_return deserialize_error(args.error());
  co_return co_await handler(std::move(context), std::move(*args));
}
template <class F>
asio::awaitable<protocol::ToolOutcome> run_plain_route(F handler, std::shared_ptr<const ServerContext> context) {
  co_return co_await handler(std::move(context));
}
}  // namespace detail

// The route of a tool with argument record Args; `handler` is
// (std::shared_ptr<const ServerContext>, Args) -> asio::awaitable<ToolOutcome>.
template <class Args, class F>
SharedToolHandler route(F handler) {
  return std::make_shared<const ToolHandler>(
      [handler](std::shared_ptr<const ServerContext> context, json::JsonObject arguments) {
        return detail::run_route<Args>(handler, std::move(context), std::move(arguments));
      });
}

// The route of a tool without arguments (whatever it is given is ignored).
template <class F>
SharedToolHandler plain_route(F handler) {
  return std::make_shared<const ToolHandler>(
      [handler](std::shared_ptr<const ServerContext> context, json::JsonObject) {
        return detail::run_plain_route(handler, std::move(context));
      });
}

// The hints of a tool as tools/list shows them; no tool of this server
// reaches outside the user's machine, so openWorldHint is always false.
inline protocol::ToolAnnotations tool_annotations(std::string title, std::optional<bool> read_only,
                                                 std::optional<bool> destructive, std::optional<bool> idempotent) {
  return {std::move(title), read_only, destructive, idempotent, false};
}

class ToolRegistry {
 public:
  // Adds a tool; a name already present is replaced. A name that MCP
  // clients may not accept (over 128 characters, characters other than
  // letters, digits, "_", "-" and ".", or "-"/"." at either end) is logged
  // as a warning and registered all the same.
  void add(protocol::ToolDefinition definition, SharedToolHandler handler);
  // Adds every entry of `other` with add(); returns this registry.
  ToolRegistry& merge(ToolRegistry other);

  const ToolEntry* find(std::string_view name) const;
  ToolEntry* find(std::string_view name);
  bool erase(std::string_view name);
  std::size_t size() const noexcept { return entries_.size(); }
  // Every definition, sorted by name in byte order.
  std::vector<protocol::ToolDefinition> definitions() const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, ToolEntry, std::less<>> entries_;
};

// The warning for a tool name that MCP clients may refuse, or nothing.
std::optional<std::string> tool_name_problem(std::string_view name);

// One tool of the core profile: its name, short description and compact
// input schema (a JSON value; anything but an object is served as {}).
struct CoreToolEntry {
  std::string name;
  std::string description;
  json::JsonValue input_schema;
};

// The core profile's fifteen tools, in order (profile/core_profile.cpp).
std::vector<CoreToolEntry> core_tool_list();

// Wraps the handler a core tool had before, for calls under its core name.
using CoreAdapter = std::function<SharedToolHandler(SharedToolHandler previous, std::string_view core_name)>;
SharedToolHandler forward_core_call(SharedToolHandler previous, std::string_view core_name);

// Cuts a full registry down to the core profile: `add_feature` as a copy of
// `apply_operations`, every tool the list does not name removed, each listed
// tool's definition rewritten (no annotations, the core description and
// schema) and its handler wrapped by `adapter`. A listed name without a tool
// is logged at error level and left out.
void derive_core_profile(ToolRegistry& registry, std::span<const CoreToolEntry> core_list,
                         const CoreAdapter& adapter = forward_core_call);

// The twelve groups of the full profile, merged in order, cut to the
// profile.
ToolRegistry build_tool_registry(ToolProfile profile);

}  // namespace lv::mcp
