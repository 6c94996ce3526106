/*
 * Drives the plugin's commands through a Loopback, which takes a command name with JSON arguments
 * and logs the events and replies that follow in order. The tests judge a command both by its
 * reply and by that log, so a query made along the way also adds a reply and shifts the counts.
 * Parts are mostly opened straight in the shared state, where the first model gets the id m1, and
 * are then addressed by id. For calls that must be caught while running, the test blocks the work
 * with a pipe or a held lock, polls running_operations, cancels, and then collects the answer.
 */
#include "bindings/desktop-plugin/model_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/registry.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/drawing/document.hpp"
#include "core/part/part_file.hpp"
#include "kernel/json/text_reader.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using document::testing::box_part;
using document::testing::parse_json;

using Kind = LoggedMessage::Kind;
using testing::fresh_state;
using testing::reply_value;
using testing::TempFolder;

// Works on replies and event payloads alike, since both carry report.revision. Nothing is checked
// on the way: the value must have a report whose revision is held as an unsigned integer, or
// std::get throws.
std::uint64_t revision_of(const json::JsonValue& v) {
  return std::get<std::uint64_t>(*v.find("report")->find("revision")->as_number());
}

TEST(ModelCommands, NewPartEmitsBeforeItsReply) {
  Loopback loop(fresh_state());
  // A name of nothing but spaces counts as no name, so the part gets the default "Part".
  const Reply created = loop.call("new_part", R"({"name": "   "})");
  const json::JsonValue v = reply_value(created);
  EXPECT_EQ(lv_json_member_names(created.json), (std::vector<std::string>{"modelId", "document", "report"}));
  EXPECT_EQ(*v.find("modelId")->as_string(), "m1");
  EXPECT_EQ(*v.find("document")->find("name")->as_string(), "Part");
  const auto messages = loop.messages();
  // One successful call logs two messages, the event at index 0 and the reply at index 1, so a
  // page hears of the model before the call that made it returns.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].kind, Kind::Event);
  EXPECT_EQ(messages[0].name, "lumovessa://model-changed");
  const json::JsonValue payload = parse_json(messages[0].json);
  EXPECT_EQ(*payload.find("modelId")->as_string(), "m1");
  // The payload of a plain change has no source; one appears only when a ChangeSource is passed
  // along, as the ModelChanged test shows.
  EXPECT_EQ(payload.find("kind"), nullptr);
  EXPECT_EQ(payload.find("source"), nullptr);
  EXPECT_NE(payload.find("summary"), nullptr);
  EXPECT_EQ(messages[1].kind, Kind::Reply);

  const Reply bad = loop.call("new_part", R"({"document": [1]})");
  EXPECT_FALSE(bad.ok);
  // rfind with position 0 is a starts-with test. Only the code and the fixed start of the message
  // are pinned; the parser's own detail after it may change.
  EXPECT_EQ(bad.json.rfind(R"({"code":"bad_request","message":"invalid document: )", 0), 0u) << bad.json;
  EXPECT_EQ(loop.messages().size(), 3u);  // no event for a failure
}

TEST(ModelCommands, ApplyOperationsCommitAndPreview) {
  auto state = fresh_state();
  // The part is opened before the Loopback exists, so the log starts with the reply to
  // get_document below.
  const std::string id = document::testing::open_part(*state, box_part());
  Loopback loop(state);
  const auto before = reply_value(loop.call("get_document", "{\"modelId\": \"" + id + "\"}"));

  // Defaults: a real, strict change.
  const Reply committed = loop.call(
      "apply_operations", "{\"modelId\": \"" + id + R"(", "ops": [{"op": "set_parameter", "name": "w", "value": 12}]})");
  const json::JsonValue c = reply_value(committed);
  EXPECT_EQ(lv_json_member_names(committed.json),
            (std::vector<std::string>{"document", "report", "applied", "opErrors", "committed", "dryRun"}));
  EXPECT_EQ(*c.find("committed")->as_bool(), true);
  EXPECT_EQ(*c.find("dryRun")->as_bool(), false);
  // One call is one step in the revision, here from 1 to 2, however the change is made up.
  EXPECT_EQ(revision_of(c), revision_of(before) + 1);
  // This is a copy of the log at this moment and doesn't grow; it has to be fetched again after
  // later calls.
  auto messages = loop.messages();
  ASSERT_EQ(messages.size(), 3u);  // get_document's reply, the event, the reply
  EXPECT_EQ(messages[1].kind, Kind::Event);
  // The event already carries the committed revision, so a page that acts on it at once is not
  // behind the reply.
  EXPECT_EQ(revision_of(parse_json(messages[1].json)), revision_of(c));
  EXPECT_EQ(messages[2].kind, Kind::Reply);

  const Reply preview = loop.call("apply_operations", "{\"modelId\": \"" + id +
                                                          R"(", "dryRun": true, "ops": [{"op": "set_parameter", "name": "w", "value": 14}]})");
  const json::JsonValue p = reply_value(preview);
  EXPECT_EQ(*p.find("committed")->as_bool(), false);
  EXPECT_EQ(*p.find("dryRun")->as_bool(), true);
  // A preview's reply refers to its own "/preview1/" results, which keeps them apart from those of
  // the committed part.
  EXPECT_NE(preview.json.find("/preview1/"), std::string::npos) << preview.json;
  messages = loop.messages();
  // The three messages from before plus the preview's reply: a dry run announces nothing.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[3].kind, Kind::Reply);
  // The document still has the revision of the commit, so setting w to 14 left no trace.
  EXPECT_EQ(revision_of(reply_value(loop.call("get_document", "{\"modelId\": \"" + id + "\"}"))), revision_of(c));

  // Lenient: the failing operation is listed, its feature id left out when it has none.
  const Reply lenient = loop.call("apply_operations", "{\"modelId\": \"" + id +
                                                          R"(", "strict": false, "ops": [{"op": "rename_part"}, {"op": "rename_part", "name": "B"}]})");
  const json::JsonValue l = reply_value(lenient);
  const auto& errors = *l.find("opErrors")->as_array();
  // Operation 0 has no name and fails, operation 1 renames the part to B. That gives one error
  // with opIndex 0 and an applied count of 1; the failure doesn't stop the operation after it.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(std::get<std::uint64_t>(*errors[0].find("opIndex")->as_number()), 0u);
  EXPECT_EQ(errors[0].find("featureId"), nullptr);
  EXPECT_EQ(std::get<std::uint64_t>(*l.find("applied")->as_number()), 1u);

  // Strict failure: the transaction's error, no event.
  const std::size_t logged = loop.messages().size();
  // The same nameless rename as above, but without "strict": false the call is strict, and the
  // failing operation makes the whole call fail.
  const Reply refused = loop.call("apply_operations", "{\"modelId\": \"" + id + R"(", "ops": [{"op": "rename_part"}]})");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find(R"("opIndex":0)"), std::string::npos) << refused.json;
  // Exactly one message more, the error reply.
  EXPECT_EQ(loop.messages().size(), logged + 1);
}

TEST(ModelCommands, InlineModelCommands) {
  auto state = fresh_state();
  Loopback loop(state);
  EXPECT_EQ(loop.call("list_models").json, "[]");
  // The Loopback works on this same state, so a part opened behind its back shows up in the next
  // list_models.
  const std::string id = document::testing::open_part(*state, box_part());
  const Reply listed = loop.call("list_models");
  EXPECT_EQ(listed.json.front(), '[');
  EXPECT_EQ(reply_value(listed).as_array()->size(), 1u);
  EXPECT_EQ(*reply_value(loop.call("get_model", R"({"modelId": "m1"})")).find("modelId")->as_string(), id);

  const Reply closed = loop.call("close_model", R"({"modelId": "m1"})");
  EXPECT_TRUE(closed.ok);
  EXPECT_EQ(closed.json, "null");
  // Once closed, the id is unknown to each of these commands, and a second close is an error
  // rather than a quiet success. The message must match byte for byte.
  for (std::string_view command : {"get_model", "close_model", "get_document"}) {
    const Reply gone = loop.call(std::string(command), R"({"modelId": "m1"})");
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.json, R"({"code":"not_found","message":"no open model with id 'm1'"})") << command;
  }
}

TEST(ModelCommands, RebuildUndoAndRedo) {
  auto state = fresh_state();
  const std::string id = document::testing::open_part(*state, box_part());
  // The box part took m1, so this drawing gets m2, the id the rebuild below is refused for.
  state->registry.add(std::make_shared<document::OpenDrawing>(state->registry.next_model_id(),
                                                              drawing::DrawingDocument{}, std::nullopt));
  Loopback loop(state);
  const std::string model = "{\"modelId\": \"" + id + "\"}";

  // Opening a part is not a step in its history, so there is nothing to go back to yet.
  const Reply nothing = loop.call("undo", model);
  EXPECT_FALSE(nothing.ok);
  EXPECT_EQ(nothing.json, R"({"code":"bad_request","message":"nothing to undo"})");
  const Reply on_drawing = loop.call("rebuild_part", R"({"modelId": "m2", "force": true})");
  EXPECT_FALSE(on_drawing.ok);
  EXPECT_NE(on_drawing.json.find("drawing"), std::string::npos) << on_drawing.json;
  EXPECT_EQ(loop.messages().size(), 2u);  // replies only

  const Reply rebuilt = loop.call("rebuild_part", model);
  EXPECT_EQ(lv_json_member_names(rebuilt.json), (std::vector<std::string>{"document", "report"}));
  // A rebuild counts as a change even though it brings no operation: the revision goes from 1, as
  // opened, to 2.
  EXPECT_EQ(revision_of(reply_value(rebuilt)), 2u);
  ASSERT_TRUE(loop.call("apply_operations", "{\"modelId\": \"" + id + R"(", "ops": [{"op": "rename_part", "name": "B"}]})").ok);
  const Reply undone = loop.call("undo", model);
  EXPECT_EQ(lv_json_member_names(undone.json), (std::vector<std::string>{"document", "report"}));
  // Undo takes back the latest step, the rename, so the name returns to the fixture's "P"; redo
  // below brings "B" back.
  EXPECT_EQ(*reply_value(undone).find("document")->find("name")->as_string(), "P");
  const Reply redone = loop.call("redo", model);
  EXPECT_EQ(*reply_value(redone).find("document")->find("name")->as_string(), "B");
  const auto messages = loop.messages();
  // Each of the four changes: its event right before its reply.
  ASSERT_EQ(messages.size(), 10u);
  // The two refusals sit at indexes 0 and 1, so the pairs start at 2, with events at even indexes
  // and replies at odd ones: 2 + 4 * 2 = 10 messages.
  for (std::size_t i = 2; i < messages.size(); i += 2) {
    EXPECT_EQ(messages[i].kind, Kind::Event) << i;
    EXPECT_EQ(messages[i + 1].kind, Kind::Reply) << i;
  }
}

TEST(ModelChanged, FailuresAreLoggedAndSourcesLabelled) {
  auto state = fresh_state();
  const std::string id = document::testing::open_part(*state, box_part());
  Loopback loop(state);
  // The caller gets no error for an unknown id. The failure ends up as one log line, and no event
  // goes out.
  emit_model_changed(*loop.app(), "m9");
  ASSERT_EQ(loop.log_lines().size(), 1u);
  EXPECT_EQ(loop.log_lines()[0], "[lumovessa] model-changed for m9: no open model with id 'm9'");
  EXPECT_TRUE(loop.messages().empty());

  // A ChangeSource without a label still marks the change as coming from elsewhere and falls back
  // to "AI assistant". This differs from passing no source at all, which leaves the member out.
  const auto unlabelled = model_changed_payload(*state, id, ChangeSource{});
  ASSERT_TRUE(unlabelled.has_value());
  EXPECT_EQ(*parse_json(*unlabelled).find("source")->as_string(), "AI assistant");
  const auto labelled = model_changed_payload(*state, id, ChangeSource{"Helper"});
  EXPECT_EQ(*parse_json(*labelled).find("source")->as_string(), "Helper");

  // The core's notifier reaches the page through the same event.
  state->notifier()(id);
  // The notifier's event is the only message: the emit for m9 failed, and model_changed_payload
  // only builds text without sending it.
  ASSERT_EQ(loop.messages().size(), 1u);
  EXPECT_EQ(parse_json(loop.messages()[0].json).find("source"), nullptr);
}

TEST(OperationCommands, OpenFileIsWatchedAndCancelled) {
  TempFolder folder;
  const fs::path saved = folder.path / "saved.lvcad";
  // A real part file supplies valid bytes for the pipe, so that the open below can fail only
  // through the cancel and not through bad content.
  ASSERT_TRUE(part::save_part_file(saved, box_part(), {}, std::nullopt).has_value());
  std::string bytes;
  {
    std::ifstream in(saved, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A pipe in place of the file holds the open while it reads.
  const fs::path file = folder.path / "box.lvcad";
  // Opening a FIFO for reading blocks until some writer opens it, and reading blocks until data or
  // the end comes. The open therefore stays in its reading stage for as long as the test wants.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  Loopback loop(fresh_state());
  const std::string args = "{\"path\": \"" + file.string() + "\"}";

  // The path is refused before an operation is recorded. That is why op1 is still unknown below
  // and cancel_operation answers null for it.
  const Reply ungranted = loop.call("open_file", args);
  EXPECT_FALSE(ungranted.ok);
  EXPECT_EQ(loop.call("running_operations").json, "[]");
  EXPECT_EQ(loop.call("cancel_operation", R"({"operationId": "op1"})").json, "null");  // no record was made

  loop.app()->paths->grant_path(file.string(), false);
  // This has to be send and not call: nobody has written to the pipe yet, so waiting for the reply
  // here would never end.
  auto answer = loop.send("open_file", args);
  json::JsonValue running;
  // The record can be listed before it has a stage, so the loop waits for both. Testing for an
  // empty list first keeps at(0) from throwing.
  do {
    std::this_thread::yield();
    running = reply_value(loop.call("running_operations"));
  } while (running.as_array()->empty() || running.as_array()->at(0).find("stage") == nullptr);
  // Refers into running, so running must not be assigned again while record is in use.
  const json::JsonValue& record = running.as_array()->at(0);
  EXPECT_EQ(*record.find("tool")->as_string(), "open_file");
  EXPECT_EQ(*record.find("stage")->as_string(), "reading the file");
  const std::string op = *record.find("operationId")->as_string();
  // The cancel is only a request: it returns at once with the record marked, while the open itself
  // is still stuck on the pipe.
  const json::JsonValue cancelling = reply_value(loop.call("cancel_operation", "{\"operationId\": \"" + op + "\"}"));
  EXPECT_EQ(*cancelling.find("cancelRequested")->as_bool(), true);
  {
    // Opening the write end releases the reader, and closing it at the end of the block gives the
    // reader its end of file. By then the cancel has been requested, so a complete and valid file
    // must still end as cancelled.
    std::ofstream writer(file, std::ios::binary);
    writer << bytes;
  }
  const Reply cancelled = answer.get();
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.json.rfind(R"({"code":"cancelled")", 0), 0u) << cancelled.json;
  // The cancelled open left no model behind.
  EXPECT_EQ(loop.call("list_models").json, "[]");
  // The finished record comes back unchanged.
  const json::JsonValue finished = reply_value(loop.call("cancel_operation", "{\"operationId\": \"" + op + "\"}"));
  EXPECT_EQ(*finished.find("status")->as_string(), "cancelled");
  EXPECT_EQ(reply_value(loop.call("cancel_operation", "{\"operationId\": \"" + op + "\"}")), finished);

  const std::string saved_args = "{\"path\": \"" + saved.string() + "\"}";
  // A grant covers one path, so the one given for box.lvcad does nothing for saved.lvcad.
  loop.app()->paths->grant_path(saved.string(), false);
  const Reply opened = loop.call("open_file", saved_args);
  const json::JsonValue summary = reply_value(opened);
  EXPECT_EQ(*summary.find("kind")->as_string(), "part");
  for (const LoggedMessage& m : loop.messages()) EXPECT_EQ(m.kind, Kind::Reply);  // opening emits nothing
  EXPECT_EQ(reply_value(loop.call("list_models")).as_array()->size(), 1u);

  // A drawing of the part beside it opens with the open part as its source.
  const fs::path drawing = folder.path / "plan.lvdrw";
  // The stream is a temporary that closes at the end of this statement, so the whole drawing is on
  // disk before open_file reads it. Its source is named relative to the drawing's own folder.
  std::ofstream(drawing, std::ios::binary)
      << R"({"schema": "lumovessa.drawing/1", "source": {"model": "saved.lvcad"},
             "views": [{"id": "v1", "type": "standard", "orientation": "front"}]})";
  loop.app()->paths->grant_path(drawing.string(), false);
  const json::JsonValue drawn = reply_value(loop.call("open_file", "{\"path\": \"" + drawing.string() + "\"}"));
  EXPECT_EQ(*drawn.find("kind")->as_string(), "drawing");
  EXPECT_EQ(*drawn.find("dirty")->as_bool(), false);
  // The part and the drawing: the source was matched to the open part and not loaded a second
  // time.
  EXPECT_EQ(reply_value(loop.call("list_models")).as_array()->size(), 2u);

  // The part again, by its path and by a link to it: the open model's
  // summary, and no second copy.
  const fs::path link = folder.path / "link.lvcad";
  fs::create_symlink(saved, link);
  // The link is a path of its own and needs its own grant, although it leads to the model that is
  // already open.
  loop.app()->paths->grant_path(link.string(), false);
  for (const fs::path& again : {saved, link}) {
    const json::JsonValue reopened = reply_value(loop.call("open_file", "{\"path\": \"" + again.string() + "\"}"));
    EXPECT_EQ(*reopened.find("modelId")->as_string(), *summary.find("modelId")->as_string()) << again;
  }
  EXPECT_EQ(reply_value(loop.call("list_models")).as_array()->size(), 2u);
}

// The page's edits, rebuilds and history steps are operations as an open
// is: listed while they run (tool, model), cancelled by cancel_operation
// with the cancelled error, and finished with their outcome. Each call here
// waits for the part's edit gate, which the test holds, so that it is still
// running when it is cancelled.
TEST(OperationCommands, PageEditsAreWatchedAndCancelled) {
  auto state = fresh_state();
  const std::string id = document::testing::open_part(*state, box_part());
  // The test needs the document itself, not just its id, to hold its edit gate.
  const auto part = document::part_document_by_id(state->registry, id).value();
  Loopback loop(state);
  // Left without its closing brace so that each call can add members before closing the object.
  const std::string model = "{\"modelId\": \"" + id + "\"";
  const std::string rename = model + R"(, "ops": [{"op": "rename_part", "name": "B"}])";
  const std::pair<std::string, std::string> calls[] = {
      {"apply_operations", rename + "}"},
      {"apply_operations", rename + R"(, "dryRun": true})"},
      {"rebuild_part", model + R"(, "force": true})"},
      {"undo", model + "}"},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command + " " + args);
    // The gate must be taken before the call is sent; otherwise the edit could finish before the
    // polling below ever sees it.
    std::unique_lock gate(part->edit_gate);
    auto answer = loop.send(command, args);
    json::JsonValue running;
    do {
      std::this_thread::yield();
      running = reply_value(loop.call("running_operations"));
    } while (running.as_array()->empty());
    ASSERT_EQ(running.as_array()->size(), 1u);
    const json::JsonValue& record = running.as_array()->at(0);
    EXPECT_EQ(*record.find("tool")->as_string(), command);
    EXPECT_EQ(*record.find("modelId")->as_string(), id);
    EXPECT_EQ(*record.find("status")->as_string(), "running");
    const std::string op = "{\"operationId\": \"" + *record.find("operationId")->as_string() + "\"}";
    EXPECT_EQ(*reply_value(loop.call("cancel_operation", op)).find("cancelRequested")->as_bool(), true);
    // The answer arrives while the gate is still held, which shows that a waiting call notices the
    // cancel by itself. Unlocking first could let the edit go through.
    const Reply cancelled = answer.get();
    gate.unlock();
    EXPECT_FALSE(cancelled.ok);
    // The undo ends this way too, though nothing was committed that it could undo: the cancel
    // reaches it while it waits, before it looks at the history.
    EXPECT_EQ(cancelled.json,
              R"({"code":"cancelled","message":"the operation was cancelled before it committed; nothing was changed"})");
    // A finished operation leaves the running list, but cancel_operation still finds its record by
    // id.
    EXPECT_EQ(loop.call("running_operations").json, "[]");
    const json::JsonValue finished = reply_value(loop.call("cancel_operation", op));
    EXPECT_EQ(*finished.find("status")->as_string(), "cancelled");
    EXPECT_EQ(*finished.find("error")->as_string(),
              "the operation was cancelled before it committed; nothing was changed");
  }
  const json::JsonValue kept = reply_value(loop.call("get_document", model + "}"));
  // After four cancelled calls the part is as it was opened, at revision 1 and named "P".
  EXPECT_EQ(revision_of(kept), 1u);
  EXPECT_EQ(*kept.find("document")->find("name")->as_string(), "P");

  // Uncancelled, the records end with what the calls did.
  const std::pair<std::string, std::string> done[] = {
      {"apply_operations", rename + R"(, "dryRun": true})"},
      {"apply_operations", rename + "}"},
      {"rebuild_part", model + "}"},
      {"undo", model + "}"},
  };
  // The cancelled calls used op1 to op4, so the first call below is op5. The queries in between
  // take no number, or the ids would drift from the tools expected here.
  std::size_t number = std::size(calls);  // one operation each
  for (const auto& [command, args] : done) {
    SCOPED_TRACE(command + " " + args);
    ASSERT_TRUE(loop.call(command, args).ok);
    const std::string op = "{\"operationId\": \"op" + std::to_string(++number) + "\"}";
    const json::JsonValue last = reply_value(loop.call("cancel_operation", op));
    EXPECT_EQ(*last.find("tool")->as_string(), command);
    const bool preview = args.find("dryRun") != std::string::npos;
    // The entries build on each other: the dry run ends as no_change, and the undo has something
    // to undo only because the apply before it committed.
    EXPECT_EQ(*last.find("status")->as_string(), preview ? "no_change" : "committed");
    // Compared right away, since the next entry may move the revision on. For the dry run it is
    // the unchanged revision 1.
    EXPECT_EQ(std::get<std::uint64_t>(*last.find("revision")->as_number()),
              revision_of(reply_value(loop.call("get_document", model + "}"))));
  }
  for (const LoggedMessage& m : loop.messages()) {
    if (m.kind == Kind::Event) { EXPECT_EQ(*parse_json(m.json).find("modelId")->as_string(), id); }
  }
}

TEST(OperationCommands, ConvertToPartAnnouncesTheNewPart) {
  TempFolder folder;
  interface::KernelObject kernel;
  // A kernel of the test's own writes a 10 by 20 by 30 box as STEP text, so the import below reads
  // real geometry. The upper-case extension of the file is accepted as well.
  const std::string step =
      kernel.export_step(std::vector{kernel.make_box({0, 0, 0}, {10, 20, 30}).value()}, "box").value();
  const fs::path file = folder.path / "box.STEP";
  std::ofstream(file, std::ios::binary) << step;
  Loopback loop(fresh_state());
  loop.app()->paths->grant_path(file.string(), true);
  const json::JsonValue imported = reply_value(loop.call("open_file", "{\"path\": \"" + file.string() + "\"}"));
  EXPECT_EQ(*imported.find("kind")->as_string(), "imported");
  // Opened again: the same model.
  EXPECT_EQ(*reply_value(loop.call("open_file", "{\"path\": \"" + file.string() + "\"}")).find("modelId")->as_string(), "m1");
  const Reply converted = loop.call("convert_to_part", R"({"modelId": "m1"})");
  const json::JsonValue v = reply_value(converted);
  EXPECT_EQ(*v.find("modelId")->as_string(), "m2");
  const auto messages = loop.messages();
  // Two replies from the opens, then the event and the reply of the conversion. The event names
  // the new part m2, not the imported m1 it was made from.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[2].kind, Kind::Event);
  EXPECT_EQ(*parse_json(messages[2].json).find("modelId")->as_string(), "m2");
}

}  // namespace
}  // namespace lv::desktop_plugin
