/*
 * Runs batches of JSON operations against an open part and checks what is applied, refused,
 * previewed and committed. A batch text is split into operations, applied in order, checked as a
 * whole document and regenerated, and then either committed as one revision with one undo entry or
 * kept as a preview in a dry run. A strict batch is refused at its first failing operation or new
 * failure, while a lenient one skips or keeps such failures. Tests compare copies of the part's
 * state taken before and after.
 */
#include "core/document/part_transaction.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/document/part_edit.hpp"
#include "core/document/tests/part_fixture.hpp"

namespace lv::document {
namespace {

using testing::box_part;
using testing::open_part;
using testing::parse_json;

// Moves the elements out of the parsed array. A text that holds some other JSON value gives an
// empty batch, which is a valid batch that changes nothing.
std::vector<json::JsonValue> batch(std::string_view array_text) {
  auto value = parse_json(array_text);
  std::vector<json::JsonValue> ops;
  if (auto* a = value.as_array()) {
    for (json::JsonValue& v : *a) ops.push_back(std::move(v));
  }
  return ops;
}

// One open part over the plain kernel, with no gate and no box count, since these tests look at
// state and error texts rather than at kernel calls.
struct OpenedPart {
  std::shared_ptr<LumovessaState> state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  std::string id;
  std::shared_ptr<OpenPart> part;

  explicit OpenedPart(part::PartDocument document = box_part()) {
    id = open_part(*state, std::move(document));
    part = *part_document_by_id(state->registry, id);
  }
  // The defaults are a real, strict run, so a test names a flag only where it departs from that.
  std::expected<PartTransactionResult, CommandError> run(std::string_view ops, bool dry_run = false,
                                                         bool strict = true) {
    return apply_part_transaction(*state, id, batch(ops), dry_run, strict);
  }
  // Copies member by member under the lock, so the caller can compare without holding it. Members
  // not listed, such as source_path, have their default value in the copy; add a member here
  // before a test reads it from a snapshot.
  PartState snapshot() const {
    const std::shared_lock lock(part->state_mutex);
    PartState copy;
    copy.document = part->state.document;
    copy.outcome = part->state.outcome;
    copy.revision = part->state.revision;
    copy.revisions = part->state.revisions;
    copy.undo_history = part->state.undo_history;
    copy.redo_history = part->state.redo_history;
    copy.previews = part->state.previews;
    copy.preview_counter = part->state.preview_counter;
    copy.embedded = part->state.embedded;
    return copy;
  }
};

// Indexes count from 0: operations 0 and 2 are good and operation 1 names a feature that does not
// exist.
constexpr std::string_view kThreeOps =
    R"([{"op": "set_parameter", "name": "w", "value": 12},
        {"op": "delete_feature", "id": "nope"},
        {"op": "rename_part", "name": "Bracket"}])";

TEST(PartTransaction, AFailingOpEndsAStrictBatchAndIsSkippedOtherwise) {
  OpenedPart strict;
  auto failed = strict.run(kThreeOps);
  ASSERT_FALSE(failed.has_value());
  CommandError expected = bad_request("op 1: no feature with id 'nope'",
                                      "nothing was applied; fix this op and resend the whole transaction");
  // The structured fields repeat what the message says, so a caller can find the operation without
  // parsing text.
  expected.feature_id = "nope";
  expected.op_index = 1;
  EXPECT_EQ(failed.error(), expected);
  // Operation 0 had succeeded by itself, yet neither its width nor a revision is left behind.
  EXPECT_EQ(strict.snapshot().revision, 1u);
  EXPECT_EQ(strict.snapshot().document, box_part());

  OpenedPart lenient;
  auto done = lenient.run(kThreeOps, false, false);
  ASSERT_TRUE(done.has_value()) << done.error().message;
  // Two of three operations went in, and together they make one revision and one undo entry.
  EXPECT_EQ(done->applied, 2u);
  EXPECT_EQ(done->op_errors,
            (std::vector<OpError>{{.op_index = 1, .feature_id = "nope", .message = "no feature with id 'nope'"}}));
  EXPECT_TRUE(done->committed);
  EXPECT_EQ(done->document.name, "Bracket");
  EXPECT_EQ(done->report.revision, 2u);
  EXPECT_EQ(lenient.snapshot().undo_history.size(), 1u);

  // A reading failure is an op failure with its own prefix.
  auto unread = lenient.run(R"([{"op": "rename_part"}, 5])", false, false);
  ASSERT_TRUE(unread.has_value());
  EXPECT_EQ(unread->op_errors.at(0).message, "invalid op: missing field `name`");
  EXPECT_EQ(unread->op_errors.at(1).message, "invalid op: invalid type: integer `5`, expected internally tagged enum Op");
  EXPECT_FALSE(unread->committed);
}

TEST(PartTransaction, ABatchThatChangesNothingNeitherRegeneratesNorCommits) {
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run);
    OpenedPart opened;
    const part::SharedRegenOutcome before = opened.snapshot().outcome;
    // The second batch sets the width to 11 and back to 10. Both operations succeed, but the
    // document ends equal to the stored one, and that comparison decides, not the number of
    // operations.
    for (std::string_view ops : {std::string_view("[]"),
                                 std::string_view(R"([{"op": "set_parameter", "name": "w", "value": 11},
                                                      {"op": "set_parameter", "name": "w", "value": 10}])")}) {
      auto result = opened.run(ops, dry_run);
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_FALSE(result->committed);
      EXPECT_EQ(result->dry_run, dry_run);
      EXPECT_EQ(result->report.revision, 1u);
      // Even the dry run points at the meshes of r1, because no preview was made for an unchanged
      // document.
      EXPECT_EQ(result->report.bodies.at(0).mesh_path, fmt::format("mesh/{}/r1/b0", opened.id));
    }
    const PartState after = opened.snapshot();
    EXPECT_EQ(after.outcome, before);
    EXPECT_EQ(after.revision, 1u);
    EXPECT_TRUE(after.previews.empty());
    EXPECT_TRUE(after.undo_history.empty());
  }
}

// Widths 11, 12 and 13 make previews 1, 2 and 3. Storing the third drops the first, but the
// counter stays at 3, so the number of a dropped preview is not given out again.
TEST(PartTransaction, DryRunsKeepTheTwoNewestPreviews) {
  OpenedPart opened;
  for (int i = 1; i <= 3; ++i) {
    auto result = opened.run(fmt::format(R"([{{"op": "set_parameter", "name": "w", "value": {}}}])", 10 + i), true);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->dry_run);
    EXPECT_FALSE(result->committed);
    // A preview reports the revision it is based on; only the mesh path tells it from a committed
    // result.
    EXPECT_EQ(result->report.revision, 1u);
    EXPECT_EQ(result->report.bodies.at(0).mesh_path, fmt::format("mesh/{}/preview{}/b0", opened.id, i));
  }
  const PartState s = opened.snapshot();
  ASSERT_EQ(s.previews.size(), 2u);
  EXPECT_EQ(s.previews[0].number, 2u);
  EXPECT_EQ(s.previews[1].number, 3u);
  EXPECT_EQ(s.preview_counter, 3u);
  EXPECT_EQ(s.revision, 1u);
  EXPECT_EQ(s.document, box_part());
}

TEST(PartTransaction, TheUndoHistoryKeepsAHundredStepsAndACommitClearsRedo) {
  OpenedPart opened;
  // Index 0 is the document as opened, and index i is the one after commit i, named "P" followed
  // by i.
  std::vector<part::PartDocument> documents{opened.snapshot().document};
  for (int i = 1; i <= 101; ++i) {
    auto result = opened.run(fmt::format(R"([{{"op": "rename_part", "name": "P{}"}}])", i));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    documents.push_back(result->document);
  }
  PartState s = opened.snapshot();
  // The open is revision 1 and 101 commits follow, which gives 102. Each commit saves the state
  // before it, so documents 0 to 100 were saved, 101 entries, and the limit of 100 pushes out
  // document 0.
  EXPECT_EQ(s.revision, 102u);
  ASSERT_EQ(s.undo_history.size(), 100u);
  // The state from before the first commit went.
  EXPECT_EQ(s.undo_history.front().document, documents[1]);
  // Kept revisions have a limit of their own, apart from the undo limit, and the newest one always
  // stays.
  EXPECT_EQ(s.revisions.size(), kRevisionsKept);
  EXPECT_EQ(s.revisions.back().number, 102u);

  ASSERT_TRUE(undo_redo_part(opened.state->registry, opened.id, true).has_value());
  EXPECT_EQ(opened.snapshot().redo_history.size(), 1u);
  // A commit after an undo starts a new branch, so the step that was undone can no longer be
  // redone.
  ASSERT_TRUE(opened.run(R"([{"op": "rename_part", "name": "Again"}])").has_value());
  EXPECT_TRUE(opened.snapshot().redo_history.empty());
  EXPECT_EQ(undo_redo_part(opened.state->registry, opened.id, false).error(), bad_request("nothing to redo"));
}

TEST(PartTransaction, ImportSourcesAreResolvedReadAndStored) {
  OpenedPart opened;
  // A relative path on a part never saved fails even when not strict.
  OpenedPart unsaved(box_part());
  {
    const std::unique_lock lock(unsaved.part->state_mutex);
    // The fixture opens the part with a source path, which would give a relative import a folder
    // to start from. Clearing it makes the part count as never saved.
    unsaved.part->state.source_path.reset();
  }
  // The feature is sent without an id and gets f2, since f1 is the box; the expected error refers
  // to that generated id.
  auto relative = unsaved.run(R"([{"op": "add_feature", "feature": {"type": "import", "source": {"path": "a.step"}}}])",
                              false, false);
  ASSERT_FALSE(relative.has_value());
  CommandError expected = bad_request(
      "feature 'f2': relative source path 'a.step' needs the part to be saved first (or give an absolute path)",
      "nothing was applied; give an existing STEP file (absolute path)");
  expected.feature_id = "f2";
  expected.op_index = 0;
  EXPECT_EQ(relative.error(), expected);
  EXPECT_EQ(unsaved.snapshot().revision, 1u);

  auto missing = opened.run(
      R"([{"op": "add_feature", "feature": {"id": "imp", "type": "import", "source": {"path": "/nonexistent/x.step"}}}])");
  ASSERT_FALSE(missing.has_value());
  // Only the prefix is compared, because the text after the colon gives the reason for the failed
  // read and may differ between systems.
  EXPECT_EQ(missing.error().message.rfind("feature 'imp': cannot read /nonexistent/x.step: ", 0), 0u)
      << missing.error().message;
  EXPECT_EQ(missing.error().op_index, 0u);

  // Two batches that embed the same file give one entry under one id.
  const interface::KernelObject kernel;
  // The file content comes from the kernel's own STEP export, so the test needs no stored sample
  // file.
  const std::string step =
      kernel.export_step(std::vector{kernel.make_box({0, 0, 0}, {1, 2, 3}).value()}, "box").value();
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "lv_partedit_embed.step";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the import reads it.
  std::ofstream(file, std::ios::binary) << step;
  // The id is computed from the bytes alone, so the same content has the same id whatever the file
  // is called.
  const std::string id = part::step_content_id(
      std::span(reinterpret_cast<const std::uint8_t*>(step.data()), step.size()));
  for (int i = 0; i < 2; ++i) {
    auto added = opened.run(fmt::format(
        R"([{{"op": "add_feature", "feature": {{"type": "import", "source": {{"path": "{}"}}}}}}])", file.string()));
    ASSERT_TRUE(added.has_value()) << added.error().message;
    const auto& import = std::get<part::ImportFeature>(added->document.features.back().kind);
    // The stored source has lost its path: it refers to the embedded bytes by id and keeps just
    // the file name.
    EXPECT_EQ(import.source, (part::ImportSource{.embedded = id, .path = std::nullopt,
                                                 .name = "lv_partedit_embed.step", .link = std::nullopt}));
  }
  const PartState s = opened.snapshot();
  // Two features now use the file, but the bytes are stored once because both imports arrived at
  // the same key.
  ASSERT_EQ(s.embedded.size(), 1u);
  EXPECT_EQ(s.embedded.begin()->first, id);
  EXPECT_EQ(s.embedded.begin()->second.name, "lv_partedit_embed.step");
  std::filesystem::remove(file);
}

TEST(PartTransaction, NewFailuresFailAStrictBatchButOldOnesDoNot) {
  OpenedPart opened;
  constexpr std::string_view kBadExtrude =
      R"([{"op": "add_feature", "feature": {"id": "f2", "type": "extrude", "sketch": "nope", "distance": 5}}])";
  // The operation itself can be applied; the failure appears only when the feature is regenerated.
  // That is why the kind is Geometry and the message starts with the feature.
  auto strict = opened.run(kBadExtrude);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().kind, ErrorKind::Geometry);
  EXPECT_EQ(strict.error().message.rfind("feature 'f2' (Extrude 1) failed: ", 0), 0u) << strict.error().message;
  EXPECT_EQ(strict.error().hint,
            "nothing was applied; change the feature's values or references, or use strict: false to keep the error");
  EXPECT_EQ(strict.error().feature_id, "f2");
  EXPECT_EQ(strict.error().op_index, 0u);

  auto kept = opened.run(kBadExtrude, false, false);
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->committed);
  // The failed feature is committed along with the document and counted in the report.
  EXPECT_EQ(kept->report.errors, 1u);
  // The part already had that failure: a later strict batch goes through.
  auto later = opened.run(R"([{"op": "rename_part", "name": "Q"}])");
  ASSERT_TRUE(later.has_value()) << later.error().message;
  EXPECT_TRUE(later->committed);

  // A parameter error is new once, and names the parameter operation.
  auto parameter = opened.run(R"([{"op": "rename_part", "name": "R"},
                                  {"op": "set_parameter", "name": "h", "value": "nothere * 2"}])");
  ASSERT_FALSE(parameter.has_value());
  EXPECT_EQ(parameter.error().kind, ErrorKind::BadRequest);
  EXPECT_EQ(parameter.error().message.rfind("parameter 'h': ", 0), 0u) << parameter.error().message;
  EXPECT_EQ(parameter.error().hint, "nothing was applied; fix the parameter expression");
  // The rename is operation 0, so index 1 shows that the error is traced to the operation that set
  // the parameter.
  EXPECT_EQ(parameter.error().op_index, 1u);
}

TEST(PartTransaction, AStoredExtrudeThroughWithADraftFailsEveryBatch) {
  // part_with expects validation to accept this document, so a part can be opened in this state.
  // The combination is refused only when a transaction is applied.
  OpenedPart opened(testing::part_with(
      R"([{"id": "f1", "type": "box", "size": [10, 10, 10]},
          {"id": "s1", "type": "sketch", "plane": {"base": "XY"}},
          {"id": "e1", "type": "extrude", "sketch": "s1", "through": true, "draftAngle": 2}])"));
  CommandError expected = bad_request("feature 'e1': draftAngle cannot be combined with \"through\"",
                                      "nothing was applied; fix the feature and resend the whole transaction");
  // No op_index is expected, because the rename did not touch e1 and no single operation is to
  // blame.
  expected.feature_id = "e1";
  // Being lenient does not help: this is a fault of the whole document, not of an operation that
  // could be skipped.
  for (const bool strict : {true, false}) {
    auto result = opened.run(R"([{"op": "rename_part", "name": "X"}])", false, strict);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), expected);
  }
  // Unless the batch removes one of the two; the touched feature names its op.
  auto fixed = opened.run(R"([{"op": "update_feature", "id": "e1", "patch": {"draftAngle": null}}])", false, false);
  ASSERT_TRUE(fixed.has_value()) << fixed.error().message;
  EXPECT_TRUE(fixed->committed);
}

// Each case holds one structural problem. The first loft has three entries and so meets the
// minimum of two, which leaves the repeated "a" to report. The first boundary repeats "c" across
// sections and guides, so both lists are searched together.
TEST(PartTransaction, DocumentChecks) {
  struct Case {
    std::string_view features;
    std::string message;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"([{"id": "a", "type": "sketch", "plane": {"base": "XY"}}, {"id": "b", "type": "sketch", "plane": {"base": "XY"}},
           {"id": "l", "type": "loft", "sections": ["a", "b", "a"]}])",
       "feature 'l': section sketch 'a' is listed twice", "l"},
      {R"([{"id": "l", "type": "loft", "sections": ["a"]}])",
       "feature 'l': a loft needs at least 2 section sketches (got 1)", "l"},
      {R"([{"id": "b", "type": "boundary", "sections": ["a", "c"], "guides": ["c"]}])",
       "feature 'b': sketch 'c' is listed twice", "b"},
      {R"([{"id": "b", "type": "boundary", "sections": []}])",
       "feature 'b': a boundary needs at least 2 section sketches (got 0)", "b"},
      {R"([{"id": "w", "type": "sweep", "sketch": "a", "path": {}}])",
       "feature 'w': path needs exactly one of segments or helix", "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.features);
    // Several cases name sketches that are not in the document, and the answer is still about
    // counts or repeats, so those checks do not depend on the references being resolved.
    auto problem = check_transaction_document(testing::part_with(c.features));
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->message, c.message);
    EXPECT_EQ(problem->id, c.id);
  }
  part::PartDocument styled = box_part();
  // An id of blanks counts as empty, just like the zero-length one used for the body below.
  styled.material = part::MaterialSpec{std::string("  ")};
  EXPECT_EQ(check_transaction_document(styled)->message, "empty material id");
  // Clears the part's own material so that the body style is the only problem left to find.
  styled.material.reset();
  styled.body_styles["b0"].material = part::MaterialSpec{std::string("")};
  EXPECT_EQ(check_transaction_document(styled)->message, "bodyStyles.b0: empty material id");
  EXPECT_FALSE(check_transaction_document(box_part()).has_value());
}

TEST(PartTransaction, UnknownModelsAndOtherKindsAreRefusedAsLookedUp) {
  OpenedPart opened;
  // An empty batch succeeds on an open part, so this error can only come from looking up the id.
  auto unknown = apply_part_transaction(*opened.state, "m99", {}, false, true);
  EXPECT_EQ(unknown.error(), not_found("no open model with id 'm99'"));
}

}  // namespace
}  // namespace lv::document
