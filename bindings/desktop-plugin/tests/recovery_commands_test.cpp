// Crash-recovery snapshots through the commands, on real files in the
// application-data folder of a temporary HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <shared_mutex>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/shell/recovery_store.hpp"
#include "bindings/desktop-plugin/tests/shell_app.hpp"
#include "core/assembly/document.hpp"
#include "core/document/document_save.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/model_open.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/part/part_file.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using document::testing::parse_json;
using testing::ok_value;
using testing::read_file;
using testing::ShellApp;


// Gives the member's text, or an empty string when the member is missing or isn't a string, so it
// can be used on error replies as well as on entries. The result is a copy and outlives a
// temporary `v`.
std::string text_of(const json::JsonValue& v, std::string_view key) {
  const json::JsonValue* member = v.find(key);
  return member != nullptr && member->as_string() != nullptr ? *member->as_string() : "";
}

// A new part with one committed edit: it has unsaved changes.
std::string edited_part(ShellApp& app, std::string_view name = "B") {
  // A test's first model gets the id m1 and its second m2. Creation and the rename leave the part
  // at revision 2. The name is pasted into the JSON unescaped, so it must hold no quotes or
  // backslashes. The rename is checked with EXPECT because ASSERT can't be used in a function that
  // returns a value.
  const std::string id = text_of(ok_value(app.call("new_part", "{}")), "modelId");
  EXPECT_TRUE(app.call("apply_operations", "{\"modelId\": \"" + id + R"(", "ops": [{"op": "rename_part", "name": ")" +
                                               std::string(name) + "\"}]}")
                  .ok);
  return id;
}

// For commands that take the id of an open model, such as m1. They work on the current run's
// session folder.
std::string model_args(std::string_view id) { return "{\"modelId\": \"" + std::string(id) + "\"}"; }
// For commands that take a recovery id, which is the session and the model id joined by a slash,
// such as s1000-1/m1.
std::string id_args(std::string_view id) { return "{\"id\": \"" + std::string(id) + "\"}"; }

// Stores a snapshot of the model as if an earlier run `session` had.
void store_in_session(ShellApp& app, std::string_view model_id, const std::string& session) {
  // Entry ids and file paths both come from the location's session name, so a swap around one
  // store is enough to place the snapshot in recovery/s1000-1, say. The name is put back at the
  // end, as later snapshot commands must write to this run's own folder.
  const std::string current = app.recovery->location->session;
  app.recovery->location->session = session;
  auto stored = shell::recovery_store(*app.state, *app.recovery, model_id);
  // The store succeeds with an empty value when the model has no unsaved changes. The helper
  // therefore needs an edited model, and the failure text tells that case from a real error.
  ASSERT_TRUE(stored && *stored) << (stored ? "clean" : stored.error().message);
  app.recovery->location->session = current;
}

// Follows one part through the life of its snapshot: stored while edited, removed once the part is
// saved, and stored again after the next edit.
TEST(RecoverySnapshot, StoredWhileUnsavedAndGoneAfterASave) {
  ShellApp app;
  const std::string id = edited_part(app);
  const Reply stored = app.call("recovery_snapshot", model_args(id));
  const json::JsonValue entry = ok_value(stored);
  // Compares the member names in the order they appear in the reply. A part that was never saved
  // has no sourcePath member at all, rather than an empty one.
  EXPECT_EQ(lv_json_member_names(stored.json),
            (std::vector<std::string>{"id", "modelId", "name", "revision", "savedAt", "bytes", "kind"}));
  const fs::path session = app.recovery->location->session_folder();
  EXPECT_EQ(text_of(entry, "id"), "s2000-2/" + id);
  EXPECT_EQ(text_of(entry, "name"), "B");
  EXPECT_EQ(text_of(entry, "kind"), "part");
  // One for the new part and one more for the rename give 2. The number must be held as an
  // unsigned integer, since std::get throws on another kind.
  EXPECT_EQ(std::get<std::uint64_t>(*entry.find("revision")->as_number()), 2U);
  // The size is that of the document file alone; the entry file beside it isn't counted.
  EXPECT_EQ(std::get<std::uint64_t>(*entry.find("bytes")->as_number()), fs::file_size(session / (id + ".lvcad")));
  // The part file text, as a save writes it.
  EXPECT_TRUE(part::load_part_file(read_file(session / (id + ".lvcad"))).has_value());
  // The entry file: the same members, pretty, no final line break.
  const std::string entry_file = read_file(session / (id + ".json"));
  // The entry is indented by two spaces and starts with the id and then the model id.
  EXPECT_TRUE(entry_file.starts_with("{\n  \"id\": \"s2000-2/" + id + "\",\n  \"modelId\": ")) << entry_file;
  EXPECT_TRUE(entry_file.ends_with("\"kind\": \"part\"\n}"));

  const fs::path file = app.home() / "saved.lvcad";
  app.loop.app()->paths->grant_path(file.string(), false);
  ASSERT_TRUE(app.call("save_part", "{\"modelId\": \"" + id + "\", \"path\": \"" + file.string() + "\"}").ok);
  // For a model without unsaved changes the command stores nothing, replies null, and deletes the
  // document and the entry left from before. The file checks below depend on this call, not on the
  // save alone.
  EXPECT_EQ(app.call("recovery_snapshot", model_args(id)).json, "null");
  EXPECT_FALSE(fs::exists(session / (id + ".lvcad")));
  EXPECT_FALSE(fs::exists(session / (id + ".json")));

  // Edited after the save: the entry names its file.
  ASSERT_TRUE(app.call("apply_operations", "{\"modelId\": \"" + id + R"(", "ops": [{"op": "rename_part", "name": "C"}]})").ok);
  // The same model gets a snapshot again under the same id. Its sourcePath, absent from the first
  // entry, lets a reopened part know the file it belongs to.
  const json::JsonValue again = ok_value(app.call("recovery_snapshot", model_args(id)));
  EXPECT_EQ(text_of(again, "sourcePath"), file.string());
}

// Checks the exact error replies, first for bad or unknown ids and then for a run that has no
// recovery location.
TEST(RecoverySnapshot, Refusals) {
  ShellApp app;
  part::ModelSummary imported;
  // Taking the id here, before the part is made, gives the imported model m1 and the part m2; the
  // cases below spell these ids out.
  imported.model_id = app.state->registry.next_model_id();
  imported.kind = part::ModelKind::Imported;
  app.state->registry.add(document::ImportedModel{imported, {}});
  const std::string part_id = edited_part(app);
  struct Case {
    std::string command;
    std::string args;
    std::string error;
  };
  // An id's shape is checked apart from its existence: ../m2, s1/../x and the session-less m2 are
  // bad requests, while m9 and s1000-1/m7 are well formed and merely not found. This keeps an id
  // from naming a path outside its session folder.
  const Case cases[] = {
      {"recovery_snapshot", model_args("m1"),
       R"({"code":"bad_request","message":"model 'm1' is an imported file; it has nothing to recover"})"},
      {"recovery_snapshot", model_args("m9"), R"({"code":"not_found","message":"no open model with id 'm9'"})"},
      {"recovery_remove", model_args("../m2"), R"({"code":"bad_request","message":"invalid model id '../m2'"})"},
      {"recovery_discard", id_args("s1/../x"), R"({"code":"bad_request","message":"invalid recovery id 's1/../x'"})"},
      {"recovery_open", id_args("m2"), R"({"code":"bad_request","message":"invalid recovery id 'm2'"})"},
      {"recovery_open", id_args("s1000-1/m7"), R"({"code":"not_found","message":"no recovery snapshot 's1000-1/m7'"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    const Reply reply = app.call(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.error);
  }
  // ShellApp creates this folder empty and the edited part hasn't been snapshotted yet, so a file
  // here could only come from one of the refused calls.
  EXPECT_TRUE(fs::is_empty(app.recovery->location->session_folder())) << "nothing written";

  // Recovery unavailable for the run: every recovery command says so.
  app.recovery->location.reset();
  // The raw string needs its own delimiter x because the message ends in a parenthesis followed by
  // a quote, which would close a plain raw string early.
  const std::string unavailable =
      R"x({"code":"unsupported","message":"crash recovery is not available (the recovery folder could not be created)"})x";
  // The part is still edited and would otherwise get a snapshot, and s1-1/m1 doesn't exist, yet
  // both get this same reply: availability is decided before the model or the snapshot is looked
  // up.
  for (const auto& [command, args] :
       std::vector<std::pair<std::string, std::string>>{{"recovery_snapshot", model_args(part_id)},
                                                        {"recovery_list", "{}"},
                                                        {"recovery_remove", model_args(part_id)},
                                                        {"recovery_discard", "{}"},
                                                        {"recovery_open", id_args("s1-1/m1")}}) {
    EXPECT_EQ(app.call(command, args).json, unavailable) << command;
  }
}

// Reopening consumes a snapshot. Two are placed in one earlier session, so that the first
// reopening shows the files going and the second shows the folder going too.
TEST(RecoveryOpen, ReopensAnEarlierRunsSnapshotOnce) {
  ShellApp app;
  const std::string id = edited_part(app, "Bracket");
  store_in_session(app, id, "s1000-1");
  const std::string other = edited_part(app, "Other");
  store_in_session(app, other, "s1000-1");
  // The current run's own snapshot is not listed.
  ASSERT_TRUE(app.call("recovery_snapshot", model_args(id)).ok);

  // Three snapshots exist by now, two under s1000-1 and one under s2000-2. The list has only the
  // first two, as the current run's models are still open.
  const json::JsonValue listed = ok_value(app.call("recovery_list"));
  ASSERT_EQ(listed.as_array()->size(), 2U);
  const fs::path earlier = app.app_data() / "recovery" / "s1000-1";

  const Reply opened = app.call("recovery_open", id_args("s1000-1/" + id));
  const json::JsonValue summary = ok_value(opened);
  // The two parts made above hold m1 and m2, and both are still open, so the reopened one can't
  // take its old id back.
  EXPECT_EQ(text_of(summary, "modelId"), "m3") << "a fresh model id";
  EXPECT_EQ(text_of(summary, "name"), "Bracket");
  // The recovered content exists in no saved file, so the model must count as unsaved.
  EXPECT_EQ(*summary.find("dirty")->as_bool(), true);
  EXPECT_FALSE(fs::exists(earlier / (id + ".lvcad")));
  EXPECT_FALSE(fs::exists(earlier / (id + ".json")));
  EXPECT_TRUE(fs::exists(earlier)) << "another snapshot is left in it";
  // Both files went with the first reopening, so the same id now finds nothing and can't produce a
  // second copy of the model.
  const Reply again = app.call("recovery_open", id_args("s1000-1/" + id));
  EXPECT_EQ(again.json, R"({"code":"not_found","message":"no recovery snapshot 's1000-1/)" + id + "'\"}");

  ASSERT_TRUE(app.call("recovery_open", id_args("s1000-1/" + other)).ok);
  EXPECT_FALSE(fs::exists(earlier)) << "the last snapshot of an earlier run takes its folder along";
  EXPECT_EQ(app.call("recovery_list").json, "[]");
  EXPECT_TRUE(fs::exists(app.recovery->location->session_folder() / (id + ".json"))) << "this run's snapshot stays";
}

// A part file may carry ready-made geometry. Reopening from recovery must build the bodies again
// from the part itself, which the two counters at the end show.
TEST(RecoveryOpen, ACachedGeometryInTheSnapshotIsNotUsed) {
  ShellApp app;
  const part::PartDocument box = document::testing::box_part();
  const part::GeometryCacheEntry cache = document::testing::cache_for(*app.state->kernel, box, box);
  const auto text = part::serialize_part_file(box, {}, cache);
  ASSERT_TRUE(text);
  // Makes sure the file really carries a cache that loads. Without this, the counters below would
  // pass for a file that had none.
  ASSERT_TRUE(part::load_part_file(*text)->geometry_cache.has_value());
  const fs::path earlier = app.app_data() / "recovery" / "s1000-1";
  // The snapshot is written by hand, as the session folder of an earlier run isn't made by
  // ShellApp. Each unnamed stream closes at the end of its statement, so the files are complete
  // before the command reads them.
  fs::create_directories(earlier);
  std::ofstream(earlier / "m4.lvcad") << *text;
  std::ofstream(earlier / "m4.json")
      << R"({"id":"s1000-1/m4","modelId":"m4","name":"Box","sourcePath":"/w/box.lvcad","revision":3,"savedAt":1,"bytes":1,"kind":"other"})";
  // The entry's kind "other" and its size of 1 don't match the file, and it still opens as a part
  // with the sourcePath the entry gives.
  const json::JsonValue summary = ok_value(app.call("recovery_open", id_args("s1000-1/m4")));
  EXPECT_EQ(text_of(summary, "sourcePath"), "/w/box.lvcad");
  EXPECT_EQ(*summary.find("dirty")->as_bool(), true);
  // The single body shows that the part was really built, so the zero cache count isn't due to an
  // empty model.
  EXPECT_EQ(summary.find("bodies")->as_array()->size(), 1U);
  EXPECT_EQ(app.state->parts_opened_from_cache.load(), 0U);
  EXPECT_EQ(app.state->parts_regenerated_on_open.load(), 1U);
}

// Each failed reopening must leave the files in place, so that a user can try again or discard
// them deliberately. The cases build on one another in one session folder.
TEST(RecoveryOpen, DamagedSnapshots) {
  ShellApp app;
  const fs::path earlier = app.app_data() / "recovery" / "s1000-1";
  fs::create_directories(earlier);
  auto write = [&](const std::string& name, const std::string& text) { std::ofstream(earlier / name) << text; };
  // The entry is complete and valid, so the replies for m5 depend only on the state of its
  // document file: first missing, then unreadable as a part.
  const std::string entry = R"({"id":"s1000-1/m5","modelId":"m5","name":"N","revision":3,"savedAt":1,"bytes":2,"kind":"part"})";
  // An entry without its document file: not found, and the entry stays.
  write("m5.json", entry);
  EXPECT_EQ(app.call("recovery_open", id_args("s1000-1/m5")).json,
            R"({"code":"not_found","message":"no recovery snapshot 's1000-1/m5'"})");
  EXPECT_TRUE(fs::exists(earlier / "m5.json"));
  write("m5.lvcad", "{\"not\": \"a part\"}");
  // Parsed directly because ok_value would fail the test on an error reply. Only the start of the
  // message is compared, as the rest comes from the part reader.
  const json::JsonValue bad_part = parse_json(app.call("recovery_open", id_args("s1000-1/m5")).json);
  EXPECT_EQ(text_of(bad_part, "code"), "parse");
  EXPECT_TRUE(text_of(bad_part, "message").starts_with("the recovery snapshot is not a valid Lumovessa part: "))
      << text_of(bad_part, "message");
  EXPECT_TRUE(fs::exists(earlier / "m5.lvcad"));
  // This entry lacks the name, revision and other members. Its document is broken as well, and the
  // metadata error is the one reported, so the entry is read first.
  write("m6.json", R"({"id":"s1000-1/m6","modelId":"m6"})");
  write("m6.lvcad", "x");
  const json::JsonValue bad_entry = parse_json(app.call("recovery_open", id_args("s1000-1/m6")).json);
  EXPECT_EQ(text_of(bad_entry, "code"), "parse");
  EXPECT_TRUE(text_of(bad_entry, "message").starts_with("bad recovery metadata: ")) << text_of(bad_entry, "message");
  // A drawing whose unsaved source was not reopened first.
  write("m7.json",
        R"({"id":"s1000-1/m7","modelId":"m7","name":"Sheet","revision":1,"savedAt":1,"bytes":1,"kind":"drawing","sourceModelId":"m5"})");
  write("m7.lvdrw", "{}");
  // The source m5 is known only by its id from the earlier run, and its own reopening failed
  // above. The reply names the drawing by the entry's name and hints at the order to follow.
  EXPECT_EQ(app.call("recovery_open", id_args("s1000-1/m7")).json,
            R"({"code":"not_found","hint":"recover that part or assembly first, then this drawing",)"
            R"("message":"the drawing 'Sheet' was made from a model that was never saved"})");
}

// A drawing's snapshot refers to its source in one of two ways: by the model id of the earlier run
// while the source has no file, or by path once it has one. Both are followed here.
TEST(RecoveryOpen, DrawingsFollowTheirSourceFileOrItsReopenedModel) {
  ShellApp app;
  // An unsaved part with a body, edited, and a drawing of it.
  const std::string part = document::testing::open_part(*app.state, document::testing::box_part());
  {
    // Clearing the path makes the part count as never saved. The state is changed directly, so it
    // needs the exclusive lock, and the block releases that lock before the commands below use the
    // same document.
    auto open = document::part_document_by_id(app.state->registry, part);
    const std::unique_lock lock((*open)->state_mutex);
    (*open)->state.source_path.reset();
  }
  ASSERT_TRUE(app.call("apply_operations", "{\"modelId\": \"" + part + R"(", "ops": [{"op": "rename_part", "name": "Bracket"}]})").ok);
  const auto drawing = document::new_drawing_document(*app.state, {.source = part});
  ASSERT_TRUE(drawing.has_value()) << drawing.error().message;
  store_in_session(app, part, "s1000-1");
  // Stored in the same session as the part, since the drawing's sourceModelId is matched with a
  // model reopened from that run.
  store_in_session(app, drawing->model_id, "s1000-1");
  const fs::path earlier = app.app_data() / "recovery" / "s1000-1";
  const json::JsonValue entry = parse_json(read_file(earlier / (drawing->model_id + ".json")));
  EXPECT_EQ(text_of(entry, "kind"), "drawing");
  EXPECT_EQ(text_of(entry, "sourceModelId"), part);
  EXPECT_TRUE(fs::exists(earlier / (drawing->model_id + ".lvdrw")));

  // Before its part: refused with the hint; after it: the reopened part is its source.
  const Reply early = app.call("recovery_open", id_args("s1000-1/" + drawing->model_id));
  EXPECT_EQ(text_of(parse_json(early.json), "hint"), "recover that part or assembly first, then this drawing");
  // The part gets a new id on reopening, while the drawing's entry still holds the old one. The
  // drawing can be reopened only because the command links the old id to the new one.
  const std::string reopened_part = text_of(ok_value(app.call("recovery_open", id_args("s1000-1/" + part))), "modelId");
  const json::JsonValue reopened = ok_value(app.call("recovery_open", id_args("s1000-1/" + drawing->model_id)));
  const auto opened = document::drawing_document_by_id(app.state->registry, text_of(reopened, "modelId"));
  ASSERT_TRUE(opened.has_value());
  // The source must be the reopened part. The part first opened is still in the registry under the
  // old id, so using the entry's id unchanged would attach the drawing to the wrong model.
  EXPECT_EQ((*opened)->source_model_id, reopened_part);
  EXPECT_EQ(*reopened.find("dirty")->as_bool(), true);
  EXPECT_EQ(text_of(reopened, "name"), "Bracket drawing");

  // A drawing of a saved part points its snapshot at the part's file.
  const fs::path file = app.home() / "bracket.lvcad";
  // Saves the part first opened, which is the source of the first drawing; the reopened pair isn't
  // involved.
  ASSERT_TRUE(document::save_document(*app.state, part, file.string()).has_value());
  const json::JsonValue saved = ok_value(app.call("recovery_snapshot", model_args(drawing->model_id)));
  EXPECT_EQ(saved.find("sourceModelId"), nullptr);
  const std::string text = read_file(app.recovery->location->session_folder() / (drawing->model_id + ".lvdrw"));
  // The path is looked for inside the document text, not the entry, because it is the drawing file
  // itself that names its model.
  EXPECT_NE(text.find("\"model\": \"" + file.string() + "\""), std::string::npos) << text;
}

// Covers relative component paths, which would break when the assembly's text moves to the
// recovery folder, and the return of the reopened assembly to its original file.
TEST(RecoveryOpen, AssembliesKeepTheirPartFilesAndReopenUnsaved) {
  ShellApp app;
  // A saved assembly whose fixed component is a part file beside it.
  const fs::path folder = app.home() / "rig";
  fs::create_directories(folder);
  std::ofstream(folder / "block.lvcad")
      << part::serialize_part_file(document::testing::box_part(), {}, std::nullopt).value();
  const fs::path file = folder / "rig.lvasm";
  // Both components use the same relative path, so the snapshot has to rewrite each of them and
  // not just the first.
  std::ofstream(file) << R"({"schema": "lumovessa.assembly/1", "name": "Rig", "components": [
      {"id": "c1", "source": {"path": "block.lvcad"}, "fixed": true},
      {"id": "c2", "source": {"path": "block.lvcad"}, "transform": {"position": [30, 0, 0]}}]})";
  auto opened = document::open_model_file(*app.state, file);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  const std::string id = opened->model_id;
  EXPECT_EQ(app.call("recovery_snapshot", model_args(id)).json, "null") << "nothing unsaved yet";

  ASSERT_TRUE(app.call("apply_assembly_operations",
                       "{\"modelId\": \"" + id + R"(", "ops": [{"op": "rename_assembly", "name": "Rig 2"}]})")
                  .ok);
  store_in_session(app, id, "s1000-1");
  const fs::path earlier = app.app_data() / "recovery" / "s1000-1";
  const json::JsonValue entry = parse_json(read_file(earlier / (id + ".json")));
  EXPECT_EQ(text_of(entry, "kind"), "assembly");
  EXPECT_EQ(text_of(entry, "name"), "Rig 2");
  EXPECT_EQ(text_of(entry, "sourcePath"), file.string());
  // Opening gives revision 1 and the rename makes it 2.
  EXPECT_EQ(std::get<std::uint64_t>(*entry.find("revision")->as_number()), 2U);
  // The snapshot names the part file by its full path, so it is found from the recovery folder.
  const std::string text = read_file(earlier / (id + ".lvasm"));
  EXPECT_EQ(std::get<std::uint64_t>(*entry.find("bytes")->as_number()), text.size());
  const auto stored = assembly::read_assembly_document(text);
  ASSERT_TRUE(stored.has_value());
  // Stops here on a wrong count, since the loop below would pass without checking anything if the
  // list were empty.
  ASSERT_EQ(stored->components.size(), 2U);
  for (const auto& component : stored->components) {
    EXPECT_EQ(std::get<assembly::PathSource>(component.source).path, (folder / "block.lvcad").string());
  }
  // The open assembly keeps its relative path.
  {
    auto open = document::assembly_document_by_id(app.state->registry, id);
    const std::shared_lock lock((*open)->state_mutex);
    // The full paths were written to a copy. Had the open document been changed, the next save
    // would put paths of this machine into the user's file. A shared lock is enough for reading.
    EXPECT_EQ(std::get<assembly::PathSource>((*open)->state.document.components[0].source).path, "block.lvcad");
  }

  const json::JsonValue summary = ok_value(app.call("recovery_open", id_args("s1000-1/" + id)));
  const std::string reopened = text_of(summary, "modelId");
  // The assembly first opened is still in the registry, so the two must not share an id.
  EXPECT_NE(reopened, id);
  EXPECT_EQ(text_of(summary, "kind"), "assembly");
  EXPECT_EQ(text_of(summary, "name"), "Rig 2");
  EXPECT_EQ(*summary.find("dirty")->as_bool(), true);
  EXPECT_FALSE(fs::exists(earlier)) << "its only snapshot is gone with the folder";
  const json::JsonValue view = ok_value(app.call("get_assembly", model_args(reopened)));
  const json::JsonValue* components = view.find("report")->find("components");
  ASSERT_EQ(components->as_array()->size(), 2U);
  for (const json::JsonValue& component : *components->as_array()) {
    // A component is "ok" only if its part file was found, which confirms that the full paths work
    // after reopening.
    EXPECT_EQ(text_of(component, "status"), "ok");
  }
  // Saved again, it is clean and leaves no snapshot.
  {
    auto open = document::assembly_document_by_id(app.state->registry, reopened);
    const std::shared_lock lock((*open)->state_mutex);
    // The source path comes back from the entry, so a save goes to the original file and not to
    // the snapshot's place in the recovery folder.
    EXPECT_EQ((*open)->state.source_path, file);
  }
  ASSERT_TRUE(document::save_document(*app.state, reopened, file.string()).has_value());
  EXPECT_EQ(app.call("recovery_snapshot", model_args(reopened)).json, "null");
}

// Covers two stages of failure: text that can't be read as an assembly, and text that can but is
// refused when it is built. Both must keep the snapshot.
TEST(RecoveryOpen, DamagedAssemblySnapshots) {
  ShellApp app;
  const fs::path earlier = app.app_data() / "recovery" / "s1000-1";
  fs::create_directories(earlier);
  auto write = [&](const std::string& name, const std::string& text) { std::ofstream(earlier / name) << text; };
  struct Case {
    std::string document;
    std::string code;
    std::string message;
  };
  // The first text is valid JSON but an array instead of an object. In the second, two components
  // share the id c1; only its error code is pinned down, as the message comes from the
  // regeneration.
  const Case cases[] = {
      {"[1]", "parse", "the recovery snapshot is not a valid Lumovessa assembly: "},
      // Readable, but its first regeneration refuses it: replied as it is.
      {R"({"schema": "lumovessa.assembly/1", "name": "A", "components": [{"id": "c1", "source": {"path": "gone.lvcad"}},
          {"id": "c1", "source": {"path": "gone.lvcad"}}]})",
       "bad_request", ""},
  };
  // Both files are written anew for each case, so the cases can share the id m4 without depending
  // on what the previous one left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    write("m4.json", R"({"id":"s1000-1/m4","modelId":"m4","name":"A","revision":2,"savedAt":1,"bytes":3,"kind":"assembly"})");
    write("m4.lvasm", c.document);
    const json::JsonValue error = parse_json(app.call("recovery_open", id_args("s1000-1/m4")).json);
    EXPECT_EQ(text_of(error, "code"), c.code);
    EXPECT_TRUE(text_of(error, "message").starts_with(c.message)) << text_of(error, "message");
    EXPECT_TRUE(fs::exists(earlier / "m4.lvasm")) << "a failed reopening keeps the snapshot";
  }
}

// Shows the three ways to drop snapshots: one by its recovery id, those of earlier runs together,
// and the current run's by model id.
TEST(RecoveryDiscard, EarlierRunsOnlyWithoutAnId) {
  ShellApp app;
  const std::string id = edited_part(app);
  store_in_session(app, id, "s1000-1");
  // The same model under two sessions makes two separate entries, told apart only by the session
  // part of their ids.
  store_in_session(app, id, "s1500-1");
  ASSERT_TRUE(app.call("recovery_snapshot", model_args(id)).ok);
  ASSERT_EQ(ok_value(app.call("recovery_list")).as_array()->size(), 2U);
  EXPECT_EQ(app.call("recovery_discard", id_args("s1500-1/" + id)).json, "null");
  EXPECT_EQ(ok_value(app.call("recovery_list")).as_array()->size(), 1U);
  // Without an id the command clears what the list shows, here the remaining s1000-1 entry, and
  // leaves the snapshot of the model that is still open.
  EXPECT_EQ(app.call("recovery_discard").json, "null");
  EXPECT_EQ(app.call("recovery_list").json, "[]");
  const fs::path current = app.recovery->location->session_folder();
  EXPECT_TRUE(fs::exists(current / (id + ".json")));
  // The current run's snapshot is removed by model id even though the part is still unsaved; both
  // of its files go.
  EXPECT_EQ(app.call("recovery_remove", model_args(id)).json, "null");
  EXPECT_FALSE(fs::exists(current / (id + ".json")));
  EXPECT_FALSE(fs::exists(current / (id + ".lvcad")));
}

}  // namespace
}  // namespace lv::desktop_plugin
