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
  static constexpr std::string_view doc = "Manufacturing process whose rules and default limits apply.";
  static constexpr EnumValue values[] = {
      {"cnc", "CNC milling/drilling (3-axis, setups along ± build_direction)."},
      {"print_fdm", "FDM 3D printing (0.4 mm nozzle), built along build_direction."},
      {"print_sla", "SLA / resin 3D printing."},
      {"injection", "Injection molding (pull along ± build_direction)."},
      {"sheet_metal", "Sheet metal (uniform thickness, bends, holes)."},
      {"general", "Basic sanity checks for any process."},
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
            "Id of the open model (part or imported STEP), from lumovessa_status / list_models /\n"
            "new_part. Never guess it.",
            {.aliases = {"modelId"}}),
      field(&R::process, "process",
            "Manufacturing process: cnc, print_fdm, print_sla, injection, sheet_metal or general\n"
            "(default). Ask the user how the part will be made if it is not clear."),
      field(&R::params, "params",
            "Overrides of the process limits (mm / degrees / ratios), e.g. {\"minWall\": 1.2,\n"
            "\"toolRadius\": 3, \"buildVolume\": [220, 220, 250]}; null disables a rule. Keys: minWall,\n"
            "maxWall, minHoleDiameter, maxHoleDepthRatio, minEdgeDistanceRatio, minHoleSpacingRatio,\n"
            "toolRadius, maxPocketDepthRatio, overhangAngle, maxBridge, minDraft, sheetTolerance,\n"
            "minBendRadiusRatio, buildVolume, minFeature, undercuts, standardHoles, setups (CNC tool\n"
            "directions, e.g. [\"+Z\", \"-Z\", \"+X\"])."),
      field(&R::build_direction, "build_direction",
            "Print build direction / CNC tool axis / molding pull direction: \"+Z\" (default), \"-Z\",\n"
            "\"+X\", ... or a vector [x, y, z].",
            {.aliases = {"buildDirection"}}),
      field(&R::body_id, "body_id", "Check only this body (default: all bodies).", {.aliases = {"bodyId"}}),
      field(&R::max_issues, "max_issues",
            "Maximum issues listed (default 40, most severe first); the rest are counted.",
            {.aliases = {"maxIssues"}}));
};

}  // namespace lv::mcp::args
