/*
 * Checks the reading of bug-report params and the choice of the model, using JSON literals and no
 * shell or disk. Each test is a table of cases run through one loop, with the case's input as the
 * trace, so that a failure names its row. The refusals are compared as whole messages, which makes
 * their wording part of what is fixed here.
 */
#include "bindings/desktop-plugin/services/bug_report/bug_report_request.hpp"

#include <gtest/gtest.h>

#include "kernel/json/text_reader.hpp"

namespace lv::desktop_plugin::bug_report {
namespace {

// value() throws on text that is not JSON, so a mistyped literal fails the test instead of passing
// as some other input.
json::JsonValue parse(std::string_view text) { return json::read_raw_json_value(text).value(); }

// Rows that leave out the last two fields expect their defaults: no model info, and the mail
// application opened. The `openMailApp` rows show that nothing but an exact false turns it off. In
// the array rows the position names the member, and a short array leaves the rest at their
// defaults.
TEST(BugReportRequest, ReadsTheDescriptionAndTheMailFlag) {
  struct Case {
    std::string params;
    std::string title;
    std::vector<std::string> steps;
    std::optional<std::string> tool_calls;
    bool include_model = false;
    bool open_mail = true;
  };
  const Case cases[] = {
      {"{}", "", {}, std::nullopt},
      {R"({"title":"T","stepsToReproduce":["a","b"],"toolCalls":"call","includeModelInfo":true})", "T", {"a", "b"},
       "call", true},
      {R"({"toolCalls":null,"reportPath":"/x","extra":[1]})", "", {}, std::nullopt},
      {R"({"openMailApp":false})", "", {}, std::nullopt, false, false},
      {R"({"openMailApp":"no"})", "", {}, std::nullopt},
      {R"({"openMailApp":0})", "", {}, std::nullopt},
      {R"({"openMailApp":null})", "", {}, std::nullopt},
      {R"({"openMailApp":true})", "", {}, std::nullopt},
      {R"(["T","w","e",["s"]])", "T", {"s"}, std::nullopt},
      {R"(["T","w","e",[],"calls",true])", "T", {}, "calls", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto read = read_bug_report_request(parse(c.params));
    // Stops the test on a refusal, since the lines below read the value.
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->input.title, c.title);
    EXPECT_EQ(read->input.steps_to_reproduce, c.steps);
    EXPECT_EQ(read->input.tool_calls, c.tool_calls);
    EXPECT_EQ(read->input.include_model_info, c.include_model);
    EXPECT_EQ(read->open_mail_app, c.open_mail);
  }
}

// Null is refused for the title, although `toolCalls` accepts it in the test above. The last row
// has a seventh element: extra array elements are an error, while unknown object members are
// skipped.
TEST(BugReportRequest, RefusesMembersOfTheWrongType) {
  struct Case {
    std::string params;
    std::string message;
  };
  const Case cases[] = {
      {R"({"title":null})", "invalid bug report: invalid type: null, expected a string"},
      {R"({"whatHappened":5})", "invalid bug report: invalid type: integer `5`, expected a string"},
      {R"({"stepsToReproduce":"one"})", R"(invalid bug report: invalid type: string "one", expected a sequence)"},
      {R"({"stepsToReproduce":[1]})", "invalid bug report: invalid type: integer `1`, expected a string"},
      {R"({"includeModelInfo":"yes"})", R"(invalid bug report: invalid type: string "yes", expected a boolean)"},
      {R"({"toolCalls":[]})", "invalid bug report: invalid type: sequence, expected a string"},
      {R"("report")", R"(invalid bug report: invalid type: string "report", expected struct BugReportInput)"},
      {R"(["a","b","c",[],null,false,7])",
       "invalid bug report: invalid length 7, expected 6 elements in sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto read = read_bug_report_request(parse(c.params));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, document::ErrorKind::BadRequest);
    EXPECT_EQ(read.error().message, c.message);
  }
}

// The page's answer wins even over a single open model. An answer without a string id counts as no
// answer, so the outcome then depends on how many models are open: "m1" with one, none with two.
TEST(BugReportRequest, ChoosesTheModel) {
  std::vector<part::ModelSummary> one(1);
  one[0].model_id = "m1";
  std::vector<part::ModelSummary> two(2);
  two[0].model_id = "m1";
  two[1].model_id = "m2";
  struct Case {
    std::optional<std::string> answer;
    // Points at one of the two lists above, which outlive the table.
    const std::vector<part::ModelSummary>* open;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {R"({"modelId":"m2"})", &two, "m2"},
      {R"({"modelId":"m9"})", &one, "m9"},  // not open: described as nothing later
      {R"({"modelId":null})", &one, "m1"},
      {R"({"modelId":3})", &two, std::nullopt},
      {R"(["m2"])", &one, "m1"},
      {std::nullopt, &one, "m1"},
      {std::nullopt, &two, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value_or("no answer"));
    // Stays empty when the row has no answer, which stands for a page that did not reply.
    std::optional<json::JsonValue> answer;
    if (c.answer) answer = parse(*c.answer);
    EXPECT_EQ(chosen_bug_report_model(answer, *c.open), c.chosen);
  }
}

}  // namespace
}  // namespace lv::desktop_plugin::bug_report
