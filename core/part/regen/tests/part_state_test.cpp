/*
 * Pins how a regeneration outcome becomes a part state snapshot and then JSON. An outcome is
 * filled by hand, combined with a model id and a revision, and the result is compared as compact
 * text or as a list of keys. The tests separate members that are always written from those that
 * appear only when set, and cover values that turn into null. The later tests look at the hole,
 * sketch and body summary writers on their own, including how a body picks up its style, material
 * and mass.
 */
#include "core/part/regen/part_state.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kernel/json/writer.hpp"

namespace lv::part {
namespace {

using json::JsonValue;

// Returns the keys in the order the object holds them, so the expected lists below also pin the
// name order. The argument must be a JSON object.
std::vector<std::string> member_keys(const JsonValue& value) {
  std::vector<std::string> keys;
  for (const auto& member : *value.as_object()) keys.push_back(member.key);
  return keys;
}

// The name drops the first character of the id, so "b0" becomes "Body 0". The id must not be
// empty, because substr(1) throws on an empty string. Passing nullopt as volume gives a body whose
// volume is unknown.
FinishedBody finished(std::string id, std::optional<double> volume) {
  return FinishedBody{.id = id,
                      .name = "Body " + id.substr(1),
                      .bbox = {{0, 0, 0}, {1, 2, 3}},
                      .face_count = 6,
                      .edge_count = 12,
                      .triangle_count = 12,
                      .volume = volume};
}

BodyMaterial steel() { return {.id = "steel", .name = "Steel", .density = 7.85, .source = MaterialSource::Part}; }

TEST(PartState, MinimalSnapshotPrintsOnlyTheAlwaysMembers) {
  RegenOutcome outcome;
  outcome.features = {{.id = "f1", .status = FeatureStatus::Ok, .ms = 1.5},
                      {.id = "f2", .status = FeatureStatus::Suppressed},
                      {.id = "f3", .status = FeatureStatus::Skipped, .message = "skipped after f2"}};
  outcome.bodies = {finished("b0", 6.0)};
  // Given as w before a; the expected text lists a first, since the values are printed in name
  // order.
  outcome.parameters.values = {{"w", 20.0}, {"a", 1.0}};
  outcome.regen_ms = 12.25;
  // The model id and revision end up in each body's mesh path: m3, 7 and b0 give "mesh/m3/r7/b0".
  const PartStateSnapshot snapshot = part_state_snapshot("m3", 7, outcome);
  EXPECT_EQ(snapshot.errors, 0u);  // suppressed and skipped do not count

  // A feature without a message has no "message" key, but "ms" is written even when it was not
  // set, as 0.0. Empty lists such as holes or sketches leave no key at all.
  EXPECT_EQ(json::to_compact_text(part_state_value(snapshot)),
            R"({"bodies":[{"bbox":{"max":[1.0,2.0,3.0],"min":[0.0,0.0,0.0]},"bodyId":"b0","edgeCount":12,)"
            R"("exact":true,"faceCount":6,"meshPath":"mesh/m3/r7/b0","name":"Body 0","triangleCount":12,)"
            R"("volume":6.0}],"errors":0,"features":[{"id":"f1","ms":1.5,"status":"ok"},)"
            R"({"id":"f2","ms":0.0,"status":"suppressed"},)"
            R"({"id":"f3","message":"skipped after f2","ms":0.0,"status":"skipped"}],)"
            R"("parameterValues":{"a":1.0,"w":20.0},"regenMs":12.25,"revision":7})");

  // The report writer must add the same value under the key "report" of an object the caller owns.
  json::JsonObject target;
  part_report_value(target, snapshot);
  ASSERT_NE(JsonValue(target).find("report"), nullptr);
  EXPECT_EQ(*JsonValue(target).find("report"), part_state_value(snapshot));
}

TEST(PartState, OneBoxBodyAtARevisionPrintsByteExactly) {
  RegenOutcome outcome;
  outcome.features = {{.id = "f1", .status = FeatureStatus::Ok, .ms = 1.5}};
  outcome.bodies = {FinishedBody{.id = "b0", .name = "Body 1", .bbox = {{0, 0, 0}, {10, 20, 30}},
                                 .face_count = 6, .edge_count = 12, .triangle_count = 12, .volume = 6000.0}};
  outcome.regen_ms = 2.5;
  // Comparing the full text pins number formatting too: measures keep a decimal point (6000.0),
  // while counts and the revision are printed as integers.
  EXPECT_EQ(json::to_compact_text(part_state_value(part_state_snapshot("m1", 3, outcome))),
            R"({"bodies":[{"bbox":{"max":[10.0,20.0,30.0],"min":[0.0,0.0,0.0]},"bodyId":"b0","edgeCount":12,)"
            R"("exact":true,"faceCount":6,"meshPath":"mesh/m1/r3/b0","name":"Body 1","triangleCount":12,)"
            R"("volume":6000.0}],"errors":0,"features":[{"id":"f1","ms":1.5,"status":"ok"}],)"
            R"("parameterValues":{},"regenMs":2.5,"revision":3})");
}

TEST(PartState, FullSnapshotListsEveryPresentMemberInNameOrder) {
  RegenOutcome outcome;
  // Two features fail with the same text, and the snapshot must count both: errors are counted per
  // feature, not per distinct message.
  outcome.features = {{.id = "f1", .status = FeatureStatus::Error, .message = "boom"},
                      {.id = "f2", .status = FeatureStatus::Error, .message = "boom"}};
  outcome.parameters.errors = {{"d", "unknown name 'q'"}};
  // NaN cannot be written in JSON, so the key "regenMs" must remain with a null value.
  outcome.regen_ms = std::numeric_limits<double>::quiet_NaN();
  outcome.sketches = {{.id = "s1", .regions = 0}};
  outcome.planes = {{.id = "p1"}};
  outcome.references = {{.id = "r1", .error = "missing"}};
  // No depth, standard, size, fit or thread is set, so those keys are absent from the expected
  // list. The through and wizard flags are written even though they are not set here.
  outcome.holes = {{.feature = "h1", .body = "b0", .kind = "simple", .diameter = 5, .callout = {"Ø5"}}};
  // The through flag and the wall value are set but do not appear among the expected keys: the
  // thread writer leaves them out. The thread_class field is printed as "class".
  outcome.threads = {{.feature = "t1", .body = "b0", .standard = "iso", .designation = "M6", .thread_class = "6H",
                      .pitch = 1, .through = true, .wall = 2}};
  outcome.appearance_warnings = {"body b9 has no body"};
  const JsonValue value = part_state_value(part_state_snapshot("m1", 2, outcome));

  // The bodies list is empty and there are no parameter values, yet both keys are present. The
  // other lists appear because each was given an entry.
  EXPECT_EQ(member_keys(value), (std::vector<std::string>{"appearanceWarnings", "bodies", "errors", "features",
                                                      "holes", "parameterErrors", "parameterValues", "planes",
                                                      "references", "regenMs", "revision", "sketches",
                                                      "threads"}));
  EXPECT_EQ(*value.find("errors"), JsonValue(2u));
  EXPECT_TRUE(value.find("regenMs")->is_null());
  EXPECT_EQ(json::to_compact_text(*value.find("parameterErrors")), R"({"d":"unknown name 'q'"})");
  EXPECT_EQ(json::to_compact_text(*value.find("references")), R"([{"error":"missing","id":"r1"}])");

  // This reference points into value, so value must stay alive and unchanged while it is used.
  const JsonValue& hole = (*value.find("holes")->as_array())[0];
  EXPECT_EQ(member_keys(hole), (std::vector<std::string>{"axis", "body", "callout", "diameter", "feature", "kind",
                                                     "origin", "through", "wizard"}));
  const JsonValue& thread = (*value.find("threads")->as_array())[0];
  EXPECT_EQ(member_keys(thread), (std::vector<std::string>{"axis", "body", "class", "designation", "feature",
                                                       "internal", "leftHand", "length", "major", "minor",
                                                       "modeled", "origin", "pitch", "standard"}));
  // An unsolved sketch: id, frame and regions only.
  EXPECT_EQ(json::to_compact_text((*value.find("sketches")->as_array())[0]),
            R"({"frame":{"normal":[0.0,0.0,0.0],"origin":[0.0,0.0,0.0],"uAxis":[0.0,0.0,0.0],)"
            R"("vAxis":[0.0,0.0,0.0]},"id":"s1","regions":0})");
}

TEST(PartState, HoleDimensionsAndSolvedSketchesWriteTheirOptionalMembers) {
  // Fills the optional members of a hole in one go, even though a real kind may not use them
  // together; the writer prints what is set without judging the combination.
  const CachedHole hole{.feature = "h1", .body = "b0", .kind = "counterdrill", .standard = "iso", .size = "M6",
                        .fit = "normal", .axis = {0, 0, -1}, .diameter = 6.4, .depth = 10, .drill_point = 118,
                        .counterbore = std::array{11.0, 6.5}, .countersink = std::array{12.0, 90.0},
                        .counterdrill = std::array{11.0, 3.0, 90.0}, .thread = "M6x1", .wizard = true};
  // The callout is written as an empty array when it has no lines, unlike the optional members,
  // which vanish when unset.
  EXPECT_EQ(json::to_compact_text(cached_hole_value(hole)),
            R"({"axis":[0.0,0.0,-1.0],"body":"b0","callout":[],"counterbore":[11.0,6.5],)"
            R"("counterdrill":[11.0,3.0,90.0],"countersink":[12.0,90.0],"depth":10.0,"diameter":6.4,)"
            R"("drillPoint":118.0,"feature":"h1","fit":"normal","kind":"counterdrill",)"
            R"("origin":[0.0,0.0,0.0],"size":"M6","standard":"iso","thread":"M6x1","through":false,)"
            R"("wizard":true})");

  SketchReport sketch{.id = "s2", .regions = 2};
  // Setting the solve result adds seven keys to the sketch object itself. They are not nested
  // under a "solve" key, so their names must not clash with id, frame or regions.
  sketch.solve = SketchSolve{.status = SolveStatus::OverConstrained, .solved = false, .dof = 0,
                             .redundant = {"d1"}, .iterations = 4, .max_residual = 0.5, .message = "m"};
  const JsonValue value = sketch_report_value(sketch);
  EXPECT_EQ(member_keys(value), (std::vector<std::string>{"dof", "frame", "id", "iterations", "maxResidual", "message",
                                                      "redundant", "regions", "solved", "status"}));
  EXPECT_EQ(*value.find("status"), JsonValue("over_constrained"));
}

TEST(PartState, BodySummaryTakesTheFirstMatchingStyleAndMassNeedsVolumeAndMaterial) {
  // The order matters: b9 comes first, so taking the style at the body's position would give
  // "Other", and the second b0 entry shows that the first match wins.
  const std::vector<ResolvedBodyStyle> styles = {
      {.body_id = "b9", .material = BodyMaterial{.name = "Other"}},
      {.body_id = "b0", .material = steel(), .appearance = ResolvedAppearance{.finish = Finish::Brushed},
       .face_appearances = {{.faces = {3, 1}, .appearance = {.color = "#ff0000"}}}},
      {.body_id = "b0", .material = BodyMaterial{.name = "Second"}},
  };
  struct Case {
    const char* name;
    FinishedBody body;
    // A span does not own its elements, so the styles vector above must outlive the cases.
    std::span<const ResolvedBodyStyle> styles;
    std::optional<std::string> material;
    std::optional<double> mass;
  };
  // A volume of 1000 and a density of 7.85 give a mass of 7.85, so the product is divided by 1000.
  // If either the volume or the material is missing, there is no mass.
  const Case cases[] = {
      {"style and volume", finished("b0", 1000.0), styles, "Steel", 7.85},
      {"style without volume", finished("b0", std::nullopt), styles, "Steel", std::nullopt},
      {"volume without style", finished("b1", 1000.0), styles, std::nullopt, std::nullopt},
      {"no styles", finished("b0", 1000.0), {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodySummary summary = part_body_summary("m1", 4, c.body, c.styles);
    EXPECT_EQ(summary.mesh_path, "mesh/m1/r4/" + c.body.id);
    // Turns the material into an optional name, so "no material" compares equal to nullopt and
    // nothing absent is dereferenced.
    EXPECT_EQ(summary.material ? std::optional(summary.material->name) : std::nullopt, c.material);
    // Stops the test on a mismatch, because the next line dereferences the mass whenever the case
    // expects one.
    ASSERT_EQ(summary.mass.has_value(), c.mass.has_value());
    if (c.mass) { EXPECT_DOUBLE_EQ(*summary.mass, *c.mass); }
    EXPECT_FALSE(summary.component_id);
    EXPECT_FALSE(summary.transform);
    const JsonValue value = body_summary_value(summary);
    // Mass and volume treat absence differently: an unknown mass has no key, while an unknown
    // volume keeps its key with a null value.
    EXPECT_EQ(value.find("mass") != nullptr, c.mass.has_value());
    ASSERT_NE(value.find("volume"), nullptr);
    EXPECT_EQ(value.find("volume")->is_null(), !c.body.volume.has_value());
  }

  const JsonValue styled = body_summary_value(part_body_summary("m1", 4, finished("b0", 1000.0), styles));
  EXPECT_EQ(json::to_compact_text(*styled.find("material")),
            R"({"density":7.85,"id":"steel","name":"Steel","source":"part"})");
  // Face ids keep the order they were given, 3 before 1. The appearance names only a color, and
  // the other printed numbers are filled in by the conversion.
  EXPECT_EQ(json::to_compact_text(*styled.find("faceAppearances")),
            R"([{"appearance":{"anisotropy":0.0,"clearcoat":0.0,"clearcoatRoughness":0.1,"color":"#ff0000",)"
            R"("metalness":0.15,"opacity":1.0,"roughness":0.55},"faceIds":[3,1]}])");
  EXPECT_EQ(*styled.find("appearance")->find("finish"), JsonValue("brushed"));
}

TEST(PartState, AssemblyMembersMaterialWordsAndBoxes) {
  BodySummary body{.body_id = "b0", .name = "Body 1", .mesh_path = "mesh/m1/r1/b0"};
  body.component_id = "c2";
  // The shift lands in the 4th, 8th and 12th of the sixteen printed numbers, which fixes the
  // row-by-row order for readers of the JSON.
  body.transform = core::Matrix4::from_translation({5, 6, 7});
  body.warning = "mesh only";
  body.exact = false;
  // No id is given, so the material prints without an "id" key. The "custom" key appears because
  // the flag is true; the steel material above, with the flag unset, prints without it.
  body.material = BodyMaterial{.name = "Custom", .density = 1.2, .custom = true, .source = MaterialSource::Component};
  const JsonValue value = body_summary_value(body);
  EXPECT_EQ(*value.find("componentId"), JsonValue("c2"));
  EXPECT_EQ(json::to_compact_text(*value.find("transform")),
            "[1.0,0.0,0.0,5.0,0.0,1.0,0.0,6.0,0.0,0.0,1.0,7.0,0.0,0.0,0.0,1.0]");
  EXPECT_EQ(json::to_compact_text(*value.find("material")),
            R"({"custom":true,"density":1.2,"name":"Custom","source":"component"})");
  EXPECT_EQ(*value.find("exact"), JsonValue(false));
  EXPECT_EQ(*value.find("warning"), JsonValue("mesh only"));
  // An empty box has no finite corner.
  EXPECT_EQ(json::to_compact_text(*value.find("bbox")),
            R"({"max":[null,null,null],"min":[null,null,null]})");
  // A summary whose box was never set must print like an explicitly empty box, not like a point at
  // the origin.
  EXPECT_EQ(json::to_compact_text(*body_summary_value({.body_id = "b1"}).find("bbox")),
            json::to_compact_text(bbox_value(api::BoundingBox::empty())));
}

}  // namespace
}  // namespace lv::part
