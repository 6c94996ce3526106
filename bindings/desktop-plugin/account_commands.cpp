#include "bindings/desktop-plugin/account_commands.hpp"

#include <utility>

#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/account/account.hpp"
#include "bindings/desktop-plugin/shell_state.hpp"

namespace lv::desktop_plugin {
namespace {

constexpr std::string_view kAccountState = "AccountState";

// The reply of a blocking job: the answer's JSON text, ok or not.
struct Outcome {
  bool ok = false;
  std::string json;
};

std::shared_ptr<account::AccountState> account_state(const std::shared_ptr<App>& app, const CommandRequest& request) {
  return require_shell_state<account::AccountState>(*app, request, kAccountState);
}

void answer(const CommandRequest& request, std::expected<Outcome, document::CommandError> outcome) {
  if (!outcome) return request.reply.reject(std::move(outcome.error()));
  if (outcome->ok) return request.reply.resolve(std::move(outcome->json));
  request.reply.reject(std::move(outcome->json));
}

}  // namespace

void auth_status_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  request.reply.resolve(account::auth_status_json(account::auth_session_snapshot(*state)));
}

void auth_sign_in_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  const auto started = account::start_sign_in(*app->host, *state);
  if (!started) return request.reply.reject(account::service_error_json(started.error()));
  request.reply.resolve(account::auth_status_json(*started));
}

void auth_cancel_sign_in_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  request.reply.resolve(account::auth_status_json(account::cancel_sign_in(*app->host, *state)));
}

void auth_sign_out_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  app->runtime->run_blocking<Outcome>(
      [host = app->host, state]() -> std::expected<Outcome, document::CommandError> {
        return Outcome{true, account::auth_status_json(account::sign_out(*host, *state))};
      },
      [request](std::expected<Outcome, document::CommandError> outcome) { answer(request, std::move(outcome)); }, false);
}

void api_health_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  app->runtime->run_blocking<Outcome>(
      [host = app->host, state]() -> std::expected<Outcome, document::CommandError> {
        auto health = account::api_health_reply(*host, *state);
        if (!health) return Outcome{false, account::service_error_json(health.error())};
        return Outcome{true, std::move(*health)};
      },
      [request](std::expected<Outcome, document::CommandError> outcome) { answer(request, std::move(outcome)); }, false);
}

}  // namespace lv::desktop_plugin
