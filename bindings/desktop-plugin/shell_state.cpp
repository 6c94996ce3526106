/*
 * Turns a missing shared object into one plain text rejection that names the command and the type.
 */
#include "bindings/desktop-plugin/shell_state.hpp"

#include <fmt/format.h>

namespace lv::desktop_plugin {

void reject_missing_state(const CommandRequest& request, std::string_view type) {
  request.reply.reject_text(
      fmt::format("invalid args `state` for command `{}`: the shell has no {}", request.name, type));
}

}  // namespace lv::desktop_plugin
