#pragma once
// The work behind the three AI-client commands, and the one service they
// ask of the running program.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/ai_clients/catalogue.hpp"
#include "bindings/desktop-plugin/services/ai_clients/discovery.hpp"
#include "bindings/desktop-plugin/services/ai_clients/program_runner.hpp"
#include "core/document/values/command_error.hpp"

namespace lv::ai_clients {

// What the commands need of the program around them. One production
// binding (ProgramAiClients); tests give their own.
class AiClientsService {
 public:
  virtual ~AiClientsService() = default;
  // The MCP server program's path text, or none.
  virtual std::optional<std::string> locate_mcp_server() const = 0;
  // How long a client's program may run.
  virtual std::chrono::milliseconds program_deadline() const { return kProgramDeadline; }
};

// The server beside the running program.
class ProgramAiClients final : public AiClientsService {
 public:
  std::optional<std::string> locate_mcp_server() const override;
};

struct ActionReply {
  std::string message;
  std::optional<std::string> restart_hint;
};

// {"ok": true, "message", "restartHint"}.
std::string action_reply_json(const ActionReply& reply);

// `not_found` "lumovessa-mcp was not found next to the app" with how to provide it.
document::CommandError server_not_found_error();
// `bad_request` for a server path on a mounted disk image or in a
// translocated copy; none otherwise.
std::optional<document::CommandError> translocation_error(std::string_view mcp_command);

std::expected<ActionReply, document::CommandError> connect_ai_client_job(
    const AiClient& client, const AiClientEnvironment& env, std::string_view mcp_command,
    std::chrono::milliseconds deadline = kProgramDeadline);
std::expected<ActionReply, document::CommandError> disconnect_ai_client_job(
    const AiClient& client, const AiClientEnvironment& env, std::chrono::milliseconds deadline = kProgramDeadline);

}  // namespace lv::ai_clients
