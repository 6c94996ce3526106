/*
 * Checks the rules for long operations without a server: the replies built from an operation's
 * record, the reading of operation_status parameters and request ids, and the registry's waiting
 * and forgetting. The reply tests fill in records by hand, so times and ids are fixed and whole
 * texts can be compared. The last test uses a real registry and runs operations through it from
 * beginning to end.
 */
#include "bindings/desktop-plugin/control/control_operations.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin::control {
namespace {

using operations::OperationRecord;
using operations::OperationStatus;

json::JsonValue parse_operation(std::string_view text) { return json::read_raw_json_value(text).value(); }

// A record as the registry would hold it in mid-run. Its status is left at the default, which
// counts as running, and the 12.4 seconds show up as "12 s" in the texts.
OperationRecord running(std::optional<std::string> stage) {
  OperationRecord r;
  r.operation_id = "op1";
  r.tool = "apply_operations";
  r.model_id = "m1";
  r.elapsed_s = 12.4;
  r.stage = std::move(stage);
  return r;
}

// These texts tell an AI client whether to send its change again: after busy it should, once the
// model is free, and after still_running it must not.
TEST(OperationReplies, BusyAndStillRunningTexts) {
  const WireError busy = busy_reply(running("regenerating feature 2/5 (f2)"));
  EXPECT_EQ(busy.code, "busy");
  EXPECT_EQ(busy.message,
            "model m1 is busy: apply_operations (operation op1) has been running for 12 s (regenerating feature 2/5 (f2))");
  EXPECT_EQ(busy.hint, "nothing was applied; wait for it with operation_status (operationId \"op1\"), check the model, "
                       "then send your change again");
  // Without a stage the parentheses disappear too, instead of staying empty.
  EXPECT_EQ(busy_reply(running(std::nullopt)).message,
            "model m1 is busy: apply_operations (operation op1) has been running for 12 s");
  const WireError still = still_running_reply(running("saving"));
  EXPECT_EQ(still.code, "still_running");
  EXPECT_EQ(still.message,
            "apply_operations is still running (operation op1, 12 s so far, stage: saving); it will commit or fail on its own");
  EXPECT_EQ(still.hint, "do not resend it: call operation_status with operationId \"op1\" (and wait seconds) to get "
                        "committed / failed / cancelled and the revision");
  EXPECT_FALSE(still.feature_id);
  OperationRecord done = running(std::nullopt);
  // The case where an operation ends just before the reply about it is built. The message uses the
  // enumerator's spelling, NoChange, while operation_status reports the same state as no_change.
  done.status = OperationStatus::NoChange;
  EXPECT_EQ(finished_while_replying(done).message,
            "apply_operations finished while replying (operation op1, NoChange); call operation_status");
}

// What a client gets when it repeats a request id: the state of the first run, not a second run.
TEST(OperationReplies, ReplayOfAKnownRequest) {
  OperationRecord r = running(std::nullopt);
  EXPECT_EQ(operation_outcome_reply(r).error().code, "still_running");
  r.status = OperationStatus::Committed;
  r.result = parse_operation(R"({"revision":4,"applied":1,"replayed":false})");
  // The stored "replayed":false is overwritten with true and the operation id is added, so a
  // client can tell a repeated answer from a new one. The keys come out in alphabetical order.
  EXPECT_EQ(json::to_compact_text(operation_outcome_reply(r).value()),
            R"({"applied":1,"operationId":"op1","replayed":true,"revision":4})");
  r.result = parse_operation(R"(["a"])");
  // Only an object has room for the two extra members; any other result is returned unchanged.
  EXPECT_EQ(json::to_compact_text(operation_outcome_reply(r).value()), R"(["a"])");
  r.result.reset();
  const auto none = operation_outcome_reply(r);
  // A committed record without a result cannot be replayed, so the client gets an error instead of
  // an empty success.
  EXPECT_EQ(none.error().code, "internal");
  EXPECT_EQ(none.error().message, "request op1 has no stored result");
}

// A revision inside report wins over the outer one, so the first row gives 7 and not 3. With an
// empty report the outer one counts. Negative, fractional and text values give no revision at all.
TEST(OperationReplies, RevisionOfAResult) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> revision;
  };
  const Case cases[] = {
      {R"({"report":{"revision":7},"revision":3})", 7}, {R"({"revision":3})", 3},
      {R"({"report":{},"revision":3})", 3},             {R"({"revision":-1})", std::nullopt},
      {R"({"revision":2.5})", std::nullopt},            {R"({"revision":"3"})", std::nullopt},
      {R"({"report":[7]})", std::nullopt},              {R"([1])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(result_revision(parse_operation(c.value)), c.revision);
  }
}

TEST(OperationStatusArgs, KeysCancelAndWait) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  struct Case {
    const char* params;
    std::optional<std::string> key;
    bool cancel;
    nanoseconds wait;
  };
  // The wait is in seconds and is limited to the range from 0 to 120: 500 becomes 120, -1 becomes
  // 0, and 0.25 becomes 250,000,000 ns. Odd values are not refused: text as a wait means no wait,
  // and cancel counts only when it is exactly true. An operationId that is null gives no key even
  // when a requestId stands beside it.
  const Case cases[] = {
      {R"({"operationId":"op3","wait":500})", "op3", false, seconds(120)},
      {R"({"operationId":"op3","wait":120.5})", "op3", false, seconds(120)},
      {R"({"operationId":"op3","wait":0.25})", "op3", false, nanoseconds(250'000'000)},
      {R"({"operationId":"op3","wait":-1})", "op3", false, nanoseconds(0)},
      {R"({"operationId":"op3","wait":"10"})", "op3", false, nanoseconds(0)},
      {R"({"operationId":null,"requestId":"r1"})", std::nullopt, false, nanoseconds(0)},
      {R"({"requestId":"r1","cancel":true})", "r1", true, nanoseconds(0)},
      {R"({"requestId":"r1","cancel":"true"})", "r1", false, nanoseconds(0)},
      {R"({"operationId":5})", std::nullopt, false, nanoseconds(0)},
      {R"([1])", std::nullopt, false, nanoseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto args = read_operation_status_args(parse_operation(c.params));
    EXPECT_EQ(args.key, c.key);
    EXPECT_EQ(args.cancel, c.cancel);
    EXPECT_EQ(args.wait, c.wait);
  }
}

TEST(OperationStatusArgs, RequestIdRule) {
  const std::string long_id(201, 'r');
  struct Case {
    std::string params;
    bool ok;
  };
  // The limit counts characters, not bytes: 199 letters and one two-byte letter make 200
  // characters in 201 bytes and pass, while 201 plain letters fail. An absent or null id is fine,
  // an empty one is not.
  const Case cases[] = {
      {R"({})", true},
      {R"({"requestId":null})", true},
      {R"({"requestId":"a"})", true},
      {R"({"requestId":")" + std::string(200, 'r') + R"("})", true},
      {R"({"requestId":")" + std::string(199, 'r') + "\xC3\xA9" + R"("})", true},
      {R"({"requestId":")" + long_id + R"("})", false},
      {R"({"requestId":""})", false},
      {R"({"requestId":5})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto read = request_id_param(parse_operation(c.params));
    EXPECT_EQ(read.has_value(), c.ok);
    if (!read) {
      EXPECT_EQ(read.error().message, "requestId must be a non-empty string of at most 200 characters");
    }
  }
}

// The ids op1 and op2 follow the order of the two begin_operation calls, and the checks below
// depend on it.
TEST(OperationStatus, WaitsListsAndForgets) {
  auto registry = std::make_shared<operations::OperationRegistry>();
  auto first = operations::begin_operation(registry, "open_file", std::nullopt, "r1");
  // A reference into first, so first has to stay in place until the guard is finished.
  auto& guard = std::get<operations::OperationGuard>(first);
  auto second = operations::begin_operation(registry, "apply_operations", "m1");
  // A running record answers after the wait with its live state.
  const auto waited = wait_for_operation(*registry, "r1", std::chrono::milliseconds(1));
  ASSERT_TRUE(waited);
  // The record can be found by its request id too. When the millisecond has passed, the caller
  // gets the record as it stands and no error.
  EXPECT_EQ(waited->status, OperationStatus::Running);
  guard.finish(operations::OperationOutcome::committed(3, parse_operation(R"({"modelId":"m2"})")));
  // Sixty seconds is only an upper limit: op1 is already finished when the wait begins.
  const auto reply = operation_status_reply(wait_for_operation(*registry, "op1", std::chrono::seconds(60)));
  ASSERT_TRUE(reply);
  // The result of an open_file operation is reported under model, not under result.
  EXPECT_EQ(json::to_compact_text(*reply->find("model")), R"({"modelId":"m2"})");
  EXPECT_EQ(*reply->find("status")->as_string(), "committed");
  EXPECT_EQ(reply->find("result"), nullptr);
  // Running newest first, then finished newest first.
  const json::JsonValue list = operations_list_value(*registry);
  // A reference into list, which is therefore kept in a variable of its own.
  const auto& entries = *list.find("operations")->as_array();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(*entries[0].find("operationId")->as_string(), "op2");
  EXPECT_EQ(*entries[1].find("operationId")->as_string(), "op1");
  // 64 more finished operations push the first out.
  for (int i = 0; i < 64; ++i) {
    auto more = operations::begin_operation(registry, "rebuild_part");
    std::get<operations::OperationGuard>(more).finish(operations::OperationOutcome::failed("x"));
  }
  // op1 and these 64 make 65 finished operations. The registry keeps 64, so the oldest, op1, is
  // gone, and its id is now answered like one that never existed.
  const auto gone = operation_status_reply(wait_for_operation(*registry, "op1", std::chrono::nanoseconds(0)));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "not_found");
  EXPECT_EQ(gone.error().message,
            "no operation with that id (ids are kept for the last 64 finished operations of this app session)");
}

}  // namespace
}  // namespace lv::desktop_plugin::control
