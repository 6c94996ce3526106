/*
 * Checks how a control call reaches the desktop: finding it through the control file, greeting it
 * with a token, matching replies to requests, timing out, reconnecting and launching. In tests
 * built on Fixture, a real client talks over a socket to a scripted peer in the same process.
 * Scripts are queued before the call that connects, and each accepted connection is driven by one
 * of them. Scripts record the lines they read, and the test inspects those lines after the call
 * returns. Timeouts and pauses are measured on a manual clock, so a test can pass a limit of many
 * seconds without waiting for it. Table tests at the end of the connecting section call the
 * parsers directly, with no peer.
 */
#include "ai/mcp-server/src/control/control_call.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include "ai/mcp-server/src/control/discovery.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "ai/mcp-server/tests/control_peer.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::control {
namespace {

using json::JsonObject;
using json::JsonValue;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ControlPeer;
using test::ManualClock;
using test::PeerConnection;

using CallResult = std::expected<JsonValue, ControlCallError>;

using test::parse;

// A reply line to a request line: {"id": <its id>, "result": <result>}.
std::string result_for(const std::string& request, std::string_view result) {
  // The parsed value needs a name because the id found below lives inside it. The result text is
  // pasted in unquoted, so callers must pass valid JSON: `true` gives {"id":1,"result":true},
  // while a string has to bring its own quotes.
  const JsonValue r = parse(request);
  return fmt::format(R"({{"id":{},"result":{}}})", json::to_compact_text(*r.find("id")), result);
}

// Works only on request lines with an unsigned integer id. The lookups are dereferenced unchecked,
// and std::get throws if the number is held as another type.
std::uint64_t id_of(const std::string& request) {
  return std::get<std::uint64_t>(*parse(request).find("id")->as_number());
}

std::string method_of(const std::string& request) { return *parse(request).find("method")->as_string(); }

// Holds one client and the peer it talks to. The clock and the launcher are shared with the
// client, so a test can move time or read the launch count while the client uses the same objects.
// Members are built in the order they are declared and destroyed in reverse, so that order
// matters.
struct Fixture {
  // Launching is off unless a test asks for it, so a missing desktop normally ends in an error and
  // not in a wait.
  explicit Fixture(bool autolaunch = false)
      : runtime(),
        clock(std::make_shared<ManualClock>()),
        launcher(std::make_shared<test::FakeLauncher>()),
        client(peer.control_file(), autolaunch, ControlServices{clock, launcher}) {}

  // Blocks until the call has ended. It suits tests in which the peer answers or fails without the
  // test having to move the clock meanwhile.
  CallResult call(std::string method, JsonValue params = JsonValue(JsonObject{})) {
    return runtime.run(control_call(client, std::move(method), std::move(params)));
  }
  // Returns while the call is still running, which leaves the test thread free to advance the
  // clock or start a second call. The result is collected with Runtime::finish.
  std::future<CallResult> start(std::string method, JsonValue params = JsonValue(JsonObject{})) {
    return runtime.start(control_call(client, std::move(method), std::move(params)));
  }

  // Destroyed last: connections the client still holds close first.
  test::Runtime runtime;
  // Must stay above the client, whose initializer asks the peer for its control file path.
  ControlPeer peer;
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<test::FakeLauncher> launcher;
  // Declared last and so destroyed first, while the runtime, the peer and the clock it works with
  // still exist.
  ControlClient client;
};

// Answers every request with {"method": <its method>}.
std::optional<std::string> echo_method(const std::string& request) {
  // The doubled braces are fmt escapes: for `status` the result is {"method":"status"}, which lets
  // a test see which request an answer belongs to.
  return result_for(request, fmt::format(R"({{"method":"{}"}})", method_of(request)));
}

TEST(ControlCall, HelloLineThenRequestLines) {
  Fixture f;
  f.peer.script(ControlPeer::serving(f.peer, echo_method));
  // Set before the first call, because the client's name and version travel in the hello line and
  // that line is sent once per connection.
  f.client.set_ai_client({"Claude Code", "1.2"});
  const CallResult r = f.call("status");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(json::to_compact_text(*r), R"({"method":"status"})");
  const auto lines = f.peer.received();
  ASSERT_EQ(lines.size(), 2u);
  // Compares the whole text, so the order of the members and the absence of spaces are checked as
  // well as the values.
  EXPECT_EQ(lines[0], fmt::format(R"({{"hello":{{"aiClient":{{"name":"Claude Code","version":"1.2"}},)"
                                  R"("client":"lumovessa-mcp","clientVersion":"0.5.2","token":"{}"}}}})",
                                  f.peer.token()));
  EXPECT_EQ(lines[1], R"({"id":1,"method":"status","params":{}})");
}

TEST(ControlCall, HelloWithoutAiClientUntilInitialize) {
  // Without a known AI client the `aiClient` member is left out altogether and not sent as null.
  // The line carries its own newline.
  EXPECT_EQ(hello_line("t", std::nullopt),
            "{\"hello\":{\"client\":\"lumovessa-mcp\",\"clientVersion\":\"0.5.2\",\"token\":\"t\"}}\n");
}

TEST(ControlCall, RefusedHelloRetriedOnceWithTheFileReadAgain) {
  Fixture f;
  test::LogCapture logs("info");
  // The desktop restarted just after the client read control.json: the
  // first hello carries the old token.
  f.peer.script([&](PeerConnection& c) {
    auto hello = c.read_line();
    f.peer.record(*hello);
    // The file changes before the refusal is sent, so the client's second read, which follows the
    // refusal, is sure to find the new token.
    f.peer.change_token("fresh-token");
    c.write_line(R"({"hello":{"ok":false,"error":{"code":"unauthorized","message":"invalid token"}}})");
  });
  f.peer.script(ControlPeer::serving(f.peer, echo_method));
  const CallResult r = f.call("list_models");
  ASSERT_TRUE(r) << r.error().message();
  const auto lines = f.peer.received();
  // The three lines are the refused hello, the accepted hello and the request. The request is sent
  // once, after a hello has been accepted.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].find("fresh-token"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("token":"fresh-token")"), std::string::npos);
  const auto history = f.clock->history();
  // The retry comes after one pause of 300 ms. The test never advances the clock for it, so a
  // short pause like this one ends without help.
  EXPECT_EQ(std::count(history.begin(), history.end(), milliseconds(300)), 1);
  EXPECT_TRUE(logs.contains("hello rejected (invalid token); re-reading control file and retrying once"));
  // Tokens must not appear in the log, even when the log tells of the retry they caused.
  EXPECT_FALSE(logs.contains("fresh-token"));
}

// Bounds the retry: a second refusal ends the call with the peer's own message, so a token that
// stays wrong cannot make the client loop.
TEST(ControlCall, SecondRefusalIsReturnedAsItIs) {
  Fixture f;
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write_line(R"({"hello":{"ok":false,"error":{"code":"unauthorized","message":"invalid token"}}})");
  });
  const CallResult r = f.call("status");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Lumovessa rejected the connection: invalid token");
  // One script is queued but two connections are expected, so the test relies on the peer playing
  // its last script again.
  EXPECT_EQ(f.peer.accepted(), 2);
}

// The client compares the process named in the control file with the one that really serves the
// socket, and does so before it writes the hello. A mismatch must end the connection with the
// token unsent.
TEST(ControlCall, PeerOfAnotherProcessGetsNoByte) {
  Fixture f;
  std::promise<bool> saw_end;
  // The script reads nothing but the end of the stream: `at_end` yields true when the client
  // closes without having sent a byte. The promise carries that answer to the test thread.
  f.peer.script([&](PeerConnection& c) { saw_end.set_value(c.at_end()); });
  // Process 1 always exists; the socket is served by this test's process.
  f.peer.write_control_file("1");
  const CallResult r = f.call("status");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ControlErrorKind::Io);
  EXPECT_EQ(r.error().message(),
            fmt::format("cannot connect to Lumovessa: control.json belongs to process 1 but the endpoint is served by "
                        "process {}; not sending the token (restart Lumovessa)",
                        ::getpid()));
  // Waits for the script to have looked at the connection, since the call can return before the
  // peer's thread gets that far.
  EXPECT_TRUE(saw_end.get_future().get());
}

// Pins the limit from both sides. A line of exactly 67108864 bytes (64 MiB) is accepted, one byte
// more loses the connection, and the error tells whether that happened while reading the hello
// reply or a later one.
TEST(ControlCall, ReplyLineLimit) {
  constexpr std::size_t kLimit = kMaxMessageBytes;
  Fixture f;
  // The hello reply padded with spaces to the limit, then a request reply
  // of one byte more than the limit.
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    std::string hello(test::kHelloOk);
    // JSON allows spaces after a value, so padding changes the length of the line and not its
    // meaning.
    hello.append(kLimit - hello.size(), ' ');
    c.write_line(hello);
    while (auto line = c.read_line()) {
      std::string reply = result_for(*line, "true");
      reply.append(kLimit + 1 - reply.size(), ' ');
      c.write_line(reply);
    }
  });
  // Serves the connection the client makes to check on the desktop after the loss. Because that
  // check succeeds, the error stays a lost connection and does not become the text for a desktop
  // that is not running.
  f.peer.script(ControlPeer::serving(f.peer, echo_method));
  const CallResult r = f.call("status");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the connection to Lumovessa was lost (read error: message larger than 67108864 bytes)");

  Fixture g;
  g.peer.script([&](PeerConnection& c) {
    g.peer.record(*c.read_line());
    std::string hello(test::kHelloOk);
    hello.append(kLimit + 1 - hello.size(), ' ');
    c.write_line(hello);
  });
  const CallResult h = g.call("status");
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().message(),
            "the connection to Lumovessa was lost (reading hello reply: message larger than 67108864 bytes)");
}

// Replies may end in \r\n and may carry the id as text. The first reply is {"id":"1","result":0}
// and the second {"id":"+2","result":1}; both must find their requests, although those were sent
// with the numbers 1 and 2.
TEST(ControlCall, CarriageReturnsAndTextIds) {
  Fixture f;
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write(std::string(test::kHelloOk) + "\r\n");
    for (int n = 0; auto line = c.read_line(); ++n) {
      const std::string id = json::to_compact_text(*parse(*line).find("id"));
      c.write(fmt::format(R"({{"id":"{}{}","result":{}}})", n == 0 ? "" : "+", id, n) + "\r\n");
    }
  });
  for (int n = 0; n < 2; ++n) {
    const CallResult r = f.call("status");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, JsonValue(n));
  }
}

// Two calls started together must wait for the same hello and then share the connection, each
// reply being matched by id and not by order of arrival.
TEST(ControlCall, ConcurrentCallsShareOneHelloAndTakeConsecutiveIds) {
  Fixture f;
  // Both requests are read before either is answered, then answered in
  // reverse order.
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write_line(test::kHelloOk);
    const std::string a = *c.read_line();
    const std::string b = *c.read_line();
    f.peer.record(a);
    f.peer.record(b);
    c.write_line(result_for(b, R"("b")"));
    c.write_line(result_for(a, R"("a")"));
    // Keeps the connection open until the client closes it, so no call sees a lost connection
    // while its reply is being handled.
    while (c.read_line()) {
    }
  });
  auto first = f.start("get_model", parse(R"({"modelId":"m1"})"));
  auto second = f.start("get_model", parse(R"({"modelId":"m2"})"));
  const CallResult r1 = test::Runtime::finish(std::move(first));
  const CallResult r2 = test::Runtime::finish(std::move(second));
  ASSERT_TRUE(r1 && r2);
  // Either call may reach the peer first, so which one gets "a" is not fixed. The test can only
  // ask that the two answers differ.
  EXPECT_NE(*r1, *r2);
  EXPECT_EQ(f.peer.accepted(), 1);
  const auto lines = f.peer.received();
  ASSERT_EQ(lines.size(), 3u);
  // Sorted because the two requests may arrive in either order; what counts is that the ids are 1
  // and 2 with none repeated.
  std::vector<std::uint64_t> ids = {id_of(lines[1]), id_of(lines[2])};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2}));
}

// Each method has its own reply limit. `Status` expects 25 s where `status` expects 20 s, so names
// are matched with their case, and a name that is not listed still gets a limit.
TEST(ControlCall, ReplyTimeOutsByMethodOnTheTestClock) {
  struct Case {
    const char* method;
    std::uint64_t seconds;
  };
  const Case cases[] = {{"close_model", 25}, {"status", 20}, {"Status", 25}, {"open_file", 75}, {"render_views", 75}, {"set_display_mode", 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Fixture f;
    // An empty optional means that the peer reads the request and sends no reply, which leaves the
    // call waiting for its limit.
    f.peer.script(ControlPeer::serving(f.peer, [](const std::string&) { return std::nullopt; }));
    auto call = f.start(c.method);
    // The clock may move only after the call has begun to wait for this limit. Moved earlier, the
    // time would pass before the wait started and the call would never end.
    ASSERT_TRUE(f.clock->wait_for_sleeper(seconds(c.seconds)));
    f.clock->advance(seconds(c.seconds));
    const CallResult r = test::Runtime::finish(std::move(call));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format("Lumovessa did not answer `{}` within {} s", c.method, c.seconds));
  }
  // The longer limits are read straight from the function, with no peer and no clock.
  EXPECT_EQ(reply_timeout_seconds("apply_operations"), 180u);
  EXPECT_EQ(reply_timeout_seconds("operation_status"), 150u);
  EXPECT_EQ(reply_timeout_seconds("analyze_surfaces"), 120u);
  EXPECT_EQ(reply_timeout_seconds("measure"), 60u);
  EXPECT_EQ(reply_timeout_seconds("get_document"), 20u);
  EXPECT_EQ(reply_timeout_seconds("set_view"), 25u);
}

// A timeout gives up one request and not the connection. The reply to request 1 arrives after the
// call has failed; it must be dropped with a log line and must not be taken for the answer to
// request 2.
TEST(ControlCall, LateReplyAfterATimeOutIsDroppedAndTheConnectionStays) {
  Fixture f;
  test::LogCapture logs("debug");
  std::promise<void> timed_out;
  auto timed_out_future = timed_out.get_future().share();
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write_line(test::kHelloOk);
    const std::string first = *c.read_line();
    (void)timed_out_future.wait_for(test::kGiveUp);
    c.write_line(result_for(first, "1"));
    while (auto line = c.read_line()) c.write_line(result_for(*line, "2"));
  });
  auto call = f.start("status");
  ASSERT_TRUE(f.clock->wait_for_sleeper(seconds(20)));
  f.clock->advance(seconds(20));
  const bool timed_out_call = !test::Runtime::finish(std::move(call));
  // Set before the assertion below, so the script goes on at once even when the test is about to
  // fail and does not sit out its own time limit.
  timed_out.set_value();
  ASSERT_TRUE(timed_out_call);
  const CallResult next = f.call("status");
  ASSERT_TRUE(next);
  // The late reply holds 1 and the proper one 2, so this value shows which of them the call
  // received.
  EXPECT_EQ(*next, JsonValue(2));
  EXPECT_EQ(f.peer.accepted(), 1);
  EXPECT_TRUE(logs.contains("reply for unknown or abandoned request id=1"));
}

// A request that could not be written was not received by the desktop, so the client may send it
// again on a new connection. This is the counterpart of a connection lost after the request was
// read, where nothing is resent.
TEST(ControlCall, StaleConnectionResendsOnceOnANewConnection) {
  Fixture f;
  test::LogCapture logs("info");
  std::promise<void> closed;
  std::promise<void> done;
  auto release = done.get_future().share();
  f.peer.script([&, release](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write_line(test::kHelloOk);
    const std::string first = *c.read_line();
    f.peer.record(first);
    c.write_line(result_for(first, R"("first")"));
    // Stops receiving but keeps its sending side open: the client's reader
    // sees nothing, its next write fails.
    c.shutdown_read();
    closed.set_value();
    (void)release.wait_for(test::kGiveUp);
  });
  f.peer.script(ControlPeer::serving(f.peer, echo_method));
  ASSERT_TRUE(f.call("status"));
  // The second call must not start before the peer has stopped receiving, or its request could
  // still be written to the old connection.
  ASSERT_EQ(closed.get_future().wait_for(test::kGiveUp), std::future_status::ready);
  const CallResult r = f.call("close_model", parse(R"({"modelId":"m1"})"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(json::to_compact_text(*r), R"({"method":"close_model"})");
  const auto lines = f.peer.received();
  // Two lines per connection: a hello and `status` on the first, a hello and `close_model` on the
  // second.
  ASSERT_EQ(lines.size(), 4u);
  // The id is 1 again although this is the client's second request, because numbering starts
  // afresh with each connection.
  EXPECT_EQ(lines[3], R"({"id":1,"method":"close_model","params":{"modelId":"m1"}})");
  EXPECT_TRUE(logs.contains("connection was stale (could not send the request to Lumovessa (Broken pipe)); "
                            "reconnecting"))
      << logs.text();
  done.set_value();
}

// After a loss the client looks for the desktop again. With the control file gone it reports that
// the desktop is not running, which tells the user more than a broken connection would.
TEST(ControlCall, LostConnectionWithTheDesktopGoneIsNotRunning) {
  Fixture f;
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write_line(test::kHelloOk);
    f.peer.record(*c.read_line());
    // The desktop quits while the request runs and removes its file.
    std::filesystem::remove(f.peer.control_file());
    c.close();
  });
  const CallResult r = f.call("apply_operations", parse(R"({"modelId":"m1"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(tool_error(r.error()).content.size(), 1u);
  EXPECT_EQ(std::get<protocol::TextContent>(tool_error(r.error()).content[0]).text, kAppNotRunningText);
}

// The check after a loss may itself be cut off. That must lead to another look at the control
// file, and a file that names a dead process means that the desktop is not running.
TEST(ControlCall, LostConnectionWithTheDesktopDyingIsNotRunning) {
  Fixture f;
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write_line(test::kHelloOk);
    f.peer.record(*c.read_line());
    c.close();
  });
  // A program that crashes closes its connection first and its listening
  // socket a moment later: the check connects in between, and the
  // listener's close resets it with the hello unread. Its file stays,
  // naming a process that is gone by the time the check is tried again
  // (no process has a number above 2^22).
  f.peer.script([&](PeerConnection& c) {
    // Waits for the hello to arrive but does not read it, because closing a socket with unread
    // input is what produces the reset.
    ASSERT_TRUE(c.has_input());
    // 4194305 is 2^22 + 1, one above the highest process number, so it cannot name a living
    // process. The file is rewritten before the close so that the next look finds it.
    f.peer.write_control_file("4194305");
    c.close();
  });
  const CallResult r = f.call("apply_operations", parse(R"({"modelId":"m1"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<protocol::TextContent>(tool_error(r.error()).content[0]).text, kAppNotRunningText);
  EXPECT_EQ(f.peer.accepted(), 2);
}

// Once the peer has read a request it may have acted on it, and sending `apply_operations` again
// could apply it twice. The client therefore checks that the desktop is there and returns the
// error.
TEST(ControlCall, LostConnectionWithTheDesktopStillThereIsNotResent) {
  Fixture f;
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write_line(test::kHelloOk);
    f.peer.record(*c.read_line());
    c.close();
  });
  f.peer.script(ControlPeer::serving(f.peer, echo_method));
  const CallResult r = f.call("apply_operations");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ControlErrorKind::ConnectionLost);
  EXPECT_EQ(std::get<protocol::TextContent>(tool_error(r.error()).content[0]).text,
            "Error [connection_lost]: the connection to Lumovessa was lost (Lumovessa closed the connection)\n"
            "Hint: Lumovessa may have quit, crashed or restarted. Call lumovessa_status to check; if it is not "
            "running, ask the user to reopen it.");
  // The check connected again (one hello) and sent nothing.
  const auto lines = f.peer.received();
  // The first hello, the request and the hello of the check. A fourth line would mean that the
  // request had been sent again.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("\"hello\""), std::string::npos);
  // That connection serves the next call.
  ASSERT_TRUE(f.call("status"));
  // Still two connections after the second call: the one opened for the check was kept and used.
  EXPECT_EQ(f.peer.accepted(), 2);
}

// The connection ends while no call is running. The next call must notice this, connect again and
// succeed without the caller seeing an error.
TEST(ControlCall, RestartedDesktopBetweenCallsIsReconnected) {
  Fixture f;
  test::LogCapture logs("info");
  std::promise<void> ended;
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write_line(test::kHelloOk);
    const std::string first = *c.read_line();
    c.write_line(result_for(first, "1"));
    c.close();
  });
  f.peer.script(ControlPeer::serving(f.peer, [](const std::string& r) { return result_for(r, "2"); }));
  ASSERT_EQ(*f.call("status"), JsonValue(1));
  // Wait until the reader has seen the end, as between two tool calls.
  for (int i = 0; i < 3000 && !logs.contains("control connection ended: Lumovessa closed the connection"); ++i) {
    // Polls in real time, for at most 3000 x 10 ms = 30 s, because the client's reader notices the
    // end on its own thread. Without the wait the next call could still find the old connection in
    // place and take the resend path, which logs another message.
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_EQ(*f.call("status"), JsonValue(2));
  EXPECT_TRUE(logs.contains("previous connection to Lumovessa is gone; reconnecting"));
  // The same run (its token unchanged) reached again is no restart.
  EXPECT_FALSE(f.client.taken_restart());
}

// A restart is recognised by a changed token in the control file, not by the reconnection itself.
TEST(ControlCall, ANewRunOfTheDesktopIsKeptAsARestart) {
  Fixture f;
  test::LogCapture logs("info");
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    c.write_line(test::kHelloOk);
    const std::string first = *c.read_line();
    c.write_line(result_for(first, "1"));
    // The desktop starts again: a new token in its control file.
    f.peer.change_token("second-run");
    c.close();
  });
  f.peer.script(ControlPeer::serving(f.peer, [](const std::string& r) { return result_for(r, "2"); }));
  ASSERT_EQ(*f.call("status"), JsonValue(1));
  // The first connection has no earlier run to compare with, so it does not count as a restart.
  EXPECT_FALSE(f.client.taken_restart());
  for (int i = 0; i < 3000 && !logs.contains("control connection ended: Lumovessa closed the connection"); ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_EQ(*f.call("status"), JsonValue(2));
  const auto restart = f.client.taken_restart();
  ASSERT_TRUE(restart);
  // The process number comes from the new control file, and the peer runs inside this test
  // process.
  EXPECT_EQ(restart->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_FALSE(f.client.taken_restart());  // told once
}

// An `error` member in a reply fails only that call. Its code is kept as sent, and the message
// text combines the code with the peer's message.
TEST(ControlCall, RemoteErrorsReachTheCall) {
  Fixture f;
  f.peer.script(ControlPeer::serving(f.peer, [](const std::string& r) -> std::optional<std::string> {
    const std::string id = json::to_compact_text(*parse(r).find("id"));
    return fmt::format(R"({{"id":{},"error":{{"code":"not_found","message":"no operation op9"}}}})", id);
  }));
  const CallResult r = f.call("operation_status", parse(R"({"operationId":"op9"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "not_found");
  EXPECT_EQ(r.error().message(), "Lumovessa error [not_found]: no operation op9");
}

// ---- Connecting -------------------------------------------------------------

TEST(ControlConnect, FailuresBeforeTheHandshake) {
  // One fixture serves the whole table: each case replaces the control file, and since no case
  // gets as far as a connection, nothing carries over from one to the next.
  Fixture f;
  test::LogCapture logs("info");
  // An empty `log` means that the case makes no claim about the log, not that nothing is logged.
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    std::string message;
    std::string log;
  };
  const std::string path = f.peer.control_file().string();
  const std::string ep = f.peer.endpoint();
  const std::string missing_socket = (f.peer.folder() / "nobody.sock").string();
  // The columns count bytes up to where reading stopped. A second `version` ends at 13 + 9 = 22;
  // the pid 4294967296 ends at 13 + 6 + 10 = 29; a file without a token is reported at its closing
  // brace, 27 bytes plus the endpoint. The pids show three outcomes: 0 and 2147483648 fit 32
  // unsigned bits but name no process, so the desktop counts as not running, while 4294967296 does
  // not fit and makes the file invalid.
  const Case cases[] = {
      {"no file", "", std::string(kAppNotRunningText), ""},
      {"not JSON", "{", fmt::format("the Lumovessa control file is invalid ({}: invalid JSON: EOF while parsing an "
                                    "object at line 1 column 1)", path), ""},
      {"no token", fmt::format(R"({{"version":1,"endpoint":"{}"}})", ep),
       fmt::format("the Lumovessa control file is invalid ({}: invalid JSON: missing field `token` at line 1 "
                   "column {})", path, ep.size() + 27),
       ""},
      {"member twice", fmt::format(R"({{"version":1,"version":1,"endpoint":"{}","token":"t"}})", ep),
       fmt::format("the Lumovessa control file is invalid ({}: invalid JSON: duplicate field `version` at line 1 "
                   "column 22)", path),
       ""},
      {"version 2", fmt::format(R"({{"version":2,"endpoint":"{}","token":"t"}})", ep),
       "incompatible Lumovessa version: control.json has version 2 but this lumovessa-mcp understands version 1", ""},
      {"blank endpoint", R"({"version":1,"endpoint":" \u3000 ","token":"t"})",
       fmt::format("the Lumovessa control file is invalid ({}: \"endpoint\" is empty)", path), ""},
      {"empty token", fmt::format(R"({{"version":1,"endpoint":"{}","token":""}})", ep),
       fmt::format("the Lumovessa control file is invalid ({}: \"token\" is empty)", path), ""},
      {"pid 0", fmt::format(R"({{"version":1,"pid":0,"endpoint":"{}","token":"t"}})", ep),
       std::string(kAppNotRunningText), "control.json names process 0, which is gone; app not running"},
      {"pid 2^31", fmt::format(R"({{"version":1,"pid":2147483648,"endpoint":"{}","token":"t"}})", ep),
       std::string(kAppNotRunningText), "control.json names process 2147483648, which is gone; app not running"},
      {"pid above 32 bits", fmt::format(R"({{"version":1,"pid":4294967296,"endpoint":"{}","token":"t"}})", ep),
       fmt::format("the Lumovessa control file is invalid ({}: invalid JSON: invalid value: integer `4294967296`, "
                   "expected u32 at line 1 column 29)", path),
       ""},
      {"socket missing", fmt::format(R"({{"version":1,"pid":null,"endpoint":"{}","token":"t"}})", missing_socket),
       std::string(kAppNotRunningText),
       fmt::format("control endpoint {} not reachable (No such file or directory); app not running", missing_socket)},
      {"endpoint too long", fmt::format(R"({{"version":1,"endpoint":"/{}","token":"t"}})", std::string(200, 'x')),
       fmt::format("cannot connect to Lumovessa: /{}: File name too long", std::string(200, 'x')), ""},
      {"endpoint not a socket", fmt::format(R"({{"version":1,"endpoint":"{}","token":"t"}})", path),
       std::string(kAppNotRunningText),
       fmt::format("control endpoint {} not reachable (Connection refused); app not running", path)},
      {"endpoint with a NUL byte", fmt::format(R"({{"version":1,"endpoint":"{}\u0000x","token":"t"}})", ep),
       fmt::format("cannot connect to Lumovessa: {}{}x: Invalid argument", ep, std::string(1, '\0')), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file.empty()) {
      std::filesystem::remove(f.peer.control_file());
    } else {
      ControlPeer::write_file(f.peer.control_file(), c.file);
    }
    const CallResult r = f.call("status");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.contains(c.log)) << logs.text();
    }
  }
  // Holds for the whole table: not one of these files led to a connection that the peer accepted.
  EXPECT_EQ(f.peer.accepted(), 0);
  // No line for a missing file; the token is in no line at all.
  EXPECT_FALSE(logs.contains("control.json names process 1"));
}

TEST(ControlConnect, ControlFileReaderTable) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Unknown members are ignored and null stands for an absent optional one, but a wrong type, a
  // negative version or text after the object is refused. A token of one space passes, since only
  // an empty one is bad. The array form is read by position: version, pid, endpoint, token.
  const Case cases[] = {
      {R"({"version":1,"endpoint":"/s","token":" "})", true},
      {R"({"version":1,"endpoint":"/s","token":"t","appVersion":null,"extra":[1,{}]})", true},
      {R"( {"version":1,"endpoint":"/s","token":"t","pid":null} )", true},
      {R"({"version":1,"endpoint":"/s","token":"t"} x)", false},
      {R"({"version":-1,"endpoint":"/s","token":"t"})", false},
      {R"({"version":1,"endpoint":"/s","token":5})", false},
      {R"({"version":1,"endpoint":"/s","token":"t","appVersion":3})", false},
      {R"([1,null,"/s","t"])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_control_file(c.text).has_value(), c.ok);
  }
  const auto read = parse_control_file(R"({"version":1,"pid":42,"endpoint":" /a b","token":" "})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->pid, 42u);
  // The spaces in the endpoint are kept. It is a path, and trimming it would name another file.
  EXPECT_EQ(read->endpoint, " /a b");
}

// Both faults are found while the file is read, before its JSON is looked at. The first file is
// one byte over the limit of 65536, and the byte 0xFF in the second can never occur in UTF-8.
TEST(ControlConnect, OversizedAndNonUtf8FilesAreBad) {
  Fixture f;
  const std::string path = f.peer.control_file().string();
  ControlPeer::write_file(f.peer.control_file(), std::string(kMaxControlFileBytes + 1, ' '));
  auto big = read_control_file(f.peer.control_file());
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().detail, fmt::format("cannot read {}: the file is larger than 65536 bytes", path));
  ControlPeer::write_file(f.peer.control_file(), "{\"version\":1,\"endpoint\":\"/\xff\",\"token\":\"t\"}");
  auto bytes = read_control_file(f.peer.control_file());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().detail, fmt::format("cannot read {}: stream did not contain valid UTF-8", path));
}

TEST(ControlConnect, HelloReplyJudge) {
  struct Case {
    const char* reply;
    std::string outcome;  // "ok app kernel" or the error's message
  };
  // `ok` must be the boolean true, so the text "true" counts as a refusal. `protocol` must be an
  // unsigned integer, so 1.0 and -1 are treated as missing, while 2 is a version mismatch. An
  // error object needs a `code`; without a `message` the text is just empty. The code
  // `unauthorized` gives a rejected connection and another code, such as `busy`, an ordinary error
  // from the desktop. Optional names of the wrong type are dropped without failing the hello.
  const Case cases[] = {
      {R"({"hello":{"ok":true,"protocol":1}})", "ok ? ?"},
      {R"({"hello":{"ok":true,"protocol":1,"appVersion":"0.5.2","kernel":"k","x":1}})", "ok 0.5.2 k"},
      {R"({"hello":{"ok":true,"protocol":1,"appVersion":5,"kernel":null}})", "ok ? ?"},
      {R"({"hello":{"ok":true,"protocol":1.0}})", "unexpected reply from Lumovessa: hello reply has no `protocol` number"},
      {R"({"hello":{"ok":true,"protocol":-1}})", "unexpected reply from Lumovessa: hello reply has no `protocol` number"},
      {R"({"hello":{"ok":true}})", "unexpected reply from Lumovessa: hello reply has no `protocol` number"},
      {R"({"hello":{"ok":true,"protocol":2}})",
       "incompatible Lumovessa version: Lumovessa speaks control protocol 2, lumovessa-mcp speaks 1"},
      {R"({"hello":{"ok":"true"}})", "Lumovessa rejected the connection: hello rejected without an error object"},
      {R"({"hello":{}})", "Lumovessa rejected the connection: hello rejected without an error object"},
      {R"({"hello":[1]})", "Lumovessa rejected the connection: hello rejected without an error object"},
      {R"({"hello":{"ok":false,"error":{"message":"x"}}})",
       "Lumovessa rejected the connection: hello rejected without an error object"},
      {R"({"hello":{"ok":false,"error":{"code":"unauthorized","message":"invalid token"}}})",
       "Lumovessa rejected the connection: invalid token"},
      {R"({"hello":{"ok":false,"error":{"code":"unauthorized"}}})", "Lumovessa rejected the connection: "},
      {R"({"hello":{"ok":false,"error":{"code":"busy","message":"starting"}}})", "Lumovessa error [busy]: starting"},
      {R"({"id":1})", "unexpected reply from Lumovessa: expected a `hello` reply"},
      {R"([{"hello":{}}])", "unexpected reply from Lumovessa: expected a `hello` reply"},
      {R"({"hello":)", "unexpected reply from Lumovessa: hello reply is not JSON: EOF while parsing a value at line 1 "
                       "column 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto r = parse_hello_reply(c.reply);
    const std::string got = r ? fmt::format("ok {} {}", r->app_version.value_or("?"), r->kernel.value_or("?"))
                              : r.error().message();
    EXPECT_EQ(got, c.outcome);
  }
}

// Two ways for a hello to go unanswered: the peer stays silent, which ends at a 5 s limit, or it
// closes, which is retried once.
TEST(ControlConnect, SilentDesktopAndClosedHello) {
  Fixture f;
  std::promise<void> done;
  auto release = done.get_future().share();
  f.peer.script([release](PeerConnection& c) {
    (void)c.read_line();
    (void)release.wait_for(test::kGiveUp);
  });
  auto call = f.start("status");
  // The write's limit has ended; the reply's runs.
  const bool reading = f.clock->wait_for_sleepers(seconds(5), 2, 1);
  f.clock->advance(seconds(5));
  const CallResult r = test::Runtime::finish(std::move(call));
  // Releases the script before the assertions, so that a failed one does not leave the peer's
  // thread waiting.
  done.set_value();
  ASSERT_TRUE(reading);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unexpected reply from Lumovessa: no hello reply within 5 s");

  Fixture g;
  g.peer.script([](PeerConnection& c) {
    (void)c.read_line();
    c.close();
  });
  const CallResult closed = g.call("status");
  ASSERT_FALSE(closed);
  // The second attempt (after 300 ms) is closed the same way.
  EXPECT_EQ(closed.error().message(), "Lumovessa rejected the connection: the app closed the connection during hello");
  EXPECT_EQ(g.peer.accepted(), 2);
}

// Bytes read together with the hello reply must not be lost when the connection passes to the
// reader of later lines. The id 7 belongs to no request and [1] is no object; both are logged and
// skipped, and the call still gets its own answer.
TEST(ControlConnect, LinesAfterTheHelloReplyReachTheDispatcher) {
  Fixture f;
  test::LogCapture logs("debug");
  f.peer.script([&](PeerConnection& c) {
    f.peer.record(*c.read_line());
    // Two more lines come in the same write as the hello reply.
    c.write(std::string(test::kHelloOk) + "\n" + R"({"id":7,"result":"early"})" + "\n[1]\n");
    while (auto line = c.read_line()) c.write_line(result_for(*line, R"("late")"));
  });
  const CallResult r = f.call("status");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, JsonValue("late"));
  EXPECT_TRUE(logs.contains("reply for unknown or abandoned request id=7"));
  EXPECT_TRUE(logs.contains("ignoring unexpected message from Lumovessa: not a JSON object"));
}

// ---- Launching --------------------------------------------------------------

TEST(ControlLaunch, LaunchesAndWaitsUntilTheDesktopAccepts) {
  // With launching on, a missing control file starts the launcher once, and the client then looks
  // for the file again at fixed steps until the desktop can be reached.
  Fixture f(/*autolaunch=*/true);
  test::LogCapture logs("info");
  // The desktop is not running; after the launch its files appear 3 s later.
  const std::filesystem::path real = f.peer.control_file();
  const std::filesystem::path held = f.peer.folder() / "held.json";
  std::filesystem::rename(real, held);
  // Runs as the clock moves. The file comes back only after a launch and once 3000 ms have passed,
  // and a rename makes it appear complete, so the client cannot read half of it.
  f.clock->on_advance([&](ManualClock::Duration elapsed) {
    if (f.launcher->launches > 0 && elapsed >= milliseconds(3000) && std::filesystem::exists(held)) {
      std::filesystem::rename(held, real);
    }
  });
  f.peer.script(ControlPeer::serving(f.peer, echo_method));
  const CallResult r = f.call("status");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(f.launcher->launches, 1);
  const auto history = f.clock->history();
  const auto polls = std::count(history.begin(), history.end(), milliseconds(250));
  // 3000 ms / 250 ms = 12 waits before the file is found.
  EXPECT_EQ(polls, 12);
  EXPECT_TRUE(logs.contains("Lumovessa not running; launching it (LUMOVESSA_MCP_AUTOLAUNCH=1)"));
}

// A launcher that fails ends the call with no polling at all, and a bad control file ends it at
// the first look after the launch. Only a desktop that never comes uses up the whole wait of 40 x
// 250 ms = 10 s.
TEST(ControlLaunch, FailuresEndTheWait) {
  struct Case {
    const char* name;
    LaunchOutcome outcome;
    std::string file_after_launch;  // empty: none
    std::string message;
    std::string log;
    long polls;
  };
  const Case cases[] = {
      {"launcher fails", LaunchExited{1}, "", std::string(kAppNotRunningText),
       "`fake-open -b org.lumovessa.desktop` failed: exit status: 1", 0},
      {"launcher cannot start", LaunchNotStarted{"No such file or directory"}, "", std::string(kAppNotRunningText),
       "cannot run `fake-open`: No such file or directory", 0},
      {"unusable control file", LaunchExited{0}, "{", "", "", 1},
      {"never comes", LaunchExited{0}, "", std::string(kAppNotRunningText), "", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(/*autolaunch=*/true);
    test::LogCapture logs("info");
    std::filesystem::remove(f.peer.control_file());
    f.launcher->outcome = c.outcome;
    if (!c.file_after_launch.empty()) {
      // Written from inside the launch, so the bad file is in place before the first poll. That is
      // why this case expects exactly one wait.
      f.launcher->on_launch = [&] { ControlPeer::write_file(f.peer.control_file(), c.file_after_launch); };
    }
    const CallResult r = f.call("status");
    ASSERT_FALSE(r);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    }
    if (c.file_after_launch == "{") {
      EXPECT_EQ(r.error().kind, ControlErrorKind::BadControlFile);
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.contains(c.log)) << logs.text();
    }
    const auto history = f.clock->history();
    EXPECT_EQ(std::count(history.begin(), history.end(), milliseconds(250)), c.polls);
  }
}

// With launching off, a missing control file fails at once and the launcher is not touched.
TEST(ControlLaunch, OffMeansNoLaunch) {
  Fixture f;
  std::filesystem::remove(f.peer.control_file());
  const CallResult r = f.call("status");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ControlErrorKind::AppNotRunning);
  EXPECT_EQ(f.launcher->launches, 0);
}

// A client may be built without a path for the control file. That counts as a desktop that is not
// running and not as a fault of its own.
TEST(ControlLaunch, NoControlFilePath) {
  test::Runtime runtime;
  auto launcher = std::make_shared<test::FakeLauncher>();
  ControlClient client(std::nullopt, false, ControlServices{std::make_shared<ManualClock>(), launcher});
  const CallResult r = runtime.run(control_call(client, "status", JsonValue(JsonObject{})));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ControlErrorKind::AppNotRunning);
}

}  // namespace
}  // namespace lv::mcp::control
