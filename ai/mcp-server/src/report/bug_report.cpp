/*
 * Implements one tool that has the desktop program draft a bug report and tells the model how to
 * present it. The arguments are checked and turned into request parameters, sent over the control
 * client, and the reply becomes one text: instructions, a JSON block, then the report itself. The
 * same arguments are used again after the reply, because the wording depends on whether a mail
 * draft was asked for. Refused arguments and failed calls end early as tool errors.
 */
#include "ai/mcp-server/src/report/bug_report.hpp"

#include <fmt/format.h>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::report {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

std::string trimmed(std::string_view text) { return std::string(core::trim_unicode_white_space(text)); }

std::string text_or_empty(const JsonValue& reply, std::string_view name) {
  const std::string* text = format::text_member(reply, name);
  return text ? *text : std::string();
}

// Both parameters are taken by value so that the coroutine keeps them alive across the co_await;
// `args` is read again once the reply is there.
asio::awaitable<ToolOutcome> prepare_bug_report(std::shared_ptr<const ServerContext> context,
                                                PrepareBugReportArgs args) {
  auto params = bug_report_params(args);
  // Blank required fields are refused here, before the desktop program is contacted.
  if (!params) co_return bad_request_error(std::move(params.error()));
  auto reply = co_await control::control_call(*context->client, "prepare_bug_report", std::move(*params));
  if (!reply) co_return tool_error(reply.error(), false);
  co_return ToolResult::text(bug_report_text(args, *reply));
}

}  // namespace

// The one place here that reads the build setting; the tool description and the relay text both go
// through it, so they name the same address.
std::string_view support_address() { return LV_SUPPORT_ADDRESS; }

std::expected<JsonValue, std::string> bug_report_params(const PrepareBugReportArgs& args) {
  // Trimmed before the test, so a title of spaces alone counts as missing, and the trimmed form is
  // what gets sent.
  std::string title = trimmed(args.title);
  if (title.empty()) return std::unexpected(std::string("title is required: a short one-line summary of the bug"));
  std::string what_happened = trimmed(args.what_happened);
  if (what_happened.empty()) {
    return std::unexpected(std::string("what_happened is required: describe what went wrong (ask the user if unsure)"));
  }
  JsonObject params;
  params.insert("title", std::move(title));
  params.insert("whatHappened", std::move(what_happened));
  // Unlike the two fields above, this one may be empty and is sent even then.
  params.insert("expected", trimmed(args.expected));
  JsonArray steps;
  // Steps keep their order and are passed as given, without trimming or dropping blank ones.
  for (const std::string& step : args.steps_to_reproduce) steps.push_back(JsonValue(step));
  params.insert("stepsToReproduce", std::move(steps));
  // The two switches have opposite defaults when not given: model details stay out unless asked
  // for, while the mail draft is opened unless declined.
  params.insert("includeModelInfo", args.include_model_info.value_or(false));
  params.insert("openMailApp", args.open_mail_app.value_or(true));
  // Trimming only decides whether there is anything to send; the text itself goes out with its
  // white space. A blank value leaves the member out.
  if (args.tool_calls && !core::trim_unicode_white_space(*args.tool_calls).empty()) {
    params.insert("toolCalls", *args.tool_calls);
  }
  return JsonValue(std::move(params));
}

// Picks one of three messages from the reply and the request. If the reply says the mail app
// opened, that wins; if not, an unset or true `open_mail_app` is told as a failed attempt, and an
// explicit false as a draft saved without one. Each wording says that nothing was sent, and a
// change to one must keep that.
std::string bug_report_text(const PrepareBugReportArgs& args, const JsonValue& reply) {
  const std::string_view support = support_address();
  const bool mail_opened = format::true_member(reply, "mailAppOpened");
  const bool folder_shown = format::true_member(reply, "folderShown");
  const std::string report_path = text_or_empty(reply, "reportPath");
  std::string relay;
  if (mail_opened) {
    relay = fmt::format(
        "DRAFT ONLY, NOTHING HAS BEEN SENT. Show the user the report below and tell them what it contains. Lumovessa "
        "opened their mail app with a draft to {}{}. The user must attach report.md and press Send themselves; you "
        "cannot send it. Do not say the report was sent.",
        support, folder_shown ? " and opened the report folder" : "");
  } else if (args.open_mail_app.value_or(true)) {
    relay = fmt::format(
        "DRAFT ONLY, NOTHING HAS BEEN SENT. The report was saved but the mail app could not be opened ({}). Show the "
        "user the report below; they can email report.md ({}) to {} themselves, or open the mailto link. Do not say "
        "the report was sent.",
        text_or_empty(reply, "mailError"), report_path, support);
  } else {
    relay = fmt::format(
        "DRAFT SAVED, NOTHING HAS BEEN SENT and no mail app was opened. Show the user the report below and where it "
        "is saved ({}). To report it they email report.md to {} themselves (or open the mailto link). Do not say the "
        "report was sent.",
        report_path, support);
  }
  JsonObject block;
  block.insert("folder", text_or_empty(reply, "folder"));
  block.insert("folderShown", folder_shown);
  block.insert("mailAppOpened", mail_opened);
  // Copied as it came and only when the reply has it, so the block carries no empty error.
  if (const JsonValue* error = reply.find("mailError")) block.insert("mailError", *error);
  block.insert("mailto", text_or_empty(reply, "mailto"));
  // A reply without this member is reported as false, so the key is present in every block.
  const JsonValue* included = reply.find("modelInfoIncluded");
  block.insert("modelInfoIncluded", included ? *included : JsonValue(false));
  block.insert("reportPath", report_path);
  block.insert("supportEmail", std::string(support));
  // The instructions come first so that they are read before the report. The report text is an
  // argument, not part of the format string, so braces in it are printed as they are.
  return fmt::format("{}\n\n{}\n\n--- report text (report.md) ---\n{}", relay,
                     format::reply_json_text(JsonValue(std::move(block))), text_or_empty(reply, "reportText"));
}

ToolRegistry report_tools() {
  ToolRegistry r;
  // The schema comes from the field declarations of PrepareBugReportArgs, the same type the route
  // is built on, so a new argument is declared there and not here.
  r.add({"prepare_bug_report",
         fmt::format(
             "Draft a bug report to Lumovessa support ({}) when the user wants to report a problem: it saves "
             "report.md on their computer and opens their mail app with a draft; it never sends anything, so never "
             "say it was sent. Gather what happened, what was expected and the steps first, then show the user the "
             "draft and tell them to attach report.md and press Send. The app version, system and recent errors are "
             "added; home folders become \"~\".",
             support_address()),
         args::input_schema<PrepareBugReportArgs>(), tool_annotations("Prepare bug report", false, false, false)},
        route<PrepareBugReportArgs>(prepare_bug_report));
  return r;
}

}  // namespace lv::mcp::report
