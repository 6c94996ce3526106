#pragma once
// check_design: the desktop's manufacturability check of a part or imported
// model under one process, its issue list capped and followed by how to
// talk about the result.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::check {

// Issues listed when the client gives no max_issues.
inline constexpr std::uint64_t kDefaultMaxIssues = 40;

enum class Process { Cnc, PrintFdm, PrintSla, Injection, SheetMetal, General };

struct CheckDesignArgs {
  std::string model_id;
  std::optional<Process> process;
  std::optional<json::JsonObject> params;
  std::optional<json::JsonValue> build_direction;
  std::optional<std::string> body_id;
  std::optional<std::uint64_t> max_issues;
};

// The request of a check, or the refusal of the arguments (checked in the
// order model_id, build_direction, max_issues).
std::expected<json::JsonValue, std::string> check_design_params(const CheckDesignArgs& args);

// The desktop's report shaped for the client: rounded, without the heat
// map and timing, issues capped at `max_issues`, the next step and units.
std::string design_check_text(const json::JsonValue& reply, std::uint64_t max_issues);

// The design check tool group (check_design).
ToolRegistry check_tools();

}  // namespace lv::mcp::check

namespace lv::mcp::args {

template <>
struct EnumDecl<check::Process> {
  static constexpr std::string_view name = "Process";
  static constexpr EnumValue values[] = {
      {"cnc"},
      {"print_fdm"},
      {"print_sla"},
      {"injection"},
      {"sheet_metal"},
      {"general"},
  };
};

template <>
struct RecordDecl<check::CheckDesignArgs> {
  using R = check::CheckDesignArgs;
  static constexpr std::string_view name = "CheckDesignArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::check::CheckDesignArgs";
  static constexpr std::string_view doc = "Arguments of `check_design`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id",
            "The open model's id (part or imported).",
            {.aliases = {"modelId"}}),
      field(&R::process, "process",
            "Default general."),
      field(&R::params, "params",
            "Limit overrides in mm, degrees or ratios, e.g. {\"minWall\": 1.2, \"toolRadius\": 3}; null turns a rule "
            "off. Keys: minWall, maxWall, minHoleDiameter, maxHoleDepthRatio, minEdgeDistanceRatio, "
            "minHoleSpacingRatio, toolRadius, maxPocketDepthRatio, overhangAngle, maxBridge, minDraft, "
            "sheetTolerance, minBendRadiusRatio, buildVolume, minFeature, undercuts, standardHoles, setups."),
      field(&R::build_direction, "build_direction",
            "Build, tool or pull direction: \"+Z\" (default), \"-Z\", \"+X\", ... or [x, y, z].",
            {.aliases = {"buildDirection"}, .types = {"string", "array"}}),
      field(&R::body_id, "body_id", "One body. Default: all.", {.aliases = {"bodyId"}}),
      field(&R::max_issues, "max_issues",
            "Issues listed, the most severe first. Default 40.",
            {.aliases = {"maxIssues"}}));
};

}  // namespace lv::mcp::args
