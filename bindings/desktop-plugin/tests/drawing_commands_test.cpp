// The drawing commands over the loopback on real parts: events before
// replies and only after changes, dry runs, history, the export's order of
// refusals and the drawing-changed event's payload and failures.

#include "bindings/desktop-plugin/drawing_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "core/document/document_save.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using document::testing::parse_json;
using testing::fresh_state;
using testing::reply_value;
using testing::TempFolder;

// A 100 x 50 x 20 plate with one drilled hole, so that automatic
// dimensions would have something to dimension.
constexpr std::string_view kDrawingPlate = R"({"schema": "lumovessa.part/1", "name": "Plate", "units": "mm",
  "parameters": [], "features": [{"id": "f1", "type": "box", "size": [100, 50, 20], "corner": [0, 0, 0]},
  {"id": "f2", "type": "cylinder", "radius": 4, "height": 21, "base": [30, 25, 0], "axis": "Z",
   "operation": "cut"}]})";

struct DrawingFixture {
  DrawingFixture() : state(fresh_state()), loop(state) {
    auto doc = part::read_part_document(parse_json(kDrawingPlate));
    EXPECT_TRUE(doc);
    part_id = document::testing::open_part(*state, std::move(*doc));
  }
  // A drawing of the plate through the command; the events before it cleared.
  std::string new_drawing(std::string_view extra = "") {
    const Reply r = loop.call("new_drawing", fmt::format(R"({{"source": "{}", "views": ["front", "top"]{}}})",
                                                         part_id, extra));
    const json::JsonValue v = reply_value(r);
    return *v.find("modelId")->as_string();
  }
  std::vector<LoggedMessage> events() const {
    std::vector<LoggedMessage> out;
    for (const LoggedMessage& m : loop.messages()) {
      if (m.kind == LoggedMessage::Kind::Event) out.push_back(m);
    }
    return out;
  }
  std::shared_ptr<document::LumovessaState> state;
  Loopback loop;
  std::string part_id;
};

// save_part saves a drawing to its .lvdrw file: the grant is tested on that
// file, not on a part's.
TEST(DrawingCommands, SavePartTestsTheGrantOnTheDrawingFile) {
  TempFolder folder;
  DrawingFixture f;
  const fs::path part = folder.path / "plate.lvcad";
  f.loop.app()->paths->grant_path(part.string(), false);
  ASSERT_TRUE(f.loop.call("save_part", fmt::format(R"({{"modelId": "{}", "path": "{}"}})", f.part_id, part.string())).ok);
  const std::string id = f.new_drawing();
  const fs::path bare = folder.path / "plan";
  const fs::path file = folder.path / "plan.lvdrw";
  const auto save = [&](const fs::path& p) {
    return f.loop.call("save_part", fmt::format(R"({{"modelId": "{}", "path": "{}"}})", id, p.string()));
  };
  f.loop.app()->paths->grant_path(bare.string(), false);
  EXPECT_FALSE(save(bare).ok);
  EXPECT_FALSE(fs::exists(file));
  f.loop.app()->paths->grant_path(file.string(), false);
  const Reply saved = save(file);
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(*reply_value(saved).find("path")->as_string(), file.string());
  EXPECT_TRUE(fs::exists(file));
}

TEST(DrawingCommands, NewDrawingAnnouncesItBeforeItsReply) {
  DrawingFixture f;
  const std::string id = f.new_drawing();
  const std::vector<LoggedMessage> log = f.loop.messages();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, LoggedMessage::Kind::Event);
  EXPECT_EQ(log[0].name, kDrawingChangedEvent);
  EXPECT_EQ(lv_json_member_names(log[0].json), (std::vector<std::string>{"modelId", "revision", "summary"}));
  const json::JsonValue event = parse_json(log[0].json);
  EXPECT_EQ(*event.find("modelId")->as_string(), id);
  EXPECT_EQ(*event.find("revision")->as_f64(), 1.0);
  EXPECT_EQ(*event.find("summary")->find("kind")->as_string(), "drawing");
  EXPECT_EQ(log[1].kind, LoggedMessage::Kind::Reply);
  EXPECT_EQ(lv_json_member_names(log[1].json),
            (std::vector<std::string>{"modelId", "revision", "dirty", "document", "sheets", "views", "sourceModelId",
                                      "sourceRevision", "sourceKind", "warnings"}));
  // Without "autoDimension" the plate's hole gets no dimension; asked for,
  // it does.
  const json::JsonValue plain = parse_json(log[1].json);
  const json::JsonValue* dims = plain.find("document")->find("dimensions");
  EXPECT_TRUE(dims == nullptr || dims->as_array()->empty());
  f.loop.clear_messages();
  const std::string dimensioned = f.new_drawing(R"(, "autoDimension": true, "bomTable": null)");
  const json::JsonValue got = reply_value(f.loop.call("get_drawing", fmt::format(R"({{"modelId": "{}"}})", dimensioned)));
  ASSERT_NE(got.find("document")->find("dimensions"), nullptr);
  EXPECT_FALSE(got.find("document")->find("dimensions")->as_array()->empty());
  // get_drawing emits nothing.
  EXPECT_EQ(f.events().size(), 1u);
  // A wrongly typed flag and a missing source are refused by the binding.
  EXPECT_FALSE(f.loop.call("new_drawing", fmt::format(R"({{"source": "{}", "autoDimension": "yes"}})", f.part_id)).ok);
  EXPECT_FALSE(f.loop.call("new_drawing", "{}").ok);
  EXPECT_EQ(f.events().size(), 1u);
}

TEST(DrawingCommands, TransactionsAndHistory) {
  DrawingFixture f;
  const std::string id = f.new_drawing();
  f.loop.clear_messages();
  const auto rename = [&](std::string_view name, std::string_view dry) {
    return f.loop.call("apply_drawing_operations",
                       fmt::format(R"({{"modelId": "{}", "ops": [{{"op": "rename_drawing", "name": "{}"}}]{}}})", id,
                                   name, dry));
  };
  // A dry run: the renamed drawing, the old revision, no event.
  const Reply dry = rename("Trial", R"(, "dryRun": true)");
  const json::JsonValue d = reply_value(dry);
  EXPECT_EQ(lv_json_member_names(dry.json).back(), "dryRun");
  EXPECT_EQ(*d.find("document")->find("name")->as_string(), "Trial");
  EXPECT_EQ(*d.find("revision")->as_f64(), 1.0);
  EXPECT_EQ(*d.find("committed")->as_bool(), false);
  EXPECT_EQ(*d.find("dryRun")->as_bool(), true);
  EXPECT_TRUE(f.events().empty());
  // Undo with nothing to undo: refused, no event.
  const json::JsonValue empty = parse_json(f.loop.call("drawing_undo", fmt::format(R"({{"modelId": "{}"}})", id)).json);
  EXPECT_EQ(*empty.find("code")->as_string(), "bad_request");
  EXPECT_EQ(*empty.find("message")->as_string(), "nothing to undo");
  EXPECT_TRUE(f.events().empty());
  // A committed rename: the event (revision 2) before the reply.
  const json::JsonValue done = reply_value(rename("Final", R"(, "dryRun": null)"));
  EXPECT_EQ(*done.find("committed")->as_bool(), true);
  EXPECT_EQ(*done.find("applied")->as_f64(), 1.0);
  ASSERT_EQ(f.events().size(), 1u);
  EXPECT_EQ(*parse_json(f.events()[0].json).find("revision")->as_f64(), 2.0);
  // An unchanged batch commits nothing and announces nothing.
  const json::JsonValue same = reply_value(rename("Final", ""));
  EXPECT_EQ(*same.find("committed")->as_bool(), false);
  EXPECT_EQ(f.events().size(), 1u);
  // Undo and redo announce their change.
  const json::JsonValue undone = reply_value(f.loop.call("drawing_undo", fmt::format(R"({{"modelId": "{}"}})", id)));
  EXPECT_EQ(*undone.find("document")->find("name")->as_string(), "Plate drawing");
  const json::JsonValue redone = reply_value(f.loop.call("drawing_redo", fmt::format(R"({{"modelId": "{}"}})", id)));
  EXPECT_EQ(*redone.find("document")->find("name")->as_string(), "Final");
  EXPECT_EQ(f.events().size(), 3u);
  // "ops" that is no array is refused by the binding; a part is no drawing.
  EXPECT_FALSE(f.loop.call("apply_drawing_operations", fmt::format(R"({{"modelId": "{}", "ops": {{}}}})", id)).ok);
  EXPECT_FALSE(f.loop.call("apply_drawing_operations", fmt::format(R"({{"modelId": "{}", "ops": "x"}})", id)).ok);
  const json::JsonValue part = parse_json(f.loop.call("get_drawing", fmt::format(R"({{"modelId": "{}"}})", f.part_id)).json);
  EXPECT_EQ(*part.find("message")->as_string(), fmt::format("model '{}' is not a drawing", f.part_id));
  EXPECT_EQ(f.events().size(), 3u);
}

TEST(DrawingCommands, ExportRefusesInItsOrder) {
  DrawingFixture f;
  const std::string id = f.new_drawing();
  TempFolder folder("lv_export_drawing");
  const fs::path granted = folder.path / "plan";
  f.loop.app()->paths->grant_path((folder.path / "plan.pdf").string(), false);
  f.loop.app()->paths->grant_path(granted.string(), false);
  f.loop.clear_messages();
  const auto call = [&](std::string_view extra) {
    return f.loop.call("export_drawing", fmt::format(R"({{"modelId": "{}"{}}})", id, extra));
  };
  const std::string png = R"(unknown drawing format 'png' (use "pdf", "dxf" or "svg"))";
  struct Case {
    std::string extra;
    std::string message;
    std::optional<std::string> hint;
  };
  const std::string ungranted = (folder.path / "other.pdf").string();
  const Case cases[] = {
      {R"(, "format": "png")", png, std::nullopt},
      {fmt::format(R"(, "format": "png", "path": "{}")", granted.string()), png, std::nullopt},
      {R"(, "format": "pdf")", "export_drawing needs a path", std::string(document::kSaveDialogHint)},
      {R"(, "format": "pdf", "path": "")", "export_drawing needs a path", std::string(document::kSaveDialogHint)},
      // The grant before the format, whatever the format.
      {fmt::format(R"(, "format": "png", "path": "{}")", ungranted), std::string(kPathNotGrantedMessage),
       std::nullopt},
      // plan is granted, plan.dxf (what the export would write) is not.
      {fmt::format(R"(, "format": "dxf", "path": "{}")", granted.string()), std::string(kPathNotGrantedMessage),
       std::nullopt},
      {fmt::format(R"(, "format": "pdf", "path": "{}", "sheet": "s9")", granted.string()),
       "no sheet 's9' (sheets: s1)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const Reply r = call(c.extra);
    ASSERT_FALSE(r.ok);
    const json::JsonValue e = parse_json(r.json);
    EXPECT_EQ(*e.find("code")->as_string(), "bad_request");
    EXPECT_EQ(*e.find("message")->as_string(), c.message);
    const json::JsonValue* hint = e.find("hint");
    EXPECT_EQ(hint != nullptr && hint->is_string() ? std::optional<std::string>(*hint->as_string()) : std::nullopt,
              c.hint);
  }
  EXPECT_TRUE(fs::is_empty(folder.path));
  // No format at all is the binding's refusal.
  EXPECT_FALSE(call(fmt::format(R"(, "path": "{}")", granted.string())).ok);
  // " PDF " is PDF: plan.pdf written, with its byte count.
  const Reply pdf = call(fmt::format(R"(, "format": " PDF ", "path": "{}", "sheet": null)", granted.string()));
  const json::JsonValue v = reply_value(pdf);
  EXPECT_EQ(lv_json_member_names(pdf.json), (std::vector<std::string>{"path", "bytes"}));
  EXPECT_EQ(*v.find("path")->as_string(), (folder.path / "plan.pdf").string());
  EXPECT_EQ(static_cast<std::uintmax_t>(*v.find("bytes")->as_f64()), fs::file_size(folder.path / "plan.pdf"));
  EXPECT_TRUE(f.events().empty());
}

TEST(DrawingCommands, DrawingChangedEventPayloadAndFailures) {
  DrawingFixture f;
  const std::string id = f.new_drawing();
  auto ai = drawing_changed_payload(*f.state, id, ChangeSource{});
  ASSERT_TRUE(ai);
  EXPECT_EQ(lv_json_member_names(*ai), (std::vector<std::string>{"modelId", "revision", "summary", "source"}));
  EXPECT_EQ(*parse_json(*ai).find("source")->as_string(), "AI assistant");
  auto named = drawing_changed_payload(*f.state, id, ChangeSource{.label = "Helper"});
  EXPECT_EQ(*parse_json(*named).find("source")->as_string(), "Helper");
  // A drawing closed before its event: one log line, no event.
  f.loop.clear_messages();
  emit_drawing_changed(*f.loop.app(), "m3");
  EXPECT_TRUE(f.events().empty());
  const std::vector<std::string> lines = f.loop.log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[lumovessa] drawing-changed for m3: no open model with id 'm3'");
}

}  // namespace
}  // namespace lv::desktop_plugin
