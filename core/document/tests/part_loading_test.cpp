/*
 * Checks the ways a part enters the registry: regenerated from its document, shown from a geometry
 * cache, or newly made. A part shown from a cache is regenerated by a background check, which
 * holds the part's edit gate and records its verdict as an operation. If the results agree the
 * revision stays, and if they differ the regenerated bodies become a new revision. The tests order
 * themselves against that check by holding its first box in the kernel or by taking the edit gate,
 * not by sleeping.
 */
#include "core/document/part_loading.hpp"

#include <gtest/gtest.h>

#include <future>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/document/part_edit.hpp"
#include "core/document/part_transaction.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/operations/operation_context.hpp"

namespace lv::document {
namespace {

using testing::box_part;
using testing::cache_for;
using testing::GatedKernel;
using testing::open_part;
using testing::parse_json;

struct Program {
  std::shared_ptr<GatedKernel> kernel = std::make_shared<GatedKernel>();
  std::shared_ptr<LumovessaState> state = make_lumovessa_state(kernel);

  // Dereferences the lookup without a test, so the id must be open. A test that closes the part
  // has to fetch this pointer first.
  std::shared_ptr<OpenPart> part(const std::string& id) const { return *part_document_by_id(state->registry, id); }
  // Opens the document from a true cache; its check is held at its first box.
  std::string open_held(const part::PartDocument& document) {
    // The cache has to be built before the gate closes: its regeneration runs through the same
    // kernel and would wait at the closed gate with nobody to open it.
    const auto cache = cache_for(*kernel, document, document);
    kernel->close_gate();
    const std::string id = open_part(*state, document, cache);
    // On return the check is stuck inside make_box, so it cannot finish until the test calls
    // open_gate.
    kernel->wait_until_held();
    return id;
  }
  // The background check's record once it has finished: the gate is free
  // only after the check stored its outcome.
  operations::OperationRecord finished_check(const std::string& id) const {
    const auto open = part(id);
    // Blocks until the check lets go of the gate. This relies on the check owning the gate by the
    // time the open returns; otherwise the record could still be that of a running operation.
    const std::unique_lock gate(open->edit_gate);
    // The check is the first operation of these tests.
    auto record = operations::lookup_operation(*state->operations, "op1");
    EXPECT_TRUE(record.has_value());
    return record ? *record : operations::OperationRecord{};
  }
};

// The result object a check stores, for example {"modelId": "m1", "sameAsCache": true}.
json::JsonValue check_value(const std::string& id, std::string_view member, bool value) {
  json::JsonObject o;
  o.insert("modelId", json::JsonValue(id));
  o.insert(std::string(member), json::JsonValue(value));
  return json::JsonValue(std::move(o));
}

std::expected<PartTransactionResult, CommandError> set_width(LumovessaState& state, const std::string& id, int w) {
  std::vector<json::JsonValue> ops;
  ops.push_back(parse_json(fmt::format(R"({{"op": "set_parameter", "name": "w", "value": {}}})", w)));
  return apply_part_transaction(state, id, std::move(ops), false, true);
}

TEST(LoadPartDocument, WithoutACacheRegeneratesAndStartsNoCheck) {
  Program program;
  const std::string id = open_part(*program.state, box_part());
  EXPECT_EQ(id, "m1");
  EXPECT_EQ(program.state->parts_regenerated_on_open.load(), 1u);
  EXPECT_EQ(program.state->parts_opened_from_cache.load(), 0u);
  EXPECT_TRUE(operations::list_operations(*program.state->operations).empty());
  const auto open = program.part(id);
  EXPECT_FALSE(open->background_operation_id.has_value());
  EXPECT_FALSE(part_is_dirty(open->state));
  EXPECT_EQ(open->state.source_path, std::filesystem::path("/nonexistent/p.lvcad"));

  // The same document as above, but with no path and the dirty argument set, so the flag alone
  // decides that the part counts as unsaved.
  auto dirty = load_part_document(*program.state, box_part(), std::nullopt, true, {}, std::nullopt);
  ASSERT_TRUE(dirty.has_value());
  EXPECT_TRUE(part_is_dirty(program.part(*dirty)->state));

  // A document that fails validation registers nothing and uses no id.
  part::PartDocument bad = box_part();
  bad.units = "in";
  EXPECT_EQ(load_part_document(*program.state, bad, std::nullopt, false, {}, std::nullopt).error(),
            bad_request("unsupported units 'in' (only \"mm\")"));
  // The two successful opens took m1 and m2, so m3 shows that the refused one used up no number.
  EXPECT_EQ(open_part(*program.state, box_part()), "m3");
}

TEST(LoadPartDocument, AForeignCacheIsLoggedAndTheDocumentRegenerated) {
  Program program;
  part::PartDocument other = box_part();
  // Only the name differs and both documents build the same box, so it is the key made from the
  // document that rules the cache out, not its bodies.
  other.name = "Other";
  ::testing::internal::CaptureStderr();
  const std::string id = open_part(*program.state, box_part(), cache_for(*program.kernel, other, other));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix. The reason inside the parentheses is left open on
  // purpose, and the next line covers the end of the message.
  EXPECT_EQ(log.rfind("[lumovessa] geometry cache not used (", 0), 0u) << log;
  EXPECT_NE(log.find("); regenerating\n"), std::string::npos) << log;
  EXPECT_EQ(program.state->parts_regenerated_on_open.load(), 1u);
  EXPECT_FALSE(program.part(id)->state.geometry_cache.has_value());
}

TEST(BackgroundCheck, ACacheThatTellsTheTruthKeepsRevisionAndBodies) {
  Program program;
  int notified = 0;
  program.state->install_notifier([&](const std::string&) { ++notified; });
  const part::PartDocument document = box_part();
  const std::string id = open_part(*program.state, document, cache_for(*program.kernel, document, document));
  EXPECT_EQ(program.state->parts_opened_from_cache.load(), 1u);
  const auto open = program.part(id);
  part::SharedBytes shown_mesh;
  {
    // The check may be running at this moment, so even a short read needs the lock.
    const std::shared_lock lock(open->state_mutex);
    shown_mesh = open->state.outcome->bodies.at(0).mesh;
  }
  // Everything below depends on the check being over, including the plain int notified, which the
  // notifier would change.
  const operations::OperationRecord record = program.finished_check(id);
  EXPECT_EQ(record.tool, "background_regen");
  EXPECT_EQ(record.status, operations::OperationStatus::NoChange);
  EXPECT_EQ(record.result, check_value(id, "sameAsCache", true));
  EXPECT_EQ(record.revision, 1u);
  const std::shared_lock lock(open->state_mutex);
  EXPECT_EQ(open->state.revision, 1u);
  EXPECT_EQ(open->state.outcome->bodies.at(0).mesh, shown_mesh);
  // The newest kept revision and the current state must name the same outcome.
  EXPECT_EQ(open->state.revisions.back().outcome, open->state.outcome);
  EXPECT_TRUE(open->state.geometry_cache.has_value());
  EXPECT_FALSE(open->background_operation_id.has_value());
  EXPECT_EQ(notified, 0);
}

TEST(BackgroundCheck, ACacheThatLiesIsReplacedAndThePartStaysSaved) {
  Program program;
  std::promise<std::string> told;
  // A promise accepts one value, so a second notification would throw instead of passing
  // unnoticed.
  program.state->install_notifier([&](const std::string& id) { told.set_value(id); });
  const part::PartDocument document = box_part();
  part::PartDocument wider = box_part();
  wider.parameters.at(0).value = part::Expr{40.0};
  ::testing::internal::CaptureStderr();
  // The key belongs to the document with width 10 while the bodies come from width 40. The cache
  // is therefore accepted at the open, and only the regeneration can find the difference.
  const std::string id = open_part(*program.state, document, cache_for(*program.kernel, document, wider));
  const operations::OperationRecord record = program.finished_check(id);
  // Waits for the notifier itself, so nothing is assumed about whether it runs before or after the
  // gate is freed.
  EXPECT_EQ(told.get_future().get(), id);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            fmt::format("[lumovessa] {}: regeneration differs from the geometry cache; showing the regenerated model\n",
                        id));
  EXPECT_EQ(record.status, operations::OperationStatus::Committed);
  EXPECT_EQ(record.result, check_value(id, "sameAsCache", false));
  EXPECT_EQ(record.revision, 2u);
  const auto open = program.part(id);
  const std::shared_lock lock(open->state_mutex);
  EXPECT_EQ(open->state.revision, 2u);
  // Replacing the bodies raised the revision from 1 to 2 but left the document alone, so there is
  // nothing to save.
  EXPECT_FALSE(part_is_dirty(open->state));
  EXPECT_FALSE(open->state.geometry_cache.has_value());
  EXPECT_EQ(open->state.document, document);
  // The width is 10, from the document's parameter, and no longer the 40 of the cached body.
  EXPECT_NEAR(open->state.outcome->bodies.at(0).bbox.max.x - open->state.outcome->bodies.at(0).bbox.min.x, 10.0, 1e-9);
}

TEST(BackgroundCheck, AnEditSentRightAfterTheOpenWaitsForTheCheck) {
  Program program;
  const part::PartDocument document = box_part();
  const std::string id = program.open_held(document);

  // The check was registered during the open and is op1; this operation comes after it.
  auto begun = operations::begin_operation(program.state->operations, "apply_operations", std::nullopt);
  auto& guard = std::get<operations::OperationGuard>(begun);
  std::optional<std::expected<PartTransactionResult, CommandError>> edit;
  std::optional<operations::OperationRecord> check_when_edited;
  std::thread worker([&] {
    const operations::OperationScope scope(guard.operation());
    edit = set_width(*program.state, id, 12);
    // Looked up on the edit's own thread as soon as the edit returns. A lookup after the join
    // could hide a check that finished later than the edit.
    check_when_edited = operations::lookup_operation(*program.state->operations, "op1");
  });
  for (;;) {
    // The box is released only after the edit reports that it is waiting, which proves the edit
    // arrived while the check was still running.
    if (operations::snapshot_operation(*guard.operation()).stage == std::optional<std::string>(kBackgroundWaitStage)) {
      break;
    }
    std::this_thread::yield();
  }
  program.kernel->open_gate();
  worker.join();
  guard.finish(operations::OperationOutcome::failed("done"));
  ASSERT_TRUE(edit.has_value());
  ASSERT_TRUE(edit->has_value()) << edit->error().message;
  // The check agreed with the cache and added no revision, so the edit takes the part from 1 to 2.
  EXPECT_EQ((*edit)->report.revision, 2u);
  ASSERT_TRUE(check_when_edited.has_value());
  EXPECT_EQ(check_when_edited->status, operations::OperationStatus::NoChange);
}

TEST(BackgroundCheck, ACancelledWaitFailsAndTheCheckGoesOn) {
  Program program;
  const part::PartDocument document = box_part();
  const std::string id = program.open_held(document);
  {
    auto begun = operations::begin_operation(program.state->operations, "undo", std::nullopt);
    auto& guard = std::get<operations::OperationGuard>(begun);
    // The flag is set before the undo begins and the box is still held, so the undo must return
    // although the gate is not free. Without the cancel it would block here for good.
    guard.operation()->cancel.cancel();
    const operations::OperationScope scope(guard.operation());
    EXPECT_EQ(undo_redo_part(program.state->registry, id, true).error(), cancelled_before_commit());
    guard.finish(operations::OperationOutcome::cancelled("cancelled"));
  }
  program.kernel->open_gate();
  // The cancel belonged to the undo's operation alone; the check still ends with its normal
  // verdict.
  EXPECT_EQ(program.finished_check(id).status, operations::OperationStatus::NoChange);
}

TEST(BackgroundCheck, ClosingThePartCancelsTheCheck) {
  Program program;
  const part::PartDocument document = box_part();
  const std::string id = program.open_held(document);
  // Keeps the part alive and reachable after the close, when its id can no longer be looked up.
  const auto open = program.part(id);
  ASSERT_TRUE(close_document(*program.state, id).has_value());
  program.kernel->open_gate();
  // Taking the gate waits for the check to end, so the record read next is final.
  const std::unique_lock gate(open->edit_gate);
  const auto record = operations::lookup_operation(*program.state->operations, "op1");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->status, operations::OperationStatus::Cancelled);
  EXPECT_EQ(record->error, std::string(kBackgroundCancelledText));
  const std::shared_lock lock(open->state_mutex);
  EXPECT_EQ(open->state.revision, 1u);
  EXPECT_EQ(open->state.document, document);
}

TEST(NewPartDocument, NamesAndDocuments) {
  Program program;
  auto empty = new_part_document(*program.state, std::nullopt, std::nullopt);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->model_id, "m1");
  EXPECT_EQ(empty->state.document.name, "Part");
  EXPECT_EQ(empty->state.document.units, "mm");
  EXPECT_TRUE(empty->state.document.features.empty());
  EXPECT_FALSE(part_is_dirty(program.part("m1")->state));

  EXPECT_EQ(new_part_document(*program.state, "Bracket", std::nullopt)->state.document.name, "Bracket");
  const json::JsonValue named_a = parse_json(R"({"schema": "lumovessa.part/1", "name": "A"})");
  EXPECT_EQ(new_part_document(*program.state, "B", named_a)->state.document.name, "B");
  // A name of blanks counts as no name, so the document's own "A" is used, whereas "B" above
  // replaced it.
  EXPECT_EQ(new_part_document(*program.state, "   ", named_a)->state.document.name, "A");

  auto refused = new_part_document(*program.state, std::nullopt, parse_json("[1]"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::BadRequest);
  EXPECT_EQ(refused.error().message.rfind("invalid document: ", 0), 0u);
  // The four successful calls took m1 to m4, so m5 is the id the refused document would have
  // received.
  EXPECT_FALSE(part_document_by_id(program.state->registry, "m5").has_value());
}

}  // namespace
}  // namespace lv::document
