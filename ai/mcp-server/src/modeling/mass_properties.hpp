#pragma once
// mass_properties: the kernel's exact volume, area, centre of mass and box
// of a model or one body, with the volume in cm³ and the mass in g and kg,
// either from the assigned materials or from a density the client gives
// (checked here and never sent).

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

// A given density must lie in (0, kMaxDensity] g/cm³.
inline constexpr double kMaxDensity = 25.0;

struct MassPropertiesArgs {
  std::string model_id;
  std::optional<std::string> body_id;
  std::optional<double> density_g_cm3;
};

// The answer text from the desktop program's reply; `body_id` trimmed and
// not empty, or nothing for all bodies.
std::string mass_properties_text(const MassPropertiesArgs& args, const std::optional<std::string>& body_id,
                                 const json::JsonValue& reply);

asio::awaitable<protocol::ToolOutcome> mass_properties(std::shared_ptr<const ServerContext> context,
                                                       MassPropertiesArgs args);

}  // namespace lv::mcp::modeling

namespace lv::mcp::args {

template <>
struct RecordDecl<modeling::MassPropertiesArgs> {
  using R = modeling::MassPropertiesArgs;
  static constexpr std::string_view name = "MassPropertiesArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::MassPropertiesArgs";
  static constexpr std::string_view doc = "Arguments of `mass_properties`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "The open model's id.",
            {.aliases = {"modelId"}}),
      field(&R::body_id, "body_id",
            "One body, e.g. \"b0\". Default: all bodies.",
            {.aliases = {"bodyId"}}),
      field(&R::density_g_cm3, "density_g_cm3",
            "A density in g/cm³ instead of the materials: aluminium 2.70, steel 7.85, ABS 1.04, PLA 1.24.",
            {.aliases = {"densityGCm3", "density"}}));
};

}  // namespace lv::mcp::args
