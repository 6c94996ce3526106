#pragma once
// prepare_bug_report: the desktop program drafts a bug report (saved on the
// user's computer, the mail application opened with a draft to support);
// this tool relays what to tell the user and never claims anything was sent.

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::report {

struct PrepareBugReportArgs {
  std::string title;
  std::string what_happened;
  std::string expected;
  std::vector<std::string> steps_to_reproduce;
  std::optional<std::string> tool_calls;
  std::optional<bool> include_model_info;
  std::optional<bool> open_mail_app;
};

// The maker's support address (a build setting), shared with the desktop's
// mail draft.
std::string_view support_address();

// The request of a report, or the refusal of a blank title or description.
std::expected<json::JsonValue, std::string> bug_report_params(const PrepareBugReportArgs& args);

// The answer: the relay message, the JSON block and the report text.
std::string bug_report_text(const PrepareBugReportArgs& args, const json::JsonValue& reply);

// The bug-report tool group (prepare_bug_report).
ToolRegistry report_tools();

}  // namespace lv::mcp::report

namespace lv::mcp::args {

template <>
struct RecordDecl<report::PrepareBugReportArgs> {
  using R = report::PrepareBugReportArgs;
  static constexpr std::string_view name = "PrepareBugReportArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::report::PrepareBugReportArgs";
  static constexpr std::string_view doc = "Arguments of `prepare_bug_report`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::title, "title",
            "One-line title, no private data."),
      field(&R::what_happened, "what_happened",
            "What the user did and what Lumovessa did.",
            {.aliases = {"whatHappened"}}),
      field(&R::expected, "expected", "What should have happened."),
      field(&R::steps_to_reproduce, "steps_to_reproduce",
            "The steps, one per item.",
            {.aliases = {"stepsToReproduce"}, .defaulted = true, .default_json = "[]"}),
      field(&R::tool_calls, "tool_calls",
            "A failing tool call: its name, arguments and error text.",
            {.aliases = {"toolCalls"}, .default_json = "null"}),
      field(&R::include_model_info, "include_model_info",
            "Add the active model's name and features; ask the user first.",
            {.aliases = {"includeModelInfo"}, .default_json = "null"}),
      field(&R::open_mail_app, "open_mail_app",
            "Open the mail draft and the report folder. Default true.",
            {.aliases = {"openMailApp"}, .default_json = "null"}));
};

}  // namespace lv::mcp::args
