#pragma once
// The application's shared state objects, registered with the shell in
// their fixed order before any handler, command or task can run, and the
// command layer's view of them.

#include <memory>

#include "bindings/desktop-plugin/command.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::setup {

// Registers, in this order, the core state (first model "m1"), UiBridge
// (not ready), OpenFilesQueue, RecoveryState (no folder), CloseGuard and
// PathAccess, then the command runtime; gives the application the commands
// reach, whose events and log lines go through the host.
std::shared_ptr<desktop_plugin::App> assemble_application(const std::shared_ptr<shell::ShellHost>& host);

}  // namespace lv::setup
