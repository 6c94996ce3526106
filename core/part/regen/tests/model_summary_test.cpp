/*
 * Pins the JSON form of a model summary and of the payloads and replies that carry it. Summaries
 * are built as plain structs, turned into JSON values, and compared either as compact text or by
 * their key lists. Text comparison also fixes key order and number formatting, while key lists
 * show which optional members appear. The payload tests reuse the separate document, report and
 * summary writers as the expected values for the nested parts.
 */
#include "core/part/regen/model_summary.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/part/document_json.hpp"
#include "core/part/regen/part_state.hpp"
#include "kernel/json/json.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {
namespace {

using json::JsonValue;

// Keeps the object's own member order, so comparing the result checks order as well as presence.
// The value must be an object, since the result of as_object() is dereferenced unchecked.
std::vector<std::string> keys_of(const JsonValue& value) {
  std::vector<std::string> keys;
  for (const auto& member : *value.as_object()) keys.push_back(member.key);
  return keys;
}

// Leaves the optional members unset, so a test can add just those it wants to see printed.
ModelSummary plain_summary() {
  return {.model_id = "m1", .name = "Bracket", .units = "mm", .bbox = {{0, 0, 0}, {1, 1, 1}}, .load_ms = 2.5};
}

TEST(ModelSummary, WithoutOptionalMembersPrintsTheNineAlwaysMembers) {
  EXPECT_EQ(json::to_compact_text(model_summary_object(plain_summary())),
            R"({"bbox":{"max":[1.0,1.0,1.0],"min":[0.0,0.0,0.0]},"bodies":[],"kind":"part","loadMs":2.5,)"
            R"("modelId":"m1","name":"Bracket","sourcePath":"","units":"mm","warnings":[]})");
}

TEST(ModelSummary, OptionalMembersNoticesAndKinds) {
  ModelSummary s = plain_summary();
  s.kind = ModelKind::Drawing;
  // JSON has no infinity; the member must stay in the object with a null value.
  s.load_ms = std::numeric_limits<double>::infinity();
  s.warnings = {"w1"};
  // Zero and false are deliberate: an optional member is written because it is set, not because
  // its value is truthy.
  s.revision = 0;
  s.dirty = false;
  s.source_model_id = "m0";
  s.origin_path = "/tmp/a.step";
  s.bodies = {BodySummary{.body_id = "b0", .name = "Body 1", .mesh_path = "mesh/m1/r0/b0"}};
  // The second notice names no bodies and sets no warning flag, so its JSON drops the "bodies" key
  // and its severity falls to "info". The code is printed as "kind" and the summary as "message".
  s.notices = {{.code = "mesh_only_body", .body_names = {"Body A", "Body B"}, .summary = "Mesh only",
                .count = 2, .warning = true},
               {.code = "faces_dropped", .summary = "2 faces dropped", .count = 1}};
  json::JsonObject target;
  // Adds the summary to an existing object under the key "summary" instead of returning it.
  model_summary_value(target, s);
  const JsonValue value = *target.find("summary");
  EXPECT_EQ(keys_of(value), (std::vector<std::string>{"bbox", "bodies", "dirty", "kind", "loadMs", "modelId",
                                                      "name", "notices", "originPath", "revision",
                                                      "sourceModelId", "sourcePath", "units", "warnings"}));
  EXPECT_EQ(*value.find("kind"), JsonValue("drawing"));
  EXPECT_TRUE(value.find("loadMs")->is_null());
  EXPECT_EQ(*value.find("revision"), JsonValue(0u));
  EXPECT_EQ(*value.find("dirty"), JsonValue(false));
  EXPECT_EQ((*value.find("bodies")->as_array())[0], body_summary_value(s.bodies[0]));
  EXPECT_EQ(json::to_compact_text(*value.find("notices")),
            R"([{"bodies":["Body A","Body B"],"count":2,"kind":"mesh_only_body","message":"Mesh only",)"
            R"("severity":"warning"},{"count":1,"kind":"faces_dropped","message":"2 faces dropped",)"
            R"("severity":"info"}])");

  const std::pair<ModelKind, const char*> kinds[] = {{ModelKind::Imported, "imported"},
                                                     {ModelKind::Part, "part"},
                                                     {ModelKind::Drawing, "drawing"},
                                                     {ModelKind::Assembly, "assembly"}};
  for (const auto& [kind, word] : kinds) {
    json::JsonObject o;
    model_kind_value(o, kind);
    // The found pointer refers into a temporary that lives until the end of this expression, so it
    // must not be stored for later use.
    EXPECT_EQ(*JsonValue(o).find("kind"), JsonValue(word));
  }
}

TEST(ModelSummary, ChangePayloadsAndUndoReplies) {
  const PartDocument document = empty_part_document("Bracket");
  const PartStateSnapshot report{.revision = 3, .regen_ms = 1.0};
  const ModelSummary summary = plain_summary();

  // A part payload has no "kind" key, whereas the assembly payload below adds one with the value
  // "assembly".
  const JsonValue part = part_changed_payload("m1", document, report, summary);
  EXPECT_EQ(keys_of(part), (std::vector<std::string>{"document", "modelId", "report", "summary"}));
  EXPECT_EQ(*part.find("document"), part_document_value(document));
  EXPECT_EQ(*part.find("report"), part_state_value(report));
  EXPECT_EQ(*part.find("summary"), model_summary_object(summary));

  const JsonValue assembly = assembly_changed_payload("m2", JsonValue("doc"), JsonValue("rep"), summary);
  EXPECT_EQ(keys_of(assembly), (std::vector<std::string>{"document", "kind", "modelId", "report", "summary"}));
  EXPECT_EQ(*assembly.find("kind"), JsonValue("assembly"));

  const std::string reply = part_undo_reply(document, report);
  const auto parsed = json::read_raw_json_value(reply);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(keys_of(*parsed), (std::vector<std::string>{"document", "report"}));
  // Parsing the reply and printing it again must give the same bytes, which shows that the reply
  // is already in the compact form with its keys in the printer's order.
  EXPECT_EQ(reply, json::to_compact_text(*parsed));
  EXPECT_EQ(assembly_undo_reply(JsonValue("d"), JsonValue(1u)), R"({"document":"d","report":1})");
}

}  // namespace
}  // namespace lv::part
