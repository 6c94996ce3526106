/*
 * Runs small JSON records through both ways of reading a view, straight from text and from an
 * already parsed value, and compares each outcome with an exact expected string. A second table
 * checks what is written back for views that read successfully, then takes each view through its
 * value form and back. Both tables are arrays of literals walked by one loop, so a new case is one
 * more row. The expected strings pin down wording and member order, so a change to either in the
 * codecs shows up here.
 */
#include "core/drawing/view_records.hpp"

#include <gtest/gtest.h>

#include "kernel/json/tests/record_support.hpp"

namespace lv::drawing {
namespace {

using namespace json::testing_support;

// The tail of the unknown-field message, in the order of the codec's member table. A member added
// to that table must be added here at the same place, or the `caption` and `ID` rows fail.
constexpr std::string_view kViewMembers =
    "one of `id`, `type`, `orientation`, `position`, `scale`, `showHidden`, `showTangent`, `showCenterlines`, "
    "`label`, `parent`, `center`, `radius`, `plane`, `name`, `sheet`, `explode`";

// The two columns differ where the readers report the same input differently. A repeated `id` is
// refused in text yet passes as a value, and an array with one entry too many is trailing
// characters in text but a counted length as a value, such as 17 entries against 16 members.
TEST(ViewRecords, TextAndValueSideBySide) {
  struct Case {
    const char* json;
    std::string text;
    std::string value;
  };
  const std::string caption = "unknown field `caption`, expected " + std::string(kViewMembers);
  const std::string upper_id = "unknown field `ID`, expected " + std::string(kViewMembers);
  // Words are matched by exact case, so `Front` is refused although `front` is in the list.
  const std::string orientation =
      "unknown variant `Front`, expected one of `front`, `back`, `left`, `right`, `top`, `bottom`, `iso`";
  const Case cases[] = {
      {R"({})", "ok", "ok"},
      {R"({"id":"front","type":"standard","orientation":"front"})", "ok", "ok"},
      {R"({"orientation":null})", "ok", "ok"},
      {R"({"orientation":"Front"})", orientation, orientation},
      {R"({"orientation":{"front":null}})", "ok", "ok"},
      {R"({"type":null})", "expected value", "invalid type: null, expected string or map"},
      {R"({"type":"exploded"})", "unknown variant `exploded`, expected one of `standard`, `detail`, `section`",
       "unknown variant `exploded`, expected one of `standard`, `detail`, `section`"},
      {R"({"scale":"1:2"})", "ok", "ok"},
      {R"({"scale":0})", "scale must be positive (got 0)", "scale must be positive (got 0)"},
      {R"({"scale":1001})", "scale must be positive (got 1001)", "scale must be positive (got 1001)"},
      {R"({"scale":true})", "scale must be a number or a string like \"1:2\"",
       "scale must be a number or a string like \"1:2\""},
      {R"({"radius":5})", "ok", "ok"},
      {R"(["front","detail"])", "ok", "ok"},
      {R"([])", "ok", "ok"},
      {R"({"caption":"A"})", caption, caption},
      {R"({"ID":"a"})", upper_id, upper_id},
      {R"({"id":"a","id":"b"})", "duplicate field `id`", "ok"},
      {R"({"id":null})", "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {R"({"plane":{"point":[10,0]}})", "ok", "ok"},
      {R"({"plane":{}})", "missing field `point`", "missing field `point`"},
      {R"({"plane":[]})", "invalid length 0, expected struct SectionPlane with 3 elements",
       "invalid length 0, expected struct SectionPlane with 3 elements"},
      {R"({"plane":{"point":[10,0],"flip":null}})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean"},
      {R"({"plane":{"point":[10,0],"angle":5}})",
       "unknown field `angle`, expected one of `point`, `direction`, `flip`",
       "unknown field `angle`, expected one of `point`, `direction`, `flip`"},
      {R"({"plane":[[1,2],"horizontal",true,1]})", "trailing characters",
       "invalid length 4, expected fewer elements in array"},
      {R"({"position":[1,2,3]})", "trailing characters", "invalid length 3, expected fewer elements in array"},
      {R"({"position":[1]})", "invalid length 1, expected an array of length 2",
       "invalid length 1, expected an array of length 2"},
      {R"({"position":"1,2"})", "invalid type: string \"1,2\", expected an array of length 2",
       "invalid type: string \"1,2\", expected an array of length 2"},
      {R"({"showHidden":null})", "ok", "ok"},
      {R"({"showHidden":1})", "invalid type: integer `1`, expected a boolean",
       "invalid type: integer `1`, expected a boolean"},
      {R"(["v","standard",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "trailing characters", "invalid length 17, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct View", "invalid type: integer `5`, expected struct View"},
  };
  for (const Case& c : cases) {
    // Puts the row's JSON into a failure report, since the rows share the two expectations below.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(from_text(c.json, read_view)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, view_from_value)), c.value);
  }
  // The label goes in front of the record's own reason unchanged, so the caller decides whether a
  // message starts with `invalid view:` or `invalid views[2]:`.
  EXPECT_EQ(decode_drawing_value(json::JsonValue(json::JsonObject::from_members({{"scale", 0}})), "view").error(),
            "invalid view: scale must be positive (got 0)");
  EXPECT_EQ(decode_drawing_value(json::JsonValue("x"), "views[2]").error(),
            "invalid views[2]: invalid type: string \"x\", expected struct View");
}

// Input need not be in written form: `1:2` comes out as 0.5 and 5 as 5.0, nulls disappear, members
// move into table order, and a plane gains its default direction while a false `flip` is dropped.
TEST(ViewRecords, WrittenForms) {
  struct Case {
    const char* json;
    const char* written;
  };
  const Case cases[] = {
      {R"({})", R"({"id":"","type":"standard"})"},
      {R"({"orientation":"front","type":"standard","id":"front"})",
       R"({"id":"front","type":"standard","orientation":"front"})"},
      {R"({"orientation":null,"showHidden":null})", R"({"id":"","type":"standard"})"},
      {R"({"scale":"1:2"})", R"({"id":"","type":"standard","scale":0.5})"},
      {R"({"radius":5})", R"({"id":"","type":"standard","radius":5.0})"},
      {R"(["front","detail"])", R"({"id":"front","type":"detail"})"},
      {R"({"type":"section","plane":{"point":[10,0],"flip":false}})",
       R"({"id":"","type":"section","plane":{"point":[10.0,0.0],"direction":"vertical"}})"},
      {R"({"plane":{"point":[1.5,-2],"direction":{"horizontal":null},"flip":true}})",
       R"({"id":"","type":"standard","plane":{"point":[1.5,-2.0],"direction":"horizontal","flip":true}})"},
      {R"({"explode":1.5,"sheet":"s2","name":"B","label":" ","showTangent":false,"position":[10,20]})",
       R"({"id":"","type":"standard","position":[10.0,20.0],"showTangent":false,"label":" ","name":"B","sheet":"s2","explode":1.5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto view = from_text(c.json, read_view);
    // This has to be an assertion that leaves the test, because the lines below dereference the
    // view.
    ASSERT_TRUE(view) << json::to_string(view.error());
    EXPECT_EQ(compact(*view, write_view), c.written);
    // The value form is the written form, and reads back to the same view.
    EXPECT_EQ(json::to_compact_text(encode_view_value(*view)), json::to_compact_text(*json::read_raw_json_value(c.written)));
    // Compares views member by member rather than as text, so a member lost in either direction of
    // the value codec is noticed when the row sets it.
    EXPECT_EQ(*view_from_value(encode_view_value(*view)), *view);
  }
}

}  // namespace
}  // namespace lv::drawing
