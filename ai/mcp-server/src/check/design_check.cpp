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

bool direction_allowed(const JsonValue& direction) {
  if (direction.is_string()) return true;
  const JsonArray* vector = direction.as_array();
  if (vector == nullptr || vector->size() != kVectorLength) return false;
  for (const JsonValue& c : *vector) {
    if (!c.is_number()) return false;
  }
  return true;
}

asio::awaitable<ToolOutcome> check_design(std::shared_ptr<const ServerContext> context, CheckDesignArgs args) {
  auto params = check_design_params(args);
  if (!params) co_return bad_request_error(std::move(params.error()));
  auto reply = co_await control::control_call(*context->client, "check_design", std::move(*params));
  if (!reply) co_return tool_error(reply.error(), false);
  co_return ToolResult::text(design_check_text(*reply, args.max_issues.value_or(kDefaultMaxIssues)));
}

}  // namespace

std::expected<JsonValue, std::string> check_design_params(const CheckDesignArgs& args) {
  const std::string_view model_id = core::trim_unicode_white_space(args.model_id);
  if (model_id.empty()) return std::unexpected(std::string(kModelIdRequired));
  JsonObject params;
  params.insert("modelId", std::string(model_id));
  const Process process = args.process.value_or(Process::General);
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
    if (!body_id.empty()) params.insert("bodyId", std::string(body_id));
  }
  if (args.max_issues && *args.max_issues == 0) return std::unexpected(std::string("max_issues must be at least 1"));
  return JsonValue(std::move(params));
}

std::string design_check_text(const JsonValue& reply, std::uint64_t max_issues) {
  JsonValue value = reply;
  format::round_reply_numbers(value);
  JsonObject* o = value.as_object();
  if (o == nullptr) return format::reply_json_text(value);
  o->erase("heatmap");
  o->erase("ms");
  if (JsonValue* issues = o->find("issues"); issues != nullptr && issues->is_array()) {
    JsonArray& list = *issues->as_array();
    if (list.size() > max_issues) {
      const std::size_t cut = list.size() - max_issues;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(max_issues), list.end());
      o->insert("issuesNotListed",
                fmt::format("{} more issues (lower severity) not listed; pass max_issues to see more", cut));
    }
  }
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
  r.add({"check_design",
         "Design check (DFM): analyse whether a model can be manufactured with a process and list the problems with "
         "their exact locations. Run it after modelling a part, or when the user asks whether the part can be made "
         "or is ready to print, machine or mold, with the process the user intends (cnc, print_fdm, print_sla, "
         "injection, sheet_metal or general); ask the user when the process is unknown. Rules: wall thickness (thin "
         "walls; thick sections for molding); holes (non-standard sizes against the ISO metric clearance, tap-drill "
         "and counterbore tables M2-M12; small holes; depth vs diameter; centre-to-edge distance < 1.5 x d; "
         "spacing); CNC (sharp inside corners along the tool axis; inside radii smaller than the tool; deep narrow "
         "pockets > 4 x width; undercuts no setup reaches); 3D printing (overhangs steeper than 45° from vertical "
         "with their support area; bridges; minimum wall vs nozzle; holes < 2 mm); injection molding (draft < 1°; "
         "undercuts against the pull direction; wall 1.2-3.5 mm); sheet metal (uniform thickness; inside bend radius "
         ">= t; holes >= t; >= 2 x t from edges); general (invalid solid; features < 0.1 mm; larger than a typical "
         "build volume). Returns summary {errors, warnings, infos}; issues, each {id, severity, rule, message, "
         "suggestion, location {bodyId, point, faceId?, edgeId?, faceIds?}, value, limit}; the detected holes "
         "(diameter, depth, through; a standard size only when the hole wizard cut the hole, then its own kind and "
         "size; a hole known only by its diameter has identity \"diameter\" and lists the ISO sizes it matches as "
         "standardCandidates, never a definitive identity: a Ø8.6 opening is not an \"M10 tap drill\"); groups (the "
         "same issues per rule with count, value range and features: report these instead of repeating each "
         "occurrence); checks (performed, with finding counts, and notPerformed with reasons: say what was not "
         "checked); stats (minimum wall, maximum local thickness, overhang area, bbox size, buildExtent); and the "
         "effective limits. Explain errors first, then warnings, in plain words with the numbers (value vs limit); "
         "propose concrete fixes as apply_operations batches that change the parameter or feature that made the face "
         "(location.point works in near selectors, e.g. a fillet with edges {near: [point]} for a sharp inside "
         "corner); ask the user before changing the design; then run check_design again to confirm. Infos are "
         "advice, not defects. The defaults follow common shop rules; pass params when the user names a machine, "
         "nozzle, cutter or material. The user sees the same check with a heat map in Lumovessa under Inspect > "
         "Design check.",
         args::input_schema<CheckDesignArgs>(), tool_annotations("Design check", true, std::nullopt, std::nullopt)},
        route<CheckDesignArgs>(check_design));
  return r;
}

}  // namespace lv::mcp::check
