/*
 * Turns the arguments of a design check into one request to the desktop program and shapes the
 * reply as text for the client. check_tools registers the handler; a call builds its parameters
 * first, so refused arguments end it before control_call is reached. The issue cap is not part of
 * the request: it is applied to the reply, on this side. No state is kept between calls.
 */
#include "ai/mcp-server/src/check/design_check.hpp"

#include <fmt/format.h>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::check {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

constexpr std::string_view kUnits = "mm, mm², degrees; ratios are multiples of the hole diameter / pocket width";
constexpr std::size_t kVectorLength = 3;

// Looks at the shape only: a string passes whatever its text, and an array needs exactly three
// numbers. [0, 0, 1] passes; [0, 1] and [0, 0, "1"] do not.
bool direction_allowed(const JsonValue& direction) {
  if (direction.is_string()) return true;
  const JsonArray* vector = direction.as_array();
  if (vector == nullptr || vector->size() != kVectorLength) return false;
  for (const JsonValue& c : *vector) {
    if (!c.is_number()) return false;
  }
  return true;
}

// args is taken by value so that it lives in the coroutine's frame: max_issues is read after the
// wait for the reply.
asio::awaitable<ToolOutcome> check_design(std::shared_ptr<const ServerContext> context, CheckDesignArgs args) {
  auto params = check_design_params(args);
  if (!params) co_return bad_request_error(std::move(params.error()));
  // The method name also picks the reply time-out in control_call, 60 s for this one.
  auto reply = co_await control::control_call(*context->client, "check_design", std::move(*params));
  if (!reply) co_return tool_error(reply.error(), false);
  co_return ToolResult::text(design_check_text(*reply, args.max_issues.value_or(kDefaultMaxIssues)));
}

}  // namespace

std::expected<JsonValue, std::string> check_design_params(const CheckDesignArgs& args) {
  // A model id of white space alone trims to nothing and is refused like an empty one.
  const std::string_view model_id = core::trim_unicode_white_space(args.model_id);
  if (model_id.empty()) return std::unexpected(std::string(kModelIdRequired));
  JsonObject params;
  params.insert("modelId", std::string(model_id));
  const Process process = args.process.value_or(Process::General);
  // The enum value is the index into EnumDecl<Process>::values, so both lists must keep the same
  // order: PrintFdm is 1 and gives "print_fdm".
  params.insert("process", std::string(args::EnumDecl<Process>::values[static_cast<int>(process)].word));
  if (args.params) params.insert("params", *args.params);
  if (args.build_direction) {
    if (!direction_allowed(*args.build_direction)) {
      return std::unexpected(std::string("build_direction must be \"+Z\", \"-Z\", \"+X\", ... or [x, y, z]"));
    }
    params.insert("buildDirection", *args.build_direction);
  }
  if (args.body_id) {
    const std::string_view body_id = core::trim_unicode_white_space(*args.body_id);
    // A blank body_id is dropped rather than refused, as if the client had not given it.
    if (!body_id.empty()) params.insert("bodyId", std::string(body_id));
  }
  // Zero is refused here although max_issues is not put in the request; design_check_text applies
  // it later.
  if (args.max_issues && *args.max_issues == 0) return std::unexpected(std::string("max_issues must be at least 1"));
  return JsonValue(std::move(params));
}

std::string design_check_text(const JsonValue& reply, std::uint64_t max_issues) {
  JsonValue value = reply;
  format::round_reply_numbers(value);
  JsonObject* o = value.as_object();
  // A reply that is not an object has no place for the next step or the units, so it goes out with
  // only its numbers rounded.
  if (o == nullptr) return format::reply_json_text(value);
  o->erase("heatmap");
  o->erase("ms");
  if (JsonValue* issues = o->find("issues"); issues != nullptr && issues->is_array()) {
    JsonArray& list = *issues->as_array();
    // The list is cut from its end without sorting, so the order of the reply decides which issues
    // stay. With 45 issues and a cap of 40, the last 5 go and the note says 5; a list of exactly
    // 40 is left whole.
    if (list.size() > max_issues) {
      const std::size_t cut = list.size() - max_issues;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(max_issues), list.end());
      o->insert("issuesNotListed",
                fmt::format("{} more issues (lower severity) not listed; pass max_issues to see more", cut));
    }
  }
  // The counts come from the summary, not from the list, so the cap does not change them. A count
  // that cannot be read is taken as 0.
  const JsonValue summary = format::member_or_null(value, "summary");
  const std::uint64_t errors = format::unsigned_member(summary, "errors").value_or(0);
  const std::uint64_t warnings = format::unsigned_member(summary, "warnings").value_or(0);
  o->insert("next", errors + warnings == 0
                        ? std::string("No errors or warnings for this process. Mention any infos to the user as advice.")
                        : fmt::format("{} error(s), {} warning(s). Explain them to the user (value vs limit, where), "
                                      "propose fixes as apply_operations batches (change the responsible "
                                      "parameter/feature; use location.point in near selectors), ask before changing "
                                      "the design, then run check_design again.",
                                      errors, warnings));
  o->insert("units", std::string(kUnits));
  return format::reply_json_text(value);
}

ToolRegistry check_tools() {
  ToolRegistry r;
  // This is the tool's name towards the client; the method name sent by check_design is a literal
  // of its own, so renaming one leaves the other.
  r.add({"check_design",
         "Design check (DFM) for a process: cnc, print_fdm, print_sla, injection, sheet_metal or general (ask the "
         "user which). Issues {severity, rule, message, suggestion, location {bodyId, point}, value, limit}, groups "
         "per rule, the holes found, the checks done and not done, stats. Explain errors, then warnings, value "
         "against limit; propose fixes (location.point works in near selectors), ask before changing the design, "
         "check again. Rules: topic \"design_check\".",
         args::input_schema<CheckDesignArgs>(), tool_annotations("Design check", true, std::nullopt, std::nullopt)},
        route<CheckDesignArgs>(check_design));
  return r;
}

}  // namespace lv::mcp::check
