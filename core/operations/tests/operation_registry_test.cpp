/*
 * Drives the registry through its free functions: begin_operation answers with a guard, a
 * DuplicateRequest or a ModelBusy, and finishing the guard turns the running operation into a
 * finished record that lookup still finds. Tests that use a registry build their own, so ids count
 * from op1 and the expected numbers follow from the order of the starts. The guard hook is
 * different: it belongs to the process, so its test relies on none having been set before.
 */
#include "core/operations/operation_registry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>

namespace lv::operations {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<OperationRegistry> new_registry() { return std::make_shared<OperationRegistry>(); }

// A refusal is recorded as a test failure and std::get then throws, so callers can use the guard
// unchecked. The explicit move is needed because std::get yields an lvalue inside the local
// variant, which a plain return would try to copy.
OperationGuard start(const std::shared_ptr<OperationRegistry>& registry, std::string tool,
                     std::optional<std::string> model = std::nullopt, std::optional<std::string> request = std::nullopt) {
  BeginAnswer answer = begin_operation(registry, std::move(tool), std::move(model), std::move(request));
  EXPECT_TRUE(std::holds_alternative<OperationGuard>(answer));
  return std::move(std::get<OperationGuard>(answer));
}

TEST(OperationRegistry, NumbersOperationsAndKeepsTheNewest64Finished) {
  auto registry = new_registry();
  OperationGuard first = start(registry, "open_model");
  OperationGuard second = start(registry, "regenerate");
  EXPECT_EQ(first.operation()->record.operation_id, "op1");
  EXPECT_EQ(second.operation()->record.operation_id, "op2");
  EXPECT_EQ(list_operations(*registry).size(), 2u);

  first.finish(OperationOutcome::committed(7, json::JsonValue("done")));
  const auto op1 = lookup_operation(*registry, "op1");
  ASSERT_TRUE(op1.has_value());
  EXPECT_EQ(op1->status, OperationStatus::Committed);
  EXPECT_EQ(op1->revision, 7u);
  EXPECT_EQ(op1->result, json::JsonValue("done"));
  EXPECT_TRUE(op1->finished_at.has_value());
  first.finish(OperationOutcome::failed("twice"));  // a second finish does nothing
  EXPECT_EQ(lookup_operation(*registry, "op1")->status, OperationStatus::Committed);

  second.finish(OperationOutcome::no_change(std::nullopt, std::nullopt));
  // Each guard is a temporary, finished before it is destroyed. With op1 and op2 that makes 2 + 63
  // records for 64 places, so exactly one has to go.
  for (int i = 0; i < 63; ++i) start(registry, "t").finish(OperationOutcome::failed("x"));
  // 65 finished: op1 is gone, op2 is the oldest kept.
  EXPECT_FALSE(lookup_operation(*registry, "op1").has_value());
  EXPECT_TRUE(lookup_operation(*registry, "op2").has_value());
  EXPECT_EQ(registry->contents.finished.size(), kFinishedOperationsKept);
  EXPECT_TRUE(list_operations(*registry).empty());
}

TEST(OperationRegistry, LookupMatchesRequestIdsRunningFirstThenNewestFinished) {
  auto registry = new_registry();
  // The next start with "req" is accepted because this one failed; a running or committed holder
  // of the id would be answered as a duplicate.
  start(registry, "a", std::nullopt, "req").finish(OperationOutcome::failed("first"));  // op1
  start(registry, "b", std::nullopt, "req").finish(OperationOutcome::failed("second"));  // op2
  EXPECT_EQ(lookup_operation(*registry, "req")->error, "second");
  // A running operation whose request id is "op1" wins over the finished op1.
  OperationGuard running = start(registry, "c", std::nullopt, "op1");
  // "op1" now matches two records, one by operation id and one by request id; the tool name tells
  // which came back.
  const auto found = lookup_operation(*registry, "op1");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->tool, "c");
  EXPECT_EQ(found->status, OperationStatus::Running);
  EXPECT_FALSE(lookup_operation(*registry, "OP1").has_value());
  EXPECT_FALSE(lookup_operation(*registry, "nothing").has_value());
}

TEST(OperationRegistry, CancelSetsTheTokenOfRunningOperationsOnly) {
  auto registry = new_registry();
  OperationGuard running = start(registry, "regenerate", "m1");
  // Cancelling is a request: it sets the record's flag and the token that the worker polls, while
  // the status stays Running until the guard is finished.
  const auto cancelled = cancel_operation(*registry, "op1");
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->cancel_requested);
  EXPECT_EQ(cancelled->status, OperationStatus::Running);
  EXPECT_TRUE(running.operation()->cancel.is_cancelled());
  EXPECT_EQ(operation_record_json(*cancelled).find("\"cancelRequested\":true") != std::string::npos, true);

  running.finish(OperationOutcome::cancelled("stopped"));
  // This op2 keeps running as a bystander, to show that cancelling op3 and the unknown op9 leaves
  // its token alone.
  OperationGuard other = start(registry, "other");
  start(registry, "done").finish(OperationOutcome::committed(1, std::nullopt));  // op3
  // A finished operation is still found but comes back unchanged, so a caller must read
  // cancel_requested to learn whether the request took effect.
  const auto finished = cancel_operation(*registry, "op3");
  ASSERT_TRUE(finished.has_value());
  EXPECT_FALSE(finished->cancel_requested);
  EXPECT_EQ(finished->status, OperationStatus::Committed);
  EXPECT_FALSE(cancel_operation(*registry, "op9").has_value());
  EXPECT_FALSE(other.operation()->cancel.is_cancelled());
}

// The program's end: operations running on threads of their own are asked
// to stop and waited for; one that finished already is left as it was.
TEST(OperationRegistry, CancelAllAndWaitStopsTheRunningOnesAndWaitsForThem) {
  auto registry = new_registry();
  cancel_all_and_wait(*registry);  // nothing runs: returns at once
  start(registry, "done").finish(OperationOutcome::committed(1, std::nullopt));  // op1
  std::vector<std::thread> threads;
  for (const char* model : {"m1", "m2"}) {
    // The init-capture runs start on this thread, so both operations are registered, as op2 and
    // op3, before cancel_all_and_wait looks. Starting them inside the thread body would leave the
    // numbers and the outcome to scheduling.
    threads.emplace_back([guard = start(registry, "regenerate", model)]() mutable {
      while (!guard.operation()->cancel.is_cancelled()) std::this_thread::yield();
      guard.finish(OperationOutcome::cancelled("stopped"));
    });
  }
  // Both threads spin until their token is set, so this call has to cancel before it waits;
  // waiting alone would not return.
  cancel_all_and_wait(*registry);
  EXPECT_TRUE(list_operations(*registry).empty());
  for (const char* id : {"op2", "op3"}) {
    const auto record = lookup_operation(*registry, id);
    ASSERT_TRUE(record.has_value()) << id;
    EXPECT_EQ(record->status, OperationStatus::Cancelled) << id;
  }
  EXPECT_EQ(lookup_operation(*registry, "op1")->status, OperationStatus::Committed);
  // Joined after the checks, so that the empty listing above is owed to the wait and not to the
  // joins.
  for (std::thread& thread : threads) thread.join();
}

TEST(OperationRegistry, ListingFiltersByModel) {
  auto registry = new_registry();
  OperationGuard a = start(registry, "a", "m1");
  OperationGuard b = start(registry, "b");
  OperationGuard c = start(registry, "c", "m2");
  EXPECT_EQ(list_operations(*registry).size(), 3u);
  const auto m1 = list_operations(*registry, "m1");
  ASSERT_EQ(m1.size(), 1u);
  EXPECT_EQ(m1[0].operation_id, "op1");
  // An empty string is still a filter: it matches neither the named models nor b, which has no
  // model at all.
  EXPECT_TRUE(list_operations(*registry, "").empty());
}

TEST(OperationRegistry, BeginAnswersDuplicatesReRunsFailuresAndRefusesBusyModels) {
  auto registry = new_registry();
  {
    OperationGuard running = start(registry, "edit", "m1", "r1");
    // Model m2 is free, so the request id alone causes this refusal.
    auto again = begin_operation(registry, "edit", "m2", "r1");
    ASSERT_TRUE(std::holds_alternative<DuplicateRequest>(again));
    EXPECT_EQ(std::get<DuplicateRequest>(again).record.operation_id, "op1");
    auto busy = begin_operation(registry, "other", "m1", "r2");
    ASSERT_TRUE(std::holds_alternative<ModelBusy>(busy));
    EXPECT_EQ(std::get<ModelBusy>(busy).record.operation_id, "op1");
    // Allowed beside the model's running operation, listed with its model
    // from the start; the request id is still unique.
    auto beside = begin_operation(registry, "page", "m1", std::nullopt, BusyModel::Allow);
    ASSERT_TRUE(std::holds_alternative<OperationGuard>(beside));
    EXPECT_EQ(list_operations(*registry, "m1").size(), 2u);
    // BusyModel::Allow lifts the check on the model, not the one on the request id: r1 still
    // belongs to op1.
    EXPECT_TRUE(std::holds_alternative<DuplicateRequest>(begin_operation(registry, "x", "m1", "r1", BusyModel::Allow)));
    std::get<OperationGuard>(beside).finish(OperationOutcome::no_change(3, std::nullopt));
    running.finish(OperationOutcome::committed(3, std::nullopt));
  }
  // The committed request answers again; the counter did not move.
  auto done = begin_operation(registry, "edit", std::nullopt, "r1");
  ASSERT_TRUE(std::holds_alternative<DuplicateRequest>(done));
  EXPECT_EQ(std::get<DuplicateRequest>(done).record.status, OperationStatus::Committed);

  // The block above used up op1 and op2 (the "page" operation); the refused starts took no number,
  // so this is op3.
  start(registry, "edit", std::nullopt, "r3").finish(OperationOutcome::failed("no"));  // op3
  OperationGuard rerun = start(registry, "edit", std::nullopt, "r3");  // failed requests run again
  EXPECT_EQ(rerun.operation()->record.operation_id, "op4");
}

TEST(OperationRegistry, DroppedGuardFinishesAsFailed) {
  auto registry = new_registry();
  { OperationGuard dropped = start(registry, "lost"); }
  // The guard left its scope without a finish, so its destructor closed the operation instead of
  // leaving it listed as running.
  const auto record = lookup_operation(*registry, "op1");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->status, OperationStatus::Failed);
  EXPECT_EQ(record->error, "the operation stopped unexpectedly");
}

// The process-wide hook: set once, called for each registered operation,
// its hold released when the operation finishes, is dropped, or is replaced
// by a moved-in guard.
int holds = 0;
// Counts the live holds: the deleter lowers the counter when the last copy of the pointer goes. It
// frees nothing, since the pointer names the static counter itself.
std::shared_ptr<void> counted_hold() {
  ++holds;
  return std::shared_ptr<void>(&holds, [](int* n) { --*n; });
}
std::shared_ptr<void> other_hold() { return nullptr; }

TEST(OperationGuardHook, HoldsLastAsLongAsTheirOperations) {
  auto registry = std::make_shared<OperationRegistry>();
  {
    auto before = std::get<OperationGuard>(begin_operation(registry, "t"));
    EXPECT_FALSE(before.holds_hook_guard());  // no hook yet: no hold
    before.finish(OperationOutcome::failed("x"));
  }
  // A null hook is refused without using up the single setting, as the next call still succeeds.
  EXPECT_FALSE(set_operation_guard_hook(nullptr));
  ASSERT_TRUE(set_operation_guard_hook(&counted_hold));
  EXPECT_FALSE(set_operation_guard_hook(&other_hold));  // at most once

  auto a = std::get<OperationGuard>(begin_operation(registry, "t", "m1"));
  EXPECT_TRUE(a.holds_hook_guard());
  EXPECT_EQ(holds, 1);
  // Refused starts call nothing.
  EXPECT_TRUE(std::holds_alternative<ModelBusy>(begin_operation(registry, "t", "m1")));
  EXPECT_EQ(holds, 1);
  // The hold is released by finish itself, while the guard is still in scope.
  a.finish(OperationOutcome::failed("x"));
  EXPECT_EQ(holds, 0);
  EXPECT_FALSE(a.holds_hook_guard());
  {
    auto dropped = std::get<OperationGuard>(begin_operation(registry, "t"));
    // The hold travels with the operation: the count stays 1, and the emptied guard releases
    // nothing when it is destroyed.
    auto moved = std::move(dropped);
    EXPECT_EQ(holds, 1);
    auto replaced = std::get<OperationGuard>(begin_operation(registry, "t"));
    EXPECT_EQ(holds, 2);
    // The count falls from 2 to 1 here. The guard now owns the operation moved in, whose hold goes
    // at the end of the block, leaving 0.
    replaced = std::move(moved);  // the replaced operation ends, its hold with it
    EXPECT_EQ(holds, 1);
  }
  EXPECT_EQ(holds, 0);
}

TEST(OperationRegistry, ElapsedSecondsHaveOneDecimalHalvesAwayFromZero) {
  // In tenths, 1250 ms is 12.5 and rounds to 13, 1240 ms is 12.4 and rounds to 12, and 50 ms is
  // 0.5 and rounds to 1. A negative time gives 0.0.
  EXPECT_EQ(rounded_elapsed_seconds(1250ms), 1.3);
  EXPECT_EQ(rounded_elapsed_seconds(1240ms), 1.2);
  EXPECT_EQ(rounded_elapsed_seconds(50ms), 0.1);
  EXPECT_EQ(rounded_elapsed_seconds(-5s), 0.0);

  RunningOperation operation;
  operation.record.operation_id = "op1";
  operation.started = std::chrono::steady_clock::now();
  // The current time is an argument, so the test needs no sleep and the result is exact.
  EXPECT_EQ(snapshot_operation(operation, operation.started + 1250ms).elapsed_s, 1.3);
  EXPECT_EQ(snapshot_operation(operation, operation.started - 1s).elapsed_s, 0.0);
}

TEST(OperationRecordJson, MembersInOrderOptionalsLeftOut) {
  OperationRecord record;
  record.operation_id = "op4";
  record.tool = "background_regen";
  record.started_at = 1700000000000;
  record.elapsed_s = 0.4;
  EXPECT_EQ(operation_record_json(record),
            R"({"operationId":"op4","tool":"background_regen","status":"running","startedAt":1700000000000,)"
            R"("elapsedS":0.4})");
  record.model_id = "m1";
  record.request_id = "r";
  record.status = OperationStatus::NoChange;
  record.stage = "regenerating feature 1/2 (f1)";
  record.finished_at = 1700000001000;
  record.revision = 3;
  record.error = "e";
  record.cancel_requested = true;
  record.result = json::JsonValue(1);
  // The result set above is absent from the expected text: this JSON does not carry it. The middle
  // literal needs the delimiter x because its text has a closing parenthesis followed by a quote
  // after f1, which would end a plain raw string early.
  EXPECT_EQ(operation_record_json(record),
            R"({"operationId":"op4","tool":"background_regen","modelId":"m1","requestId":"r","status":"no_change",)"
            R"x("stage":"regenerating feature 1/2 (f1)","startedAt":1700000000000,"finishedAt":1700000001000,)x"
            R"("elapsedS":0.4,"revision":3,"error":"e","cancelRequested":true})");
}

}  // namespace
}  // namespace lv::operations
