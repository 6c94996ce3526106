/*
 * Checks the status reply that status_result_value builds from plain data, without an application
 * or a connection. Its inputs are the open models' summaries, the recovery snapshots (or nothing
 * when recovery is off) and, optionally, entries left by earlier runs. Small helpers build those
 * inputs, and member turns one part of the reply into compact text, which is mostly compared
 * whole.
 */
#include "bindings/desktop-plugin/control/control_answers.hpp"

#include <gtest/gtest.h>

#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin::control {
namespace {

part::ModelSummary model(std::string id, std::uint64_t revision, bool dirty) {
  part::ModelSummary summary;
  summary.model_id = std::move(id);
  summary.name = "P";
  summary.revision = revision;
  summary.dirty = dirty;
  return summary;
}

document::RecoveryEntry snapshot(std::string id, std::uint64_t revision, std::uint64_t saved_at) {
  document::RecoveryEntry entry;
  // Must come before id is moved into model_id on the next line. A snapshot of "m3" gets the id
  // "s1/m3".
  entry.id = "s1/" + id;
  entry.model_id = std::move(id);
  entry.revision = revision;
  entry.saved_at = saved_at;
  return entry;
}

// The marker for a missing member has no quotes around it, so it cannot be mistaken for a JSON
// string.
std::string member(const json::JsonValue& value, std::string_view key) {
  const json::JsonValue* found = value.find(key);
  return found ? json::to_compact_text(*found) : "(absent)";
}

TEST(ControlStatus, AutosaveFollowsTheSnapshotOfEachDirtyModel) {
  // m1 dirty at its snapshot's revision, m2 clean, m3 dirty one edit past
  // its snapshot, m4 dirty without one.
  const std::vector<part::ModelSummary> models{model("m1", 3, true), model("m2", 1, false), model("m3", 5, true),
                                               model("m4", 2, true)};
  struct Case {
    std::string name;
    std::optional<std::vector<document::RecoveryEntry>> snapshots;
    // One text per entry of models, in the same order.
    std::vector<std::string> autosave;  // per model
    std::string recovery_available, snapshot_count, without;
  };
  // A snapshot is up to date when its revision equals the model's: m3 is at 5 and its snapshot at
  // 4, so it is not. A clean model has no autosave member. With recovery off, dirty models look as
  // if they had no snapshot, and only "available" tells the two states apart.
  const Case cases[] = {
      {"snapshots",
       std::vector<document::RecoveryEntry>{snapshot("m1", 3, 1000), snapshot("m3", 4, 2000)},
       {R"({"autosavedRevision":3,"lastAutosavedAt":1000,"upToDate":true})", "(absent)",
        R"({"autosavedRevision":4,"lastAutosavedAt":2000,"upToDate":false})",
        R"({"autosavedRevision":null,"lastAutosavedAt":null,"upToDate":false})"},
       "true", "2", R"(["m3","m4"])"},
      {"recovery off",
       std::nullopt,
       {R"({"autosavedRevision":null,"lastAutosavedAt":null,"upToDate":false})", "(absent)",
        R"({"autosavedRevision":null,"lastAutosavedAt":null,"upToDate":false})",
        R"({"autosavedRevision":null,"lastAutosavedAt":null,"upToDate":false})"},
       "false", "0", R"(["m1","m3","m4"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::JsonValue status = status_result_value(models, c.snapshots, "0.5.2", "k", true);
    const json::JsonArray& listed = *status.find("models")->as_array();
    ASSERT_EQ(listed.size(), models.size());
    for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(member(listed[i], "autosave"), c.autosave[i]) << i;
    // The same in both rows, because it depends on the dirty flags and not on snapshots.
    EXPECT_EQ(member(status, "unsavedModels"), R"(["m1","m3","m4"])");
    const json::JsonValue& recovery = *status.find("recovery");
    EXPECT_EQ(member(recovery, "available"), c.recovery_available);
    EXPECT_EQ(member(recovery, "snapshots"), c.snapshot_count);
    EXPECT_EQ(member(recovery, "unsavedWithoutCurrentSnapshot"), c.without);
  }
}

TEST(ControlStatus, EarlierRunsListTheirUnsavedWork) {
  // The open model's id differs from those in the entries, so the listed work can come only from
  // the last argument.
  const std::vector<part::ModelSummary> models{model("m17", 1, false)};
  document::RecoveryEntry left = snapshot("m3", 6, 1700000000000);
  left.name = "Bracket";
  left.source_path = "/home/ann/bracket.lvcad";
  const json::JsonValue status = status_result_value(models, std::vector<document::RecoveryEntry>{}, "0.5.2", "k", true,
                                                     {left, snapshot("m4", 2, 1700000001000)});
  const json::JsonValue& recovery = *status.find("recovery");
  // The second entry has no source path, and the member is left out; its empty name is still
  // written.
  EXPECT_EQ(member(recovery, "earlierRuns"),
            R"([{"id":"s1/m3","kind":"part","modelId":"m3","name":"Bracket","revision":6,"savedAt":1700000000000,)"
            R"("sourcePath":"/home/ann/bracket.lvcad"},{"id":"s1/m4","kind":"part","modelId":"m4","name":"",)"
            R"("revision":2,"savedAt":1700000001000}])");
  EXPECT_NE(member(recovery, "earlierRunsNote"), "(absent)");
  // Without earlier runs the list and its note are both left out, not given as empty.
  const json::JsonValue none = status_result_value(models, std::nullopt, "0.5.2", "k", true);
  EXPECT_EQ(member(*none.find("recovery"), "earlierRuns"), "(absent)");
  EXPECT_EQ(member(*none.find("recovery"), "earlierRunsNote"), "(absent)");
}

}  // namespace
}  // namespace lv::desktop_plugin::control
