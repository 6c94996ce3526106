#pragma once
// The server handler of a profile (full unless named) with its control client pointed at
// a scripted desktop (ControlPeer) on a manual clock: tool calls run as a
// client's would, and the peer records every line they send.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/server/mcp_server.hpp"
#include "ai/mcp-server/tests/control_peer.hpp"
#include "ai/mcp-server/tests/json_text.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::test {

struct ServerFixture {
  explicit ServerFixture(ToolProfile profile = ToolProfile::Full)
      : clock(std::make_shared<ManualClock>()),
        client(std::make_shared<control::ControlClient>(
            peer.control_file(), false, control::ControlServices{clock, std::make_shared<FakeLauncher>()})),
        server(full_tool_registry(client, profile)) {
    // The tools' own tests write anywhere but system folders: the client
    // declares the root "/" (the write rules have tests of their own).
    protocol::ClientRoots& roots = *server->context()->roots;
    roots.set_offered(true);
    roots.request_sent("fixture");
    roots.answered("fixture", std::vector<std::string>{"/"});
  }

  protocol::ToolOutcome call(std::string name, std::string_view arguments = "{}") {
    protocol::ToolCall c{std::move(name), *parse(arguments).as_object()};
    return runtime.run(server->call_tool(std::move(c)));
  }
  std::string text(std::string name, std::string_view arguments = "{}") {
    auto o = call(std::move(name), arguments);
    EXPECT_TRUE(o);
    return o ? std::get<protocol::TextContent>(o->content.at(0)).text : std::string();
  }

  // The call is refused while its arguments are read: an error result
  // "failed to deserialize parameters: " and the reader's text, and nothing
  // reaches the desktop.
  void expect_unreadable(std::string tool, std::string_view arguments, std::string_view message) {
    SCOPED_TRACE(arguments);
    const std::size_t sent = peer.received().size();
    const auto o = call(std::move(tool), arguments);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->is_error);
    ASSERT_EQ(o->content.size(), 1U);
    EXPECT_EQ(std::get<protocol::TextContent>(o->content[0]).text,
              fmt::format("failed to deserialize parameters: {}", message));
    EXPECT_EQ(peer.received().size(), sent);
  }

  // The text of an error result (empty when the call gave anything else).
  std::string error_result(std::string tool, std::string_view arguments) {
    const auto o = call(std::move(tool), arguments);
    EXPECT_TRUE(o && o->is_error && o->content.size() == 1);
    if (!o || !o->is_error || o->content.size() != 1) return {};
    return std::get<protocol::TextContent>(o->content[0]).text;
  }

  // The desktop answers each request with `answer(method, params)`: a
  // reply member text such as R"("result":{...})" or R"("error":{...})".
  void serve(std::function<std::string(const std::string& method, const json::JsonValue& params)> answer) {
    peer.script(ControlPeer::serving(peer, [answer](const std::string& line) -> std::optional<std::string> {
      const json::JsonValue r = *json::read_raw_json_value(line);
      const json::JsonValue* params = r.find("params");
      return fmt::format(R"({{"id":{},{}}})", json::to_compact_text(*r.find("id")),
                         answer(*r.find("method")->as_string(), params ? *params : json::JsonValue()));
    }));
  }
  // The request lines sent (the hello left out).
  std::vector<std::string> requests() const {
    auto lines = peer.received();
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  Runtime runtime;
  ControlPeer peer;
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<control::ControlClient> client;
  std::shared_ptr<McpServer> server;
};

// The single text of a tool result.
inline std::string result_text(const protocol::ToolOutcome& outcome) {
  EXPECT_TRUE(outcome);
  if (!outcome || outcome->content.size() != 1) return {};
  return std::get<protocol::TextContent>(outcome->content[0]).text;
}

// The single text of a tool result that must be an error.
inline std::string error_text(const protocol::ToolOutcome& outcome) {
  EXPECT_TRUE(outcome && outcome->is_error);
  return result_text(outcome);
}

}  // namespace lv::mcp::test
