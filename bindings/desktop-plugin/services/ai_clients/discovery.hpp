#pragma once
// Where a client keeps its configuration and its program, whether it counts
// as installed, and where the MCP server program lies. Only reads the file
// system; what cannot be read counts as not found.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/services/ai_clients/catalogue.hpp"
#include "core/document/values/command_error.hpp"

namespace lv::ai_clients {

// The per-user folders and search path one command works with; built anew by
// every command and copied into each worker.
struct AiClientEnvironment {
  std::filesystem::path home;
  // home/"Library/Application Support"
  std::filesystem::path application_support;
  // XDG_CONFIG_HOME when set, else home/".config"
  std::filesystem::path config;
  std::array<std::filesystem::path, 2> extra_program_folders{"/opt/homebrew/bin", "/usr/local/bin"};
  // CODEX_HOME when set, valid text and not empty.
  std::optional<std::filesystem::path> codex_home;
  // PATH when set and valid text.
  std::optional<std::string> search_path;
};

// The environment from the user's home folder and the process environment;
// `io` "cannot determine the user's home and config folders" without a home.
std::expected<AiClientEnvironment, document::CommandError> ai_client_environment();

// The same from a given home folder and environment values (each absent when unset).
AiClientEnvironment ai_client_environment_from(std::filesystem::path home, const char* xdg_config_home,
                                               const char* codex_home, const char* path);

struct ClientDiscovery {
  std::optional<std::filesystem::path> config_path;
  std::optional<std::filesystem::path> program_path;
  bool installed = false;
};

// The client's configuration file, or none for a client driven by its program.
std::optional<std::filesystem::path> client_config_path(const AiClient& client, const AiClientEnvironment& env);

// The folders searched for a client's program, in order: the search path's
// entries (an empty entry stays an empty folder name), the five per-user
// folders, then the two extra program folders.
std::vector<std::filesystem::path> program_folders(const AiClientEnvironment& env);

// A regular file (links followed) with at least one execute bit.
bool is_executable_file(const std::filesystem::path& path);

// The first of folder/name that is an executable file.
std::optional<std::filesystem::path> find_executable_in(const std::filesystem::path& folder,
                                                        std::span<const std::string_view> names);

// Never fails.
ClientDiscovery detect_ai_client(const AiClient& client, const AiClientEnvironment& env);

// The server program beside the running program (or in the release build
// beside its build folder), as canonical path text; none when absent.
std::optional<std::string> locate_mcp_server();

}  // namespace lv::ai_clients
