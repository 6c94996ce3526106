/*
 * Sends batches of JSON edit operations to an open assembly and checks what is committed, refused
 * or only previewed. The tests open a two-block assembly in a fresh program state, pass op lists
 * through apply_assembly_transaction, and compare the returned result with a locked copy of the
 * stored state. Revision numbers tie the steps together: opening gives 1, a commit or an undo adds
 * one, and refusals, unchanged batches and dry runs add nothing. Calls within a test build on each
 * other, so their order matters to the expected revisions and undo counts.
 */
#include "core/document/assembly_transaction.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/assembly/assembly_file.hpp"
#include "core/document/assembly_analysis.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/assembly_replies.hpp"
#include "core/document/model_open.hpp"
#include "core/document/open_assembly.hpp"
#include "kernel/json/text_reader.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Doubled braces are fmt escapes for literal JSON braces, so only the three plain {} in "size"
// take a value. With size 10 the block fills 0 to 10 on each axis, which the position and overlap
// numbers in the tests rely on.
std::string embedded_box(double size) {
  return fmt::format(
      R"({{"part": {{"schema": "lumovessa.part/1", "name": "Block", "units": "mm", "parameters": [], )"
      R"("features": [{{"id": "f1", "type": "box", "size": [{}, {}, {}], "corner": [0, 0, 0]}}]}}}})",
      size, size, size);
}

// The text must parse and hold a JSON array: value() throws on a parse error, and the array is
// dereferenced without a test.
std::vector<json::JsonValue> ops_of(std::string_view text) {
  return *json::read_raw_json_value(text).value().as_array();
}

struct AssemblyTransactions : ::testing::Test {
  // GoogleTest builds a new fixture object for each test, so open documents and revisions never
  // carry over from one test to the next.
  std::shared_ptr<LumovessaState> state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  TempFolder folder{"asmtx"};

  // A fixed block c1 and a free block c2 beside it.
  std::string open_pair() {
    // Argument {0} is used by index, so both components embed the same block. c1 fills 0 to 10 in
    // x and c2 fills 30 to 40, which leaves 20 between them. No position refers to the parameter
    // "gap", so setting it changes the document without moving a block.
    const std::string text = fmt::format(
        R"({{"schema": "lumovessa.assembly/1", "name": "Pair", "parameters": [{{"name": "gap", "value": 10}}],
             "components": [{{"id": "c1", "fixed": true, "source": {0}}},
                            {{"id": "c2", "source": {0}, "transform": {{"position": [30, 0, 0]}}}}]}})",
        embedded_box(10));
    const json::JsonValue doc = json::read_raw_json_value(text).value();
    auto created = read_assembly_value(*state, std::nullopt, &doc);
    // ASSERT macros return void and cannot be used in a function that returns a string. A failure
    // is recorded here and the caller gets an empty id.
    EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().message);
    return created ? created->model_id : std::string();
  }
  // The defaults give a strict run that commits. Passing dry_run as true previews, and passing
  // strict as false skips the ops that fail.
  std::expected<AssemblyTransactionResult, CommandError> run(const std::string& id, std::string_view ops,
                                                             bool dry_run = false, bool strict = true) {
    return apply_assembly_transaction(*state, id, ops_of(ops), dry_run, strict);
  }
  AssemblyState current(const std::string& id) {
    auto open = assembly_document_by_id(state->registry, id).value();
    // The copy is made while the shared lock is held, and it is a snapshot: a value kept from
    // before a commit does not follow later changes.
    const std::shared_lock lock(open->state_mutex);
    return open->state;
  }
};

TEST_F(AssemblyTransactions, StrictRefusesLenientSkips) {
  const std::string id = open_pair();
  const std::string_view batch = R"([{"op": "rename_assembly", "name": "B"}, {"op": "rebuild", "force": true},
                                     {"op": "set_parameter", "name": "gap", "value": 12}])";
  // Op indexes count from 0, so the rebuild with the extra field is op 1. The valid rename before
  // it must not survive the refusal, which is why the name is checked to be still "Pair".
  const auto refused = run(id, batch);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::BadRequest);
  EXPECT_EQ(refused.error().message, "op 1: invalid op: unknown field `force`, there are no fields");
  EXPECT_EQ(refused.error().hint, "nothing was applied; fix this op and resend the whole transaction");
  EXPECT_EQ(refused.error().op_index, 1u);
  EXPECT_EQ(current(id).revision, 1u);
  EXPECT_EQ(current(id).document.name, "Pair");

  const auto lenient = run(id, batch, false, false);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().message;
  // Ops 0 and 2 are applied and op 1 is skipped. The two applied ops share one revision step, 1 to
  // 2, and one undo entry.
  EXPECT_EQ(lenient->applied, 2u);
  ASSERT_EQ(lenient->op_errors.size(), 1u);
  EXPECT_EQ(lenient->op_errors[0],
            (OpError{1, std::nullopt, "invalid op: unknown field `force`, there are no fields"}));
  EXPECT_TRUE(lenient->committed);
  EXPECT_EQ(lenient->report.revision, 2u);
  const AssemblyState after = current(id);
  EXPECT_EQ(after.revision, 2u);
  EXPECT_EQ(after.document.name, "B");
  EXPECT_EQ(after.undo_history.size(), 1u);

  // The reply: members in order, op errors with their index.
  const std::string reply = assembly_transaction_reply(*lenient);
  const auto applied = reply.find(R"("applied":2,"opErrors":[{"opIndex":1,)");
  EXPECT_NE(applied, std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with(R"(],"committed":true,"dryRun":false})")) << reply;
  EXPECT_LT(reply.find(R"("report":)"), applied);
  EXPECT_EQ(reply.find(R"({"document":)"), 0u);

  // The failing op's id names it.
  const auto missing = run(id, R"([{"op": "remove_component", "id": "c9"}])");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "op 0: no component with id 'c9'");
  // The id is taken from the op itself, so it is reported even though no such component exists in
  // the document.
  EXPECT_EQ(missing.error().feature_id, "c9");
}

TEST_F(AssemblyTransactions, UnchangedDryRunAndCommit) {
  const std::string id = open_pair();
  const auto before = current(id);
  // Both ops write the value that is already there. They count as applied, but the resulting
  // document equals the stored one, so nothing is committed and the revision stays at 1.
  const auto same = run(id, R"([{"op": "rename_assembly", "name": "Pair"}, {"op": "set_parameter", "name": "gap", "value": 10}])");
  ASSERT_TRUE(same.has_value()) << same.error().message;
  EXPECT_FALSE(same->committed);
  EXPECT_EQ(same->applied, 2u);
  EXPECT_EQ(same->report.revision, 1u);
  EXPECT_EQ(same->report.regen_ms, before.regen->regen_ms);  // not regenerated
  EXPECT_EQ(current(id).regen, before.regen);

  const std::string_view move = R"([{"op": "update_component", "id": "c2", "patch": {"transform": {"position": [40, 0, 0]}}}])";
  // The preview returns the moved document and a report worked out from it, both with x at 40,
  // while the stored document keeps x at 30 and its old regeneration.
  const auto preview = run(id, move, true);
  ASSERT_TRUE(preview.has_value()) << preview.error().message;
  EXPECT_FALSE(preview->committed);
  EXPECT_TRUE(preview->dry_run);
  EXPECT_EQ(preview->report.revision, 1u);
  EXPECT_EQ(preview->document.components[1].transform.position[0], 40.0);
  EXPECT_EQ(preview->report.components[1].transform.position[0], 40.0);
  EXPECT_EQ(current(id).document.components[1].transform.position[0], 30.0);
  EXPECT_EQ(current(id).regen, before.regen);

  // The same ops now commit. The revision becomes 2, not 3 or 4, because neither the unchanged
  // batch nor the preview used up a number.
  const auto commit = run(id, move);
  ASSERT_TRUE(commit.has_value()) << commit.error().message;
  EXPECT_TRUE(commit->committed);
  EXPECT_FALSE(commit->dry_run);
  EXPECT_EQ(commit->report.revision, 2u);
  EXPECT_EQ(current(id).document.components[1].transform.position[0], 40.0);
}

TEST_F(AssemblyTransactions, DocumentChecksAndSelfContainment) {
  const std::string id = open_pair();
  // The assembly needs a file of its own before a component path can lead back to it, so the pair
  // is saved and then opened from disk. The path "./pair.lvasm" used below then names the very
  // file the edited document came from.
  auto saved = assembly::save_assembly_file(current(id).document, folder.path / "pair.lvasm", folder.path);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  auto summary = open_model_file(*state, saved->path);
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  const std::string file_id = summary->model_id;

  const auto itself = run(file_id, R"([{"op": "rename_assembly", "name": "P2"},
      {"op": "add_component", "component": {"id": "c3", "source": {"path": "./pair.lvasm"}}}])");
  ASSERT_FALSE(itself.has_value());
  EXPECT_EQ(itself.error().message, "component 'c3': an assembly cannot contain itself");
  EXPECT_EQ(itself.error().feature_id, "c3");
  // The rename at index 0 is valid, so the blame must fall on the second op. This refusal carries
  // no hint, unlike the one for an op that cannot be read.
  EXPECT_EQ(itself.error().op_index, 1u);
  EXPECT_FALSE(itself.error().hint);

  // A check of the whole document names the component and its op.
  const auto bad_material = run(id, R"([{"op": "update_component", "id": "c2", "patch": {"material": ""}}])");
  ASSERT_FALSE(bad_material.has_value());
  // The wording differs from the hint for an op that cannot be read, which says "fix this op".
  // Both texts are fixed by these tests, so a change to one must not spill into the other.
  EXPECT_EQ(bad_material.error().hint, "nothing was applied; fix the operation and resend the whole transaction");
  EXPECT_EQ(bad_material.error().feature_id, "c2");
  EXPECT_EQ(bad_material.error().op_index, 0u);
  EXPECT_EQ(current(id).revision, 1u);
}

TEST_F(AssemblyTransactions, NewConflictsRefuseOldOnesPass) {
  const std::string id = open_pair();
  // This is a template for one mate op, with the id and the value as its two arguments. It is not
  // a compile-time constant, so the calls below must wrap it in fmt::runtime.
  const std::string_view distance = R"({{"op": "add_mate", "mate": {{"id": "{}", "type": "distance", "value": {},
      "a": {{"component": "c1", "plane": "XY"}}, "b": {{"component": "c2", "plane": "XY"}}}}}})";
  // Both mates set a distance between the same two planes, 5 in m1 and 9 in m3. Either can hold
  // alone but not both together, and the later one is the one reported.
  const std::string two = fmt::format("[{}, {}]", fmt::format(fmt::runtime(distance), "m1", 5),
                                      fmt::format(fmt::runtime(distance), "m3", 9));
  const auto refused = run(id, two);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::Geometry);
  EXPECT_EQ(refused.error().message,
            "mate 'm3' conflicts with the other mates: cannot be satisfied together with the other mates");
  EXPECT_EQ(refused.error().hint,
            "nothing was applied; change the mate's references, type or value, or use strict: false to keep it");
  EXPECT_EQ(refused.error().feature_id, "m3");
  EXPECT_EQ(refused.error().op_index, 1u);

  // A lenient run does not drop the conflicting mate. It commits both, and mates[1], which is m3,
  // carries the conflict as its status.
  const auto kept = run(id, two, false, false);
  ASSERT_TRUE(kept.has_value()) << kept.error().message;
  EXPECT_TRUE(kept->committed);
  EXPECT_EQ(kept->report.mates[1].status, assembly::MateStatus::Conflicting);
  // The conflict was there before: a strict batch now passes.
  const auto renamed = run(id, R"([{"op": "rename_assembly", "name": "Still"}])");
  ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
  EXPECT_TRUE(renamed->committed);

  // A component that fails to load is new.
  const auto broken = run(id, R"([{"op": "add_component", "component": {"id": "c5", "source": {"path": "/nowhere/x.lvcad"}}}])");
  ASSERT_FALSE(broken.has_value());
  // Only the start of the message is compared, since the rest gives the reason for the failed
  // load.
  EXPECT_TRUE(broken.error().message.starts_with("component 'c5' could not be loaded: ")) << broken.error().message;
  EXPECT_EQ(broken.error().op_index, 0u);
}

TEST_F(AssemblyTransactions, RebuildReadsUnchangedLookingFilesAgain) {
  // Each call writes the same file name again. The numbers 10 and 20 have equally many digits, so
  // the file keeps its length in bytes when the cube grows.
  const auto box_file = [&](double size) {
    const std::string text = fmt::format(
        R"({{"schema": "lumovessa.part/1", "name": "Cube", "units": "mm", "parameters": [], )"
        R"("features": [{{"id": "f1", "type": "box", "size": [{}, {}, {}], "corner": [0, 0, 0]}}]}})",
        size, size, size);
    return folder.write("cube.lvcad", text);
  };
  const fs::path cube = box_file(10);
  const std::string doc_text = fmt::format(
      R"({{"schema": "lumovessa.assembly/1", "name": "Files", "components": [{{"id": "c1", "source": {{"path": "{}"}}}}]}})",
      cube.string());
  const json::JsonValue doc = json::read_raw_json_value(doc_text).value();
  const std::string id = read_assembly_value(*state, std::nullopt, &doc)->model_id;
  // A missing volume becomes 0, which fails the comparison instead of throwing.
  const auto volume = [&](const AssemblyTransactionResult& r) { return r.report.components[0].volume.value_or(0); };
  EXPECT_NEAR(current(id).regen->components[0].model->bodies[0].volume.value_or(0), 1000, 1e-6);

  // Same size, old modification time: the file looks unchanged.
  const auto old_time = fs::last_write_time(cube);
  box_file(20);
  // Writing the file has just given it a new time, so the old one can only be put back after the
  // write.
  fs::last_write_time(cube, old_time);
  const auto renamed = run(id, R"([{"op": "rename_assembly", "name": "Renamed"}])");
  ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
  // The rename commits, yet the volume is still 10 * 10 * 10 = 1000, because the file on disk
  // looks the same and its loaded model is used again.
  EXPECT_NEAR(volume(*renamed), 1000, 1e-6);
  const auto rebuilt = run(id, R"([{"op": "rebuild"}])");
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().message;
  EXPECT_TRUE(rebuilt->committed);
  // Opening gave revision 1 and the rename 2. The rebuild is committed as 3 although it edits no
  // field of the document, and the volume is now 20 * 20 * 20 = 8000.
  EXPECT_EQ(rebuilt->report.revision, 3u);
  EXPECT_NEAR(volume(*rebuilt), 8000, 1e-6);
}

TEST_F(AssemblyTransactions, InterferenceOfTheCommittedState) {
  const std::string id = open_pair();
  // With no list of ids the whole assembly is checked. Two components make one pair, and it is
  // counted even though the blocks lie apart and give neither an overlap nor a contact.
  const auto none = check_interference_core(*state, id, std::nullopt);
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_TRUE(none->pairs.empty() && none->contacts.empty());
  EXPECT_EQ(none->checked_pairs, 1u);

  // c2 now fills 5 to 15 on each axis and c1 fills 0 to 10. They share 5 to 10 on each axis, so
  // the overlap is 5 * 5 * 5 = 125.
  ASSERT_TRUE(run(id, R"([{"op": "update_component", "id": "c2", "patch": {"transform": {"position": [5, 5, 5]}}}])")
                  ->committed);
  // Naming only c2 still finds its pair with c1, so a listed component is checked against ones
  // that are not listed.
  const auto clash = check_interference_core(*state, id, std::vector<std::string>{"c2"});
  ASSERT_TRUE(clash.has_value()) << clash.error().message;
  ASSERT_EQ(clash->pairs.size(), 1u);
  EXPECT_NEAR(clash->pairs[0].volume, 125.0, 1e-6);
  // The box around both blocks runs from 0 to 15 on each axis. Its diagonal is 15 * sqrt(3), about
  // 25.98, and a ten-thousandth of that is about 0.0026.
  EXPECT_NEAR(clash->tolerance, 15 * std::sqrt(3.0) * 1e-4, 1e-12);
  EXPECT_EQ(clash->method, "mesh");

  // The reply: members in order, the pair's members in order.
  assembly::InterferenceResult fixed = *clash;
  // The time differs from run to run, and computed values may be off in the last digits. They are
  // replaced with exact numbers so that the whole text can be compared.
  fixed.ms = 1.5;
  fixed.tolerance = 0.25;
  fixed.pairs[0].volume = 125;
  fixed.pairs[0].depth = 5;
  fixed.pairs[0].span = 5;
  fixed.pairs[0].bbox = {{5, 5, 5}, {10, 10, 10}};
  std::string text;
  json::JsonWriter w(text);
  write_interference_result(w, fixed);
  EXPECT_EQ(text,
            R"({"pairs":[{"a":"c1","b":"c2","aName":"Block <1>","bName":"Block <2>","volume":125.0,"depth":5.0,)"
            R"("span":5.0,"classification":"clash","exact":false,"bbox":{"min":[5.0,5.0,5.0],"max":[10.0,10.0,10.0]}}],)"
            R"("contacts":[],"checkedPairs":1,"ms":1.5,"method":"mesh","tolerance":0.25})");

  const auto unknown = check_interference_core(*state, id, std::vector<std::string>{"X"});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), bad_request("no component 'X'"));
}

TEST_F(AssemblyTransactions, UndoKeepsAHundredSteps) {
  const std::string id = open_pair();
  // The commits set gap to 11, 12 and so on up to 160, so each one really changes the document and
  // adds an undo step.
  for (int i = 1; i <= 150; ++i) {
    const auto r = run(id, fmt::format(R"([{{"op": "set_parameter", "name": "gap", "value": {}}}])", 10 + i));
    ASSERT_TRUE(r.has_value() && r->committed) << i;
  }
  // Of the 150 steps only the newest 100 are kept. The older ones are dropped without an error.
  EXPECT_EQ(current(id).undo_history.size(), 100u);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(undo_redo_assembly(*state, id, true).has_value()) << i;
  // This is the 101st undo, and the history is empty by now. The failed call must not change the
  // revision checked below.
  const auto none = undo_redo_assembly(*state, id, true);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "nothing to undo");
  const AssemblyState s = current(id);
  // The last commit set 160, and 100 undos of one step each lead back to 60, not to the opening
  // value of 10.
  EXPECT_EQ(s.document.parameters[0].value, part::Expr(60.0));
  // An undo counts as a new revision and does not go back to an old number: 1 from opening, 150
  // commits and 100 undos make 251.
  EXPECT_EQ(s.revision, 251u);
  EXPECT_EQ(s.redo_history.size(), 100u);
  // A commit after undo empties the redo history.
  ASSERT_TRUE(run(id, R"([{"op": "rename_assembly", "name": "New"}])")->committed);
  EXPECT_EQ(undo_redo_assembly(*state, id, false).error().message, "nothing to redo");
}

}  // namespace
}  // namespace lv::document
