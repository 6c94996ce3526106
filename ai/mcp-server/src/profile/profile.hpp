#pragma once
// Tool profiles: `full` (every tool, the default) or `core` (a small tool
// set with short descriptions and compact instructions for small local
// models), chosen once at start and fixed for the process.

#include <optional>
#include <string>
#include <string_view>

namespace lv::mcp {

enum class ToolProfile { Full, Core };

// "full" or "core".
std::string_view profile_name(ToolProfile profile);

// Reads a profile name: Unicode white space around it is removed, ASCII
// capitals folded; "", "full" and "default" give full, "core" and "local"
// core, anything else nothing.
std::optional<ToolProfile> parse_profile(std::string_view text);

// The profile when no value was given on the command line, from
// LUMOVESSA_MCP_PROFILE: unset or not UTF-8 gives full silently, an
// unknown name full and the warning text, which the entry logs (on the
// profile target) once logging is set up.
struct EnvironmentProfile {
  ToolProfile profile = ToolProfile::Full;
  std::optional<std::string> warning;
};
EnvironmentProfile profile_from_environment();

}  // namespace lv::mcp
