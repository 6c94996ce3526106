/*
 * Checks how a list of named expressions is turned into values, and how parameters are named, read
 * and written as JSON. Evaluation follows references between parameters regardless of list order
 * and puts each name in either the values or the errors of a ParameterScope, so one broken
 * parameter does not stop unrelated ones. List order still shows in the errors, because a cycle is
 * described from the member that was reached first.
 */
#include "core/part/values/parameters.hpp"

#include "core/part/values/tests/json_fixture.hpp"
#include "kernel/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace lv::part {
namespace {

// Keeps the order and any duplicates of the definitions, as both affect the outcome. Unit, limits
// and description stay empty.
std::vector<Parameter> params(std::initializer_list<std::pair<const char*, Expr>> defs) {
  std::vector<Parameter> list;
  for (const auto& [name, value] : defs) list.push_back(Parameter{name, value, {}, {}, {}, {}});
  return list;
}

// Outcome of one parameter: its value, or its error message.
using Outcome = std::variant<double, std::string>;

// Requires each name to be in exactly one of the two maps. The size comparison catches names
// nobody expected, which the loop would miss; a name defined twice counts once.
void expect_scope(const ParameterScope& scope, const std::map<std::string, Outcome>& expected) {
  EXPECT_EQ(scope.values.size() + scope.errors.size(), expected.size());
  for (const auto& [name, outcome] : expected) {
    SCOPED_TRACE(name);
    if (const auto* v = std::get_if<double>(&outcome)) {
      // Fatal, because at() throws on a missing key. It leaves only this helper, and the caller
      // goes on with its next case.
      ASSERT_TRUE(scope.values.contains(name));
      EXPECT_EQ(scope.values.at(name), *v);
      EXPECT_FALSE(scope.errors.contains(name));
    } else {
      ASSERT_TRUE(scope.errors.contains(name));
      EXPECT_EQ(scope.errors.at(name), std::get<std::string>(outcome));
      EXPECT_FALSE(scope.values.contains(name));
    }
  }
}

TEST(Parameters, EvaluateInDependencyOrderWithPerParameterErrors) {
  struct Case {
    const char* label;
    std::vector<Parameter> list;
    std::map<std::string, Outcome> expected;
  };
  // In "cycle below a root", visiting a leads to b, then k, then b again, so the cycle is b -> k
  // -> b and a is merely a dependent, blaming the first bad name in "b + k". Members of a cycle
  // share one text, starting where the visit entered it. A duplicated name has no value at all:
  // neither definition wins.
  const Case cases[] = {
      {"forward use", params({{"a", "b + 1"}, {"b", 2.0}}), {{"a", 3.0}, {"b", 2.0}}},
      {"self cycle", params({{"a", "a + 1"}}), {{"a", "cycle: a -> a"}}},
      {"two-cycle", params({{"a", "b"}, {"b", "a"}}),
       {{"a", "cycle: a -> b -> a"}, {"b", "cycle: a -> b -> a"}}},
      {"two-cycle reversed", params({{"b", "a"}, {"a", "b"}}),
       {{"a", "cycle: b -> a -> b"}, {"b", "cycle: b -> a -> b"}}},
      {"three-cycle", params({{"a", "b"}, {"b", "k"}, {"k", "a"}}),
       {{"a", "cycle: a -> b -> k -> a"},
        {"b", "cycle: a -> b -> k -> a"},
        {"k", "cycle: a -> b -> k -> a"}}},
      {"cycle below a root", params({{"a", "b + k"}, {"b", "k"}, {"k", "b"}}),
       {{"a", "depends on invalid parameter 'b'"},
        {"b", "cycle: b -> k -> b"},
        {"k", "cycle: b -> k -> b"}}},
      {"user of a cycle", params({{"a", "b + 1"}, {"b", "a * 2"}, {"c", "b + 1"}}),
       {{"a", "cycle: a -> b -> a"},
        {"b", "cycle: a -> b -> a"},
        {"c", "depends on invalid parameter 'b'"}}},
      {"unknown name", params({{"x", "y * 2"}}), {{"x", "unknown name 'y'"}}},
      {"duplicate", params({{"w", 1.0}, {"w", 2.0}, {"v", "w"}}),
       {{"w", "duplicate parameter name"}, {"v", "depends on invalid parameter 'w'"}}},
      {"syntax error", params({{"w", "width/"}, {"u", "w + 1"}, {"z", 4.0}}),
       {{"w", "syntax error in \"width/\": unexpected end of expression"},
        {"u", "depends on invalid parameter 'w'"},
        {"z", 4.0}}},
      {"evaluation errors", params({{"d", "1/0"}, {"r", "sqrt(-4)"}, {"n", INFINITY}}),
       {{"d", "division by zero"},
        {"r", "sqrt() argument out of range"},
        {"n", "result is not a finite number"}}},
      {"pi is no dependency", params({{"c", "2 * pi * r"}, {"r", 1.0}}),
       {{"c", 2 * 3.141592653589793}, {"r", 1.0}}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    // Names the case in failures raised inside expect_scope, whose own trace gives just the
    // parameter.
    SCOPED_TRACE(c.label);
    expect_scope(evaluate_parameters(c.list), c.expected);
  }
}

TEST(Parameters, SliderRangeDoesNotBoundTheValue) {
  // 5 lies below the minimum of 10 and still comes back unchanged: the limits travel with the
  // parameter but evaluation neither clamps to them nor reports an error.
  const std::vector<Parameter> list{{"p", 5.0, "mm", 10.0, 20.0, "thickness"}};
  EXPECT_EQ(evaluate_parameters(list).values.at("p"), 5.0);
}

TEST(Parameters, FieldsReferringToABrokenParameterNameIt) {
  const auto scope = evaluate_parameters(params({{"x", "y * 2"}}));
  // A field's expression passes on the root reason held for x, while a parameter using x would
  // only say that it depends on an invalid one.
  EXPECT_EQ(expr_to_number(scope, Expr("x + 1")).error(),
            "parameter 'x' is invalid: unknown name 'y'");
}

// Needs n of at least 1. With n = 3 it gives p0 = p1 + 1, p1 = p2 + 1 and p2 = 0, so p0 evaluates
// to 2, one less than n.
std::vector<Parameter> chain(int n) {
  // p0 = p1 + 1, p1 = p2 + 1, ..., the last = 0: listed root first so that the
  // whole chain is resolved inside the first parameter's visit.
  std::vector<Parameter> list;
  for (int i = 0; i < n - 1; ++i) {
    list.push_back({"p" + std::to_string(i), "p" + std::to_string(i + 1) + " + 1", {}, {}, {}, {}});
  }
  list.push_back({"p" + std::to_string(n - 1), 0.0, {}, {}, {}, {}});
  return list;
}

TEST(Parameters, ChainDepthIsBounded) {
  const int limit = static_cast<int>(kMaxParameterDepth);
  // A chain of exactly the limit is still accepted: p0 to p999 are 1000 levels, and p0 becomes
  // 999.
  const auto ok = evaluate_parameters(chain(limit));
  EXPECT_TRUE(ok.errors.empty());
  EXPECT_EQ(ok.values.at("p0"), limit - 1);

  // One more level: the deepest name reached gets the depth error and every
  // parameter above it depends on it; nothing overflows.
  const int n = 5000;
  const auto deep = evaluate_parameters(chain(n));
  // Counting p0 as level 1, p1000 is level 1001 and the first one past the limit. p999 then
  // depends on an invalid parameter, and so on up to p0.
  const std::string last = "p" + std::to_string(limit);
  EXPECT_EQ(deep.errors.at(last), "parameter chain is too deep (more than 1000 levels)");
  EXPECT_EQ(deep.errors.at("p0"), "depends on invalid parameter 'p1'");
  EXPECT_EQ(deep.errors.at("p" + std::to_string(limit - 1)),
            "depends on invalid parameter '" + last + "'");

  // A chain closed into a cycle of the limit's length names every member.
  auto cyclic_list = chain(limit);
  // Replaces the final 0 with a reference back to p0. Returning to a name already being visited
  // must count as a cycle, not as level 1001, or the depth error would hide it.
  cyclic_list.back().value = "p0";
  const auto cyclic = evaluate_parameters(cyclic_list);
  EXPECT_EQ(cyclic.errors.size(), kMaxParameterDepth);
  // p7 carries the whole path from p0, not one rotated to start at itself.
  EXPECT_TRUE(cyclic.errors.at("p7").starts_with("cycle: p0 -> p1 -> "));
  EXPECT_TRUE(cyclic.errors.at("p7").ends_with(" -> p999 -> p0"));
}

TEST(Parameters, NameRules) {
  // This function judges spelling alone, so built-in names such as "pi" and "sin" pass here;
  // check_parameter_names is where "sin" gets refused.
  for (const char* name : {"_", "_a1", "A_b", "pi", "sin", "atan2", "Pi"}) {
    EXPECT_TRUE(is_valid_parameter_name(name)) << name;
  }
  // Letters outside ASCII are refused, here an e with an acute accent in UTF-8, as are an empty
  // name and a leading digit.
  for (const char* name : {"1a", "a-b", "a b", "\xC3\xA9", "", "a.b"}) {
    EXPECT_FALSE(is_valid_parameter_name(name)) << name;
  }
  EXPECT_EQ(check_parameter_names(params({{"a", 1.0}, {"b", 1.0}})), std::nullopt);
  EXPECT_EQ(check_parameter_names(params({{"a", 1.0}, {"sin", 1.0}})),
            "invalid parameter name 'sin'");
  EXPECT_EQ(check_parameter_names(params({{"a b", 1.0}})), "invalid parameter name 'a b'");
  // Reports the duplicate by name for the list as a whole, whereas evaluation files its own
  // duplicate error under that name.
  EXPECT_EQ(check_parameter_names(params({{"a", 1.0}, {"a", 2.0}})), "duplicate parameter 'a'");
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

TEST(ParameterJson, ReadsWritesAndRefuses) {
  // A null `max` reads the same as one that is left out.
  const auto p = read_parameter(testing_json::parse(
      R"({"name": "w", "value": "h * 2", "unit": "mm", "min": 1, "max": null, "description": "width"})"));
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(*p, (Parameter{"w", "h * 2", "mm", 1.0, std::nullopt, "width"}));
  std::string out;
  json::JsonWriter w(out);
  write_parameter(w, *p);
  // The integer 1 was stored as a double and so is written as 1.0. The unset `max` is omitted
  // rather than written as null, and keys follow the field order.
  EXPECT_EQ(out, R"({"name":"w","value":"h * 2","unit":"mm","min":1.0,"description":"width"})");
  EXPECT_EQ(read_parameter(testing_json::parse(out)), *p);
  EXPECT_EQ(read_parameter(parameter_to_value(*p)), *p);
  // In the positional form the name and value suffice; the four optional fields after them may be
  // missing.
  EXPECT_EQ(read_parameter(testing_json::parse(R"(["n", 5])")), (Parameter{"n", 5.0, {}, {}, {}, {}}));

  struct Case {
    const char* text;
    const char* message;
  };
  // Arrays are bounded both ways: one element lacks the required value, and seven exceed the six
  // fields. A numeric string is not converted for `min`, while in `value` a string is an
  // expression.
  const Case cases[] = {
      {R"({"value": 1})", "missing field `name`"},
      {R"({"name": "a"})", "missing field `value`"},
      {R"({"name": "a", "value": true})", "data did not match any variant of untagged enum Expr"},
      {R"({"name": "a", "value": 1, "step": 1})",
       "unknown field `step`, expected one of `name`, `value`, `unit`, `min`, `max`, `description`"},
      {R"({"name": "a", "value": 1, "min": "0"})", "invalid type: string \"0\", expected f64"},
      {R"(["a"])", "invalid length 1, expected struct Parameter with 6 elements"},
      {R"(["a", 1, null, null, null, null, null])", "invalid length 7, expected fewer elements in array"},
      {"3", "invalid type: integer `3`, expected struct Parameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = read_parameter(testing_json::parse(c.text));
    // Fatal, since error() may only be read on a failed result.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
  }
  // An empty object is not taken for an empty list.
  EXPECT_EQ(read_parameters(testing_json::parse("{}")).error().message, "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace lv::part
