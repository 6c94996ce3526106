/*
 * Feeds small JSON texts to the helpers that shape replies and compares the compact text of what
 * comes out, so integer or float spelling counts as much as the value. Rounding and box handling
 * are checked alone first; the model summary tests then see both at work inside whole models,
 * along with totals and list limits. Number and size texts follow as plain strings. The last test
 * resolves file arguments against HOME, which belongs to the whole process, so a guard object sets
 * it and puts it back.
 */
#include "ai/mcp-server/src/format/summary.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "ai/mcp-server/src/server/path_argument.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::format {
namespace {

using json::JsonValue;

using test::parse;
using test::compact;

TEST(Summary, RoundingAndBoxes) {
  // Floats are rounded to four decimals at every depth and stay floats (31094.999999 gives
  // 31095.0), while the integer 12 and the numeric-looking string are left as they are.
  JsonValue v = parse(R"({"a":31094.999999,"b":[-0.00004,12,0.123456,1.23456],"c":"1.23456789","d":{"e":7.0}})");
  round_reply_numbers(v);
  EXPECT_EQ(compact(v), R"({"a":31095.0,"b":[0.0,12,0.1235,1.2346],"c":"1.23456789","d":{"e":7.0}})");
  // -0.00004 became positive zero, not -0.0.
  EXPECT_FALSE(std::signbit(*(*v.find("b")->as_array())[0].as_f64()));
  // Four-decimal rounding by scaling would turn 1e305 into 1e309, beyond the range of a double, so
  // the value has to come back unchanged instead of as infinity.
  JsonValue huge = parse("1e305");
  round_reply_numbers(huge);
  EXPECT_EQ(compact(huge), "1e+305");

  struct Case {
    const char* box;
    const char* expected;
  };
  // The size is max minus min, always written as floats, and replaces a size already present. A
  // point box is valid with size zero. One corner alone, a corner of the wrong length or type, or
  // max below min on an axis gives null, while a value with neither corner passes through.
  const Case cases[] = {
      {R"({"min":[0,0,0],"max":[80,50,8]})", R"({"max":[80,50,8],"min":[0,0,0],"size":[80.0,50.0,8.0]})"},
      {R"({"min":[0,0,0],"max":[10,20,5],"size":1})", R"({"max":[10,20,5],"min":[0,0,0],"size":[10.0,20.0,5.0]})"},
      {R"({"min":[1,1,1],"max":[1,1,1]})", R"({"max":[1,1,1],"min":[1,1,1],"size":[0.0,0.0,0.0]})"},
      {R"({"min":[1,0,0],"max":[0,5,5]})", "null"},
      {R"({"min":[0,0],"max":[1,1,1]})", "null"},
      {R"({"min":[0,0,0]})", "null"},
      {R"({"min":[0,0,"a"],"max":[1,1,1]})", "null"},
      {R"({"other":1})", R"({"other":1})"},
      {R"("text")", R"("text")"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(compact(normalize_bbox(parse(c.box))), c.expected);
  }
}

TEST(Summary, ModelSummaryTotalsAndLimits) {
  json::JsonArray warnings21;
  for (int i = 0; i < 21; ++i) warnings21.emplace_back(fmt::format("w{}", i));
  // Only non-negative integers enter the count totals: 6.0, "six" and -1 are skipped, so faceCount
  // is 6 and edgeCount 12, not 11. Triangles add to 12 + 4 = 16 and volumes to 1.5 + 2.25 = 3.75;
  // b3 has no volume and is the 1 of 3 in the note.
  JsonValue model = parse(R"({"modelId":"m1","name":"Plate","kind":"part","revision":3,"loadMs":12,
    "bbox":{"min":[0,0,0],"max":[10,20.123456,5]},"custom":0.123456,
    "bodies":[{"bodyId":"b1","faceCount":6,"edgeCount":12,"triangleCount":12,"volume":1.5,"meshPath":"/m/1",
               "bbox":{"min":[0,0,0],"max":[1,1,1]}},
              {"bodyId":"b2","faceCount":6.0,"edgeCount":-1,"volume":2.25,"meshPath":"/m/2"},
              {"bodyId":"b3","faceCount":"six","triangleCount":4}]})");
  model.as_object()->insert("warnings", std::move(warnings21));
  const JsonValue s = summarize_model(model, kModelBodyLimit);
  EXPECT_EQ(compact(*s.find("totals")),
            R"({"edgeCount":12,"faceCount":6,"triangleCount":16,"volume":3.75,)"
            R"("volumeNote":"1 of 3 bodies are not closed solids; their volume is not included"})");
  EXPECT_EQ(compact(*s.find("bodyCount")), "3");
  // A body without an exact solid in the sum marks the total as approximate.
  model.as_object()->find("bodies")->as_array()->at(1).as_object()->insert("exact", false);
  EXPECT_EQ(compact(*summarize_model(model, kModelBodyLimit).find("totals")->find("volumeApproximate")),
            R"("approximate (display mesh): b2 has no exact solid and is measured on its display mesh")");
  // The summary s was made before the model gained the exact flag, so it must not carry the note.
  EXPECT_EQ(s.find("totals")->find("volumeApproximate"), nullptr);
  // No body with a volume at all (an open shell alone): no total, the note.
  const JsonValue open = summarize_model(parse(R"({"bodies":[{"bodyId":"b0","volume":null,"exact":false}]})"), 5);
  // The exact flag of b0 adds no volumeApproximate here, because b0 contributes nothing to a sum.
  EXPECT_EQ(compact(*open.find("totals")),
            R"({"volumeNote":"1 of 1 bodies are not closed solids; their volume is not included"})");
  EXPECT_EQ(s.find("warnings")->as_array()->size(), 20u);
  EXPECT_EQ(compact(*s.find("warningsOmitted")), "1");
  EXPECT_EQ(compact(*s.find("custom")), "0.1235");
  EXPECT_EQ(compact(*s.find("revision")), "3");
  EXPECT_EQ(compact(*s.find("bbox")), R"({"max":[10,20.1235,5],"min":[0,0,0],"size":[10.0,20.1235,5.0]})");
  // A listed body loses its meshPath, and its box gains a size.
  EXPECT_EQ(compact((*s.find("bodies")->as_array())[0]),
            R"({"bbox":{"max":[1,1,1],"min":[0,0,0],"size":[1.0,1.0,1.0]},"bodyId":"b1","edgeCount":12,)"
            R"("faceCount":6,"triangleCount":12,"volume":1.5})");
  EXPECT_EQ(s.find("bodiesOmitted"), nullptr);
  EXPECT_EQ(compact(*s.find("loadMs")), "12");

  // Exactly 20 warnings: no count; no volumes: no total, and the note that
  // says why.
  JsonValue twenty = parse(R"({"warnings":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19],
                                "bodies":[{"faceCount":1},{"x":1}]})");
  const JsonValue t = summarize_model(twenty, kModelBodyLimit);
  EXPECT_EQ(t.find("warningsOmitted"), nullptr);
  EXPECT_EQ(compact(*t.find("totals")),
            R"({"faceCount":1,"volumeNote":"2 of 2 bodies are not closed solids; their volume is not included"})");
  // Without bodies the totals are empty and no volume note appears. If bodies is not an array, the
  // object is only rounded; a value that is not an object comes back without even that.
  EXPECT_EQ(compact(summarize_model(parse(R"({"bodies":[]})"), 100)), R"({"bodies":[],"bodyCount":0,"totals":{}})");
  EXPECT_EQ(compact(summarize_model(parse(R"({"bodies":"many","x":0.123456})"), 100)), R"({"bodies":"many","x":0.1235})");
  EXPECT_EQ(compact(summarize_model(parse("[0.123456]"), 100)), "[0.123456]");
}

TEST(Summary, BodyLimitAndListForm) {
  std::string bodies;
  for (int i = 0; i < 101; ++i) {
    // Doubled braces are literal braces to fmt, and the first argument puts a comma before each
    // body but the first.
    bodies += fmt::format(R"({}{{"bodyId":"b{}","meshPath":"/p","volume":1}})", i == 0 ? "" : ",", i);
  }
  JsonValue model = parse(fmt::format(R"({{"modelId":"m1","loadMs":5,"bodies":[{}]}})", bodies));
  const JsonValue one = summarize_model(model, kModelBodyLimit);
  EXPECT_EQ(one.find("bodies")->as_array()->size(), 100u);
  EXPECT_EQ(compact(*one.find("bodiesOmitted")), "1");
  EXPECT_EQ((*one.find("bodies")->as_array())[99].find("meshPath"), nullptr);
  // The total covers all 101 bodies, not just the 100 listed.
  EXPECT_EQ(compact(*one.find("totals")), R"({"volume":101.0})");

  // The list form drops the bodies themselves and loadMs but keeps the count and totals; an entry
  // that is not an object is passed on.
  const json::JsonArray list = summarize_model_list(json::JsonArray{model, JsonValue(7)});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(compact(list[0]), R"({"bodyCount":101,"modelId":"m1","totals":{"volume":101.0}})");
  EXPECT_EQ(compact(list[1]), "7");
}

TEST(Summary, NumberAndSizeTexts) {
  struct Case {
    const char* value;
    const char* text;
  };
  // Numbers get at most four decimals with trailing zeros cut, and a negative that rounds to zero
  // loses its sign. Unlike in round_reply_numbers, 1e305 becomes infinite here. Values that are
  // not numbers appear as compact JSON.
  const Case cases[] = {
      {"2", "2"},           {"2.5", "2.5"},        {"1234.56789", "1234.5679"}, {"1e-5", "0"},
      {"-0.00001", "0"},    {"25.00003", "25"},    {"-12.34567", "-12.3457"},  {"1e15", "1000000000000000"},
      {"1e20", "100000000000000000000"},           {"1e305", "inf"},            {"-1e305", "-inf"},
      {R"("abc")", R"("abc")"},                    {"null", "null"},            {"[1, {\"a\": true}]", R"([1,{"a":true}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(number_text(parse(c.value)), c.text);
  }
  EXPECT_EQ(number_text(JsonValue(0.1 + 0.2)), "0.3");
  EXPECT_EQ(size_text({10, 20.25, 3.33333}), "10 x 20.25 x 3.3333");
  EXPECT_EQ(size_text({80, 50, 8}), "80 x 50 x 8");
  EXPECT_EQ(size_text({1, std::numeric_limits<double>::infinity(), 2}), "1 x null x 2");
  EXPECT_EQ(body_box_size(parse(R"({"bbox":{"min":[0,0,0],"max":[1,2,3]}})")), (std::array<double, 3>{1, 2, 3}));
  // A reversed box is measured, not refused as in normalize_bbox: 1 - 5 gives -4.
  EXPECT_EQ(body_box_size(parse(R"({"bbox":{"min":[5,0,0],"max":[1,2,3]}})")), (std::array<double, 3>{-4, 2, 3}));
  EXPECT_EQ(body_box_size(parse(R"({"x":1})")), std::nullopt);
  EXPECT_EQ(body_box_size(parse(R"({"bbox":{"min":[0,0,0],"max":[1,2,3,4]}})")), std::nullopt);
}

// HOME for one test, restored after it.
class HomeGuard {
 public:
  explicit HomeGuard(const char* value) {
    // The text is copied because a later setenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value) {
      ::setenv("HOME", value, 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ~HomeGuard() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  // Empty when HOME was not set at all, which differs from HOME set to an empty string.
  std::optional<std::string> old_;
};

TEST(PathArgument, Table) {
  HomeGuard home("/home/ann");
  struct Case {
    const char* argument;
    const char* expected;  // a path, or "! message"
  };
  // Outer white space goes first, the ideographic space included, then nested pairs of quotes; a
  // space inside the quotes stays and makes the path relative. A tilde is expanded only alone or
  // before a slash or backslash, and an absolute rest such as //etc/a.dxf replaces the home
  // folder. Dots and double slashes in an absolute path are kept.
  const Case cases[] = {
      {"  \"/Users/ann/plate.dxf\"  ", "/Users/ann/plate.dxf"},
      {"\"\"/a b/c.step\"\"", "/a b/c.step"},
      {"\"\"", "! path is empty"},
      {" \t\u3000 ", "! path is empty"},
      {"\" /a.dxf\"",
       "! path must be absolute (got \"\" /a.dxf\"\"). Ask the user for the full path of the file."},
      {"~", "/home/ann"},
      {"~/", "/home/ann"},
      {"~/Desktop/a.dxf", "/home/ann/Desktop/a.dxf"},
      {"~\\a.dxf", "/home/ann/a.dxf"},
      {"~//etc/a.dxf", "/etc/a.dxf"},
      {"~bob/a.dxf", "! path must be absolute (got \"~bob/a.dxf\"). Ask the user for the full path of the file."},
      {"parts/b.step", "! path must be absolute (got \"parts/b.step\"). Ask the user for the full path of the file."},
      {"./a.dxf", "! path must be absolute (got \"./a.dxf\"). Ask the user for the full path of the file."},
      {"/x/../y//z", "/x/../y//z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto r = resolve_file_argument(c.argument);
    const std::string expected = c.expected;
    if (expected.starts_with('!')) {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().kind, control::ControlErrorKind::BadRequest);
      EXPECT_EQ(r.error().message(), expected.substr(2));
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, expected);
    }
  }
  // This guard is destroyed before the outer one, so HOME goes back to /home/ann and then to its
  // first value. The slash ending HOME must not be doubled.
  HomeGuard slash("/root/");
  EXPECT_EQ(*resolve_file_argument("~/a"), "/root/a");
}

}  // namespace
}  // namespace lv::mcp::format
