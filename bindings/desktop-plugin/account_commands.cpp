/*
 * Answers the page's account, update and version commands by calling the services and turning
 * their results into JSON replies. Each command first fetches its shared state and stops if there
 * is none. Quick reads are answered before the command returns, while sign-out, the health
 * request, update work and the version check run on the blocking pool and answer from its
 * completion callback. Pool jobs hold their own shared pointers to the host and the state, since
 * the command has returned by the time they finish.
 */
#include "bindings/desktop-plugin/account_commands.hpp"

#include <fmt/format.h>

#include <functional>
#include <utility>

#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/account/account.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"
#include "bindings/desktop-plugin/services/version/version_policy.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "bindings/desktop-plugin/shell_state.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

constexpr std::string_view kAccountState = "AccountState";
constexpr std::string_view kUpdates = "Updates";
constexpr std::string_view kVersionPolicyState = "VersionPolicyState";

// The reply of a blocking job: the answer's JSON text, ok or not.
struct Outcome {
  // False by default, so a job has to claim success explicitly.
  bool ok = false;
  std::string json;
};

std::shared_ptr<account::AccountState> account_state(const std::shared_ptr<App>& app, const CommandRequest& request) {
  // A null result makes the calling command return without a reply of its own; answering for a
  // missing state is left to require_shell_state, which gets the request for that.
  return require_shell_state<account::AccountState>(*app, request, kAccountState);
}

// Sorts three cases into one reply: a CommandError is rejected as such, an ok outcome resolves
// with its JSON, and a failed outcome rejects with JSON the service has already formed.
void answer(const CommandRequest& request, std::expected<Outcome, document::CommandError> outcome) {
  if (!outcome) return request.reply.reject(std::move(outcome.error()));
  if (outcome->ok) return request.reply.resolve(std::move(outcome->json));
  request.reply.reject(std::move(outcome->json));
}

// Runs a service call on the blocking pool and answers with its outcome.
void answer_blocking(const std::shared_ptr<App>& app, const CommandRequest& request, std::function<Outcome()> job) {
  // Jobs return a plain Outcome, so a CommandError can reach the callback only from run_blocking
  // itself. The request is captured by copy because the caller's reference need not outlive the
  // command.
  app->runtime->run_blocking<Outcome>(
      [job = std::move(job)]() -> std::expected<Outcome, document::CommandError> { return job(); },
      [request](std::expected<Outcome, document::CommandError> outcome) { answer(request, std::move(outcome)); }, false);
}

}  // namespace

void auth_status_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  // Replies from a snapshot of the session, without using the host.
  request.reply.resolve(account::auth_status_json(account::auth_session_snapshot(*state)));
}

void auth_sign_in_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  // Called directly, not through the pool, so the reply carries the status as it stands when the
  // sign-in has been started.
  const auto started = account::start_sign_in(*app->host, *state);
  if (!started) return request.reply.reject(account::service_error_json(started.error()));
  request.reply.resolve(account::auth_status_json(*started));
}

void auth_cancel_sign_in_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  // Cancelling has no error path here: whatever status comes back is a success.
  request.reply.resolve(account::auth_status_json(account::cancel_sign_in(*app->host, *state)));
}

void auth_sign_out_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  // The copied host pointer keeps the host alive for the job even if app->host is reset meanwhile.
  answer_blocking(app, request, [host = app->host, state] {
    return Outcome{true, account::auth_status_json(account::sign_out(*host, *state))};
  });
}

void api_health_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto state = account_state(app, request);
  if (!state) return;
  answer_blocking(app, request, [host = app->host, state] {
    // Left non-const so that the reply text can be moved out below; it is passed on as the service
    // gave it.
    auto health = account::api_health_reply(*host, *state);
    if (!health) return Outcome{false, account::service_error_json(health.error())};
    return Outcome{true, std::move(*health)};
  });
}

void update_status_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto updates = require_shell_state<updates::Updates>(*app, request, kUpdates);
  if (!updates) return;
  std::string out;
  json::JsonWriter(out)
      .begin_object()
      .member("enabled", updates->feed_url.has_value())
      .member("currentVersion", updates->current_version)
      .end_object();
  request.reply.resolve(std::move(out));
}

void update_check_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto updates = require_shell_state<updates::Updates>(*app, request, kUpdates);
  if (!updates) return;
  answer_blocking(app, request, [host = app->host, updates] {
    // The result has two layers: the outer one says whether the check worked, the inner one
    // whether there is an update. A check that finds none is therefore a success with null, not an
    // error.
    const auto offered = updates::check_for_update(*host, *updates);
    if (!offered) return Outcome{false, account::service_error_json(offered.error())};
    return Outcome{true, *offered ? updates::update_info_json(**offered) : std::string("null")};
  });
}

void update_install_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto updates = require_shell_state<updates::Updates>(*app, request, kUpdates);
  if (!updates) return;
  app->runtime->run_blocking<Outcome>(
      [host = app->host, updates]() -> std::expected<Outcome, document::CommandError> {
        // Runs on the pool, and a failure is returned as an Outcome so that the page gets the
        // service's own error JSON.
        const auto installed = updates::install_update(*host, *updates);
        if (!installed) return Outcome{false, account::service_error_json(installed.error())};
        // Installed and the relaunch under way: the request is still answered
        // once, so no caller waits on it while this process ends.
        return Outcome{true, "null"};
      },
      [request](std::expected<Outcome, document::CommandError> outcome) { answer(request, std::move(outcome)); },
      false);
}

void version_status_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto policy = require_shell_state<version::VersionPolicyState>(*app, request, kVersionPolicyState);
  if (!policy) return;
  // Reports the stored state only; no new check is made.
  request.reply.resolve(version::check_state_reply(version::current_check_state(*policy)));
}

void version_check_now_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto policy = require_shell_state<version::VersionPolicyState>(*app, request, kVersionPolicyState);
  if (!policy) return;
  answer_blocking(app, request, [host = app->host, policy] {
    // Without a base address nothing is sent: the state is the reply.
    if (policy->accounts) (void)version::check_version_policy(*host, *policy);
    // The check's own result is dropped and the state is read afterwards, so this command resolves
    // even when the check fails. The state has to be read after the check, or the page would see
    // the old one.
    return Outcome{true, version::check_state_reply(version::current_check_state(*policy))};
  });
}

void version_open_download_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto policy = require_shell_state<version::VersionPolicyState>(*app, request, kVersionPolicyState);
  if (!policy) return;
  // Kept in a named variable because the string_view made from it below must not outlive the
  // string.
  const std::optional<std::string> link = version::current_check_state(*policy).download_url;
  const auto trusted = shell::trusted_download_url(link ? std::optional<std::string_view>(*link) : std::nullopt);
  // The link is used only if the filter passes it; otherwise the page gets not_found and no
  // browser is opened.
  if (!trusted) {
    return request.reply.reject(
        account::service_error_json({"not_found", "No download page is configured for this version."}));
  }
  // A failure to open the browser has its own code, browser, so the page can tell it from a
  // missing link.
  if (auto opened = app->host->open_url(*trusted); !opened) {
    return request.reply.reject(
        account::service_error_json({"browser", fmt::format("cannot open the web browser: {}", opened.error())}));
  }
  request.reply.resolve("null");
}

}  // namespace lv::desktop_plugin
