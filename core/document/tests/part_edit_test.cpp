/*
 * Checks rebuilding an open part, stepping through its undo history, waiting at its edit gate, and
 * turning exceptions from a regeneration into command errors. Most tests start from one box part
 * at revision 1 over a kernel that counts the boxes it builds, so the count tells reused results
 * from real kernel work. An operation entered on the calling thread carries the cancel flag that
 * the edit functions look at. State is read under a shared lock on state_mutex, because edits may
 * run on other threads.
 */
#include "core/document/part_edit.hpp"

#include <gtest/gtest.h>

#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/document/part_transaction.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/operations/operation_context.hpp"
#include "kernel/core/fault.hpp"

namespace lv::document {
namespace {

using testing::box_part;
using testing::GatedKernel;
using testing::open_part;
using testing::parse_json;

// Members are initialised in the order they are declared, so kernel must stay above state, which
// is built from it.
struct Opened {
  std::shared_ptr<GatedKernel> kernel = std::make_shared<GatedKernel>();
  std::shared_ptr<LumovessaState> state = make_lumovessa_state(kernel);
  std::string id;
  std::shared_ptr<OpenPart> part;

  Opened() {
    id = open_part(*state, box_part());
    part = *part_document_by_id(state->registry, id);
  }
  std::uint64_t revision() const {
    const std::shared_lock lock(part->state_mutex);
    return part->state.revision;
  }
  part::SharedRegenOutcome outcome() const {
    const std::shared_lock lock(part->state_mutex);
    return part->state.outcome;
  }
  std::size_t undo_entries() const {
    const std::shared_lock lock(part->state_mutex);
    return part->state.undo_history.size();
  }
  // Commits one strict edit, which adds one revision and one undo entry. ASSERT needs a function
  // returning void and leaves only this helper, not the calling test.
  void set_width(int w) {
    std::vector<json::JsonValue> ops;
    ops.push_back(parse_json(fmt::format(R"({{"op": "set_parameter", "name": "w", "value": {}}})", w)));
    auto done = apply_part_transaction(*state, id, std::move(ops), false, true);
    ASSERT_TRUE(done.has_value()) << done.error().message;
  }
};

// A registered operation entered on the calling thread for the scope.
struct InOperation {
  // std::get throws if begin_operation returned its other alternative, so a refused operation ends
  // the test. guard is declared before scope because scope is built from its operation; on
  // destruction scope goes first, while the operation is still held.
  explicit InOperation(LumovessaState& state)
      : guard(std::move(std::get<operations::OperationGuard>(operations::begin_operation(state.operations, "test")))),
        scope(guard.operation()) {}
  operations::OperationGuard guard;
  operations::OperationScope scope;
};

TEST(RegenWithCancel, CancelsAndCrashesBecomeErrors) {
  const CommandError cancelled = command_error(ErrorKind::Cancelled, std::string(kCancelledBeforeCommit));
  struct Case {
    std::string label;
    std::function<part::RegenOutcome()> run;
    std::optional<CommandError> error;
  };
  const Case cases[] = {
      {"a finished run", [] { return part::RegenOutcome{}; }, std::nullopt},
      {"a textless crash", []() -> part::RegenOutcome { throw 42; },
       command_error(ErrorKind::Panic, "kernel crashed during regeneration: unknown panic")},
      {"a crash with a text", []() -> part::RegenOutcome { throw std::runtime_error("boom"); },
       command_error(ErrorKind::Panic, "kernel crashed during regeneration: boom")},
      {"the cancellation marker", []() -> part::RegenOutcome { throw core::Cancelled{}; }, cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = contain_regeneration(c.run);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value());
    }
  }
  // A cancel request set during the run wins even over a finished outcome.
  auto state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  const InOperation op(*state);
  // The run sets the flag and then returns normally, so this passes only if the flag is looked at
  // after the run as well.
  auto late = contain_regeneration([&] {
    op.guard.operation()->cancel.cancel();
    return part::RegenOutcome{};
  });
  EXPECT_EQ(late.error(), cancelled);
}

TEST(RunPartCommand, RebuildRaisesTheRevisionWithoutAnUndoEntry) {
  Opened opened;
  // Counted after the open, which has already built the box once.
  const int boxes = opened.kernel->boxes.load();
  auto reused = run_part_command(*opened.state, opened.id, false);
  ASSERT_TRUE(reused.has_value()) << reused.error().message;
  EXPECT_EQ(reused->report.revision, 2u);
  EXPECT_EQ(reused->report.bodies.at(0).mesh_path, fmt::format("mesh/{}/r2/b0", opened.id));
  // Every feature came from the current results.
  EXPECT_EQ(opened.kernel->boxes.load(), boxes);
  // With true the stored results are not reused: the one box is built again, and the revision goes
  // from 2 to 3 although the document is the same.
  auto forced = run_part_command(*opened.state, opened.id, true);
  ASSERT_TRUE(forced.has_value());
  EXPECT_EQ(opened.kernel->boxes.load(), boxes + 1);
  EXPECT_EQ(opened.revision(), 3u);
  EXPECT_EQ(opened.undo_entries(), 0u);
  EXPECT_EQ(forced->document, box_part());
}

TEST(RunPartCommand, ACancelDuringTheRegenerationKeepsTheRevision) {
  Opened opened;
  const part::SharedRegenOutcome before = opened.outcome();
  const InOperation op(*opened.state);
  // Setting the flag before the call makes the result independent of timing.
  op.guard.operation()->cancel.cancel();
  auto result = run_part_command(*opened.state, opened.id, true);
  EXPECT_EQ(result.error(), cancelled_before_commit());
  EXPECT_EQ(opened.revision(), 1u);
  EXPECT_EQ(opened.outcome(), before);
}

TEST(RunPartCommand, KernelWithoutAModelerIsRefused) {
  class NoModeler : public testing::GatedKernel {
    bool offers_modeler() const override { return false; }
  };
  auto state = make_lumovessa_state(std::make_shared<NoModeler>());
  // No part is open under "m1" here, so getting Unsupported shows that the kernel is examined
  // before the id is looked up.
  EXPECT_EQ(run_part_command(*state, "m1", false).error(),
            command_error(ErrorKind::Unsupported,
                          fmt::format("kernel '{}' does not support parametric modeling", state->kernel->kernel_name())));
}

// Revisions only count upward. The open is 1, widths 11 and 12 are 2 and 3, the two undos are 4
// and 5, the refused undo leaves 5, and the redo is 6 with width 11 again.
TEST(UndoRedo, BringsBackStoredStatesAsNewRevisionsWithoutKernelWork) {
  Opened opened;
  const part::PartDocument original = box_part();
  const part::SharedRegenOutcome first = opened.outcome();
  opened.set_width(11);
  opened.set_width(12);
  const int boxes = opened.kernel->boxes.load();

  auto once = undo_redo_part(opened.state->registry, opened.id, true);
  ASSERT_TRUE(once.has_value());
  auto twice = undo_redo_part(opened.state->registry, opened.id, true);
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->document, original);
  EXPECT_EQ(twice->report.revision, 5u);
  // The mesh path carries the new revision number, although the outcome behind it is the one from
  // revision 1.
  EXPECT_EQ(twice->report.bodies.at(0).mesh_path, fmt::format("mesh/{}/r5/b0", opened.id));
  EXPECT_EQ(opened.outcome(), first);
  EXPECT_EQ(opened.kernel->boxes.load(), boxes);
  EXPECT_EQ(undo_redo_part(opened.state->registry, opened.id, true).error(), bad_request("nothing to undo"));
  EXPECT_EQ(opened.revision(), 5u);

  auto redone = undo_redo_part(opened.state->registry, opened.id, false);
  ASSERT_TRUE(redone.has_value());
  EXPECT_EQ(redone->document.parameters.at(0).value, part::Expr{11.0});
  EXPECT_EQ(redone->report.revision, 6u);
  EXPECT_EQ(undo_redo_part(opened.state->registry, "m9", true).error(), not_found("no open model with id 'm9'"));
}

TEST(EditGate, AWaitingEditShowsTheStageAndGivesUpWhenCancelled) {
  Opened opened;
  {
    // Filled in before the edit thread exists, so the edit finds a named background operation from
    // the start.
    const std::lock_guard lock(opened.part->background_mutex);
    opened.part->background_operation_id = "op-background";
  }
  // The test holds the gate as a background check would.
  EditGate held(opened.part->edit_gate);
  auto begun = operations::begin_operation(opened.state->operations, "undo");
  auto& guard = std::get<operations::OperationGuard>(begun);
  std::optional<std::expected<PartStateReply, CommandError>> result;
  std::thread edit([&] {
    const operations::OperationScope scope(guard.operation());
    result = undo_redo_part(opened.state->registry, opened.id, true);
  });
  // Wait for the stage: the edit is then inside the wait.
  for (;;) {
    // A cancel sent before this stage shows could be noticed on the way in, and the test would not
    // prove that a blocked wait wakes up.
    const auto record = operations::snapshot_operation(*guard.operation());
    if (record.stage == std::optional<std::string>(kBackgroundWaitStage)) break;
    std::this_thread::yield();
  }
  (void)operations::cancel_operation(*opened.state->operations, guard.operation()->record.operation_id);
  // The join returns while held still owns the gate, so the edit left without getting it. It also
  // makes result readable here without a lock.
  edit.join();
  ASSERT_TRUE(result.has_value());
  // Nothing was ever committed, so an undo that got through the gate would have answered "nothing
  // to undo" instead.
  EXPECT_EQ(result->error(), cancelled_before_commit());
  EXPECT_EQ(opened.revision(), 1u);
  guard.finish(operations::OperationOutcome::cancelled("cancelled"));
}

}  // namespace
}  // namespace lv::document
