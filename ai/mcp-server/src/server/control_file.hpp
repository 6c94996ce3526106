#pragma once
// Where lumovessa-mcp looks for the desktop program's control file when
// LUMOVESSA_CONTROL_FILE does not say.

#include <filesystem>
#include <optional>

namespace lv::mcp {

// control.json in the desktop program's application-data folder, or
// nothing when no home folder can be found. Reads the environment and the
// user database each time; creates and checks nothing.
std::optional<std::filesystem::path> default_control_file();

// LUMOVESSA_CONTROL_FILE when set and not empty (exactly as given, relative
// paths too), else the default.
std::optional<std::filesystem::path> control_file_from_environment();

// LUMOVESSA_MCP_AUTOLAUNCH is on for exactly "1", "on", "yes" or "true"
// after trimming white space; off otherwise (also when not UTF-8).
bool autolaunch_from_environment();

}  // namespace lv::mcp
