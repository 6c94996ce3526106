/*
 * Maps profile names to the two tool profiles and back, and reads the start-up choice from the
 * environment, falling back to full whenever the value can't be used.
 */
#include "ai/mcp-server/src/profile/profile.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "kernel/core/ascii.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp {

std::string_view profile_name(ToolProfile profile) { return profile == ToolProfile::Core ? "core" : "full"; }

std::optional<ToolProfile> parse_profile(std::string_view text) {
  const std::string name = core::ascii_lower(core::trim_unicode_white_space(text));
  // Empty text counts as a known name, so a variable that is set but blank gives full without a
  // warning; " Core " gives core.
  if (name.empty() || name == "full" || name == "default") return ToolProfile::Full;
  if (name == "core" || name == "local") return ToolProfile::Core;
  return std::nullopt;
}

EnvironmentProfile profile_from_environment() {
  const char* value = std::getenv("LUMOVESSA_MCP_PROFILE");
  if (value == nullptr || !core::valid_utf8(value)) return {};
  if (auto profile = parse_profile(value)) return {*profile, std::nullopt};
  return {ToolProfile::Full, fmt::format("LUMOVESSA_MCP_PROFILE={} is not `full` or `core`; using `full`", value)};
}

}  // namespace lv::mcp
