/*
 * Pins down how part documents are written as JSON and read back. One group loads a fixture file
 * and compares the compact text, the pretty text and the value form with each other and with the
 * document; the other builds small documents by hand and checks exact output. Compact and pretty
 * text keep declaration order while values are ordered by member name, so text and value are
 * compared only after the text has been parsed.
 */
#include "core/part/document_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>

#include "core/part/document.hpp"
#include "core/part/model_values.hpp"
#include "core/part/reference.hpp"
#include "kernel/json/json.hpp"
#include "lv_test_files.hpp"

namespace lv::part {
namespace {

// Reads in two stages, text to value and value to document, and reports which one failed. A
// failure marks the test and yields an empty document, so the caller goes on and its own
// comparisons may fail as well.
PartDocument read_doc(std::string_view text) {
  auto value = json::read_raw_json_value(text);
  EXPECT_TRUE(value.has_value()) << (value ? "" : json::to_string(value.error()));
  if (!value) return {};
  auto doc = read_part_document(*value);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
  return doc ? std::move(*doc) : PartDocument{};
}

// A part with every feature kind, every sketch entity, constraint, dimension
// and profile kind, parameters, references, a custom material, an appearance
// and body styles, written in the compact form's own member order.
class EveryKind : public testing::Test {
 protected:
  void SetUp() override {
    text = test_support::read_file(LV_TEST_DATA_DIR + "/every_kind.json");
    // A fatal failure in SetUp keeps the test body from running, so a missing fixture file is
    // reported once and not as a string of mismatches.
    ASSERT_FALSE(text.empty());
    doc = read_doc(text);
  }
  std::string text;
  PartDocument doc;
};

TEST_F(EveryKind, CompactTextIsTheWrittenFormAndReadsBackEqual) {
  ASSERT_EQ(doc.features.size(), 30u);
  // Collects the distinct variant indices among the 30 features. A kind added to the variant but
  // not to the fixture breaks the equality with kFeatureKindCount.
  std::set<std::size_t> kinds;
  for (const Feature& f : doc.features) kinds.insert(f.kind.index());
  EXPECT_EQ(kinds.size(), kFeatureKindCount);
  const std::string compact = part_json(doc);
  // The fixture is written in declaration order with every default left
  // out, so writing must give it back byte for byte.
  EXPECT_EQ(compact, text);
  const PartDocument again = read_doc(compact);
  EXPECT_EQ(again, doc);
  EXPECT_EQ(part_json(again), compact);
}

TEST_F(EveryKind, PrettyTextReadsBackEqualAndIsStable) {
  std::string pretty;
  write_part_json_pretty(doc, pretty);
  // Shows two-space indentation and the schema member at the top level in one search.
  EXPECT_NE(pretty.find("\n  \"schema\": \"lumovessa.part/1\",\n"), std::string::npos);
  const PartDocument again = read_doc(pretty);
  EXPECT_EQ(again, doc);
  std::string second;
  write_part_json_pretty(again, second);
  EXPECT_EQ(second, pretty);
}

TEST_F(EveryKind, ValueIsTheCompactTextWithSortedKeys) {
  const json::JsonValue value = part_document_value(doc);
  auto parsed = json::read_raw_json_value(part_json(doc));
  ASSERT_TRUE(parsed.has_value());
  // Parsing the compact text first brings it into the same value form, so only contents and number
  // forms can differ, not member order.
  EXPECT_EQ(json::to_compact_text(value), json::to_compact_text(*parsed));
  // The saved form (pretty value rendering) reads back to the same document.
  EXPECT_EQ(read_doc(json::to_pretty_text(value)), doc);
  EXPECT_FALSE(find_non_finite_member(doc).has_value());
}

TEST_F(EveryKind, SketchValuesOnTheirOwnMatchTheDocumentValue) {
  const json::JsonValue value = part_document_value(doc);
  // Refers into value, which therefore has to stay alive for the whole test. Feature 0 of the
  // fixture must be a sketch, or the std::get below throws.
  const json::JsonValue& sketch = value.find("features")->as_array()->at(0);
  const Sketch& s = std::get<Sketch>(doc.features[0].kind);
  EXPECT_EQ(sketch_entities_value(s.entities), *sketch.find("entities"));
  EXPECT_EQ(sketch_entity_value(s.entities.at(1)), sketch.find("entities")->as_array()->at(1));
  // A whole-number pick point of a projected entity stays a float node, while
  // the entity's radius follows the integral rule.
  const json::JsonValue last = sketch_entity_value(s.entities.back());
  // The same kind of number appears in two forms here: the radius is written as 1, the pick point
  // as 1.0.
  EXPECT_EQ(json::to_compact_text(last),
            R"({"center":[0,0],"id":"e13","projected":{"edge":[1.0,-2.0,10.0]},"radius":1,"type":"circle"})");
  const json::JsonValue& edge = last.find("projected")->find("edge")->as_array()->at(2);
  ASSERT_NE(edge.as_number(), nullptr);
  // Checks the stored type and not just the text: 10.0 has to remain a double although it is a
  // whole number.
  EXPECT_TRUE(std::holds_alternative<double>(*edge.as_number()));
  const auto& path = std::get<PathProfile>(s.profiles.at(4));
  EXPECT_EQ(path_segments_value(path.segments), *sketch.find("profiles")->as_array()->at(4).find("segments"));
}

TEST_F(EveryKind, EveryChangedMemberChangesTheCompactText) {
  const std::string before = part_json(doc);
  PartDocument changed = doc;
  // Each change starts from a fresh copy, so the difference comes from one member alone. The
  // fixture must hold another width here, an unsuppressed first feature and a style for b2, or the
  // change would have no effect.
  changed.references[1].placement.width = 51.0;
  EXPECT_NE(part_json(changed), before);
  changed = doc;
  changed.features[0].suppressed = true;
  EXPECT_NE(part_json(changed), before);
  changed = doc;
  changed.body_styles.erase("b2");
  EXPECT_NE(part_json(changed), before);
}

TEST(PartDocumentWriting, MinimalDocumentKeepsEmptyListsOnly) {
  const PartDocument doc = empty_part_document("P");
  // Parameters and features are written even when empty, while references, material, appearance
  // and body styles are left out.
  EXPECT_EQ(part_json(doc), R"({"schema":"lumovessa.part/1","name":"P","units":"mm","parameters":[],"features":[]})");
  std::string pretty;
  write_part_json_pretty(doc, pretty);
  EXPECT_EQ(pretty,
            "{\n  \"schema\": \"lumovessa.part/1\",\n  \"name\": \"P\",\n  \"units\": \"mm\",\n"
            "  \"parameters\": [],\n  \"features\": []\n}");
  // At depth 1 every inner line moves two spaces right; the first line is
  // the caller's.
  std::string nested;
  // The depth moves members from two to four spaces and the closing brace from none to two, so the
  // text can be placed inside an outer object.
  write_part_json_pretty(doc, nested, 1);
  EXPECT_EQ(nested,
            "{\n    \"schema\": \"lumovessa.part/1\",\n    \"name\": \"P\",\n    \"units\": \"mm\",\n"
            "    \"parameters\": [],\n    \"features\": []\n  }");
}

TEST(PartDocumentWriting, ReferenceDefaultsAreLeftOutAndNaNIsKept) {
  Reference r;
  r.id = "ref1";
  r.image.path = "/a.png";
  r.placement.width = 10.0;
  std::string out;
  json::JsonWriter w(out);
  write_reference(w, r);
  // An empty name and an empty plane are still written; opacity and visibility are missing because
  // they hold their defaults.
  EXPECT_EQ(out, R"({"id":"ref1","name":"","image":{"path":"/a.png"},"plane":{},"placement":{"origin":[0.0,0.0],"width":10.0}})");
  r.visible = false;
  // JSON has no NaN, so it is written as null. It also differs from the default opacity, so the
  // member is not left out.
  r.opacity = std::numeric_limits<double>::quiet_NaN();
  out.clear();
  // The text buffer is cleared and a new writer is made, so nothing carries over from the first
  // object.
  json::JsonWriter w2(out);
  write_reference(w2, r);
  EXPECT_NE(out.find(R"("opacity":null,"visible":false)"), std::string::npos) << out;
  EXPECT_EQ(json::to_compact_text(reference_to_value(r)),
            R"({"id":"ref1","image":{"path":"/a.png"},"name":"","opacity":null,"placement":{"origin":[0.0,0.0],"width":10.0},"plane":{},"visible":false})");
}

TEST(PartDocumentWriting, BodyStylesInByteOrder) {
  PartDocument doc = empty_part_document("P");
  // Inserted in an order other than the expected one. By bytes, capital B comes before small b,
  // and b10 before b2 because 1 is below 2.
  doc.body_styles["b2"] = {};
  doc.body_styles["b10"] = {};
  doc.body_styles["B1"] = {};
  const std::string text = part_json(doc);
  EXPECT_NE(text.find(R"("bodyStyles":{"B1":{},"b10":{},"b2":{}})"), std::string::npos) << text;
}

TEST(PartDocumentWriting, FeatureValueHeaderAndSortedKeys) {
  Feature f;
  f.id = "f1";
  f.kind = Extrude{.sketch = "s1", .distance = Expr(10.0), .operation = SolidOperation::Add};
  // The distance is given as 10.0 and written as 10. The empty name and the false suppressed flag
  // are left out until they are set below.
  EXPECT_EQ(json::to_compact_text(serialize_feature_value(f)),
            R"({"distance":10,"id":"f1","operation":"add","sketch":"s1","type":"extrude"})");
  f.name = "Pad";
  f.suppressed = true;
  EXPECT_EQ(json::to_compact_text(serialize_feature_value(f)),
            R"({"distance":10,"id":"f1","name":"Pad","operation":"add","sketch":"s1","suppressed":true,"type":"extrude"})");
}

TEST(PartDocumentWriting, NamedAddersGiveTheDocumentValuesMembers) {
  PartDocument doc = empty_part_document("P");
  doc.material = MaterialSpec{std::string("steel")};
  doc.appearance = Appearance{.color = "red"};
  // The two forms of a material are covered here: this style carries a custom one and is written
  // as an object, while the document's own is a plain name and is written as a string.
  doc.body_styles["b0"] = BodyStyle{.material = MaterialSpec{Material{.name = "Mine", .density = 2.0}}};
  doc.parameters.push_back(Parameter{.name = "w", .value = Expr(20.0)});
  Reference r;
  r.id = "ref1";
  doc.references.push_back(r);
  const json::JsonValue value = part_document_value(doc);
  // The saved file orders members by name: appearance and bodyStyles before
  // features.
  const std::string text = json::to_compact_text(value);
  EXPECT_LT(text.find("\"appearance\""), text.find("\"features\""));
  EXPECT_LT(text.find("\"bodyStyles\""), text.find("\"features\""));
  EXPECT_NE(text.find(R"("material":"steel")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("bodyStyles":{"b0":{"material":{"density":2.0,"name":"Mine"}}})"), std::string::npos)
      << text;

  // Each function adds its member to an object that the caller owns. Building the five one by one
  // must give the same members as the whole document value.
  json::JsonObject built;
  parameters_value(built, doc.parameters);
  references_value(built, doc.references);
  material_value(built, *doc.material);
  document_appearance_value(built, *doc.appearance);
  body_styles_value(built, doc.body_styles);
  const json::JsonObject& whole = *value.as_object();
  for (const char* member : {"parameters", "references", "material", "appearance", "bodyStyles"}) {
    // Fatal, because the next line dereferences the result.
    ASSERT_NE(built.find(member), nullptr) << member;
    EXPECT_EQ(*built.find(member), *whole.find(member)) << member;
  }
  json::JsonObject empty;
  // An empty list still produces its member, in line with the minimal document above.
  parameters_value(empty, {});
  EXPECT_EQ(json::to_compact_text(json::JsonValue(empty)), R"({"parameters":[]})");
}

TEST(PartDocumentWriting, NonFiniteNumbersAreFoundByMember) {
  struct Case {
    const char* expected;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*spoil)(PartDocument&);
  };
  const Case cases[] = {
      {"features[0].distance",
       [](PartDocument& d) {
         std::get<Extrude>(d.features[0].kind).distance = Expr(std::numeric_limits<double>::infinity());
       }},
      {"parameters[0].min", [](PartDocument& d) { d.parameters[0].min = std::nan(""); }},
      {"references[0].placement.width",
       [](PartDocument& d) { d.references[0].placement.width = -std::numeric_limits<double>::infinity(); }},
      {"appearance.opacity", [](PartDocument& d) { d.appearance = Appearance{.opacity = std::nan("")}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Rebuilt for each case so that only one member is spoiled at a time. It needs one parameter,
    // one extrude feature and one reference, since the cases index into them.
    PartDocument doc = empty_part_document("P");
    doc.parameters.push_back(Parameter{.name = "a", .value = Expr(1.0)});
    doc.features.push_back(Feature{.id = "f1", .kind = Extrude{.sketch = "s1", .distance = Expr(5.0)}});
    doc.references.push_back(Reference{.id = "ref1", .image = {.path = "/a.png"}, .placement = {.width = 1.0}});
    // The document must be finite before it is spoiled, so the path found afterwards can only come
    // from the change.
    EXPECT_FALSE(find_non_finite_member(doc).has_value());
    c.spoil(doc);
    // The result is a path with list indices. The cases cover NaN and both infinities, in required
    // and in optional places.
    EXPECT_EQ(find_non_finite_member(doc), std::optional<std::string>(c.expected));
  }
}

}  // namespace
}  // namespace lv::part
