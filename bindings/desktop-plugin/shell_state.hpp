#pragma once
// The shell's shared objects as a command body asks for them: a command that
// needs one the shell does not hold is rejected with the same argument error,
// whichever command asked.

#include <memory>
#include <string_view>

#include "bindings/desktop-plugin/command.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::desktop_plugin {

// Rejects `request`: "invalid args `state` for command `{name}`: the shell has no {type}".
void reject_missing_state(const CommandRequest& request, std::string_view type);

// The shell's `T`, or null after rejecting `request` (`type` names it in the error).
template <class T>
std::shared_ptr<T> require_shell_state(const App& app, const CommandRequest& request, std::string_view type) {
  std::shared_ptr<T> found = app.host ? app.host->state().template try_get<T>() : nullptr;
  if (!found) reject_missing_state(request, type);
  return found;
}

}  // namespace lv::desktop_plugin
