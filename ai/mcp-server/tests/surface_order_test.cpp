// The orderings, example picking and number forms of surface-analysis
// replies, on the cases that tell a wrong comparison or rounding apart.
#include "ai/mcp-server/src/surface/surface_order.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::surface {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;

// The `n` members of the values, in their order.
std::vector<std::string> ids(const std::vector<const JsonValue*>& values) {
  std::vector<std::string> out;
  for (const JsonValue* v : values) out.push_back(compact(*v->find("n")));
  return out;
}

// The pointers lead into the given list, which must be an array and must outlive them unchanged;
// sorting them moves no JSON value.
std::vector<const JsonValue*> refs(const JsonValue& list) {
  std::vector<const JsonValue*> out;
  for (const JsonValue& v : *list.as_array()) out.push_back(&v);
  return out;
}

TEST(SurfaceOrder, IssuesBySeverity) {
  // Errors come first, then warnings, then everything else in input order: info, a missing or
  // numeric severity, an unknown word and the differently cased "Error" share one rank.
  const JsonValue list = parse(
      R"([{"n":1,"severity":"info"},{"n":2,"severity":"error"},{"n":3,"severity":"warning"},{"n":4,"severity":"error"},{"n":5},{"n":6,"severity":"Error"},{"n":7,"severity":0},{"n":8,"severity":"notice"}])");
  std::vector<JsonValue> issues(list.as_array()->begin(), list.as_array()->end());
  // A bare array has no severity to read and must still be sortable, in the last rank.
  issues.push_back(parse("[9]"));
  sort_issues_by_severity(issues);
  std::vector<std::string> order;
  for (const JsonValue& i : issues) order.push_back(i.is_object() ? compact(*i.find("n")) : compact(i));
  EXPECT_EQ(order, (std::vector<std::string>{"2", "4", "3", "1", "5", "6", "7", "8", "[9]"}));
  // The text is matched without trimming, so a leading blank puts it in the last rank.
  EXPECT_EQ(severity_level(parse(R"({"severity":" error"})")), 2u);
  EXPECT_EQ(severity_level(parse(R"({"severity":"warning"})")), 1u);
}

TEST(SurfaceOrder, NotableFaces) {
  // Faces with internal continuity below G2 lead, which puts 3 and 5 ahead of 6 despite its five
  // ripples. Among the others the ripple count decides: five for 6, two for 1, none for 2 and 4.
  const JsonValue faces = parse(R"([
    {"n":1,"ripples":[1,2],"internalContinuity":"G2"},
    {"n":2,"sliver":true,"internalContinuity":"G2"},
    {"n":3,"internalContinuity":"G1","ripples":[1]},
    {"n":4,"internalContinuity":"G2","sliver":false,"ripples":[],"singularities":[]},
    {"n":5,"internalContinuity":"none"},
    {"n":6,"ripples":[1,2,3,4,5],"internalContinuity":"G2"}])");
  auto order = refs(faces);
  sort_notable_faces(order);
  EXPECT_EQ(ids(order), (std::vector<std::string>{"3", "5", "6", "1", "2", "4"}));

  // Knot jumps and a curvature jump are no finding by themselves. Members of the wrong type or
  // case do not count either: "true" is not true, "g1" is not G1, and ripples must be an array.
  const std::pair<const char*, bool> findings[] = {
      {R"({"singularities":[{}]})", true},
      {R"({"knotJumps":[1],"internalCurvatureJump":true})", false},
      {R"({"sliver":"true","internalContinuity":"g1","ripples":{"a":1}})", false},
      {R"({"internalContinuity":"G0"})", true},
      {"[1]", false},
  };
  for (const auto& [face, has] : findings) EXPECT_EQ(face_has_finding(parse(face)), has) << face;
  // Equal keys keep their input order.
  const JsonValue slivers = parse(R"([{"n":1,"sliver":true},{"n":2,"sliver":true}])");
  auto pair = refs(slivers);
  sort_notable_faces(pair);
  EXPECT_EQ(ids(pair), (std::vector<std::string>{"1", "2"}));
}

TEST(SurfaceOrder, FailingEdges) {
  // The continuity class decides first, then a measure that depends on the class. An unknown or
  // absent class ranks with none and is compared by gap: 2 and 2, then 0.5, then 0.01. G0 goes by
  // angle, so the gap of 9 on edge 3 has no effect; G1 goes by relative curvature, where 5 and 10
  // tie and keep their order.
  const JsonValue edges = parse(R"([
    {"n":1,"achieved":"G1","maxCurvatureRel":0.2},
    {"n":2,"achieved":"none","maxGapMm":0.01},
    {"n":3,"achieved":"G0","maxAngleDeg":3,"maxGapMm":9},
    {"n":4,"achieved":"none","maxGapMm":0.5},
    {"n":5,"achieved":"G1","maxCurvatureRel":0.5},
    {"n":6,"achieved":"G2","maxCurvatureRel":9},
    {"n":7,"achieved":"g0","maxGapMm":2},
    {"n":8,"maxGapMm":2.0},
    {"n":9,"achieved":"G0"},
    {"n":10,"achieved":"G1","maxCurvatureRel":0.5}])");
  auto order = refs(edges);
  sort_failing_edges(order);
  EXPECT_EQ(ids(order), (std::vector<std::string>{"7", "8", "4", "2", "3", "9", "5", "10", "1", "6"}));
  EXPECT_EQ(edge_order_class(parse("5")), 0u);
  // A measure given as text counts as zero.
  EXPECT_EQ(edge_miss_measure(parse(R"({"achieved":"G0","maxAngleDeg":"3"})")), 0.0);
}

TEST(SurfaceOrder, GroupExamples) {
  const JsonValue issues = parse(R"([{"i":0},{"i":1},{"i":2},{"i":3},{"i":4}])");
  // A group is represented by the first index in its list. Index 7 is past the end, -1 is
  // negative, 2.0 is not an integer, and an empty list or a bare 5 has none, so those groups yield
  // nothing. [3,0] yields issue 3 only.
  const JsonValue groups =
      parse(R"([{"issues":[7]},{"issues":[2.0]},{"issues":[]},5,{"issues":[3,0]},{"issues":[1]},{"issues":[-1]},{"issues":[0]}])");
  const auto examples = group_examples(groups, *issues.as_array(), 10);
  std::vector<std::string> got;
  for (const JsonValue& e : examples) got.push_back(compact(e));
  EXPECT_EQ(got, (std::vector<std::string>{R"({"i":3})", R"({"i":1})", R"({"i":0})"}));
  EXPECT_EQ(group_examples(groups, *issues.as_array(), 1).size(), 1u);
  // Groups without a usable index do not use up the limit: four of them precede the one that fills
  // it.
  EXPECT_EQ(compact(group_examples(groups, *issues.as_array(), 1).at(0)), R"({"i":3})");
  EXPECT_TRUE(group_examples(parse("{}"), *issues.as_array(), 3).empty());
}

TEST(SurfaceOrder, FiveSignificantDigits) {
  // Integers keep all their digits, so 1234567 stays while 1234567.0 becomes 1234600.0. Rounding
  // may carry into a new digit, as 99999.5 does, and negative zero keeps its sign, unlike in
  // round_reply_numbers.
  JsonValue v = parse(
      R"({"a":123.456,"b":0.000123456,"c":-0.0123456,"d":1234567.0,"e":99999.5,"f":2.5,"g":1234567,"h":0.0,"i":[1.23456789,"x",true,null],"j":-0.0})");
  round_significant_floats(v);
  EXPECT_EQ(compact(v),
            R"({"a":123.46,"b":0.00012346,"c":-0.012346,"d":1234600.0,"e":100000.0,"f":2.5,"g":1234567,"h":0.0,"i":[1.2346,"x",true,null],"j":-0.0})");
}

TEST(SurfaceOrder, SignificantNumberText) {
  // Plain numbers have four significant digits with trailing zeros cut, but whole digits are never
  // zeroed: 123456.7 gives 123457, not 123500. Very large and very small values switch to an
  // exponent and keep three decimals, zeros included, as in 2.500e6.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},          {-0.0, "0"},         {0.5, "0.5"},          {12.0, "12"},
      {3.14159, "3.142"},  {-0.02, "-0.02"},    {99.99, "99.99"},      {0.000123456, "0.0001235"},
      {1234.5678, "1235"}, {2500000.0, "2.500e6"}, {0.00001234, "1.234e-5"}, {123456.7, "123457"},
      {-2500000.0, "-2.500e6"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(significant_number_text(x), text) << x;
}

}  // namespace
}  // namespace lv::mcp::surface
