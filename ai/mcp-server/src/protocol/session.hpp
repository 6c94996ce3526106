#pragma once
// One MCP session over JSON-RPC 2.0 lines: the client's lines come in one by
// one, in order (on_line); answers leave through a MessageSink, each a whole
// line. Everything but tool calls is answered at once, in order; each tool
// call runs as its own task on the runtime, concurrently with the others,
// and answers when it finishes.
//
// The layer answers by itself: `initialize` (the client's version when the
// layer speaks it, else its own), `server/discover` (the description with
// every version spoken), `ping`, `notifications/initialized` (silent),
// `notifications/cancelled` (drops that call's task; the call gets no
// answer). A client that offers roots is asked for them (`roots/list`)
// after `notifications/initialized` and at `notifications/roots/list_changed`;
// the answers go to the handler's ClientRoots. Tools and resources come from
// the ServerHandler. Other methods
// answer -32601, other notifications are ignored. Before `initialize` only
// `initialize`, `ping` and `server/discover` are served; a batch (a JSON
// array) is refused as a whole.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/protocol/roots.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"

namespace lv::mcp::protocol {

// What the session serves: the server's part of the protocol.
class ServerHandler {
 public:
  virtual ~ServerHandler() = default;
  virtual ServerDescription description() const = 0;
  // Called at every `initialize`, before it is answered.
  virtual void client_initialized(const ClientIdentity& client) = 0;
  // The tools in the order tools/list shows them.
  virtual std::vector<ToolDefinition> list_tools() const = 0;
  // Runs on the runtime; cancelled (terminal) when the client cancels the
  // call or the session ends.
  virtual asio::awaitable<ToolOutcome> call_tool(ToolCall call) = 0;
  virtual std::vector<Resource> list_resources() const = 0;
  virtual std::expected<ResourceText, RpcError> read_resource(std::string_view uri) const = 0;
  // Where the session keeps the client's roots; none when the server does
  // not ask for them.
  virtual std::shared_ptr<ClientRoots> client_roots() const { return nullptr; }
};

// Where whole answers go; called from any thread.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // One JSON-RPC message, without line feed.
  virtual void send(std::string message) = 0;
};

class Session {
 public:
  Session(asio::any_io_executor executor, std::shared_ptr<ServerHandler> handler,
          std::shared_ptr<MessageSink> sink);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One line from the client, without its line feed (a carriage return
  // before it is dropped). Called from one thread at a time, in order.
  void on_line(std::string_view line);
  // A line longer than kMaxLineBytes was skipped.
  void on_oversized_line();
  // The input ended: calls in flight are dropped without answer.
  void end();

  bool initialized() const;
  // Tool calls started and not yet answered or dropped.
  std::size_t calls_in_flight() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lv::mcp::protocol
