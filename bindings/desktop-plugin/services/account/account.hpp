#pragma once
// The account's operations: the status and its event, the browser sign-in
// from its start to the code exchange, the access tokens and their refresh,
// the kept session (restore at start, refresh task, sign-out) and the
// services that act for the user (profile check-in).
//
// Everything here blocks (requests, the credential store): callers run it
// on the blocking pool. Events go to the page through the shell; log lines
// carry the prefix "[auth]" (the check-in "[version]") and never a token,
// code, verifier, state or callback address.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/account/account_state.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "kernel/json/value.hpp"

namespace lv::account {

inline constexpr std::string_view kAuthChangedEvent = "lumovessa://auth-changed";

// ---- Status ----
AuthStatus auth_session_snapshot(AccountState& state);
// Sends the status (with the error) as lumovessa://auth-changed and switches
// the menu items sign_in (configured and signed out) and sign_out (signed in).
void emit_auth_changed(shell::ShellHost& host, AccountState& state, const std::optional<ServiceError>& error = {});

// ---- Browser sign-in ----
// Starts a sign-in: a new attempt replaces any earlier one, the authorize
// address opens in the browser; the status (signing in) or the error
// (`not_configured`, `auth` without entropy, `browser`).
std::expected<AuthStatus, ServiceError> start_sign_in(shell::ShellHost& host, AccountState& state);
// Ends the attempt in progress; the event only when there was one.
AuthStatus cancel_sign_in(shell::ShellHost& host, AccountState& state);
// The end of a sign-in: judges the callback address, exchanges its code,
// keeps the session; the outcome is a log line, the event and the session.
void auth_callback(const std::shared_ptr<shell::ShellHost>& host, const std::shared_ptr<AccountState>& state,
                   std::string_view url);
// Starts one auth_callback per sign-in callback address among `urls` on the
// blocking pool; other addresses are ignored.
void spawn_auth_callbacks(const std::shared_ptr<shell::ShellHost>& host, const std::shared_ptr<AccountState>& state,
                          const std::vector<std::string>& urls);

// ---- Tokens ----
// One request to the token endpoint "{address}/auth/v1/token?grant_type={}".
std::expected<json::JsonValue, ServiceError> auth_token_request(AccountState& state, std::string_view grant_type,
                                                                std::string body_json, bool during_refresh,
                                                                std::stop_token stop = {});
// The stored access token while it has more than a minute to run.
std::optional<std::string> session_access_token(AccountState& state, std::uint64_t now);
// A usable access token, refreshed when needed; nothing when signed out.
std::expected<std::optional<std::string>, ServiceError> current_access_token(shell::ShellHost& host,
                                                                             AccountState& state,
                                                                             std::stop_token stop = {});
// Refreshes the session (one refresh at a time; a caller that waited for
// another takes its token, unless `force`: the refresh task renews a token
// that still has its reserve left); `signed_out` when the session is gone or
// was replaced meanwhile.
std::expected<std::string, ServiceError> refresh_session(shell::ShellHost& host, AccountState& state,
                                                        std::stop_token stop = {}, bool force = false);
// Installs a new session in memory and keeps it in the credential store.
void save_session(shell::ShellHost& host, AccountState& state, const TokenSet& tokens);

// ---- Kept session ----
// The stored session read into memory (no access token yet): true when one
// was restored; `keychain` when the store cannot be read.
std::expected<bool, ServiceError> read_session_blocking(shell::ShellHost& host, AccountState& state);
// The start-up task: restore, then the event and the refresh task.
void restore_session(const std::shared_ptr<shell::ShellHost>& host, const std::shared_ptr<AccountState>& state);
// The wait before the next refresh of a token with `remaining` seconds to
// run: a fifth of it kept in reserve, at least 30 s and at most 300 s.
std::uint64_t refresh_wait(std::uint64_t remaining);
// The back-off after `failures` failed refreshes: 15 s doubled, at most 600 s.
std::uint64_t retry_delay(std::uint32_t failures);
// (Re)starts the refresh task; stops it.
void start_session_refresh(const std::shared_ptr<shell::ShellHost>& host, const std::shared_ptr<AccountState>& state);
void abort_session_refresh(AccountState& state);
// The refresh task's body, until the session ends or `stop` is requested.
void session_refresh_loop(const std::weak_ptr<shell::ShellHost>& host, const std::weak_ptr<AccountState>& state,
                          std::stop_token stop);
// Signs out at the service (best effort) and here; the status.
AuthStatus sign_out(shell::ShellHost& host, AccountState& state);

// ---- For the user ----
// touch_profile with the user's token; failures are logged.
void profile_check_in(shell::ShellHost& host, AccountState& state);
// api_health with the user's token when one is at hand.
std::expected<std::string, ServiceError> api_health_reply(shell::ShellHost& host, AccountState& state);

}  // namespace lv::account
