#pragma once
// The commands of the hosted services: the account (status, a browser
// sign-in started or cancelled, the sign-out), the health of the web API,
// the updates (status, check, installation) and the version policy (state,
// a check now, the download page). Failures answer the service error value
// {code, message[, hint][, status]}.

#include <memory>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

void auth_status_command(const std::shared_ptr<App>& app, CommandRequest& request);
void auth_sign_in_command(const std::shared_ptr<App>& app, CommandRequest& request);
void auth_cancel_sign_in_command(const std::shared_ptr<App>& app, CommandRequest& request);
void auth_sign_out_command(const std::shared_ptr<App>& app, CommandRequest& request);
void api_health_command(const std::shared_ptr<App>& app, CommandRequest& request);
void update_status_command(const std::shared_ptr<App>& app, CommandRequest& request);
void update_check_command(const std::shared_ptr<App>& app, CommandRequest& request);
// Answers only on failure: after an installation the program relaunches.
void update_install_command(const std::shared_ptr<App>& app, CommandRequest& request);
void version_status_command(const std::shared_ptr<App>& app, CommandRequest& request);
void version_check_now_command(const std::shared_ptr<App>& app, CommandRequest& request);
void version_open_download_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
