#pragma once
// The shell's own commands: what the page learns about the back end, the
// files handed to the program, the page's log, the UI bridge, control
// information and licence notices; preferences, crash recovery and the
// close guard; application information and the support mail. Each reaches
// the shell's state objects through the App's host; without a host (or a
// state object it needs) it answers with the missing-state argument error.

#include <memory>
#include <string_view>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

inline constexpr std::string_view kStartupOpenVariable = "LUMOVESSA_OPEN";
inline constexpr std::string_view kNoticesResource = "resources/THIRD_PARTY_NOTICES.md";

void backend_info_command(const std::shared_ptr<App>& app, CommandRequest& request);
void startup_args_command(const std::shared_ptr<App>& app, CommandRequest& request);
void take_pending_open_files_command(const std::shared_ptr<App>& app, CommandRequest& request);
void debug_write_png_command(const std::shared_ptr<App>& app, CommandRequest& request);
void log_message_command(const std::shared_ptr<App>& app, CommandRequest& request);
void ui_ready_command(const std::shared_ptr<App>& app, CommandRequest& request);
void ui_response_command(const std::shared_ptr<App>& app, CommandRequest& request);
void control_info_command(const std::shared_ptr<App>& app, CommandRequest& request);
void third_party_notices_command(const std::shared_ptr<App>& app, CommandRequest& request);

void get_preferences_command(const std::shared_ptr<App>& app, CommandRequest& request);
void set_preferences_command(const std::shared_ptr<App>& app, CommandRequest& request);
void recovery_list_command(const std::shared_ptr<App>& app, CommandRequest& request);
void recovery_snapshot_command(const std::shared_ptr<App>& app, CommandRequest& request);
void recovery_remove_command(const std::shared_ptr<App>& app, CommandRequest& request);
void recovery_discard_command(const std::shared_ptr<App>& app, CommandRequest& request);
void recovery_open_command(const std::shared_ptr<App>& app, CommandRequest& request);
void request_close_command(const std::shared_ptr<App>& app, CommandRequest& request);
void confirm_close_command(const std::shared_ptr<App>& app, CommandRequest& request);
void cancel_close_command(const std::shared_ptr<App>& app, CommandRequest& request);

void app_info_command(const std::shared_ptr<App>& app, CommandRequest& request);
// Drafts an empty bug report (report.md and report.json in a folder of its
// own), shows it and opens a mail to support; replies {folder, reportPath,
// mailAppOpened, mailError}.
void report_bug_command(const std::shared_ptr<App>& app, CommandRequest& request);
void contact_support_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
