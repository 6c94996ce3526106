#pragma once
// Who the server is and what it tells the AI client at `initialize`: name,
// title, version, capabilities and the instructions of the profile.

#include <string>
#include <string_view>

#include "ai/mcp-server/src/profile/profile.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"

namespace lv::mcp {

inline constexpr std::string_view kServerName = "lumovessa-mcp";
inline constexpr std::string_view kServerTitle = "Lumovessa";
inline constexpr std::string_view kServerVersion = "0.5.2";

// Built anew at each call: the full instructions for `full`, the compact
// ones (with their worked example filled in) for `core`.
protocol::ServerDescription server_info(ToolProfile profile);

// The instruction texts.
std::string_view full_instructions();
std::string compact_instructions();

// The compact template and the JSON texts that replace its placeholders
// ("@PARAMS@", "@SKETCH@", "@EXTRUDE@", "@HOLES@", "@EXAMPLE@", in that
// order).
std::string_view compact_instructions_template();
struct Placeholder {
  std::string_view marker;
  std::string_view json;
};
const Placeholder (&compact_placeholders())[5];

}  // namespace lv::mcp
