#pragma once
// The AI-assistants panel's commands: the status of every AI client, and
// connecting or disconnecting one. Each runs as a task; the file and program
// work runs as one job on the blocking pool. They need the shell's
// ai_clients::AiClientsService.

#include <memory>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

// {} -> {"mcpCommand", "clients": [...]}
void ai_clients_status_command(const std::shared_ptr<App>& app, CommandRequest& request);
// {"id"} -> {"ok", "message", "restartHint"}
void connect_ai_client_command(const std::shared_ptr<App>& app, CommandRequest& request);
void disconnect_ai_client_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
