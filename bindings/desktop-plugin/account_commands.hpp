#pragma once
// The account commands and the web service's health request: the account
// status, a browser sign-in started or cancelled, the sign-out, the health
// of the web API. Each answers the account status (or the health) or the
// service error value {code, message[, hint][, status]}.

#include <memory>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

void auth_status_command(const std::shared_ptr<App>& app, CommandRequest& request);
void auth_sign_in_command(const std::shared_ptr<App>& app, CommandRequest& request);
void auth_cancel_sign_in_command(const std::shared_ptr<App>& app, CommandRequest& request);
void auth_sign_out_command(const std::shared_ptr<App>& app, CommandRequest& request);
void api_health_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
