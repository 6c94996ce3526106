// Any bytes on standard input, through the line reader and the session's
// dispatcher with the real server handler: every answer is one JSON-RPC
// message (a result or an error) and nothing crashes.
#include <asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/protocol/line_reader.hpp"
#include "ai/mcp-server/src/protocol/session.hpp"
#include "ai/mcp-server/src/server/mcp_server.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

class CheckingSink final : public lv::mcp::protocol::MessageSink {
 public:
  void send(std::string message) override {
    auto v = lv::json::read_raw_json_value(message);
    if (!v || !v->is_object()) std::abort();
    const auto* version = v->find("jsonrpc");
    if (version == nullptr || !version->is_string() || *version->as_string() != "2.0") std::abort();
    if ((v->find("result") == nullptr) == (v->find("error") == nullptr)) std::abort();
    if (v->find("id") == nullptr) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto server = lv::mcp::full_tool_registry(
      std::make_shared<lv::mcp::control::ControlClient>(std::nullopt, false), lv::mcp::ToolProfile::Full);
  asio::io_context io;
  auto sink = std::make_shared<CheckingSink>();
  {
    lv::mcp::protocol::Session session(io.get_executor(), server, sink);
    // A small limit, so that the fuzzer reaches the oversized-line path.
    lv::mcp::protocol::LineSplitter splitter(4096);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto on_line = [&](std::string_view line) { session.on_line(line); };
    const auto on_oversized = [&] { session.on_oversized_line(); };
    // Fed in two pieces, so that lines also cross chunk boundaries.
    const std::size_t half = size / 2;
    splitter.feed(bytes.substr(0, half), on_line, on_oversized);
    io.poll();
    splitter.feed(bytes.substr(half), on_line, on_oversized);
    splitter.finish(on_line, on_oversized);
    io.poll();
    session.end();
  }
  io.run();
  return 0;
}
