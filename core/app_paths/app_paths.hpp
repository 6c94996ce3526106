#pragma once
// Where the programs keep per-user data. The desktop program's application-
// data folder (settings, recovery snapshots, the control discovery file) is
// home + "Library/Application Support" + the application identifier on every
// operating system, so that the MCP server finds the control file without
// being told, and ~ in a path argument means the same home folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace lv::app_paths {

// The application identifier, a build setting ("org.lumovessa.desktop"
// unless configured otherwise).
std::string_view app_identifier();

// The user's home folder: HOME when it is set and not empty, else the home
// directory the user database records for the current user, else nothing.
// Reads the environment and the user database each time.
std::optional<std::filesystem::path> home_folder();

// home/"Library/Application Support"/identifier, or nothing without a home
// folder. Creates nothing and checks nothing.
std::optional<std::filesystem::path> app_data_folder();

}  // namespace lv::app_paths
