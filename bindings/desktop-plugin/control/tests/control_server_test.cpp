/*
 * Runs the control server inside the test process and talks to it the way an AI client does, line
 * by line over a socket. Each test builds its own Served application, connects one or more clients
 * through the hello, sends requests, and then compares the replies with the events the application
 * announced. Operation and model ids count up from op1 and m1 in each application, so the ids
 * expected in a test follow from the order of its calls. Where the connection itself does not
 * matter, tests call the server's dispatch directly.
 */
#include "bindings/desktop-plugin/control/control_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <variant>

#include "bindings/desktop-plugin/control/tests/control_client.hpp"
#include "bindings/desktop-plugin/control/tests/served_app.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/version/version_policy.hpp"
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/operations/operation_registry.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin::control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_client::Client;
using test_client::error_code;
using test_client::error_message;
using test_client::parse;
using test_client::text_of;
using served::kShortLimits;
using served::Served;

// A connection has to begin with a hello that carries the right token. What is wrong with a bad
// first line is not told: each kind gets the same refusal.
TEST(ControlConnection, HandshakeAdmitsAndRefuses) {
  Served s;
  {
    // The inner scope closes this client before the refused ones connect, which gives the two
    // events expected at the end.
    Client c = s.connect_raw();
    // Empty lines and lines of spaces before the hello are skipped, and line ends with a carriage
    // return are accepted.
    c.send_raw("\r\n  \n" + fmt::format(R"({{"hello":{{"token":"{}"}}}})", s.token) + "\r\n");
    EXPECT_EQ(c.line(), R"({"hello":{"appVersion":"0.5.2","kernel":"lumovessa-kernel","ok":true,"protocol":1}})");
  }
  const std::string refusal = R"({"hello":{"error":{"code":"unauthorized","message":"invalid token"},"ok":false}})";
  // The four first lines are a request without a hello, the first 63 characters of the token
  // followed by an 8, the whole token with a 7 added, and broken JSON. The two tokens show that
  // neither a long common beginning nor a match with something after it is enough.
  for (const std::string& first :
       {std::string(R"({"id":1,"method":"status"})"), fmt::format(R"({{"hello":{{"token":"{}8"}}}})", s.token.substr(0, 63)),
        fmt::format(R"({{"hello":{{"token":"{}7"}}}})", s.token), std::string("{")}) {
    SCOPED_TRACE(first);
    Client c = s.connect_raw();
    c.send(first);
    // Sent to show that a refused connection is finished: this line gets no answer, only the
    // close.
    c.send(R"({"id":2,"method":"status"})");
    EXPECT_EQ(c.line(), refusal);
    EXPECT_TRUE(c.ends_unanswered());
  }
  // Only the admitted client came and went; the refused ones left no trace.
  // The admitted client's departure is noticed on the server's own thread,
  // so its event may still be on its way after the refusals are done.
  EXPECT_EQ(s.events_named_once(kControlClientsEvent, 2),
            (std::vector<std::string>{R"({"clients":1,"names":[]})", R"({"clients":0,"names":[]})"}));
}

// Each hello and each departure announces the full list of clients, so the events show how names
// are cleaned and counted.
TEST(ControlConnection, ClientListFollowsHellosAndDisconnects) {
  Served s;
  // The name is trimmed and then cut: 100 letters between spaces become 80 letters in the list.
  const std::string hundred = "  " + std::string(100, 'n') + "  ";
  auto named = s.connect(R"({"name":")" + hundred + R"("})");
  // A name of spaces counts as no name: the client raises the count to 2, but the list of names
  // stays at one entry.
  auto blank = s.connect(R"({"name":"   "})");
  // Held by pointer so that the test can close just this connection later.
  auto a = std::make_unique<Client>(s.connect(R"({"name":"Helper"})"));
  // The client's details may also come as an array, with the name first. It is the same name as
  // the client before, and both are listed.
  auto b = s.connect(R"(["Helper","2"])");
  (void)b.call("status");  // the hellos have all been handled
  const std::string eighty(80, 'n');
  EXPECT_EQ(s.events_named(kControlClientsEvent),
            (std::vector<std::string>{R"({"clients":1,"names":[")" + eighty + R"("]})",
                                      R"({"clients":2,"names":[")" + eighty + R"("]})",
                                      R"({"clients":3,"names":[")" + eighty + R"(","Helper"]})",
                                      R"({"clients":4,"names":[")" + eighty + R"(","Helper","Helper"]})"}));
  // Of the two clients called Helper only one leaves, so one Helper has to remain in the list.
  a.reset();
  EXPECT_EQ(s.events_named_once(kControlClientsEvent, 1),
            (std::vector<std::string>{R"({"clients":3,"names":[")" + eighty + R"(","Helper"]})"}));
}

// Covers the outer form of requests and replies: how ids are returned, how faults in the line are
// answered, and that replies come as they are ready.
TEST(ControlConnection, EnvelopeRepliesAndOrder) {
  Served s;
  Client c = s.connect();
  // Broken JSON after the hello does not end the connection. The id cannot be known, so the reply
  // carries null.
  c.send("{");
  const auto broken = c.reply();
  EXPECT_EQ(error_code(broken), "bad_request");
  EXPECT_TRUE(error_message(broken).starts_with("invalid JSON: "));
  EXPECT_TRUE(broken.find("id")->is_null());
  EXPECT_EQ(text_of(*broken.find("error")).find("hint"), std::string::npos);

  // An id may be any JSON value and comes back as it was sent; the server does not interpret it.
  c.send(R"({"id":{"k":[1,"x"]},"method":"list_models"})");
  EXPECT_EQ(c.line(), R"({"id":{"k":[1,"x"]},"result":[]})");
  // Method names are compared exactly, so a capital letter makes this one unknown. A request
  // without an id is still answered, with a null id.
  c.send(R"({"method":"Status"})");
  EXPECT_EQ(c.line(), R"({"error":{"code":"unknown_method","message":"unknown method 'Status'"},"id":null})");
  // adopt_model is a request the server makes to the page and not a method for clients. The name
  // with a leading space shows that names are not trimmed.
  for (std::string_view name : {"adopt_model", "active_model", "hello", " status"}) {
    EXPECT_EQ(error_message(c.call(name)), fmt::format("unknown method '{}'", name));
  }
  // Once a client is admitted, a hello has no special meaning: the line is an ordinary request
  // that lacks a method.
  c.send(fmt::format(R"({{"id":"h","hello":{{"token":"{}"}}}})", s.token));
  EXPECT_EQ(c.line(), R"({"error":{"code":"bad_request","message":"missing 'method'"},"id":"h"})");

  // A slow request (a bounded wait on a running operation), then a fast
  // one: the fast one answers first; both carry the same id.
  auto begun = operations::begin_operation(s.app->state->operations, "apply_operations", "m1");
  auto& guard = std::get<operations::OperationGuard>(begun);
  // The test holds op1 open itself, so this request stays unanswered until the guard is finished.
  c.send(R"({"id":7,"method":"operation_status","params":{"operationId":"op1","wait":30}})");
  // call returns the next line from the server. If requests were handled strictly one after the
  // other, that line would belong to the waiting request and have no busy list.
  const auto status = c.call("status", "{}", "7");
  EXPECT_EQ(text_of(*status.find("result")->find("busy")).find(R"("operationId":"op1")") != std::string::npos, true);
  // Ends the wait long before its 30 seconds, and the first request can now be answered.
  guard.finish(operations::OperationOutcome::no_change(std::nullopt, nullptr));
  const auto waited = c.reply();
  EXPECT_EQ(*waited.find("result")->find("status")->as_string(), "no_change");
  EXPECT_EQ(text_of(*s.server->dispatch("status", parse("{}")).get()->find("busy")), "[]");
}

// The limit holds for the bytes before the line feed and is checked while a line is still
// arriving, so a client that never ends its line cannot fill the memory.
TEST(ControlConnection, LineLimit) {
  Served s;
  {
    Client c = s.connect();
    // The spaces and the x make exactly 67,108,864 bytes; the line feed added by send is not
    // counted. The reply complains about the content, which shows that the line was read in full.
    c.send(std::string(kMaxLineBytes - 1, ' ') + "x");  // exactly the limit, then the line feed
    EXPECT_EQ(error_code(c.reply()), "bad_request");
  }
  Client c = s.connect();
  // One byte too many and no line feed at all. The bytes are sent from a second thread so that
  // this one can already wait for the close; send_raw gives up when the connection is gone.
  std::thread writer([&c] { c.send_raw(std::string(kMaxLineBytes + 1, ' ')); });
  EXPECT_TRUE(c.ends_unanswered());
  // The thread uses c, so it must have ended before c goes away.
  writer.join();
  // The server says in its log why it closed a connection, before it
  // closes it; the client above that ended its input left no line.
  Client bad = s.connect();
  // The byte ff cannot occur in UTF-8. Unlike broken JSON, such a line gets no reply and ends the
  // connection.
  bad.send("{\"id\":1,\"method\":\"status\",\"x\":\"\xff\"}");
  EXPECT_TRUE(bad.ends_unanswered());
  // The lines are written on the server's threads, so they are read under the host's lock.
  const std::lock_guard lock(s.host->mutex);
  EXPECT_EQ(s.host->log_lines, (std::vector<std::string>{
                                   "[control] a connection is closed: it sent a line longer than 67108864 bytes",
                                   "[control] a connection is closed: it sent a line that is not UTF-8",
                               }));
}

// Follows the operation ids through one model's life: op1 creates it, op2 is held by the test, op3
// renames it, op4 and op5 fail. Refused and repeated requests must not use up an id.
TEST(ControlOperations, RegistrationBusyReplayAndAnnouncement) {
  Served s;
  Client c = s.connect(R"({"name":"Helper"})");
  const auto created = c.call("new_part", R"({"name":"Bracket","requestId":"np"})");
  ASSERT_TRUE(created.find("result")) << text_of(created);
  EXPECT_EQ(*created.find("result")->find("operationId")->as_string(), "op1");
  const std::string model = *created.find("result")->find("modelId")->as_string();

  {
    // Stands in for another client's long change to the same model, so the request below finds the
    // model taken.
    auto begun = operations::begin_operation(s.app->state->operations, "apply_operations", model);
    const auto busy = c.call("apply_operations", fmt::format(R"({{"modelId":"{}","ops":[]}})", model));
    EXPECT_EQ(error_code(busy), "busy");
    // Only the beginning is compared because the number of seconds depends on the machine.
    EXPECT_TRUE(error_message(busy).starts_with(
        fmt::format("model {} is busy: apply_operations (operation op2) has been running for ", model)))
        << error_message(busy);
    EXPECT_EQ(*busy.find("error")->find("hint")->as_string(),
              "nothing was applied; wait for it with operation_status (operationId \"op2\"), check the model, then send "
              "your change again");
    // Finishing the operation frees the model for the rename below.
    std::get<operations::OperationGuard>(begun).finish(operations::OperationOutcome::failed("held"));
  }
  (void)s.events_named("");
  const std::string rename = fmt::format(R"({{"modelId":"{}","requestId":"r1","ops":[{{"op":"rename_part","name":"B"}}]}})", model);
  const auto committed = c.call("apply_operations", rename);
  ASSERT_TRUE(committed.find("result")) << text_of(committed);
  // op3 and not op4: the busy refusal above was not registered.
  EXPECT_EQ(*committed.find("result")->find("operationId")->as_string(), "op3");
  const auto changed = s.events_named(kModelChangedEvent);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(*parse(changed[0]).find("source")->as_string(), "Helper");

  // The same parameters with the same request id. The request is sent by hand because the raw line
  // is needed to check the order of the members.
  c.send(fmt::format(R"({{"id":9,"method":"apply_operations","params":{}}})", rename));
  const std::string replay = *c.line();
  // A replay changes nothing, so nothing is announced a second time.
  EXPECT_TRUE(s.events_named(kModelChangedEvent).empty());
  const auto applied = replay.find(R"("applied":1)");
  const auto id = replay.find(R"("operationId":"op3")");
  const auto replayed = replay.find(R"("replayed":true)");
  const auto revision = replay.find(R"("revision":)");
  // A text that is not found gives npos, the largest position, so the chain of comparisons also
  // proves that the first three members are present; only the last needs its own check.
  EXPECT_TRUE(applied < id && id < replayed && replayed < revision && revision != std::string::npos) << replay;
  EXPECT_EQ(parse(replay).find("result")->find("revision"), committed.find("result")->find("revision"));

  // A failed request id runs anew under a new operation id.
  const std::string failing = fmt::format(
      R"({{"modelId":"{}","requestId":"r2","ops":[{{"op":"delete_feature","featureId":"nope"}}]}})", model);
  // Unlike a committed request, a failed one is not replayed: each of the two calls runs and gets
  // its own id, op4 and then op5.
  EXPECT_EQ(error_code(c.call("apply_operations", failing)), "bad_request");
  EXPECT_EQ(error_code(c.call("apply_operations", failing)), "bad_request");
  // A null operationId asks for the whole list even though a requestId is given.
  const auto listed = c.call("operation_status", R"({"operationId":null,"requestId":"r2"})");
  const auto& all = *listed.find("result")->find("operations")->as_array();
  // Five entries, op1 to op5: the busy refusal and the replay left none.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(*all[0].find("operationId")->as_string(), "op5");
  EXPECT_EQ(*all[0].find("status")->as_string(), "failed");
  EXPECT_EQ(*all[1].find("operationId")->as_string(), "op4");
  // Neither failed attempt changed the model, so neither was announced.
  EXPECT_TRUE(s.events_named(kModelChangedEvent).empty());
}

// Changes need a source in the announcement even when the client gave no details in its hello, so
// a fixed name takes its place.
TEST(ControlOperations, ClientWithoutNameAnnouncesTheAssistant) {
  Served s;
  Client c = s.connect("null");
  const auto created = c.call("new_part");
  ASSERT_TRUE(created.find("result")) << text_of(created);
  const auto changed = s.events_named(kModelChangedEvent);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(*parse(changed[0]).find("source")->as_string(), "AI assistant");
}

// The test plays the running operation itself and so decides when it ends, which makes each
// intermediate state visible.
TEST(ControlOperations, CancelAndStillRunningReplay) {
  Served s;
  Client c = s.connect();
  auto begun = operations::begin_operation(s.app->state->operations, "apply_operations", "m1", "held");
  auto& guard = std::get<operations::OperationGuard>(begun);
  const auto replay = c.call("apply_operations", R"({"modelId":"m1","requestId":"held","ops":[]})");
  // The request id is looked up before the model is tested for being busy. The client learns that
  // its own request is still at work and is not told to send it again.
  EXPECT_EQ(error_code(replay), "still_running");
  // Cancelling is only a request: the record shows it at once, but the status stays running until
  // the operation itself stops.
  const auto cancelling = c.call("operation_status", R"({"operationId":"op1","cancel":true})");
  EXPECT_EQ(text_of(*cancelling.find("result")->find("cancelRequested")), "true");
  EXPECT_EQ(*cancelling.find("result")->find("status")->as_string(), "running");
  guard.finish(operations::OperationOutcome::cancelled("stopped"));
  // The negative wait is read as zero, so the answer comes without waiting.
  const auto done = c.call("operation_status", R"({"requestId":"held","wait":-1})");
  EXPECT_EQ(*done.find("result")->find("status")->as_string(), "cancelled");
  EXPECT_EQ(*done.find("result")->find("error")->as_string(), "stopped");
}

// Goes from the refusals, through an open without a ready window, to one that the page takes part
// in. A part saved by the first half is the file that the second half opens.
TEST(ControlOpenFile, ChecksOpensAndAnnounces) {
  Served s;
  Client c = s.connect();
  EXPECT_EQ(error_message(c.call("open_file", R"({"path":"model.step"})")), "path must be absolute");
  const std::string missing = (s.dir / "none.lvcad").string();
  const auto absent = c.call("open_file", fmt::format(R"({{"path":"{}"}})", missing));
  EXPECT_EQ(error_code(absent), "not_found");
  EXPECT_EQ(error_message(absent), "no file at " + missing);
  // A directory is answered like a missing file, although something does exist at that path.
  EXPECT_EQ(error_message(c.call("open_file", fmt::format(R"({{"path":"{}"}})", s.dir.string()))),
            "no file at " + s.dir.string());

  ASSERT_TRUE(c.call("new_part", R"({"name":"Saved"})").find("result"));
  const std::string file = (s.dir / "saved.lvcad").string();
  // Saving is not registered as an operation, so the list checked below holds only new_part.
  const auto saved = c.call("save_part", fmt::format(R"({{"modelId":"m1","path":"{}"}})", file));
  ASSERT_TRUE(saved.find("result")) << text_of(saved);
  // The file is there and could be opened, so the refusal comes from the request id alone. It has
  // 201 characters, one too many.
  const auto refused = c.call("open_file", fmt::format(R"({{"path":"{}","requestId":"{}"}})", file, std::string(201, 'r')));
  EXPECT_EQ(error_message(refused), "requestId must be a non-empty string of at most 200 characters");
  // Nothing was registered for it: the save's new part is the only operation.
  EXPECT_EQ(c.call("operation_status").find("result")->find("operations")->as_array()->size(), 1u);
  (void)s.events_named("");

  // The window is not ready: adopt_model fails at once and the reply still goes out.
  const auto opened = c.call("open_file", fmt::format(R"({{"path":"{}"}})", file));
  ASSERT_TRUE(opened.find("result")) << text_of(opened);
  // op1 and m1 belong to the saved part. Opening its file makes a second model and does not return
  // the one already open.
  EXPECT_EQ(*opened.find("result")->find("operationId")->as_string(), "op2");
  EXPECT_EQ(*opened.find("result")->find("modelId")->as_string(), "m2");
  EXPECT_EQ(s.events_named(kOpenEvent),
            (std::vector<std::string>{
                fmt::format(R"({{"operationId":"op2","path":"{}","phase":"started"}})", file),
                fmt::format(R"({{"modelId":"m2","ok":true,"operationId":"op2","path":"{}","phase":"done"}})", file)}));

  // Ready: the page is asked to adopt the model before the reply.
  s.bridge->set_ready();
  // Sent without waiting for the reply, because the reply comes only after the page has answered.
  // With call the test would hold up its own answer.
  c.send(fmt::format(R"({{"id":5,"method":"open_file","params":{{"path":"{}","requestId":"o1"}}}})", file));
  const auto adopt = s.answer_next(json::JsonValue(nullptr));
  // The request id is 1, so the earlier open, made before the window was ready, used up none.
  EXPECT_EQ(text_of(adopt), R"({"method":"adopt_model","params":{"modelId":"m3"},"requestId":1})");
  EXPECT_EQ(*c.reply().find("result")->find("modelId")->as_string(), "m3");
  // A repeated request id answers from the record, without opening again.
  const auto again = c.call("open_file", fmt::format(R"({{"path":"{}","requestId":"o1"}})", file));
  // The answer comes from the record of o1, marked as replayed.
  EXPECT_EQ(text_of(*again.find("result")->find("replayed")), "true");
  // A second open would have created m4.
  EXPECT_EQ(text_of(*c.call("list_models").find("result")).find(R"("modelId":"m4")"), std::string::npos);
  const auto status = c.call("operation_status", R"({"requestId":"o1"})");
  EXPECT_EQ(*status.find("result")->find("model")->find("modelId")->as_string(), "m3");
}

// The open gets no time at all, so the reply goes out while the file may still be loading. Running
// out of time must neither stop the open nor lose its result.
TEST(ControlOpenFile, LateOpenAnswersStillRunning) {
  Served s(ControlLimits{.long_operation = 150'000ms, .open_file = 0ms, .adopt_model = 1'000ms, .view_request = 1'000ms});
  Client c = s.connect();
  ASSERT_TRUE(c.call("new_part").find("result"));
  const std::string file = (s.dir / "late.lvcad").string();
  ASSERT_TRUE(c.call("save_part", fmt::format(R"({{"modelId":"m1","path":"{}"}})", file)).find("result"));
  const auto late = c.call("open_file", fmt::format(R"({{"path":"{}"}})", file));
  EXPECT_EQ(error_code(late), "still_running");
  const std::string message = error_message(late);
  // The open may finish between the end of the time limit and the building of the reply, so two
  // messages are right, both with the code still_running. Only the one for an open still at work
  // has the long hint.
  if (message.starts_with("open_file finished while replying")) {
    EXPECT_EQ(message, "open_file finished while replying (operation op2, Committed); call operation_status");
  } else {
    EXPECT_EQ(*late.find("error")->find("hint")->as_string(),
              "the file keeps opening in Lumovessa (a large part replays every feature); do not open it again: call "
              "operation_status with operationId \"op2\" (wait up to 120 s, repeat) to get the model id when it is done, "
              "or cancel: true to stop it");
  }
  // Waits for the open to end by itself, up to 20 seconds, and finds the model id the late reply
  // could not give.
  const auto status = c.call("operation_status", R"({"operationId":"op2","wait":20})");
  EXPECT_EQ(*status.find("result")->find("status")->as_string(), "committed");
  EXPECT_EQ(*status.find("result")->find("model")->find("modelId")->as_string(), "m2");
}

// The cancel has to arrive while the open is inside the kernel. A gate in the kernel holds it
// there, so the test does not depend on timing.
TEST(ControlOpenFile, CancelledAfterTheOpenClosesTheModel) {
  auto kernel = std::make_shared<document::testing::GatedKernel>();
  Served s(kShortLimits, kernel);
  Client c = s.connect();
  // A part file without a geometry cache: opening it rebuilds its box,
  // which waits at the kernel's gate.
  const std::string file = (s.dir / "gated.lvcad").string();
  {
    // The stream lives in an inner scope, so the text is written and the file closed before it is
    // opened again.
    std::ofstream out(file);
    out << R"({"schema":"lumovessa.part/1","name":"Gated","units":"mm","features":[{"id":"f1","type":"box","size":[1,2,3]}]})";
  }
  // Must be closed before the request is sent, or the rebuild could pass before the cancel
  // arrives.
  kernel->close_gate();
  c.send(fmt::format(R"({{"id":1,"method":"open_file","params":{{"path":"{}","requestId":"gated"}}}})", file));
  // From here on the open is known to be waiting inside the kernel.
  kernel->wait_until_held();
  // The cancel comes from a second connection: a request id can be used by a client other than the
  // one that sent it.
  Client other = s.connect();
  const auto asked = other.call("operation_status", R"({"requestId":"gated","cancel":true})");
  ASSERT_TRUE(asked.find("result")) << text_of(asked);
  EXPECT_EQ(text_of(*asked.find("result")->find("cancelRequested")), "true");
  // Opened only after the cancel is confirmed, so the open finds it on its way out of the kernel.
  kernel->open_gate();
  const auto reply = c.reply();
  EXPECT_EQ(error_code(reply), "cancelled");
  // No model stays behind from the open that was given up.
  EXPECT_EQ(text_of(*c.call("list_models").find("result")), "[]");
  const auto events = s.events_named(kOpenEvent);
  // The page saw the open start, so it must also be told how it ended.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[1].find(R"("code":"cancelled")"), std::string::npos) << events[1];
  EXPECT_NE(events[1].find(R"("ok":false)"), std::string::npos) << events[1];
  const auto status = c.call("operation_status", R"({"requestId":"gated"})");
  EXPECT_EQ(*status.find("result")->find("status")->as_string(), "cancelled");
}

// View methods are answered by the page. The server checks and completes the parameters, passes
// them through the bridge and returns the page's answer; here the test plays the page.
TEST(ControlViews, ForwardsThroughTheBridge) {
  Served s;
  Client c = s.connect();
  // Before the window is ready the request fails at once and is not queued for later.
  const auto early = c.call("fit");
  EXPECT_EQ(text_of(*early.find("error")),
            R"({"code":"ui_unavailable","message":"the Lumovessa window is not ready yet"})");
  s.bridge->set_ready();

  struct Case {
    const char* params;
    const char* forwarded;
  };
  // The forwarded form fills in the defaults. Sizes are limited, so a width of 10 becomes 64 and a
  // height of 5000 becomes 2048. A size given as text or with a fraction is replaced by 800 or
  // 600, and a background that is not text by gradient. Members that are absent or null, such as
  // includeReferences, are left out.
  const Case cases[] = {
      {R"({})", R"({"background":"gradient","height":600,"views":["iso","front","top","right"],"width":800})"},
      {R"({"width":10,"height":5000,"background":5,"views":[{"from":[1,1,1]}]})",
       R"({"background":"gradient","height":2048,"views":[{"from":[1,1,1]}],"width":64})"},
      {R"({"width":"800","height":300.5,"quality":"render","includeReferences":null,"section":"off"})",
       R"({"background":"gradient","height":600,"quality":"render","section":"off","views":["iso","front","top","right"],"width":800})"},
      {R"({"includeSelection":true,"includeReferences":false})",
       R"({"background":"gradient","height":600,"includeReferences":false,"includeSelection":true,"views":["iso","front","top","right"],"width":800})"},
  };
  // The bridge numbers its requests from 1; the one refused before the window was ready did not
  // count.
  std::uint64_t expected_id = 1;
  for (const Case& c2 : cases) {
    SCOPED_TRACE(c2.params);
    c.send(fmt::format(R"({{"id":1,"method":"render_views","params":{}}})", c2.params));
    const auto request = s.answer_next(json::JsonValue("image"));
    EXPECT_EQ(text_of(*request.find("params")), c2.forwarded);
    EXPECT_EQ(std::get<std::uint64_t>(*request.find("requestId")->as_number()), expected_id++);
    // The page's answer becomes the result as it is, here a plain string.
    EXPECT_EQ(c.line(), R"({"id":1,"result":"image"})");
  }
  struct Refusal {
    const char* method;
    const char* params;
    const char* message;
  };
  // Wrong types and sizes above are quietly replaced, but these values are refused, as are models
  // that are not open.
  const Refusal refusals[] = {
      {"render_views", R"({"quality":"high"})", "quality must be one of standard, render"},
      {"render_views", R"({"views":[]})", "views must list 1 to 8 view names"},
      {"render_views", R"({"background":"black"})", "background must be gradient, white, transparent or environment"},
      {"render_views", R"({"includeReferences":"yes"})", "includeReferences must be a boolean"},
      {"render_views", R"({"modelId":"m9"})", "no open model with id 'm9'"},
      {"close_model", R"({"modelId":"m9"})", "no open model with id 'm9'"},
      {"close_model", R"({})", "missing string parameter 'modelId'"},
      {"set_view", R"({"view":"iso","modelId":"m9"})", "no open model with id 'm9'"},
      {"render_views", R"({"includeSelection":1})", "includeSelection must be a boolean"},
      {"set_display_mode", R"({"mode":"curvature","modelId":"m9"})", "no open model with id 'm9'"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.params);
    EXPECT_EQ(error_message(c.call(r.method, r.params)), r.message);
  }
  // Looks without waiting: the refusals must come before anything is handed to the page.
  EXPECT_FALSE(s.page.next(0ms)) << "a refused request reached the page";

  // Unanswered: the bridge's time-out; a late answer is dropped.
  const auto timed_out = c.call("set_view", R"({"view":"top"})");
  EXPECT_EQ(text_of(*timed_out.find("error")), R"({"code":"timeout","message":"the window did not answer 'set_view' in 1s"})");
  // The request is still in the page's queue although the client already has its time-out.
  const auto late = s.page.next();
  ASSERT_TRUE(late);
  // False means that nobody waits for this request any more, so the late answer goes nowhere.
  EXPECT_FALSE(s.bridge->resolve_ui_request(std::get<std::uint64_t>(*late->find("requestId")->as_number()), nullptr));
  // Images have their own, longer limit: the window waits for models and meshes before it draws them.
  const auto slow_images = c.call("render_views", R"({"views":["top"]})");
  EXPECT_EQ(text_of(*slow_images.find("error")),
            R"({"code":"timeout","message":"the window did not answer 'render_views' in 2s"})");
  // Takes the unanswered request out of the queue, so that the next part finds its own requests
  // there.
  ASSERT_TRUE(s.page.next());

  // Two requests answered in reverse order each get their own answer.
  c.send(R"({"id":"a","method":"get_selection"})");
  // Waits until the page has the first request before the second is sent, so it is certain which
  // is which.
  const auto first = s.page.next();
  c.send(R"({"id":"b","method":"get_selection"})");
  const auto second = s.page.next();
  ASSERT_TRUE(first && second);
  // The second is answered first, and its reply does not wait for the older request.
  s.bridge->resolve_ui_request(std::get<std::uint64_t>(*second->find("requestId")->as_number()), json::JsonValue("B"));
  EXPECT_EQ(c.line(), R"({"id":"b","result":"B"})");
  s.bridge->resolve_ui_request(std::get<std::uint64_t>(*first->find("requestId")->as_number()),
                               std::unexpected(shell::ControlError{"internal", "UI reported an unknown error"}));
  // An error reported by the page reaches the client with its own code and message.
  EXPECT_EQ(c.line(), R"({"error":{"code":"internal","message":"UI reported an unknown error"},"id":"a"})");
}

// Calls the server without a connection: dispatch returns a future with the result or the error,
// without the id and the outer form of a reply line.
TEST(ControlDirect, MaterialsModelsAndStatus) {
  Served s;
  const auto found = s.server->dispatch("list_materials", parse(R"({"query":"Aluminum 6061"})")).get();
  ASSERT_TRUE(found);
  const auto& materials = *found->find("materials")->as_array();
  ASSERT_FALSE(materials.empty());
  EXPECT_NE(text_of(materials.front()).find("6061"), std::string::npos);
  EXPECT_EQ(found->find("finishes")->as_array()->size(), 6u);
  // Categories are compared exactly, so the capital letter is refused instead of giving an empty
  // list.
  EXPECT_EQ(s.server->dispatch("list_materials", parse(R"({"category":"Metal"})")).get().error().message,
            R"(category must be "metal", "plastic" or "other")");
  const auto status = s.server->dispatch("status", parse("{}")).get();
  ASSERT_TRUE(status);
  EXPECT_EQ(text_of(*status->find("models")), "[]");
  EXPECT_EQ(text_of(*status->find("uiReady")), "false");
  EXPECT_EQ(text_of(*status->find("recovery")->find("available")), "false");
  EXPECT_EQ(s.server->dispatch("get_model", parse(R"({"modelId":"m1"})")).get().error().message,
            "no open model with id 'm1'");
  // An empty method name is treated as a missing one and not as an unknown one.
  EXPECT_EQ(s.server->dispatch("", parse("{}")).get().error().message, "missing 'method'");
}

// Connects through a socket file, the way a separate program does, to cover the listening and
// accepting part of the server.
TEST(ControlListener, ServesTheListeningSocket) {
  Served s;
  const fs::path path = s.dir / "c.sock";
  auto socket = shell::bind_control_socket(path.string());
  ASSERT_TRUE(socket) << socket.error();
  // The server takes over the bound socket, together with the token it asks clients for.
  s.server->listen(std::move(*socket), s.token);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Writes at most the size of sun_path and always ends the text with a zero byte; a longer path
  // would be cut short.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The client owns the descriptor from here on and closes it.
  Client c(fd);
  c.send(fmt::format(R"({{"hello":{{"token":"{}"}}}})", s.token));
  EXPECT_EQ(c.line(), R"({"hello":{"appVersion":"0.5.2","kernel":"lumovessa-kernel","ok":true,"protocol":1}})");
  EXPECT_EQ(c.call("list_models"), parse(R"({"id":1,"result":[]})"));
}

// The program's end: the runtime stops first, then the server, which the
// host's registry keeps for the host's whole life. A call that needs the
// runtime then goes unanswered (it crashed the program when the runtime's
// pools were gone), one that does not is still answered, and stopping the
// server closes its clients' connections and refuses new ones for good.
TEST(ControlServer, StopsAfterTheRuntimeAndClosesItsClients) {
  Served s;
  const fs::path path = s.dir / "c.sock";
  auto socket = shell::bind_control_socket(path.string());
  ASSERT_TRUE(socket) << socket.error();
  s.server->listen(std::move(*socket), s.token);
  Client c = s.connect();
  // Gives the rebuild below an open model, m1, to work on.
  ASSERT_TRUE(c.call("new_part", R"({"name":"Kept"})").find("result"));
  s.app->runtime->shutdown();
  // Sent without reading a reply, since none is to come; call would take the next line for it.
  c.send(R"({"id":2,"method":"rebuild_part","params":{"modelId":"m1","force":true}})");
  // The first line to arrive after the shutdown has to be this answer: listing models needs
  // nothing from the runtime.
  EXPECT_TRUE(c.call("list_models", "{}", "3").find("result"));
  s.server->stop();
  // Closed with nothing more to read, so the rebuild was not answered late either.
  EXPECT_TRUE(c.ends_unanswered());
  s.server->stop();  // again, as its destructor does
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  // The socket file no longer leads to a server. This descriptor has no Client to own it, so the
  // test closes it itself.
  EXPECT_NE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// While the version policy blocks this version, the nine editing methods are
// refused before anything is read or registered; saving, exporting and
// reading go on.
TEST(ControlServer, VersionGateRefusesEditingWhileBlocked) {
  Served s;
  Client c = s.connect();
  // Made before the block is set. It is the one operation expected in the list further down.
  ASSERT_TRUE(c.call("new_part", R"({"name":"Kept"})").find("result"));
  const version::CheckIdentity identity{"https://a.example", "0.5.2", "linux-x86_64", "stable"};
  version::CheckState blocked = version::unknown_check_state(identity, true);
  blocked.state = version::CheckStatus::Blocked;
  const auto policy = std::make_shared<version::VersionPolicyState>(identity, std::nullopt, std::nullopt, nullptr, blocked);
  // The policy is added while the client is already connected, and the very next call meets it.
  s.host->state().manage(policy);
  const std::string message =
      "This version of Lumovessa is no longer supported: editing is disabled until it is updated. Saving and "
      "exporting still work.";
  for (const char* method : {"apply_operations", "undo", "redo", "new_part", "new_assembly", "new_drawing",
                             "convert_to_part", "apply_assembly_operations", "apply_drawing_operations"}) {
    SCOPED_TRACE(method);
    // Even malformed parameters meet the gate first.
    const auto refused = c.call(method, R"({"modelId":5,"requestId":""})");
    EXPECT_EQ(error_code(refused), "version_blocked");
    EXPECT_EQ(error_message(refused), message);
  }
  const std::string file = (s.dir / "kept.lvcad").string();
  const auto saved = c.call("save_part", fmt::format(R"({{"modelId":"m1","path":"{}"}})", file));
  ASSERT_TRUE(saved.find("result")) << text_of(saved);
  // The reply alone would not show that the user's work can still reach the disk.
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(c.call("get_model", R"({"modelId":"m1"})").find("result"));
  // Nothing was registered for the refused calls.
  EXPECT_EQ(c.call("operation_status").find("result")->find("operations")->as_array()->size(), 1u);
  // An answer that is not "blocked" lets editing through again.
  {
    // The server may read the state on another thread, so it is changed under its mutex.
    const std::lock_guard lock(policy->state_mutex);
    policy->state.state = version::CheckStatus::Ok;
  }
  // The same connection can edit again at once, without a new hello or a restart.
  const auto renamed = c.call("apply_operations", R"({"modelId":"m1","ops":[{"op":"rename_part","name":"Edited"}]})");
  ASSERT_TRUE(renamed.find("result")) << text_of(renamed);
}

}  // namespace
}  // namespace lv::desktop_plugin::control
