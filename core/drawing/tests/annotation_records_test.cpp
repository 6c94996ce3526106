/*
 * Checks how one drawing annotation is read from JSON, written back and described in error
 * messages. Each sample in the first test goes through two readers, one working on text and one on
 * a parsed value, and the result is compared with "ok" or an exact message. The written-form
 * samples go from text to an Annotation and out to compact text, then through the value form back
 * to an equal Annotation. The last test calls the message helpers for feature control frames
 * directly, without JSON.
 */
#include "core/drawing/annotation_records.hpp"

#include <gtest/gtest.h>

#include "kernel/json/tests/record_support.hpp"

namespace lv::drawing {
namespace {

using namespace json::testing_support;

// The order matters, since whole messages are compared. The list holds 18 names, the same number
// as in "struct Annotation with 18 elements", so adding a member changes both this list and those
// messages.
constexpr std::string_view kMembers =
    "one of `id`, `type`, `view`, `refs`, `text`, `position`, `height`, `sheet`, `dimension`, `characteristic`, "
    "`tolerance`, `diameter`, `modifier`, `datums`, `process`, `structure`, `columns`, `density`";
// Three of these words, `fcf`, `feature_control_frame` and `geometric_tolerance`, select the same
// kind; the written forms below show the other two coming out as `feature_control_frame`.
constexpr std::string_view kKinds =
    "one of `note`, `hole_callout`, `centerline`, `center_mark`, `datum`, `fcf`, `feature_control_frame`, "
    "`geometric_tolerance`, `surface_finish`, `bom_table`, `balloon`";

// An annotation may also be an array in member order. Both `[]` and `["a1"]` fail with "invalid
// length 1": `id` at index 0 may be absent, so the first gap that matters is `type` at index 1.
// With `["a1","datum"]` the remaining 16 members take their defaults.
TEST(AnnotationRecords, TextAndValueSideBySide) {
  struct Case {
    const char* json;
    std::string text;
    std::string value;
  };
  const std::string unknown_member = "unknown field `colour`, expected " + std::string(kMembers);
  // Names are matched by case. This sample lacks `type` as well, yet the unknown name is what gets
  // reported, so it is met before missing members are checked.
  const std::string capital_type = "unknown field `Type`, expected " + std::string(kMembers);
  const std::string capital_kind = "unknown variant `NOTE`, expected " + std::string(kKinds);
  // The two columns differ in three rows. For `"position":[1,2,3]` the text reader takes two
  // numbers and stops at the third with "trailing characters", while the value reader can report
  // the length 3; the 19-element array differs in the same way. A repeated `text` is an error only
  // for the text reader, because the parsed value no longer shows the repeat.
  const Case cases[] = {
      {R"({"type":"note"})", "ok", "ok"},
      {R"({"type":{"note":null}})", "ok", "ok"},
      {R"({"type":"fcf"})", "ok", "ok"},
      {R"({"type":"geometric_tolerance"})", "ok", "ok"},
      {R"({"type":"NOTE"})", capital_kind, capital_kind},
      {R"({})", "missing field `type`", "missing field `type`"},
      {R"({"Type":"note"})", capital_type, capital_type},
      {R"({"type":"balloon","refs":["b0:e1"],"colour":"red"})", unknown_member, unknown_member},
      {R"({"type":"feature_control_frame","modifier":"m"})", "unknown variant `m`, expected `M` or `L`",
       "unknown variant `m`, expected `M` or `L`"},
      {R"({"type":"feature_control_frame","modifier":"M"})", "ok", "ok"},
      {R"({"type":"feature_control_frame","characteristic":"runout","diameter":false})", "ok", "ok"},
      {R"({"type":"feature_control_frame","diameter":null})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean"},
      {R"({"type":"datum","refs":[]})", "ok", "ok"},
      {R"({"type":"datum","refs":null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence"},
      {R"({"type":"feature_control_frame","datums":null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence"},
      {R"({"type":"note","position":[1,2,3]})", "trailing characters",
       "invalid length 3, expected fewer elements in array"},
      {R"({"type":"note","position":[1]})", "invalid length 1, expected an array of length 2",
       "invalid length 1, expected an array of length 2"},
      {R"({"type":"bom_table","columns":["mass","item"]})", "ok", "ok"},
      {R"({"type":"bom_table","columns":["weight"]})",
       "unknown variant `weight`, expected one of `item`, `name`, `quantity`, `file`, `volume`, `mass`, `material`",
       "unknown variant `weight`, expected one of `item`, `name`, `quantity`, `file`, `volume`, `mass`, `material`"},
      {R"({"type":"bom_table","columns":null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence"},
      {R"({"type":"bom_table","structure":"Flat"})", "unknown variant `Flat`, expected one of `top`, `indented`, `flat`",
       "unknown variant `Flat`, expected one of `top`, `indented`, `flat`"},
      {R"({"type":"surface_finish","process":"none"})",
       "unknown variant `none`, expected one of `any`, `removal`, `no_removal`",
       "unknown variant `none`, expected one of `any`, `removal`, `no_removal`"},
      {R"({"type":"note","text":"a","text":"b"})", "duplicate field `text`", "ok"},
      {R"(["a1","datum"])", "ok", "ok"},
      {R"(["a1"])", "invalid length 1, expected struct Annotation with 18 elements",
       "invalid length 1, expected struct Annotation with 18 elements"},
      {R"([])", "invalid length 1, expected struct Annotation with 18 elements",
       "invalid length 1, expected struct Annotation with 18 elements"},
      {R"(["a1","datum",null,[],null,null,null,null,null,null,null,false,null,[],null,null,[],null,1])",
       "trailing characters", "invalid length 19, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(from_text(c.json, read_annotation)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, annotation_from_value)), c.value);
  }
  // The decoding wrapper puts "invalid annotation: " before the reader's own message.
  EXPECT_EQ(decode_annotation_value(json::JsonValue(json::JsonObject())).error(),
            "invalid annotation: missing field `type`");
}

TEST(AnnotationRecords, WrittenForms) {
  struct Case {
    const char* json;
    const char* written;
  };
  // Output follows a fixed member order, whatever the input order. `id` and `type` are written
  // even when `id` is empty, but empty lists and a false `diameter` are left out. Whole numbers
  // gain a fraction, so 5 becomes 5.0, and `{"L":null}` shrinks to "L". The j delimiter is needed
  // where a datum such as "B(M)" would otherwise end the raw string.
  const Case cases[] = {
      {R"({"type":"note"})", R"({"id":"","type":"note"})"},
      {R"({"id":"f1","type":"fcf","characteristic":"flatness","tolerance":0.05})",
       R"({"id":"f1","type":"feature_control_frame","characteristic":"flatness","tolerance":0.05})"},
      {R"({"type":"geometric_tolerance","diameter":false,"refs":[],"datums":[]})",
       R"({"id":"","type":"feature_control_frame"})"},
      {R"({"type":"note","position":[10,20],"height":5})", R"({"id":"","type":"note","position":[10.0,20.0],"height":5.0})"},
      {R"j({"type":"feature_control_frame","tolerance":1,"diameter":true,"modifier":{"L":null},"datums":["A","B(M)"]})j",
       R"j({"id":"","type":"feature_control_frame","tolerance":1.0,"diameter":true,"modifier":"L","datums":["A","B(M)"]})j"},
      {R"({"density":7.85,"columns":["mass","item"],"structure":"indented","sheet":"s2","position":[400,280],"type":"bom_table","id":"n3"})",
       R"({"id":"n3","type":"bom_table","position":[400.0,280.0],"sheet":"s2","structure":"indented","columns":["mass","item"],"density":7.85})"},
      {R"({"type":"surface_finish","view":"v1","refs":["b0:e3"],"text":"Ra 1.6","process":"no_removal","dimension":"d1"})",
       R"({"id":"","type":"surface_finish","view":"v1","refs":["b0:e3"],"text":"Ra 1.6","dimension":"d1","process":"no_removal"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto a = from_text(c.json, read_annotation);
    // A failed read must end the test here, since the lines below dereference the result.
    ASSERT_TRUE(a) << json::to_string(a.error());
    EXPECT_EQ(compact(*a, write_annotation), c.written);
    EXPECT_EQ(*annotation_from_value(encode_annotation_value(*a)), *a);
  }
}

TEST(AnnotationRecords, MessagesOfFeatureControlFrames) {
  // No refs are set yet, so the first check yields a message; one ref is enough to clear it.
  Annotation frame{.id = "f1", .type = AnnotationKind::FeatureControlFrame};
  EXPECT_EQ(fcf_refs_error(frame), "feature control frame 'f1': needs refs: [an edge of the view]");
  frame.refs = {"b0:e2"};
  EXPECT_FALSE(fcf_refs_error(frame));
  EXPECT_EQ(fcf_error(frame, "bad datum 'a'"), "feature control frame 'f1': bad datum 'a'");
  EXPECT_EQ(characteristic_display_name(GdtCharacteristic::Runout), "circular runout");
  EXPECT_EQ(characteristic_display_name(GdtCharacteristic::TotalRunout), "total runout");
  // Only some characteristics have a spoken name: this one keeps its underscore, while Runout
  // gains the word "circular".
  EXPECT_EQ(characteristic_display_name(GdtCharacteristic::ProfileLine), "profile_line");
}

}  // namespace
}  // namespace lv::drawing
