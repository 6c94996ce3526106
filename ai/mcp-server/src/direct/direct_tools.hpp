#pragma once
// Tools for geometry without feature history: recognize_features lists the
// machining features the desktop recognises (trimmed, counted and grouped
// here), convert_to_part makes an imported model an editable part.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ai/mcp-server/src/protocol/types.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::direct {

// Entries kept per list when the client gives no max_items.
inline constexpr std::uint64_t kDefaultMaxItems = 60;

struct RecognizeArgs {
  std::string model_id;
  std::optional<std::string> body_id;
  std::optional<bool> include_planes;
  std::optional<std::uint64_t> max_items;
};

// The group a recognised hole is counted in: "M6 tapped (h1)" for a hole
// the hole feature drilled, else "Ø6.6 through" / "Ø5 blind".
std::string hole_group_label(const json::JsonValue& hole);

// The desktop's recognition reply shaped for the client: rounded, every
// list counted and capped at `max_items`, holes grouped by size, planes
// folded into a count unless asked for, and the editing hint.
std::string recognition_text(const json::JsonValue& reply, std::uint64_t max_items, bool include_planes);

// The answer of a conversion: the sentence with the new id and the digest
// of the new part.
std::string conversion_text(std::string_view model_id, const json::JsonValue& reply);

// The imported-model tool group (convert_to_part, recognize_features).
ToolRegistry direct_tools();

}  // namespace lv::mcp::direct

namespace lv::mcp::args {

template <>
struct RecordDecl<direct::RecognizeArgs> {
  using R = direct::RecognizeArgs;
  static constexpr std::string_view name = "RecognizeArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::direct::RecognizeArgs";
  static constexpr std::string_view doc = "Arguments of `recognize_features`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "The open model's id.",
            {.aliases = {"modelId"}}),
      field(&R::body_id, "body_id", "Only this body.", {.aliases = {"bodyId"}}),
      field(&R::include_planes, "include_planes",
            "Also the largest planar faces.",
            {.aliases = {"includePlanes"}}),
      field(&R::max_items, "max_items",
            "Items per list (default 60); the rest are counted.",
            {.aliases = {"maxItems"}}));
};

}  // namespace lv::mcp::args
