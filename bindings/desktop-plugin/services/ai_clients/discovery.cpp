/*
 * Builds a set of per-user folders from the home folder and three environment variables, then uses
 * it to work out where a client's configuration belongs and whether its program can be found.
 * Detection combines the two: a configuration path chosen by client id, and a walk over the
 * program folders that stops at the first hit. The environment is passed in as a value, so the
 * lookups read no variables themselves, but their results still depend on what the disk holds at
 * that moment.
 */
#include "bindings/desktop-plugin/services/ai_clients/discovery.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "bindings/desktop-plugin/shell/links.hpp"
#include "core/app_paths/app_paths.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::ai_clients {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoHomeMessage = "cannot determine the user's home and config folders";
// Per-user folders where the clients' installers put their programs.
constexpr std::array<std::string_view, 5> kUserProgramFolders{".local/bin", ".claude/local", ".npm-global/bin",
                                                              ".bun/bin", ".volta/bin"};

// The error_code overload keeps a failed lookup from throwing; it simply yields false.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

AiClientEnvironment ai_client_environment_from(fs::path home, const char* xdg_config_home, const char* codex_home,
                                               const char* path) {
  AiClientEnvironment env;
  env.application_support = home / "Library/Application Support";
  env.config = xdg_config_home != nullptr ? fs::path(xdg_config_home) : home / ".config";
  if (codex_home != nullptr && codex_home[0] != '\0' && core::valid_utf8(codex_home)) env.codex_home = codex_home;
  // An empty PATH is kept, unlike an empty CODEX_HOME, and later splits into one empty folder
  // name.
  if (path != nullptr && core::valid_utf8(path)) env.search_path = std::string(path);
  // Moved last, because the paths above are built from home.
  env.home = std::move(home);
  return env;
}

std::expected<AiClientEnvironment, document::CommandError> ai_client_environment() {
  auto home = app_paths::home_folder();
  if (!home) return std::unexpected(document::command_error(document::ErrorKind::Io, std::string(kNoHomeMessage)));
  return ai_client_environment_from(std::move(*home), std::getenv("XDG_CONFIG_HOME"), std::getenv("CODEX_HOME"),
                                    std::getenv("PATH"));
}

std::optional<fs::path> client_config_path(const AiClient& client, const AiClientEnvironment& env) {
  const std::string_view id = client.id;
  if (id == "claude-desktop") return env.application_support / "Claude" / "claude_desktop_config.json";
  if (id == "cursor") return env.home / ".cursor" / "mcp.json";
  if (id == "vscode") return env.application_support / "Code" / "User" / "mcp.json";
  if (id == "windsurf") {
    const fs::path devin = env.config / "devin";
    const fs::path codeium = env.home / ".codeium" / "windsurf";
    // The codeium folder is chosen only when it exists and devin does not; with both or neither
    // present, devin wins.
    const fs::path& folder = is_folder(devin) || !is_folder(codeium) ? devin : codeium;
    return folder / "mcp_config.json";
  }
  if (id == "gemini-cli") return env.home / ".gemini" / "settings.json";
  // The parentheses matter: `/` binds tighter than `?:`, so without them a set codex_home would be
  // returned without the file name.
  if (id == "codex-cli") return (env.codex_home ? *env.codex_home : env.home / ".codex") / "config.toml";
  if (id == "lm-studio") return env.home / ".lmstudio" / "mcp.json";
  return std::nullopt;
}

std::vector<fs::path> program_folders(const AiClientEnvironment& env) {
  std::vector<fs::path> folders;
  if (env.search_path) {
    std::string_view rest = *env.search_path;
    // "/a::/b" gives "/a", "" and "/b". On the last entry colon is npos, so substr takes all that
    // remains before the loop ends.
    for (;;) {
      const auto colon = rest.find(':');
      folders.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (std::string_view folder : kUserProgramFolders) folders.push_back(env.home / folder);
  for (const fs::path& folder : env.extra_program_folders) folders.push_back(folder);
  return folders;
}

bool is_executable_file(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  // Folders usually carry execute bits too, hence the regular file test. Any of the owner, group
  // or other bits is enough; whether the current user may run the file is not checked.
  return S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0;
}

std::optional<fs::path> find_executable_in(const fs::path& folder, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    // An empty folder name joins to the bare name, which the system looks up
    // in the working folder, as a shell does for an empty PATH entry.
    fs::path candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

ClientDiscovery detect_ai_client(const AiClient& client, const AiClientEnvironment& env) {
  ClientDiscovery found;
  found.config_path = client_config_path(client, env);
  if (!client.program.empty()) {
    const std::array<std::string_view, 1> names{client.program};
    for (const fs::path& folder : program_folders(env)) {
      if (auto program = find_executable_in(folder, names)) {
        found.program_path = std::move(program);
        break;
      }
    }
  }
  // The folder is tested, not the file: an existing .cursor folder without mcp.json still counts
  // as installed, and config_path is then a file yet to be created.
  const bool folder_present = found.config_path && is_folder(found.config_path->parent_path());
  found.installed = folder_present || found.program_path.has_value();
  return found;
}

std::optional<std::string> locate_mcp_server() { return shell::resolve_mcp_command(); }

}  // namespace lv::ai_clients
