#pragma once
// What the AI-assistants panel shows of each client: installed, registered,
// up to date, and the registration as the user would make it by hand.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/services/ai_clients/catalogue.hpp"
#include "bindings/desktop-plugin/services/ai_clients/discovery.hpp"
#include "bindings/desktop-plugin/services/ai_clients/program_runner.hpp"

namespace lv::ai_clients {

// Stands for the server's path in previews when the program was not found.
inline constexpr std::string_view kServerPlaceholder = "<path to lumovessa-mcp>";

struct AiClientStatus {
  std::string id;
  std::string name;
  bool installed = false;
  std::string method;  // "cli" or "config"
  std::optional<std::string> config_path;
  std::optional<std::string> cli_path;
  bool registered = false;
  bool up_to_date = false;
  std::string preview;
};

struct AiClientsStatus {
  std::optional<std::string> mcp_command;
  std::vector<AiClientStatus> clients;
};

// The text as a shell word: unchanged when it is only ASCII letters, digits
// and - . / : \ _, else in single quotes with each quote written '\''.
std::string shell_quoted(std::string_view text);

// "claude mcp add --scope user lumovessa -- {quoted path}".
std::string claude_preview(std::string_view command);

// The preview of one client for the server's path text.
std::string registration_preview(const AiClient& client, std::string_view command);

// One row; never fails: problems read as not registered or absent paths.
AiClientStatus describe_ai_client(const AiClient& client, const AiClientEnvironment& env,
                                  const std::optional<std::string>& mcp_command,
                                  std::chrono::milliseconds deadline = kProgramDeadline);

// The rows of all eight clients, computed at once (one thread each), in
// catalogue order; a row whose computation failed is left out.
AiClientsStatus ai_clients_status_job(const AiClientEnvironment& env, const std::optional<std::string>& mcp_command,
                                      std::chrono::milliseconds deadline = kProgramDeadline);

// The reply text: {"mcpCommand", "clients": [{"id", "name", "installed",
// "method", "configPath", "cliPath", "registered", "upToDate", "preview"}]}.
std::string ai_clients_status_json(const AiClientsStatus& status);

}  // namespace lv::ai_clients
