#pragma once
// The command dispatcher: the one handler the shell calls for every request
// of the page. It knows the 83 command names and how each runs (answered
// before returning, or started as a detached task that answers later).
// Names are matched exactly and case-sensitively. A name whose command is
// not built into this program is not handled, and the shell answers it as
// unknown.

#include <array>
#include <memory>
#include <span>
#include <string_view>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

enum class RunKind { Inline, Task };

// A command's body: reads its arguments, does its work, answers the request.
using CommandBody = void (*)(const std::shared_ptr<App>& app, CommandRequest& request);

struct CommandEntry {
  std::string_view name;
  RunKind run;
  CommandBody body;  // null while the command is not built into this program
};

inline constexpr std::size_t kCommandCount = 84;
inline constexpr std::size_t kMinCommandNameLength = 4;
inline constexpr std::size_t kMaxCommandNameLength = 25;

// Every command in matching order (by name length, then as listed).
std::span<const CommandEntry> command_table();

// The entry of a name; nothing for a name that is no command.
const CommandEntry* find_command(std::string_view name);

// Handles the request when its name is a command this program has: inline
// commands answer before the call returns, task commands take the request
// into a new task. Gives false, leaving the request untouched, otherwise.
bool dispatch_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
