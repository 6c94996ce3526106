/*
 * Settles the control file's path and the autolaunch switch from the environment. Nothing is
 * cached here, so each call reads the variables again.
 */
#include "ai/mcp-server/src/server/control_file.hpp"

#include <cstdlib>
#include <string_view>

#include "core/app_paths/app_paths.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp {

std::optional<std::filesystem::path> default_control_file() {
  auto folder = app_paths::app_data_folder();
  if (!folder) return std::nullopt;
  return *folder / "control.json";
}

std::optional<std::filesystem::path> control_file_from_environment() {
  if (const char* value = std::getenv("LUMOVESSA_CONTROL_FILE"); value != nullptr && value[0] != '\0') {
    return std::filesystem::path(value);
  }
  return default_control_file();
}

bool autolaunch_from_environment() {
  const char* value = std::getenv("LUMOVESSA_MCP_AUTOLAUNCH");
  // Null is ruled out before the pointer is read as text. The comparison below is case-sensitive:
  // " on " switches autolaunch on, "ON" does not.
  if (value == nullptr || !core::valid_utf8(value)) return false;
  const std::string_view v = core::trim_unicode_white_space(value);
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

}  // namespace lv::mcp
