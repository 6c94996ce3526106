/*
 * Checks the JSON text that the reply writers stream straight into a string, using records built
 * by hand so that no part has to be opened. The tests fix three things: the order in which members
 * are written, which of them vanish when empty or unset, and how numbers and enumerators are
 * spelled. Larger records are checked twice, first by the sequence of their keys and then by
 * parsing the text back and comparing it with the value that the part code builds for the same
 * record. The two routes to a reply must therefore change together.
 */
#include "core/document/replies.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/part/document_json.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::document {
namespace {

using json::JsonValue;

// Runs one writer function on a fresh string, so the result holds that record's text and nothing
// else.
template <class T, class Write>
std::string direct(const T& record, Write&& write) {
  std::string out;
  json::JsonWriter w(out);
  write(w, record);
  return out;
}

// Uses EXPECT because gtest's ASSERT macros need a void function. After a parse failure the caller
// gets a default value and the test runs on.
JsonValue parsed(const std::string& text) {
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : JsonValue();
}

// The member names of an object text in the order written.
std::vector<std::string> written_keys(const std::string& text) {
  json::TextReader r(text);
  std::vector<std::string> keys;
  EXPECT_TRUE(r.begin_object("object").has_value());
  for (;;) {
    auto key = r.next_key();
    // The outer result is empty on a read error and the inner one at the end of the object. Both
    // end the loop, so broken text shows up as a list that is too short.
    if (!key || !*key) break;
    keys.emplace_back(**key);
    // The value has to be consumed before the reader can stand at the next key. Nested keys are
    // skipped with it, so only the top level is collected.
    EXPECT_TRUE(r.skip_value().has_value());
  }
  return keys;
}

// Leaves roughness, the clearcoat pair, opacity and anisotropy at their defaults, so the expected
// text below also fixes those defaults.
part::ResolvedAppearance look() {
  return {.color = "#ff0000", .metalness = 0.5, .finish = part::Finish::Brushed, .name = "Red"};
}

// Sets every optional member, so that nothing is left out when it is written. The mass is given by
// hand here, not worked out from volume and density.
part::BodySummary full_body() {
  return {.body_id = "b0",
          .name = "Body 1",
          .mesh_path = "mesh/m1/c1/b0",
          .bbox = {{0, 0, 0}, {1, 2, 3}},
          .face_count = 6,
          .edge_count = 12,
          .triangle_count = 12,
          .volume = 1000.0,
          .component_id = "c1",
          .transform = core::Matrix4::from_translation({1, 2, 3}),
          .material = part::BodyMaterial{.name = "Custom", .density = 2.7, .custom = true,
                                         .source = part::MaterialSource::Component},
          .mass = 2.7,
          .appearance = look(),
          .face_appearances = {{.faces = {3, 1}, .appearance = {}}},
          .exact = false,
          .warning = "mesh only"};
}

TEST(DirectReplies, BodySummaryMembersAndTheirOmissions) {
  const part::BodySummary plain{.body_id = "b0", .name = "Body 1", .mesh_path = "mesh/m1/r1/b0",
                                .bbox = {{0, 0, 0}, {1, std::numeric_limits<double>::infinity(), 3}}};
  // An infinite coordinate is written as null, because JSON has no infinity. An unset volume is
  // also written as null, while the other unset members, such as mass and material, disappear
  // altogether.
  EXPECT_EQ(direct(plain, write_body_summary),
            R"({"bodyId":"b0","name":"Body 1","meshPath":"mesh/m1/r1/b0",)"
            R"("bbox":{"min":[0.0,0.0,0.0],"max":[1.0,null,3.0]},"faceCount":0,"edgeCount":0,"triangleCount":0,)"
            R"("volume":null,"exact":true})");

  const std::string text = direct(full_body(), write_body_summary);
  EXPECT_EQ(written_keys(text),
            (std::vector<std::string>{"bodyId", "name", "meshPath", "bbox", "faceCount", "edgeCount",
                                      "triangleCount", "volume", "componentId", "transform", "material", "mass",
                                      "appearance", "faceAppearances", "exact", "warning"}));
  // The placement row by row: the translation at 3, 7 and 11.
  const JsonValue value = parsed(text);
  const auto& m = *value.find("transform")->as_array();
  // Fatal on purpose, since the lines below index up to 15. Index 3 is row 0, column 3, and 7 and
  // 11 are the same column one and two rows down.
  ASSERT_EQ(m.size(), 16u);
  EXPECT_EQ(m[3], JsonValue(1.0));
  EXPECT_EQ(m[7], JsonValue(2.0));
  EXPECT_EQ(m[11], JsonValue(3.0));
  EXPECT_EQ(m[15], JsonValue(1.0));
  EXPECT_EQ(direct(*full_body().material, write_body_material),
            R"({"name":"Custom","density":2.7,"custom":true,"source":"component"})");
  EXPECT_EQ(direct(look(), write_appearance),
            R"({"color":"#ff0000","metalness":0.5,"roughness":0.55,"clearcoat":0.0,"clearcoatRoughness":0.1,)"
            R"("opacity":1.0,"anisotropy":0.0,"finish":"brushed","name":"Red"})");
  // The same record built as a value.
  EXPECT_EQ(value, part::body_summary_value(full_body()));
}

TEST(DirectReplies, ModelSummaryNoticesAndOptionalMembers) {
  part::ModelSummary s{.model_id = "m2", .name = "a.step", .source_path = "/p/a.step", .units = "mm",
                       .bodies = {full_body()}, .bbox = {{0, 0, 0}, {1, 2, 3}}, .warnings = {"w"},
                       .notices = {{.code = "mesh_repaired", .body_names = {"b0"}, .summary = "Mesh repaired",
                                    .count = 2, .warning = true},
                                   {.code = "hidden_bodies", .summary = "Hidden bodies skipped", .count = 1}},
                       .load_ms = 12.25, .kind = part::ModelKind::Drawing, .revision = 3, .dirty = true,
                       .source_model_id = "m1", .origin_path = "/p"};
  const std::string text = model_summary_text(s);
  EXPECT_EQ(written_keys(text),
            (std::vector<std::string>{"modelId", "name", "sourcePath", "units", "bodies", "bbox", "warnings",
                                      "notices", "loadMs", "kind", "revision", "dirty", "sourceModelId",
                                      "originPath"}));
  // The written names differ from the fields: code becomes kind and summary becomes message. The
  // warning flag picks the severity, warning or info, and the second notice names no bodies, so it
  // has no bodies member.
  EXPECT_NE(text.find(R"("notices":[{"severity":"warning","kind":"mesh_repaired","count":2,"bodies":["b0"],)"
                      R"("message":"Mesh repaired"},{"severity":"info","kind":"hidden_bodies","count":1,)"
                      R"("message":"Hidden bodies skipped"}])"),
            std::string::npos);
  EXPECT_EQ(parsed(text), part::model_summary_object(s));
}

TEST(DirectReplies, OpErrorsAreAlwaysWritten) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  // Writes key and array into an object the caller has already opened. An empty list still gives
  // "opErrors":[], and the second call below simply repeats the key in the same object.
  write_op_errors(w, {});
  const std::vector<OpError> errors{{.op_index = 0, .message = "bad"},
                                    {.op_index = 2, .feature_id = "f3", .message = "worse"}};
  write_op_errors(w, errors);
  w.end_object();
  EXPECT_EQ(out, R"({"opErrors":[],"opErrors":[{"opIndex":0,"message":"bad"},)"
                 R"({"opIndex":2,"featureId":"f3","message":"worse"}]})");
}

TEST(DirectReplies, PartReportFollowsTheSnapshotOrderAndMatchesItsValue) {
  part::PartStateSnapshot minimal{.revision = 1, .regen_ms = 0.5};
  // Features, bodies and parameterValues stay as empty containers, while parameterErrors, sketches
  // and the other lists are dropped when empty.
  EXPECT_EQ(direct(minimal, write_part_report),
            R"({"revision":1,"features":[],"bodies":[],"errors":0,"parameterValues":{},"regenMs":0.5})");

  const part::FrameReport frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  part::PartStateSnapshot full{
      .revision = 4,
      .features = {{.id = "f1", .status = part::FeatureStatus::Error, .message = "no", .ms = 1.5}},
      .bodies = {full_body()},
      .errors = 1,
      .parameter_values = {{"w", 20.0}, {"a", 1.0}},
      .parameter_errors = {{"b", "unknown name"}},
      .regen_ms = 3.0,
      .sketches = {{.id = "s1", .frame = frame, .regions = 1,
                    .solve = part::SketchSolve{.solved = true, .conflicting = {"c1"}, .iterations = 3}}},
      .planes = {{.id = "p1", .frame = frame}},
      .references = {{.id = "r1", .error = "gone"}},
      .holes = {{.feature = "h1", .body = "b0", .kind = "counterbore", .diameter = 5.0,
                 .counterbore = std::array<double, 2>{9.0, 2.0}, .callout = {"⌀5"}}},
      .threads = {{.feature = "t1", .body = "b0", .standard = "iso", .designation = "M6", .thread_class = "6H",
                   .major = 6, .minor = 4.9, .pitch = 1, .length = 10, .through = true, .wall = 2}},
      .appearance_warnings = {"body b9: no such body"}};
  const std::string text = direct(full, write_part_report);
  EXPECT_EQ(written_keys(text),
            (std::vector<std::string>{"revision", "features", "bodies", "errors", "parameterValues",
                                      "parameterErrors", "regenMs", "sketches", "planes", "references", "holes",
                                      "threads", "appearanceWarnings"}));
  EXPECT_EQ(parsed(text), part::part_state_value(full));
}

TEST(DirectReplies, DocumentIsTheDocumentsOwnCompactText) {
  part::PartDocument doc = part::empty_part_document("P");
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().key("document");
  write_part_document(w, doc);
  w.end_object();
  // The embedded document must match part_json byte for byte, with no reformatting between the key
  // and the closing brace.
  EXPECT_EQ(out, "{\"document\":" + part::part_json(doc) + "}");
}

}  // namespace
}  // namespace lv::document
