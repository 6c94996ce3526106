/*
 * Feeds texts to the expression evaluator and compares both its numbers and its exact error
 * wording. A text first goes through tokenize_expr, which refuses bad syntax, unknown functions
 * and excessive depth. expr_to_number then evaluates it against a ParameterScope holding good
 * values and the errors of broken parameters. The name helpers work on the parsed tree, and
 * eval_point2 adds a label for the component that failed. Since messages are compared as whole
 * strings, any rewording in the evaluator has to be matched here.
 */
#include "core/part/values/expr_lang.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace lv::part {
namespace {

// With the default empty scope, every name except the constant pi is unknown, so the tables below
// test the language alone. Wrapping in Expr(text) keeps the text form, even for input such as "5."
// that spells a plain number.
std::expected<double, std::string> eval_text(const std::string& text,
                                             const ParameterScope& scope = {}) {
  return expr_to_number(scope, Expr(text));
}

TEST(ExprLanguage, EvaluatesPrecedenceSignsAndFunctions) {
  struct Case {
    const char* text;
    double expected;
  };
  // Exact values: each is what the double operations give, checked bit for bit.
  const Case cases[] = {
      {"2^3^2", 512},
      {"-2^2", -4},
      {"2^-1", 0.5},
      {"-+-2", 2},
      {"+5", 5},
      {"10-4-3", 3},
      {"10/4*2", 5},
      {"2*-3", -6},
      {"2--3", 5},
      {"sin(30)", 0.49999999999999994},
      {"cos(60)", 0.5000000000000001},
      {"atan2(1, 1)", 45},
      {"acos(-1)", 180},
      {"asin(0.5)", 30.000000000000004},
      {"tan(90)", 1.633123935319537e16},
      {"round(2.5)", 3},
      {"round(-2.5)", -3},
      {"round(0.49999999999999994)", 0},
      {"floor(-0.5)", -1},
      {"ceil(0.2)", 1},
      {"min(3)", 3},
      {"max(1, 5, 2)", 5},
      {"sqrt(16) + abs(-2)", 6},
      {"atan(1)", 45},
      {".5", 0.5},
      {"5.", 5},
      {"1e+3", 1000},
      {"2E2", 200},
      {" \t\n2 * pi\r\f", 2 * 3.141592653589793},
  };
  // The rows fix the grammar: "2^3^2" groups from the right as 2^9 = 512, "-2^2" negates after the
  // power, and "10-4-3" groups from the left. Trigonometry works in degrees, so atan2(1, 1) is 45.
  // round(0.49999999999999994) must be 0; adding 0.5 and taking the floor would give 1, because
  // that sum rounds up to 1.0 in double.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = eval_text(c.text);
    // The assertion must come before *value, since dereferencing an expected that holds an error
    // is undefined. It also ends the test at the first row that fails to evaluate.
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(*value, c.expected);
  }
}

TEST(ExprLanguage, ReportsParseAndEvaluationErrors) {
  struct Case {
    const char* text;
    const char* cause;
  };
  // Number scanning decides several rows: "1.2.3" is taken as one bad number, while "1e" is the
  // number 1 followed by the name e. The divisor in "1/(0*-1)" is negative zero, which still
  // counts as zero. "(0-8)^(1/3)" gives NaN and "10^400" overflows to infinity; both end in the
  // same not-finite message.
  const Case cases[] = {
      {"", "empty expression"},
      {"   ", "empty expression"},
      {"1+", "unexpected end of expression"},
      {"*2", "unexpected '*'"},
      {"()", "unexpected ')'"},
      {"min(1,)", "unexpected ')'"},
      {"(1", "missing ')'"},
      {"sqrt(4", "expected ',' or ')' in call to sqrt"},
      {"max(1 2)", "expected ',' or ')' in call to max"},
      {"min()", "min() needs at least one argument"},
      {"sqrt()", "sqrt() takes 1 argument(s), got 0"},
      {"atan2(1)", "atan2() takes 2 argument(s), got 1"},
      {"SQRT(4)", "unknown function 'SQRT'"},
      {"pi(2)", "unknown function 'pi'"},
      {"PI", "unknown name 'PI'"},
      {"sqrt(-1)", "sqrt() argument out of range"},
      {"asin(2)", "asin() argument out of range"},
      {"acos(-1.5)", "acos() argument out of range"},
      {"1/0", "division by zero"},
      {"0/0", "division by zero"},
      {"1/(0*-1)", "division by zero"},
      {"1.2.3", "invalid number '1.2.3'"},
      {"1e", "unexpected name 'e'"},
      {"2 3", "unexpected number 3"},
      {"2 0.25", "unexpected number 0.25"},
      {"2(3)", "unexpected '('"},
      {"2x", "unexpected name 'x'"},
      {"a.b", "unexpected character '.'"},
      {"3\xC2\xB0", "unexpected character '\xC2\xB0'"},
      {"1 ; 2", "unexpected character ';'"},
      // A byte that starts no UTF-8 character is named by the replacement character.
      {"1 \xFF", "unexpected character '\xEF\xBF\xBD'"},
      {"1 \xF5\x80\x80", "unexpected character '\xEF\xBF\xBD'"},
      {"1 \xE2\x82", "unexpected character '\xEF\xBF\xBD'"},
      {"1e999", "result is not a finite number"},
      {"(0-8)^(1/3)", "result is not a finite number"},
      {"10^400", "result is not a finite number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = eval_text(c.text);
    ASSERT_FALSE(value.has_value()) << *value;
    // The text is quoted exactly as it was given, so the blank case expects its three spaces
    // inside the quotes.
    EXPECT_EQ(value.error(), std::string("in expression \"") + c.text + "\": " + c.cause);
  }
}

TEST(ExprLanguage, ExprToNumberUsesTheScope) {
  ParameterScope scope;
  scope.values["w"] = 10;
  scope.values["pi"] = 3;  // the constant wins over a scope entry
  scope.errors["bad"] = "division by zero";

  // Comparing the expected with a plain double is true only if it holds a value, so these lines
  // check success and result together.
  EXPECT_EQ(eval_text("w/2", scope), 5.0);
  EXPECT_EQ(eval_text("pi", scope), 3.141592653589793);
  EXPECT_EQ(expr_to_number(scope, Expr(2.5)), 2.5);

  EXPECT_EQ(eval_text("w/2").error(), "in expression \"w/2\": unknown name 'w'");
  // A broken parameter is named without the in-expression wrapping, and wins
  // over evaluation errors of names that come later.
  EXPECT_EQ(eval_text("bad + nothing", scope).error(),
            "parameter 'bad' is invalid: division by zero");
  // The unknown name now stands first and the broken parameter is still the one reported. Broken
  // names therefore have to be looked for across the whole expression before evaluation can stop
  // at an unknown name.
  EXPECT_EQ(eval_text("nothing + bad", scope).error(),
            "parameter 'bad' is invalid: division by zero");
  // A number form has no text to quote, so the message comes without the in-expression wrapping.
  EXPECT_EQ(expr_to_number(scope, Expr(INFINITY)).error(), "inf is not a finite number");
  EXPECT_EQ(expr_to_number(scope, Expr(NAN)).error(), "NaN is not a finite number");
}

TEST(ExprLanguage, CollectsNamesOnceInWalkOrderWithoutPi) {
  const auto tree = tokenize_expr("max(b, a * pi) + b - c(1)");
  ASSERT_FALSE(tree.has_value());  // c is no function
  const auto ok = tokenize_expr("max(b, a * pi) + b - sin(c) / a");
  ASSERT_TRUE(ok.has_value());
  // The walk meets b, a, pi, b, c, a. Dropping pi and the repeats leaves b, a, c.
  EXPECT_EQ(collect_expr_names(*ok), (std::vector<std::string>{"b", "a", "c"}));

  std::vector<std::string> names{"a"};
  // This overload appends to the caller's list and treats names already there as seen: starting
  // from a, only b and c are added.
  collect_expr_names(*ok, names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ExprLanguage, MentionsWholeNamesOfParsedTextsOnly) {
  struct Case {
    const char* text;
    const char* name;
    bool mentions;
  };
  const Case cases[] = {
      {"width * 2 + pi", "width", true},
      {"width * 2 + pi", "pi", false},     // the constant is no name
      {"width * 2 + pi", "Width", false},  // case-sensitive
      {"widthMax + 1", "width", false},    // whole names, not prefixes
      {"max(a, width)", "max", false},     // function names are not names
      {"max(a, width)", "width", true},
      {"width # 2", "width", false},       // does not parse: mentions nothing
      {"12.5", "width", false},
      {"width", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " / " << c.name);
    // The parse result is passed on unchecked, so a failed parse has to be accepted by the
    // function and answered with false.
    EXPECT_EQ(expr_mentions_name(tokenize_expr(c.text), c.name), c.mentions);
  }
}

TEST(ExprLanguage, ReservedNames) {
  for (const char* name : {"pi", "sqrt", "abs", "min", "max", "sin", "cos", "tan", "asin", "acos",
                           "atan", "atan2", "round", "floor", "ceil"}) {
    EXPECT_TRUE(is_reserved_expr_name(name)) << name;
  }
  // Matching is case-sensitive and on whole names: "Pi" and "sqrt2" stay free for parameters, and
  // so does "e", which is not a constant here.
  for (const char* name : {"Pi", "SIN", "e", "", "log", "sqrt2"}) {
    EXPECT_FALSE(is_reserved_expr_name(name)) << name;
  }
}

TEST(ExprLanguage, DeepNestingIsRefusedNotACrash) {
  const std::string too_deep = "expression is nested too deeply (more than 256 levels)";
  const std::size_t n = 10000;
  // Each text nests 10000 deep by a different route: parentheses, unary signs, right-grouping
  // powers, calls and finally a left-grouping sum. A limit on parser recursion alone would miss
  // the last one, whose deep tree would then burden every recursive walk.
  const std::string cases[] = {
      std::string(n, '(') + "1" + std::string(n, ')'),
      std::string(n, '-') + "1",
      [&] {
        std::string s = "1";
        for (std::size_t i = 0; i < n; ++i) s += "^1";
        return s;
      }(),
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += "abs(";
        return s + "1" + std::string(n, ')');
      }(),
      // Left-deep chains need no parser recursion but give a deep tree.
      [&] {
        std::string s = "1";
        for (std::size_t i = 0; i < n; ++i) s += "+1";
        return s;
      }(),
  };
  for (const auto& text : cases) {
    // Only a short prefix goes into the trace, because the texts run to tens of thousands of
    // characters.
    SCOPED_TRACE(text.substr(0, 12));
    const auto tree = tokenize_expr(text);
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error(), too_deep);
  }
  // Moderate nesting still works.
  EXPECT_EQ(eval_text(std::string(100, '(') + "7" + std::string(100, ')')), 7.0);
}

TEST(ExprLanguage, EvalPoint2LabelsTheFailingComponent) {
  ParameterScope scope;
  scope.values["w"] = 4;
  // The two components may differ in form: "w" is evaluated in the scope to 4, while 2.0 passes
  // through as a number.
  EXPECT_EQ(eval_point2("w", 2.0, scope, "axis.origin"), (std::pair{4.0, 2.0}));
  EXPECT_EQ(eval_point2("q", 2.0, scope, "axis.origin").error(),
            "axis.origin[0]: in expression \"q\": unknown name 'q'");
  EXPECT_EQ(eval_point2(1.0, "1/0", scope, "path.start").error(),
            "path.start[1]: in expression \"1/0\": division by zero");
}

}  // namespace
}  // namespace lv::part
