// The server's own share of a request: one line through the session's
// dispatcher to the answer handed to the output (no pipe, no client).
#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/protocol/session.hpp"
#include "ai/mcp-server/src/server/mcp_server.hpp"

namespace {

// Feeds the same request line to a session again and again and adds up the size of the answers.
// Both benchmarks go through serve, which builds the full tool registry and a session, sends
// initialize once before the timing, and then times on_line alone. The io_context is never run, so
// only work done directly inside on_line is measured.
class CountingSink final : public lv::mcp::protocol::MessageSink {
 public:
  void send(std::string message) override { bytes += message.size(); }
  std::size_t bytes = 0;
};

void serve(benchmark::State& state, std::string_view line) {
  asio::io_context io;
  auto server = lv::mcp::full_tool_registry(std::make_shared<lv::mcp::control::ControlClient>(std::nullopt, false),
                                            lv::mcp::ToolProfile::Full);
  auto sink = std::make_shared<CountingSink>();
  lv::mcp::protocol::Session session(io.get_executor(), server, sink);
  session.on_line(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
  for (auto _ : state) session.on_line(line);
  state.SetItemsProcessed(state.iterations());
  // Throughput is in answer bytes, not request bytes; the total includes whatever was sent for
  // initialize.
  state.SetBytesProcessed(static_cast<std::int64_t>(sink->bytes));
}

void BM_ReadModelingReference(benchmark::State& state) {
  serve(state, R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"lumovessa://reference/modeling"}})");
}
BENCHMARK(BM_ReadModelingReference);

void BM_Ping(benchmark::State& state) { serve(state, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"); }
BENCHMARK(BM_Ping);

}  // namespace
