#pragma once
// What a click on the native menu does: custom items are forwarded to the
// page as `lumovessa://menu`; an Open Recent entry is granted first and
// carries its path; `quit` goes through the close guard.

#include <string_view>

#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::setup {

inline constexpr std::string_view kMenuEvent = "lumovessa://menu";
inline constexpr std::string_view kMenuUpdateFailedFormat = "[menu] cannot update '{}': {}";

void on_menu_event(shell::ShellHost& host, std::string_view id);

// Enables or disables one of the items of MenuItemRegistry; an unknown id,
// or no registry, changes nothing.
void set_menu_item_enabled(shell::ShellHost& host, std::string_view id, bool enabled);

}  // namespace lv::setup
