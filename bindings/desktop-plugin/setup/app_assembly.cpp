/*
 * Builds the application object and registers its shared services with the host's state registry,
 * where other code finds them by type. The document state, path access and runtime are held by
 * both the application and the registry, so both work on the same objects.
 */
#include "bindings/desktop-plugin/setup/app_assembly.hpp"

#include <fmt/format.h>

#include "bindings/desktop-plugin/shell_events.hpp"

#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/ai_clients/jobs.hpp"
#include "bindings/desktop-plugin/shell/close_guard.hpp"
#include "bindings/desktop-plugin/shell/open_files.hpp"
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/values/recovery.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::setup {

std::shared_ptr<desktop_plugin::App> assemble_application(const std::shared_ptr<shell::ShellHost>& host) {
  auto app = std::make_shared<desktop_plugin::App>();
  app->state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  app->paths = std::make_shared<desktop_plugin::PathAccess>();
  app->runtime = std::make_shared<desktop_plugin::Runtime>();
  app->host = host;
  shell::StateRegistry& state = host->state();
  state.manage(app->state);
  state.manage(std::make_shared<shell::UiBridge>());
  state.manage(std::make_shared<shell::OpenFilesQueue>());
  state.manage(std::make_shared<document::RecoveryState>());
  state.manage(std::make_shared<shell::CloseGuard>());
  state.manage(app->paths);
  state.manage(app->runtime);
  // Converted to the interface's pointer type before registration, so that the service is managed
  // as AiClientsService and not as the concrete ProgramAiClients.
  state.manage(std::shared_ptr<ai_clients::AiClientsService>(std::make_shared<ai_clients::ProgramAiClients>()));
  // The sinks reach the host weakly: they may outlive it in a task.
  const std::weak_ptr<shell::ShellHost> weak = host;
  app->events = [weak](std::string_view event, std::string payload) {
    // The lock keeps the host alive during the emit; once the host is gone, the event is dropped
    // without a log line.
    if (const auto h = weak.lock()) {
      if (auto sent = h->emit(event, std::move(payload)); !sent)
        h->log(fmt::format(fmt::runtime(desktop_plugin::kCannotEmitFormat), event, sent.error()));
    }
  };
  app->log = [weak](std::string_view line) {
    // Lines that arrive after the host's end are dropped too.
    if (const auto h = weak.lock()) h->log(line);
  };
  return app;
}

}  // namespace lv::setup
