/*
 * Drives a Session with lines of text and compares the JSON text it sends, then tests file URI
 * decoding and line splitting on their own. exchange() feeds lines, lets the tool coroutines
 * advance on the io_context and takes what the sink collected; one() does this for a single line
 * and parses its answer. FixtureHandler supplies fixed tools and one resource, and keeps the
 * client identities and roots that the session passes on. tools/list is refused before a
 * successful initialize, so tests initialize first unless they check that very state. Answers are
 * mostly compared as whole strings, so member order and spacing count.
 */
#include "ai/mcp-server/src/protocol/session.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <mutex>

#include "ai/mcp-server/src/protocol/line_reader.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::protocol {
namespace {

using json::JsonValue;

// Collects outgoing messages in the order sent. The lock covers both sides, so a send from another
// thread cannot disturb a take().
class RecordingSink final : public MessageSink {
 public:
  void send(std::string message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // Swapping in an empty list hands each message out once, so a later take() sees only what came
    // after this one.
    return std::exchange(messages_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Tools: "echo" answers at once; "wait" waits until its timer is cancelled
// (an hour otherwise); "throw" fails with an exception.
class FixtureHandler final : public ServerHandler {
 public:
  ServerDescription description() const override {
    ServerDescription d;
    d.name = "fixture";
    d.title = "Fixture";
    d.version = "1.0";
    d.tools = true;
    d.resources = true;
    d.instructions = "Use the fixture.";
    return d;
  }
  // Appends on every call, so the size of the list tells how many initialize requests succeeded.
  void client_initialized(const ClientIdentity& client) override { clients.push_back(client); }
  std::vector<ToolDefinition> list_tools() const override {
    // Only "echo" is listed; "wait" and "throw" can be called all the same. The null schema is
    // sent as {"type":"object"}, and the two unset hints are left out of the JSON.
    return {{"echo", "Echoes.", nullptr, ToolAnnotations{"Echo", true, std::nullopt, std::nullopt, false}}};
  }
  // The call is taken by value so that it lives in the coroutine frame and stays valid across the
  // wait.
  asio::awaitable<ToolOutcome> call_tool(ToolCall call) override {
    if (call.name == "wait") {
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
      // Cancelling the timer makes this await throw, so "waited" is produced only if the full hour
      // passes.
      co_await timer.async_wait(asio::use_awaitable);
      co_return ToolResult::text("waited");
    }
    // Thrown inside a coroutine, this surfaces where the awaitable is awaited and not where
    // call_tool() is called. The session has to catch it there and turn it into an error answer.
    if (call.name == "throw") throw std::runtime_error("boom");
    if (call.name == "echo") co_return ToolResult::text(json::to_compact_text(JsonValue(call.arguments)));
    co_return std::unexpected(RpcError{kInvalidParams, "tool not found", std::nullopt});
  }
  std::vector<Resource> list_resources() const override {
    return {{"fixture://a", "a", std::nullopt, std::nullopt, "text/plain"}};
  }
  std::expected<ResourceText, RpcError> read_resource(std::string_view uri) const override {
    if (uri == "fixture://a") return ResourceText{std::string(uri), "text/plain", "A"};
    return std::unexpected(RpcError{kResourceNotFound, "unknown resource " + std::string(uri), std::nullopt});
  }
  // Hands out the same object each time, so tests read the state that the session has written.
  std::shared_ptr<ClientRoots> client_roots() const override { return roots; }
  std::vector<ClientIdentity> clients;
  std::shared_ptr<ClientRoots> roots = std::make_shared<ClientRoots>();
};

class SessionTest : public testing::Test {
 protected:
  // The version is pasted in unescaped, so it must not contain quotes or backslashes. The empty
  // capabilities mean that this client offers no roots.
  std::string initialize_line(std::string_view version, int id = 1) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"" +
           std::string(version) + "\",\"capabilities\":{},\"clientInfo\":{\"name\":\"test\",\"version\":\"9\"}}}";
  }
  // Feeds lines, runs the tool tasks to quiet, returns the answers.
  std::vector<std::string> exchange(std::initializer_list<std::string_view> lines) {
    // All lines go in before the context is polled, so a call from an earlier line can still be
    // unfinished when a later one is read.
    for (auto l : lines) session.on_line(l);
    // A context that has run out of work is stopped, and poll() would then return at once without
    // running the new tasks; restart() clears that.
    io.restart();
    // poll() runs only what is ready. run() would sit through the hour of a "wait" call.
    io.poll();
    return sink->take();
  }
  // Expects exactly one answer. With none, several or unreadable JSON it records a failure and
  // returns a default value.
  JsonValue one(std::string_view line) {
    auto out = exchange({line});
    EXPECT_EQ(out.size(), 1U) << line;
    if (out.size() != 1) return {};
    auto v = json::read_raw_json_value(out[0]);
    EXPECT_TRUE(v);
    return v ? *v : JsonValue();
  }
  void initialize() { (void)one(initialize_line("2025-11-25")); }

  asio::io_context io;
  std::shared_ptr<FixtureHandler> handler = std::make_shared<FixtureHandler>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // Declared last because it is built from the three members above, and so it is also destroyed
  // before them.
  Session session{io.get_executor(), handler, sink};
};

TEST_F(SessionTest, InitializeNegotiatesTheVersion) {
  struct Case {
    const char* requested;
    const char* answered;
  };
  // A supported version is echoed. Anything else, whether an older date, an unknown one or an
  // empty string, is answered with the newest, 2026-07-28, and not with an error.
  const Case cases[] = {{"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
                        {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2026-07-28"}, {"2024-10-07", "2026-07-28"},
                        {"1999-01-01", "2026-07-28"}, {"", "2026-07-28"}};
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    const JsonValue r = one(initialize_line(c.requested, id++));
    EXPECT_EQ(*r.find("result")->find("protocolVersion")->as_string(), c.answered);
  }
  // One session accepts initialize repeatedly and tells the handler each time, so eight cases
  // leave eight identities. The count is taken before the extra exchange below adds another.
  EXPECT_EQ(handler->clients.size(), std::size(cases));
  const auto out = exchange({initialize_line("2025-06-18", 42)});
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(out[0],
            R"({"jsonrpc":"2.0","id":42,"result":{"protocolVersion":"2025-06-18","capabilities":{"resources":{},"tools":{}},)"
            R"("serverInfo":{"name":"fixture","title":"Fixture","version":"1.0"},"instructions":"Use the fixture."}})");
}

TEST_F(SessionTest, AnswersOfTheLayer) {
  struct Case {
    const char* line;
    const char* answer;  // "" for no answer
  };
  // Before initialize, ping and server/discover are answered but tools/list is refused. The last
  // row is an initialize without clientInfo: it fails and must leave the session uninitialized, as
  // checked after the loop.
  const Case before[] = {
      {R"({"jsonrpc":"2.0","id":"p","method":"ping"})", R"({"jsonrpc":"2.0","id":"p","result":{}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"Invalid Request: the session is not initialized; send `initialize` first"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"server/discover"})",
       R"({"jsonrpc":"2.0","id":3,"result":{"supportedVersions":["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"],)"
       R"("capabilities":{"resources":{},"tools":{}},"serverInfo":{"name":"fixture","title":"Fixture","version":"1.0"},)"
       R"("instructions":"Use the fixture."}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"Invalid params: missing field `clientInfo`"}})"},
  };
  for (const Case& c : before) {
    SCOPED_TRACE(c.line);
    const auto out = exchange({c.line});
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0], c.answer);
  }
  EXPECT_FALSE(session.initialized());
  initialize();
  EXPECT_TRUE(session.initialized());
  // Notifications get no answer even when unknown, nor do a response nobody asked for or a blank
  // line. Of repeated argument keys the last wins, so a:1, a:2 echoes as 2, and left out arguments
  // are read as {}. A handler's exception becomes code -32603 with its message, and later requests
  // are still answered.
  const Case after[] = {
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/unknown","params":{}})", ""},
      {R"({"jsonrpc":"2.0","id":5,"result":{}})", ""},
      {"   ", ""},
      {R"({"jsonrpc":"2.0","id":6,"method":"prompts/list"})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"Method not found: prompts/list"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"cursor":"x"}})",
       R"({"jsonrpc":"2.0","id":7,"result":{"tools":[{"name":"echo","description":"Echoes.","inputSchema":{"type":"object"},)"
       R"("annotations":{"title":"Echo","readOnlyHint":true,"openWorldHint":false}}]}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":8,"result":{"resources":[{"uri":"fixture://a","name":"a","mimeType":"text/plain"}]}})"},
      {R"({"jsonrpc":"2.0","id":9,"method":"resources/read","params":{"uri":"fixture://a"}})",
       R"({"jsonrpc":"2.0","id":9,"result":{"contents":[{"uri":"fixture://a","mimeType":"text/plain","text":"A"}]}})"},
      {R"({"jsonrpc":"2.0","id":10,"method":"resources/read","params":{"uri":"fixture://b"}})",
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32002,"message":"unknown resource fixture://b"}})"},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"echo","arguments":{"a":1,"a":2}}})",
       R"({"jsonrpc":"2.0","id":11,"result":{"content":[{"type":"text","text":"{\"a\":2}"}],"isError":false}})"},
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"echo"}})",
       R"({"jsonrpc":"2.0","id":12,"result":{"content":[{"type":"text","text":"{}"}],"isError":false}})"},
      {R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"x"}})",
       R"({"jsonrpc":"2.0","id":13,"error":{"code":-32602,"message":"tool not found"}})"},
      {R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
       R"({"jsonrpc":"2.0","id":14,"error":{"code":-32602,"message":"Invalid params: invalid type: sequence, expected a map"}})"},
      {R"({"jsonrpc":"2.0","id":15,"method":"tools/call","params":{"name":"throw"}})",
       R"({"jsonrpc":"2.0","id":15,"error":{"code":-32603,"message":"the tool call failed: boom"}})"},
      {R"({"jsonrpc":"2.0","id":16,"method":"tools/call","params":[]})",
       R"({"jsonrpc":"2.0","id":16,"error":{"code":-32602,"message":"Invalid params: `params` must be an object"}})"},
  };
  for (const Case& c : after) {
    SCOPED_TRACE(c.line);
    const auto out = exchange({c.line});
    // The empty string stands for silence, so these rows must produce no message at all.
    if (c.answer[0] == '\0') {
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_EQ(out.size(), 1U);
      EXPECT_EQ(out[0], c.answer);
    }
  }
}

TEST_F(SessionTest, MalformedMessagesGetErrors) {
  struct Case {
    std::string line;
    const char* answer;
  };
  // Text that is not JSON or not UTF-8 gives -32700; JSON of the wrong shape gives -32600. A
  // usable id is repeated even when another member is wrong, as with 1 and 1.5, while an id that
  // is null or an object is answered with null. The last row shows that a trailing carriage return
  // is tolerated.
  const Case cases[] = {
      {"{", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: EOF while parsing an object at line 1 column 1"}})"},
      {"\xFF{}", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the line is not valid UTF-8"}})"},
      {"[1,2]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: batches are not supported; send one message per line"}})"},
      {"42", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a message must be a JSON object"}})"},
      {R"({"id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request: `jsonrpc` must be \"2.0\""}})"},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: `id` must be a string or a number"}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: `id` must be a string or a number"}})"},
      {R"({"jsonrpc":"2.0","id":1})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request: a message needs a `method`"}})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":7})", R"({"jsonrpc":"2.0","id":1.5,"error":{"code":-32600,"message":"Invalid Request: `method` must be a string"}})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto out = exchange({c.line});
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0], c.answer);
  }
  // Reported through a call of its own, without the text, so no id can be known and the answer
  // carries null. The limit in the message is 64 * 1024 * 1024 bytes.
  session.on_oversized_line();
  EXPECT_EQ(sink->take(), (std::vector<std::string>{
                              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the line is longer than 67108864 bytes"}})"}));
}

TEST_F(SessionTest, CallsRunConcurrentlyAndCancelledOnesStayUnanswered) {
  initialize();
  // A waiting call does not hold back a later one.
  auto out = exchange({R"({"jsonrpc":"2.0","id":"w","method":"tools/call","params":{"name":"wait"}})",
                       R"({"jsonrpc":"2.0","id":"e","method":"tools/call","params":{"name":"echo","arguments":{"k":true}}})"});
  // Only the echo has answered; the waiting call stays counted as in flight.
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(out[0], R"({"jsonrpc":"2.0","id":"e","result":{"content":[{"type":"text","text":"{\"k\":true}"}],"isError":false}})");
  EXPECT_EQ(session.calls_in_flight(), 1U);
  // Its id is taken while it runs.
  out = exchange({R"({"jsonrpc":"2.0","id":"w","method":"tools/call","params":{"name":"echo"}})"});
  ASSERT_EQ(out.size(), 1U);
  // The refusal carries the id "w" as well, but the first call keeps running under it.
  EXPECT_EQ(out[0], R"({"jsonrpc":"2.0","id":"w","error":{"code":-32600,"message":"Invalid Request: request id \"w\" is already in use"}})");
  // A cancellation for another id (or the number 0 against the text "w") changes nothing.
  out = exchange({R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"x"}})"});
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(session.calls_in_flight(), 1U);
  // The id now matches, so the call leaves the count and its caller gets no answer, not even an
  // error.
  out = exchange({R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"w","reason":"user"}})"});
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(session.calls_in_flight(), 0U);
  // run() returns only when no work is left. A timer that had not been cancelled would hold the
  // test here for up to an hour.
  io.restart();
  io.run();  // the cancelled timer lets the task end; nothing is answered
  EXPECT_TRUE(sink->take().empty());
}

TEST_F(SessionTest, EndDropsCallsInFlight) {
  initialize();
  auto out = exchange({R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait"}})"});
  EXPECT_TRUE(out.empty());
  // end() drops the call from the count at once, before the context runs again. It must also
  // cancel the timer, or the run() below would wait for it.
  session.end();
  EXPECT_EQ(session.calls_in_flight(), 0U);
  out = exchange({R"({"jsonrpc":"2.0","id":2,"method":"ping"})"});
  io.restart();
  io.run();
  EXPECT_TRUE(sink->take().empty());
}

TEST_F(SessionTest, RootsAreAskedForAndKept) {
  const std::string with_roots =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
      R"("capabilities":{"roots":{"listChanged":true}},"clientInfo":{"name":"c","version":"1"}}})";
  (void)one(with_roots);
  // Initialize only records that the client offers roots. The request goes out after the
  // initialized notification, as the next check shows.
  EXPECT_TRUE(handler->roots->state().offered);
  EXPECT_EQ(exchange({R"({"jsonrpc":"2.0","method":"notifications/initialized"})"}),
            std::vector<std::string>{R"({"jsonrpc":"2.0","id":"lumovessa-roots-1","method":"roots/list"})"});
  // The request is outstanding until an answer with its id arrives; the number in the id rises
  // with every new request.
  EXPECT_TRUE(handler->roots->state().pending);
  EXPECT_TRUE(exchange({R"({"jsonrpc":"2.0","id":"lumovessa-roots-1","result":{"roots":[)"
                        R"({"uri":"file:///home/ann/cad%20files","name":"CAD"},{"uri":"https://example.org/x"},)"
                        R"({"uri":"file://localhost/tmp/b"},{"name":"no uri"}]}})"})
                  .empty());
  ClientRoots::State state = handler->roots->state();
  EXPECT_FALSE(state.pending);
  // Of four roots two remain: the https address and the entry without a uri are skipped without
  // failing the rest. %20 is decoded to a space, and the host localhost counts as local.
  EXPECT_EQ(state.folders, (std::vector<std::string>{"/home/ann/cad files", "/tmp/b"}));

  // A change asks again; the answer to the older request no longer counts,
  // and an error answer leaves no folders.
  EXPECT_EQ(exchange({R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})"}),
            std::vector<std::string>{R"({"jsonrpc":"2.0","id":"lumovessa-roots-2","method":"roots/list"})"});
  (void)exchange({R"({"jsonrpc":"2.0","id":"lumovessa-roots-1","result":{"roots":[{"uri":"file:///old"}]}})"});
  // The late answer bears the first id, so it is ignored: the second request stays pending and
  // /old is not taken over.
  EXPECT_TRUE(handler->roots->state().pending);
  (void)exchange({R"({"jsonrpc":"2.0","id":"lumovessa-roots-2","error":{"code":-32601,"message":"no roots"}})"});
  state = handler->roots->state();
  EXPECT_FALSE(state.pending);
  // The error ends the wait and also clears the two folders kept from the first answer.
  EXPECT_TRUE(state.folders.empty());

  // A client without the capability is never asked.
  (void)one(initialize_line("2025-11-25", 2));
  // A new initialize without the capability withdraws the earlier offer, even on the same session.
  EXPECT_FALSE(handler->roots->state().offered);
  EXPECT_TRUE(exchange({R"({"jsonrpc":"2.0","method":"notifications/initialized"})"}).empty());
}

TEST(ClientRoots, FileUris) {
  // The scheme may be in any case, and query and fragment are cut off. %2F is decoded to a real
  // slash, so "a%2Fb" gives two path parts. A foreign host, a relative path, another scheme, a
  // broken or cut escape and an encoded zero byte give no path.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"file:///home/ann", "/home/ann"},
      {"FILE:///home/ann/a%2Fb", "/home/ann/a/b"},
      {"file://localhost/srv/x?query#part", "/srv/x"},
      {"file://server/share", std::nullopt},
      {"file:relative", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file:///nul%00byte", std::nullopt},
      {"file:///cut%2", std::nullopt},
      {"https:///home/ann", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(file_uri_path(uri), path) << uri;
}

TEST(LineSplitter, LinesAcrossChunksInBoundedMemory) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> events;  // "<oversized>" for a skipped line
  };
  // With a limit of 8, eight characters still fit and nine do not. In the sixth row "1234" and
  // "56789" make 9, so the line is reported once, "0123" is dropped with it, and reading resumes
  // after the newline. Text without a final newline, such as "tail" or "ok", is still delivered as
  // a line.
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"ab", "c\n", "\n"}, {"abc", ""}},
      {{"tail"}, {"tail"}},
      {{"12345678\n"}, {"12345678"}},
      {{"123456789\nok\n"}, {"<oversized>", "ok"}},
      {{"1234", "56789", "0123", "\nok"}, {"<oversized>", "ok"}},
      {{"123456789"}, {"<oversized>"}},
  };
  for (const Case& c : cases) {
    LineSplitter splitter(8);
    std::vector<std::string> events;
    std::size_t most = 0;
    // The view is copied into a string because the chunk or buffer behind it need not outlast the
    // callback.
    const auto on_line = [&](std::string_view l) { events.emplace_back(l); };
    const auto on_oversized = [&] { events.emplace_back("<oversized>"); };
    for (const auto& chunk : c.chunks) {
      splitter.feed(chunk, on_line, on_oversized);
      // Measured after every chunk, so a line that is too long must not pile up while its end is
      // still awaited.
      most = std::max(most, splitter.buffered());
    }
    // Tells the splitter that the input is over, which brings out an unfinished last line. Input
    // that ended in a newline gains no extra empty line.
    splitter.finish(on_line, on_oversized);
    EXPECT_EQ(events, c.events) << c.chunks[0];
    EXPECT_LE(most, 8U);
  }
}

}  // namespace
}  // namespace lv::mcp::protocol
