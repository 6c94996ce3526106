#pragma once
// The page's commands on the native menu: the recent-files list behind Open
// Recent and the accelerators of the custom items.

#include <memory>
#include <string_view>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

inline constexpr std::string_view kOpenRecentUpdateFailedFormat = "cannot update Open Recent: {}";
inline constexpr std::string_view kMissingStateFormat = "state `{}` is not available to command `{}`";

// `items`: the first 10 are kept; the first call of a run without
// known-paths.json grants them; an unchanged list changes nothing, another
// one rebuilds Open Recent and is stored only when that succeeded.
void set_recent_files_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
