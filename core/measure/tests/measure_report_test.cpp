/*
 * Checks the JSON written for measurements and mass properties, and the reading of picks from
 * JSON. Each report has two outputs: text streamed in a fixed member order, and a value tree with
 * sorted keys. Tests compare the exact text, then read it back and expect it to equal the tree,
 * which keeps the two in step. The reading tests run a table of accepted spellings and exact error
 * messages.
 */
#include "core/measure/measure_report.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kernel/json/writer.hpp"
#include "lv_test_json.hpp"

namespace lv::measure {
namespace {

using core::Point3;
using core::Vector3;

// Returns the keys in stored order, which is what shows that they are sorted. The value must be an
// object, since the pointer is used unchecked.
std::vector<std::string> value_names(const json::JsonValue& v) {
  std::vector<std::string> names;
  for (const auto& m : *v.as_object()) names.push_back(m.key);
  return names;
}

// Sets just the members a flat face has. The writers must leave out the others, not write them as
// null.
MeasuredEntity face_entity() {
  MeasuredEntity e;
  e.kind = EntityKind::Face;
  e.model_id = "m1";
  e.body_id = "b0";
  e.id = 4;
  e.geometry = "plane";
  e.area = 600;
  e.normal = Vector3{1, 0, 0};
  e.centroid = Point3{10, 10, 15};
  return e;
}

TEST(MeasureReport, OnePickExactFace) {
  // A default result already counts as exact and made by the kernel. The warnings member is
  // written even when the list is empty, unlike b, distance and angle. Whole doubles keep a
  // decimal part, as in 600.0, while the id stays an integer.
  MeasureResult r;
  r.a = face_entity();
  const std::string text = measure_result_text(r);
  EXPECT_EQ(text,
            R"({"exact":true,"method":"kernel","a":{"kind":"face","modelId":"m1","bodyId":"b0","id":4,)"
            R"("geometry":"plane","area":600.0,"normal":[1.0,0.0,0.0],"centroid":[10.0,10.0,15.0]},"warnings":[]})");
  const json::JsonValue value = measure_result_value(r);
  EXPECT_EQ(value_names(value), (std::vector<std::string>{"a", "exact", "method", "warnings"}));
  EXPECT_EQ(json::to_compact_text(value),
            R"({"a":{"area":600.0,"bodyId":"b0","centroid":[10.0,10.0,15.0],"geometry":"plane","id":4,)"
            R"("kind":"face","modelId":"m1","normal":[1.0,0.0,0.0]},"exact":true,"method":"kernel","warnings":[]})");
}

TEST(MeasureReport, EveryMemberInItsOrderOnBothPaths) {
  // Fills every optional member, including ones that do not belong together on one edge, so each
  // branch of the writer runs. The id is 0 on purpose: a member is written because it is present,
  // not because it is nonzero.
  MeasuredEntity full;
  full.kind = EntityKind::Edge;
  full.model_id = "m";
  full.body_id = "b1";
  full.id = 0;
  full.geometry = "arc";
  full.area = 1;
  full.length = 2;
  full.volume = 3;
  full.radius = 4;
  full.diameter = 8;
  full.center = Point3{1, 2, 3};
  full.axis = Vector3{0, 0, 1};
  full.normal = Vector3{0, 1, 0};
  full.direction = Vector3{1, 0, 0};
  full.sweep_degrees = 90;
  full.start = Point3{4, 0, 0};
  full.end = Point3{0, 4, 0};
  full.centroid = Point3{1, 1, 1};
  full.point = Point3{2, 2, 2};
  full.bbox = api::BoundingBox{{0, 0, 0}, {1, 1, 1}};
  std::string text;
  json::JsonWriter w(text);
  write_measured_entity(w, full);
  // The fixed order of the streamed text. A new member needs its place here, and the sorted copy
  // below then covers the value tree.
  const std::vector<std::string> order = {"kind", "modelId", "bodyId", "id", "geometry", "area", "length",
                                          "volume", "radius", "diameter", "center", "axis", "normal", "direction",
                                          "sweepDegrees", "start", "end", "centroid", "point", "bbox"};
  EXPECT_EQ(lv_json_member_names(text), order);
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(value_names(measured_entity_value(full)), sorted);
  EXPECT_NE(text.find(R"("bbox":{"min":[0.0,0.0,0.0],"max":[1.0,1.0,1.0]})"), std::string::npos);

  MeasureResult r;
  r.exact = false;
  r.method = MeasureMethod::Tessellation;
  r.tolerance = 0.05;
  r.a = full;
  r.b = face_entity();
  r.distance = MeasureDistance{1, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}};
  r.center_distance = 2;
  r.angle = MeasureAngle{30, 150, AngleBetween::LinePlane};
  r.warnings = {"w"};
  const std::string result = measure_result_text(r);
  EXPECT_EQ(lv_json_member_names(result), (std::vector<std::string>{"exact", "method", "tolerance", "a", "b", "distance",
                                                            "centerDistance", "angle", "warnings"}));
  EXPECT_NE(result.find(R"("distance":{"value":1.0,"pointA":[0.0,0.0,0.0],"pointB":[1.0,0.0,0.0],"delta":[1.0,0.0,0.0]})"),
            std::string::npos);
  EXPECT_NE(result.find(R"("angle":{"degrees":30.0,"supplement":150.0,"between":"line_plane"})"), std::string::npos);
  // The value carries the same members and values, keys sorted.
  const auto reread = json::read_raw_json_value(result);
  ASSERT_TRUE(reread);
  // Holds although the text uses the writer's order and the tree sorted keys, so a member or
  // number missing from one output fails here.
  EXPECT_EQ(*reread, measure_result_value(r));
}

TEST(MeasureReport, PointEntityCarriesOnlyItsPoint) {
  // Built by the real point_target and not by hand, so the test also covers what that function
  // fills in.
  const MeasureTarget t = point_target({1, 2, 3});
  std::string text;
  json::JsonWriter w(text);
  write_measured_entity(w, t.entity);
  EXPECT_EQ(text, R"({"kind":"point","geometry":"point","point":[1.0,2.0,3.0]})");
}

TEST(MeasureReport, MassPropertiesOmissions) {
  // All bodies of one material, no per-body rows: neither list is written.
  MassPropertiesReport one;
  // The report copies its numbers and does not check them against each other: volume 1000 and
  // density 2.7 stand beside mass 2.7 here, while below 10 and 7.85 stand beside 78.5.
  one.volume = 1000;
  one.area = 600;
  one.center_of_mass = {5, 5, 5};
  one.bbox = {{0, 0, 0}, {10, 10, 10}};
  one.mass = 2.7;
  one.density = 2.7;
  one.material = "Aluminium 6061";
  EXPECT_EQ(mass_properties_text(one),
            R"({"volume":1000.0,"area":600.0,"centerOfMass":[5.0,5.0,5.0],"bbox":{"min":[0.0,0.0,0.0],)"
            R"("max":[10.0,10.0,10.0]},"mass":2.7,"density":2.7,"material":"Aluminium 6061"})");

  // Rows with and without a material; no mass or density at the top; the
  // empty box writes its infinite corners as null.
  MassPropertiesReport mixed;
  mixed.material = "mixed";
  // The second row has no material, density or mass, so its JSON shrinks to bodyId and volume.
  // That the body lacks a material is told by the unassigned list, which is set separately.
  mixed.bodies = {{"b0", 10, "Steel", 7.85, 78.5}, {"b1", 5, std::nullopt, std::nullopt, std::nullopt}};
  mixed.unassigned = {"b1"};
  const std::string text = mass_properties_text(mixed);
  EXPECT_EQ(text,
            R"({"volume":0.0,"area":0.0,"centerOfMass":[0.0,0.0,0.0],"bbox":{"min":[null,null,null],)"
            R"("max":[null,null,null]},"material":"mixed","bodies":[{"bodyId":"b0","volume":10.0,"material":"Steel",)"
            R"("density":7.85,"mass":78.5},{"bodyId":"b1","volume":5.0}],"unassigned":["b1"]})");
  // Reading back works because null replaces the infinite corners, for which JSON has no number.
  // The tree must use null there too, or the comparison would fail.
  const auto reread = json::read_raw_json_value(text);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, mass_properties_value(mixed));
  EXPECT_EQ(value_names(mass_properties_value(mixed)),
            (std::vector<std::string>{"area", "bbox", "bodies", "centerOfMass", "material", "unassigned", "volume"}));
}

TEST(MeasureReport, ReadingPicks) {
  const EntityRef face_12{.kind = EntityKind::Face, .body_id = "b3", .id = 12};
  struct Case {
    std::string text;
    std::optional<EntityRef> pick;  // or the error
    std::string error;
  };
  // The array form is positional: kind, model, body, id, point. Null means absent, and missing
  // trailing elements are accepted, but an empty array or a sixth element is not. The object form
  // takes members in any order and skips unknown ones, yet refuses a repeated known one. An id
  // must fit 32 bits, and 4294967296 is one more than the largest. Columns count from 1 and point
  // at where reading stopped: the missing kind is reported at column 16, the closing brace.
  const Case cases[] = {
      {R"(["face", null, "b3", 12, null])", face_12, ""},
      {R"({"kind": "face", "bodyId": "b3", "id": 12})", face_12, ""},
      {R"({"id": 12, "extra": [1, {"x": 2}], "bodyId": "b3", "kind": "face", "modelId": null})", face_12, ""},
      {R"(["face", null, "b3", 12])", face_12, ""},
      {R"({"kind": {"face": null}, "bodyId": "b3", "id": 12})", face_12, ""},
      {R"({"kind": "point", "point": [1, 2.5, -3]})", EntityRef{.kind = EntityKind::Point, .point = Point3{1, 2.5, -3}},
       ""},
      {R"(["body", "m2", "b0"])", EntityRef{.kind = EntityKind::Body, .model_id = "m2", .body_id = "b0"}, ""},
      {"[]", std::nullopt, "invalid length 0, expected struct EntityRef with 5 elements at line 1 column 2"},
      {R"(["face", null, "b3", 12, null, 1])", std::nullopt,
       "invalid length 6, expected fewer elements in array at line 1 column 33"},
      {R"({"kind": "face", "id": 1, "id": 2})", std::nullopt, "duplicate field `id` at line 1 column 30"},
      {R"({"bodyId": "b3"})", std::nullopt, "missing field `kind` at line 1 column 16"},
      {R"({"kind": "vertex"})", std::nullopt,
       "unknown variant `vertex`, expected one of `face`, `edge`, `body`, `point` at line 1 column 17"},
      {R"({"kind": {"face": 1}})", std::nullopt, "invalid type: integer `1`, expected unit at line 1 column 19"},
      {R"({"kind": "face", "id": 4294967296})", std::nullopt,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {R"({"kind": "point", "point": [1, 2]})", std::nullopt,
       "invalid length 2, expected an array of length 3 at line 1 column 33"},
      {R"({"kind": "face"} x)", std::nullopt, "trailing characters at line 1 column 18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_entity_ref(c.text);
    // A case expects either a pick or an error, and an absent pick selects the error text.
    if (c.pick) {
      ASSERT_TRUE(r) << json::to_string(r.error());
      EXPECT_EQ(*r, *c.pick);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(json::to_string(r.error()), c.error);
    }
  }
}

}  // namespace
}  // namespace lv::measure
