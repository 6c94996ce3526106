/*
 * Fixes the exact text of JSON replies: how numbers and characters are spelled, when a list stays
 * on one line, and in which order members appear. Members are sorted by the number reply_key_order
 * gives their name, so the order in which they were inserted has no effect. Expected strings are
 * compared byte by byte, blanks and line breaks included.
 */
#include "ai/mcp-server/src/format/reply_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kernel/json/text_reader.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::format {
namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

using test::parse;

TEST(ReplyJson, TextsOfValues) {
  struct Case {
    const char* name;
    JsonValue value;
    std::string text;
  };
  const std::string ninety_eight(96, 'x');  // "…" of 98 bytes, plus brackets: 100
  // Whole doubles keep ".0", which tells 7.0 from the integer 7. Exponents start at 1e16 on the
  // large side and below 0.00001 on the small one. A list stays on one line only up to 100 bytes
  // and only without a list or object inside, so the short [[]] is broken while one more x breaks
  // the 100-byte list. The byte 7F is written as it is, unlike the escape character.
  const Case cases[] = {
      {"empty object", JsonValue(JsonObject{}), "{}"},
      {"empty list", JsonValue(JsonArray{}), "[]"},
      {"text", JsonValue("abc"), "\"abc\""},
      {"integer", JsonValue(7), "7"},
      {"negative integer", JsonValue(-3), "-3"},
      {"whole double", JsonValue(7.0), "7.0"},
      {"double 31095", JsonValue(31095.0), "31095.0"},
      {"double 1e16", JsonValue(1e16), "1e16"},
      {"double 1.5e20", JsonValue(1.5e20), "1.5e20"},
      {"double 9.9e-6", JsonValue(9.9e-6), "9.9e-6"},
      {"double 0.00001", JsonValue(0.00001), "0.00001"},
      {"double 1e15", JsonValue(1e15), "1000000000000000.0"},
      {"null and booleans", parse("[null, true, false]"), "[null, true, false]"},
      {"escapes", JsonValue(std::string("a\"b\\c\n\t\x1b\x7f\xC3\xA9\b\f\r")),
       "\"a\\\"b\\\\c\\n\\t\\u001b\x7f\xC3\xA9\\b\\f\\r\""},
      {"plain list", parse("[1, 2, 3]"), "[1, 2, 3]"},
      {"list holding an empty list", parse("[[]]"), "[\n  []\n]"},
      {"list holding an empty object", parse("[{}]"), "[\n  {}\n]"},
      {"one-line list of exactly 100 bytes", JsonValue(JsonArray{JsonValue(ninety_eight)}),
       "[\"" + ninety_eight + "\"]"},
      {"list of 101 bytes", JsonValue(JsonArray{JsonValue(ninety_eight + "x")}),
       "[\n  \"" + ninety_eight + "x\"\n]"},
      {"member order", parse(R"({"zeta":1,"alpha":2,"Zulu":3,"document":4,"count":5,"parameters":6})"),
       "{\n  \"count\": 5,\n  \"Zulu\": 3,\n  \"alpha\": 2,\n  \"zeta\": 1,\n  \"parameters\": 6,\n"
       "  \"document\": 4\n}"},
      {"case-sensitive names", parse(R"({"modelID":1,"Name":2,"name":3})"),
       "{\n  \"name\": 3,\n  \"Name\": 2,\n  \"modelID\": 1\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_json_text(c.value), c.text);
  }
}

TEST(ReplyJson, NestedObjectOnTwelveLines) {
  const JsonValue v = parse(
      R"({"tags":["a","b"],"bodies":[{"volume":12.5,"bodyId":"b1"}],"revision":3,"name":"Bracket","modelId":"m1"})");
  // Sorting applies at each level, so bodyId moves ahead of volume too. The tags fit on one line,
  // but bodies holds an object and must break.
  EXPECT_EQ(reply_json_text(v),
            "{\n"
            "  \"modelId\": \"m1\",\n"
            "  \"name\": \"Bracket\",\n"
            "  \"revision\": 3,\n"
            "  \"tags\": [\"a\", \"b\"],\n"
            "  \"bodies\": [\n"
            "    {\n"
            "      \"bodyId\": \"b1\",\n"
            "      \"volume\": 12.5\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(ReplyJson, LongListOfNumbersBreaksAndDepthIndents) {
  JsonArray numbers(30, JsonValue(1000.5));
  const std::string text = reply_json_text(JsonValue(numbers));
  EXPECT_EQ(text.substr(0, 11), "[\n  1000.5,");
  // Thirty numbers of six characters pass 100 bytes, so each gets its own line: thirty breaks
  // before the numbers and one before the closing bracket.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 31);

  std::string out = "x: ";
  // The text is appended to what out already holds. At depth 2 the brace follows without indent,
  // members stand at six blanks and the closing brace at four.
  write_reply_json(parse(R"({"a":[1]})"), 2, out);
  EXPECT_EQ(out, "x: {\n      \"a\": [1]\n    }");
}

TEST(ReplyJson, OrderNumbersAndInsertionIndependence) {
  EXPECT_EQ(reply_key_order("running"), 0);
  EXPECT_EQ(reply_key_order("notices"), 53);
  EXPECT_EQ(reply_key_order("parameters"), 1000);
  EXPECT_EQ(reply_key_order("document"), 1008);
  // Names are matched with their case, so "Name" and "modelID" get 500 and not the place of "name"
  // or "modelId". Names with equal numbers sort by bytes, capitals first, which puts Zulu before
  // alpha in the table above.
  EXPECT_EQ(reply_key_order("Name"), 500);
  EXPECT_EQ(reply_key_order("modelID"), 500);
  JsonObject a;
  a.insert("volume", 1.0);
  a.insert("bodies", JsonArray{});
  a.insert("id", "x");
  JsonObject b;
  b.insert("id", "x");
  b.insert("bodies", JsonArray{});
  b.insert("volume", 1.0);
  EXPECT_EQ(reply_json_text(JsonValue(a)), reply_json_text(JsonValue(b)));
}

}  // namespace
}  // namespace lv::mcp::format
