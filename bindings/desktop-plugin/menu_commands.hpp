#pragma once
// The page's commands on the native menu: the recent-files list behind Open
// Recent and the accelerators of the custom items.

#include <memory>
#include <string_view>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

inline constexpr std::string_view kOpenRecentUpdateFailedFormat = "cannot update Open Recent: {}";
inline constexpr std::string_view kAcceleratorsFailedFormat = "cannot set some accelerators: {}";

// `items`: the first 10 are kept; the first call of a run without
// known-paths.json grants them; an unchanged list changes nothing, another
// one rebuilds Open Recent and is stored only when that succeeded.
void set_recent_files_command(const std::shared_ptr<App>& app, CommandRequest& request);

// `accelerators`: item id to accelerator text or null. Each customisable
// item named (quit excepted) gets the accelerator, or none when the text is
// null, not allowed or does not parse; the menu's refusals are joined in
// the one error text.
void set_menu_accelerators_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
