// prepare_bug_report: argument reading, the blank checks, the request and
// the three relay cases with the JSON block and the report text.
#include "ai/mcp-server/src/report/bug_report.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp::report {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;
using test::result_text;
using test::ServerFixture;

// Each case breaks one rule of reading. Missing fields are reported one at a time, in the order
// title, what_happened, expected.
TEST(BugReport, ArgumentReading) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  // An empty `expected` is accepted, so the later cases fail on the field they are about.
  // `tool_calls` is one text, not a list. `steps_to_reproduce` may be left out but not null.
  // Giving both spellings of a field is a duplicate even when one of them is null.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "missing field `title`"},
      {R"({"title":"t"})", "missing field `what_happened`"},
      {R"({"title":"t","what_happened":"w"})", "missing field `expected`"},
      {R"({"title":null,"what_happened":"w","expected":""})", "invalid type: null, expected a string"},
      {R"({"title":"t","what_happened":"w","whatHappened":"w","expected":""})", "duplicate field `what_happened`"},
      {R"({"title":"t","what_happened":"w","expected":"","steps_to_reproduce":null})",
       "invalid type: null, expected a sequence"},
      {R"({"title":"t","what_happened":"w","expected":"","steps_to_reproduce":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"title":"t","what_happened":"w","expected":"","tool_calls":["x"]})",
       "invalid type: sequence, expected a string"},
      {R"({"title":"t","what_happened":"w","expected":"","open_mail_app":"no"})",
       "invalid type: string \"no\", expected a boolean"},
      {R"({"title":"t","what_happened":"w","expected":"","openMailApp":false,"open_mail_app":null})",
       "duplicate field `open_mail_app`"},
  };
  for (const auto& [arguments, message] : cases) f.expect_unreadable("prepare_bug_report", arguments, message);
  // Looked at once at the end, as the shared fixture keeps the requests of all the cases.
  EXPECT_TRUE(f.requests().empty());
}

TEST(BugReport, RequestsAndRefusals) {
  struct Case {
    const char* arguments;
    // The first character tells the two apart: params begin with a brace, a refusal does not.
    const char* outcome;  // the params sent, or the refusal
  };
  // Title, what_happened and expected are trimmed, while steps and tool calls go out as written. A
  // blank `tool_calls` is left out of the params. Absent or null flags become false for the model
  // details and true for the mail app. When title and what_happened are both blank, the title is
  // named, as it is checked first. The wide space U+3000 counts as blank too.
  const Case cases[] = {
      {R"({"title":" Fillet fails ","what_happened":"w","expected":""})",
       R"({"expected":"","includeModelInfo":false,"openMailApp":true,"stepsToReproduce":[],"title":"Fillet fails","whatHappened":"w"})"},
      {R"({"title":"t","whatHappened":"\tw\n","expected":" e ","stepsToReproduce":[" 1. open "],"toolCalls":" fillet {} ","includeModelInfo":true,"openMailApp":false,"extra":1})",
       R"({"expected":"e","includeModelInfo":true,"openMailApp":false,"stepsToReproduce":[" 1. open "],"title":"t","toolCalls":" fillet {} ","whatHappened":"w"})"},
      {R"({"title":"t","what_happened":"w","expected":"e","tool_calls":"  ","include_model_info":null,"open_mail_app":null})",
       R"({"expected":"e","includeModelInfo":false,"openMailApp":true,"stepsToReproduce":[],"title":"t","whatHappened":"w"})"},
      {R"({"title":"   ","what_happened":" ","expected":"e"})", "title is required: a short one-line summary of the bug"},
      {R"({"title":"t","what_happened":"\u3000","expected":"e"})",
       "what_happened is required: describe what went wrong (ask the user if unsure)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // A new fixture for each case, so exactly one request can be expected below.
    ServerFixture f;
    f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
    const auto o = f.call("prepare_bug_report", c.arguments);
    const auto requests = f.requests();
    if (c.outcome[0] == '{') {
      ASSERT_EQ(requests.size(), 1u);
      // Parsed first, so that the method and params are compared without tying the case to the
      // request id.
      const JsonValue r = parse(requests[0]);
      EXPECT_EQ(*r.find("method")->as_string(), "prepare_bug_report");
      EXPECT_EQ(compact(*r.find("params")), c.outcome);
    } else {
      EXPECT_TRUE(requests.empty());
      ASSERT_TRUE(o && o->is_error);
      EXPECT_EQ(result_text(o), std::string("Invalid arguments [bad_request]: ") + c.outcome);
    }
  }
}

// Covers how the relay sentence is chosen: a mail app that opened decides first, then whether
// opening it was asked for.
TEST(BugReport, RelayCases) {
  // Taken from the code under test, so a change of address needs no change here.
  const std::string support(support_address());
  PrepareBugReportArgs asked;
  asked.title = "t";
  asked.what_happened = "w";
  asked.expected = "e";
  // `asked` leaves the flag unset, which counts as asking for the mail app. This copy differs just
  // in saying no.
  PrepareBugReportArgs not_asked = asked;
  not_asked.open_mail_app = false;
  const std::string case_a =
      "DRAFT ONLY, NOTHING HAS BEEN SENT. Show the user the report below and tell them what it contains. Lumovessa "
      "opened their mail app with a draft to " + support;
  // The end of the first relay case, kept apart because the note about the opened folder goes
  // between the two pieces.
  const std::string after_a =
      ". The user must attach report.md and press Send themselves; you cannot send it. Do not say the report was "
      "sent.";
  struct Case {
    const PrepareBugReportArgs* args;
    const char* reply;
    std::string relay;
    const char* block;
  };
  // Flags count just as JSON true: the text "true" leaves `mailAppOpened` and `folderShown` false.
  // A `mailError` that isn't text gives empty brackets in the sentence but is copied unchanged
  // into the block. The block leaves out `jsonPath` and `reportText`, and takes the support
  // address from the program, not the "x@y" of the reply. A reply of [1] yields empty paths and
  // false flags.
  const Case cases[] = {
      {&asked,
       R"({"mailAppOpened":true,"folderShown":true,"reportPath":"/r/report.md","folder":"/r","mailto":"mailto:x","modelInfoIncluded":true,"reportText":"# t\n","jsonPath":"/r/report.json","supportEmail":"x@y"})",
       case_a + " and opened the report folder" + after_a,
       R"({"folder":"/r","folderShown":true,"mailAppOpened":true,"mailto":"mailto:x","modelInfoIncluded":true,"reportPath":"/r/report.md","supportEmail":"SUPPORT"})"},
      // Opened although not asked for: still case A; no folder note.
      {&not_asked, R"({"mailAppOpened":true,"folderShown":"true"})", case_a + after_a,
       R"({"folder":"","folderShown":false,"mailAppOpened":true,"mailto":"","modelInfoIncluded":false,"reportPath":"","supportEmail":"SUPPORT"})"},
      {&asked, R"({"mailAppOpened":"true","reportPath":"/r/report.md","mailError":{"code":5}})",
       "DRAFT ONLY, NOTHING HAS BEEN SENT. The report was saved but the mail app could not be opened (). Show the "
       "user the report below; they can email report.md (/r/report.md) to " + support +
           " themselves, or open the mailto link. Do not say the report was sent.",
       R"({"folder":"","folderShown":false,"mailAppOpened":false,"mailError":{"code":5},"mailto":"","modelInfoIncluded":false,"reportPath":"/r/report.md","supportEmail":"SUPPORT"})"},
      {&asked, R"({"mailError":"no mail app"})",
       "DRAFT ONLY, NOTHING HAS BEEN SENT. The report was saved but the mail app could not be opened (no mail app). "
       "Show the user the report below; they can email report.md () to " + support +
           " themselves, or open the mailto link. Do not say the report was sent.",
       R"({"folder":"","folderShown":false,"mailAppOpened":false,"mailError":"no mail app","mailto":"","modelInfoIncluded":false,"reportPath":"","supportEmail":"SUPPORT"})"},
      {&not_asked, R"([1])",
       "DRAFT SAVED, NOTHING HAS BEEN SENT and no mail app was opened. Show the user the report below and where it "
       "is saved (). To report it they email report.md to " + support +
           " themselves (or open the mailto link). Do not say the report was sent.",
       R"({"folder":"","folderShown":false,"mailAppOpened":false,"mailto":"","modelInfoIncluded":false,"reportPath":"","supportEmail":"SUPPORT"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const std::string text = bug_report_text(*c.args, parse(c.reply));
    // The first blank line ends the relay sentence, so that sentence must not contain one itself.
    const std::size_t blank = text.find("\n\n");
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(text.substr(0, blank), c.relay);
    const std::string separator = "\n\n--- report text (report.md) ---\n";
    const std::size_t end = text.find(separator);
    ASSERT_NE(end, std::string::npos);
    std::string block = c.block;
    // Puts the support address where the expected block has the word SUPPORT, whose length is the
    // 7.
    block.replace(block.find("SUPPORT"), 7, support);
    // Skips the two newlines of the blank line. With `blank` at 100 and `end` at 400, the block
    // starts at 102 and is 298 characters long.
    EXPECT_EQ(compact(parse(text.substr(blank + 2, end - blank - 2))), block);
    // Kept in a variable because `report` points into it.
    const JsonValue reply = parse(c.reply);
    // The reply may be an array or lack the text, and then the part after the separator has to be
    // empty.
    const std::string* report = reply.is_object() && reply.find("reportText") ? reply.find("reportText")->as_string() : nullptr;
    EXPECT_EQ(text.substr(end + separator.size()), report ? *report : std::string());
  }
}

// Checks what a client sees of the tool before calling it.
TEST(BugReport, Catalogue) {
  const ToolRegistry full = build_tool_registry(ToolProfile::Full);
  const ToolEntry* tool = full.find("prepare_bug_report");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->definition.annotations->title, "Prepare bug report");
  // These hints are optional, and an unset one does not equal false, so each must be stated.
  EXPECT_EQ(tool->definition.annotations->read_only_hint, false);
  EXPECT_EQ(tool->definition.annotations->destructive_hint, false);
  EXPECT_EQ(tool->definition.annotations->idempotent_hint, false);
  EXPECT_TRUE(tool->definition.description.starts_with(
      fmt::format("Draft a bug report to Lumovessa support ({}) when the user wants to report a problem", support_address())));
  const JsonValue& schema = *tool->definition.input_schema;
  // The snake_case names are the published ones, although the camelCase spellings are read as
  // well.
  EXPECT_EQ(compact(*schema.find("required")), R"(["title","what_happened","expected"])");
  // The schema stands by itself, with no shared definitions to look up.
  EXPECT_EQ(schema.find("$defs"), nullptr);
  const JsonValue& p = *schema.find("properties");
  EXPECT_EQ(compact(*p.find("steps_to_reproduce")->find("default")), "[]");
  // Left out is their default: no "default": null, and no null type.
  for (const char* name : {"tool_calls", "include_model_info", "open_mail_app"}) {
    EXPECT_EQ(p.find(name)->find("default"), nullptr) << name;
    // A list of types, such as string with null, would fail here, since `type` has to be a single
    // name.
    EXPECT_TRUE(p.find(name)->find("type")->is_string()) << name;
  }
}

}  // namespace
}  // namespace lv::mcp::report
