/*
 * Signs a user in through the web browser, keeps the session usable by renewing its tokens, and
 * ends it on request or when a refresh reports it expired. start_sign_in records a pending
 * attempt, auth_callback matches the browser's answer to it and trades the code for tokens, and a
 * background loop then renews them through refresh_session; restore_session enters the same loop
 * from a saved session. In the shared AccountState, mutex guards session and pending attempt,
 * store_mutex the saved copy, and refresh_mutex admits one refresh at a time. The generation
 * number rises when tokens are installed or a session is ended, so slow work can tell that its
 * session was replaced. Network, store and host calls are made without state.mutex held, since
 * emit_auth_changed and others take it themselves.
 */
#include "bindings/desktop-plugin/services/account/account.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bindings/desktop-plugin/services/account/web_api.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::account {
namespace {

// Pause after a successful refresh. It keeps the loop from sending requests back to back when the
// new token is so short-lived that refresh_wait gives 0.
constexpr std::chrono::seconds kAfterRefresh{10};
constexpr std::uint64_t kFirstRetry = 15;
constexpr std::uint64_t kLongestRetry = 600;
// 15 << 6 is 960, already above the 600 second limit, so further doublings would change nothing;
// the bound also keeps the shift far below the 64 bits of the type.
constexpr std::uint32_t kMostDoublings = 6;
// Bounds, in seconds, of the part of a token's life that refresh_wait leaves unused.
constexpr std::uint64_t kLeastReserve = 30;
constexpr std::uint64_t kMostReserve = 300;

// Without a run_blocking hook the job runs on the calling thread before this returns, so callers
// must not hold a lock of the state that the job takes.
void run_job(AccountState& state, std::function<void()> job) {
  if (state.run_blocking) {
    state.run_blocking(std::move(job));
  } else {
    job();
  }
}

// Installs a session; with `expected` only when the generation still is
// that one, checked and raised under one hold of the lock. The new
// generation, or nothing when the session changed meanwhile.
std::optional<std::uint64_t> install_session(AccountState& state, const TokenSet& tokens,
                                             std::optional<std::uint64_t> expected) {
  const std::lock_guard lock(state.mutex);
  if (expected && state.generation.load() != *expected) return std::nullopt;
  const std::uint64_t generation = ++state.generation;
  state.session = Session{StoredSession{1, tokens.refresh_token, tokens.user}, tokens.access_token, tokens.expires_at};
  return generation;
}

// Writes the session to the store unless it was replaced or signed out
// since it was installed (a sign-out's removal then comes after).
void keep_in_store(shell::ShellHost& host, AccountState& state, const TokenSet& tokens, std::uint64_t generation) {
  const std::string text = stored_session_json(StoredSession{1, tokens.refresh_token, tokens.user});
  // The generation is compared under the lock that removal also takes. A sign-out that raised it
  // earlier stops this write; one that raises it later still has its removal to do and deletes
  // what was written here.
  const std::lock_guard lock(state.store_mutex);
  if (state.generation.load() != generation || !state.store) return;
  if (auto written = state.store->write(text); !written)
    host.log(fmt::format("[auth] {}; you will have to sign in again next time", written.error()));
}

// A null log_to means that a failed removal passes silently.
void remove_from_store(AccountState& state, shell::ShellHost* log_to) {
  const std::lock_guard lock(state.store_mutex);
  if (!state.store) return;
  if (auto removed = state.store->remove(); !removed && log_to) log_to->log(fmt::format("[auth] {}", removed.error()));
}

std::string json_object_text(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  for (const auto& [name, value] : members) w.member(name, value);
  w.end_object();
  return out;
}

// The account service's sign-out of this session; failures are logged.
void server_sign_out(shell::ShellHost& host, AccountState& state, const std::string& access_token) {
  const auto fail = [&](const ServiceError& error) {
    host.log(fmt::format("[auth] server sign-out failed (signing out locally anyway): {}", error.message));
  };
  // The answer is a copy of the account settings or an error; with no accounts configured there is
  // no server to tell and only the log entry remains.
  const auto accounts = require_accounts(state.accounts);
  if (!accounts) return fail(accounts.error());
  const HttpRequest request{"POST",
                            fmt::format("{}/auth/v1/logout?scope=local", accounts->url),
                            {{"apikey", accounts->publishable_key}, {"Authorization", "Bearer " + access_token}}};
  const auto answer = state.http->send(request);
  if (!answer) return fail(network_error(answer.error()));
  const std::uint16_t status = answer->status;
  // 401, 403 and 404 count as done alongside success: the server no longer accepts or knows this
  // session, so nothing is left to end there.
  if ((status >= 200 && status <= 299) || status == 401 || status == 403 || status == 404) return;
  fail(classify_auth_error(status, answer->body, false));
}

}  // namespace

// Reads all flags under one hold of the lock so that they agree with each other. signed_in and
// signing_in can both be true, as a new attempt may start while a session exists. The error field
// is left for emit_auth_changed to fill.
AuthStatus auth_session_snapshot(AccountState& state) {
  const std::lock_guard lock(state.mutex);
  AuthStatus status;
  status.configured = state.accounts.has_value();
  status.signed_in = state.session.has_value();
  status.signing_in = state.pending.has_value();
  if (state.session) status.user = state.session->stored.user;
  return status;
}

// Must be called without state.mutex held, because the snapshot takes it. The lock is free again
// before the menu hook and the host run, so they may call back into the state. The error travels
// with this one event and is not kept in the state.
void emit_auth_changed(shell::ShellHost& host, AccountState& state, const std::optional<ServiceError>& error) {
  AuthStatus status = auth_session_snapshot(state);
  status.error = error;
  if (state.set_menu_item) {
    // With no accounts configured and nobody signed in, both items are set to false.
    state.set_menu_item("sign_in", status.configured && !status.signed_in);
    state.set_menu_item("sign_out", status.signed_in);
  }
  if (auto sent = host.emit(kAuthChangedEvent, auth_status_json(status)); !sent)
    host.log(fmt::format("[auth] cannot emit {}: {}", kAuthChangedEvent, sent.error()));
}

// Returns once the browser has been asked to open; the rest of the sign-in happens in
// auth_callback. The verifier stays in memory and only its challenge goes into the address, so the
// later code exchange can prove that it comes from the same attempt.
std::expected<AuthStatus, ServiceError> start_sign_in(shell::ShellHost& host, AccountState& state) {
  const auto accounts = require_accounts(state.accounts);
  if (!accounts) return std::unexpected(accounts.error());
  auto verifier = make_pkce_token(kVerifierBytes, state.entropy);
  if (!verifier) return std::unexpected(verifier.error());
  auto anti_forgery = make_pkce_token(kStateBytes, state.entropy);
  if (!anti_forgery) return std::unexpected(anti_forgery.error());
  const auto url = authorize_url(accounts->url, pkce_challenge(*verifier), *anti_forgery);
  if (!url) return std::unexpected(url.error());
  {
    const std::lock_guard lock(state.mutex);
    // Stored before the browser opens, because the callback may arrive on another thread before
    // open_url returns. An earlier attempt is overwritten, and its late callback then fails the
    // state check.
    state.pending = PendingSignIn{*verifier, *anti_forgery, state.clock->monotonic()};
  }
  if (auto opened = host.open_url(*url); !opened) {
    {
      // Only this attempt: a later one that replaced it stays.
      const std::lock_guard lock(state.mutex);
      if (state.pending && state.pending->state == *anti_forgery) state.pending.reset();
    }
    // The opener may quote the address, which carries the state: never
    // let it reach a message.
    std::string reason = opened.error();
    // The whole address goes first: it contains the state, and replacing the state beforehand
    // would leave an address that no longer matches.
    for (const std::string& secret : {*url, *anti_forgery}) {
      for (std::size_t at = reason.find(secret); at != std::string::npos; at = reason.find(secret, at))
        reason.replace(at, secret.size(), "the sign-in address");
    }
    return std::unexpected(ServiceError{"browser", fmt::format("cannot open the web browser: {}", reason)});
  }
  emit_auth_changed(host, state);
  return auth_session_snapshot(state);
}

// A callback that comes after the cancel finds no pending attempt and is ignored. One that has
// already taken the attempt is not stopped; had is then false and no event is sent.
AuthStatus cancel_sign_in(shell::ShellHost& host, AccountState& state) {
  bool had = false;
  {
    const std::lock_guard lock(state.mutex);
    had = state.pending.has_value();
    state.pending.reset();
  }
  if (had) emit_auth_changed(host, state);
  return auth_session_snapshot(state);
}

void auth_callback(const std::shared_ptr<shell::ShellHost>& host, const std::shared_ptr<AccountState>& state,
                   std::string_view url) {
  const auto outcome = [&]() -> std::expected<void, ServiceError> {
    auto reading = read_callback(url);
    if (!reading) return std::unexpected(reading.error());
    std::string verifier;
    {
      const std::lock_guard lock(state->mutex);
      if (!state->pending) return std::unexpected(ServiceError{"no_sign_in", "no sign-in is in progress"});
      // A callback with a missing or wrong state leaves the pending attempt in place, so a stray
      // address cannot spoil the real answer still to come. The constant-time comparison avoids
      // revealing through its duration how much of the state matched.
      if (!reading->state || !constant_time_equal(*reading->state, state->pending->state))
        return std::unexpected(ServiceError{
            "state_mismatch", "the sign-in response does not belong to this sign-in attempt and was ignored"});
      // Taken out: an attempt is used once, whatever follows.
      PendingSignIn taken = std::move(*state->pending);
      state->pending.reset();
      // Measured on the monotonic clock, so changes to the system time do not matter; a negative
      // difference counts as zero.
      const auto elapsed = std::max(state->clock->monotonic() - taken.started, std::chrono::nanoseconds(0));
      if (elapsed > kSignInLimit)
        return std::unexpected(ServiceError{"expired", "the sign-in took too long", "Try signing in again."});
      // Looked at only after the state matched, so an error in an unrelated callback cannot end
      // the attempt.
      if (reading->provider_error) {
        const std::string detail = service_text(reading->error_detail.value_or(*reading->provider_error));
        return std::unexpected(ServiceError{*reading->provider_error == "access_denied" ? "cancelled" : "auth",
                                            fmt::format("sign-in failed: {}", detail)});
      }
      verifier = std::move(taken.verifier);
    }
    // The exchange runs after the lock is released, since a network request may take long and
    // other threads need the state meanwhile.
    auto answer = auth_token_request(*state, "pkce",
                                     json_object_text({{"auth_code", reading->code}, {"code_verifier", verifier}}), false);
    if (!answer) return std::unexpected(answer.error());
    auto tokens = parse_token_response(*answer, state->clock->unix_seconds(), std::nullopt);
    if (!tokens) return std::unexpected(tokens.error());
    save_session(*host, *state, *tokens);
    return {};
  }();
  if (outcome) {
    host->log("[auth] signed in");
    start_session_refresh(host, state);
    emit_auth_changed(*host, *state);
    run_job(*state, [host, state] { profile_check_in(*host, *state); });
    host->focus_main_window();
    return;
  }
  const ServiceError& error = outcome.error();
  // These two outcomes left the state unchanged, so they are logged without an event and without
  // bringing the window forward.
  if (error.code == "no_sign_in" || error.code == "state_mismatch") {
    host->log(fmt::format("[auth] ignored a sign-in callback: {}", error.message));
    return;
  }
  host->log(fmt::format("[auth] sign-in failed: {}", error.message));
  emit_auth_changed(*host, *state, error);
  host->focus_main_window();
}

void spawn_auth_callbacks(const std::shared_ptr<shell::ShellHost>& host, const std::shared_ptr<AccountState>& state,
                          const std::vector<std::string>& urls) {
  for (const std::string& url : urls) {
    if (!is_auth_callback_url(url)) continue;
    // The job owns a copy of the address and shares host and state, because it may run after the
    // caller's list is gone.
    run_job(*state, [host, state, url] { auth_callback(host, state, url); });
  }
}

// Shared by both grants: "pkce" for a new sign-in and "refresh_token" for a renewal. The body must
// already be JSON text. Any 2xx status is success; for others, during_refresh is handed to
// classify_auth_error so that it knows which grant was refused.
std::expected<json::JsonValue, ServiceError> auth_token_request(AccountState& state, std::string_view grant_type,
                                                                std::string body_json, bool during_refresh,
                                                                std::stop_token stop) {
  const auto accounts = require_accounts(state.accounts);
  if (!accounts) return std::unexpected(accounts.error());
  const HttpRequest request{"POST",
                            fmt::format("{}/auth/v1/token?grant_type={}", accounts->url, grant_type),
                            {{"apikey", accounts->publishable_key}, {"Content-Type", "application/json"}},
                            std::move(body_json)};
  auto answer = state.http->send(request, std::move(stop));
  if (!answer) return std::unexpected(network_error(answer.error()));
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(classify_auth_error(answer->status, answer->body, during_refresh));
  auto value = json::read_raw_json_value(answer->body);
  if (!value)
    return std::unexpected(bad_response(fmt::format("unexpected answer from Supabase Auth: {}", json::to_string(value.error()))));
  return std::move(*value);
}

std::optional<std::string> session_access_token(AccountState& state, std::uint64_t now) {
  const std::lock_guard lock(state.mutex);
  if (!state.session || !state.session->access_token) return std::nullopt;
  const std::uint64_t expires_at = state.session->expires_at;
  // The first test protects the unsigned subtraction from wrapping once the token has expired. A
  // token with exactly kTokenMargin left already counts as unusable.
  if (expires_at <= now || expires_at - now <= kTokenMargin) return std::nullopt;
  return state.session->access_token;
}

// An empty optional means signed out, while an error means that a session exists but no token
// could be obtained for it. The call may block on a refresh, so it belongs on a thread that may
// wait.
std::expected<std::optional<std::string>, ServiceError> current_access_token(shell::ShellHost& host,
                                                                             AccountState& state,
                                                                             std::stop_token stop) {
  {
    const std::lock_guard lock(state.mutex);
    if (!state.session) return std::optional<std::string>();
  }
  if (auto token = session_access_token(state, state.clock->unix_seconds())) return token;
  auto refreshed = refresh_session(host, state, std::move(stop));
  if (!refreshed) return std::unexpected(refreshed.error());
  return std::optional<std::string>(std::move(*refreshed));
}

// Trades the refresh token for new tokens and returns the new access token. The caller must not
// hold state.mutex: refresh_mutex is taken first and held across the network request, with the
// other locks taken briefly inside it.
std::expected<std::string, ServiceError> refresh_session(shell::ShellHost& host, AccountState& state,
                                                        std::stop_token stop, bool force) {
  const std::lock_guard one_at_a_time(state.refresh_mutex);
  if (!force) {
    // A caller that waited for another thread's refresh finds the fresh token here and needs no
    // request of its own. With force set this shortcut is skipped.
    if (auto token = session_access_token(state, state.clock->unix_seconds())) return *token;
  }
  std::string refresh_token;
  AuthUser user;
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(state.mutex);
    if (!state.session) return std::unexpected(ServiceError{"signed_out", "not signed in"});
    refresh_token = state.session->stored.refresh_token;
    user = state.session->stored.user;
    // Read under the same lock as the refresh token, so the number belongs to exactly the session
    // being renewed.
    generation = state.generation.load();
  }
  auto answer = auth_token_request(state, "refresh_token", json_object_text({{"refresh_token", refresh_token}}), true,
                                   std::move(stop));
  if (!answer) return std::unexpected(answer.error());
  auto tokens = parse_token_response(*answer, state.clock->unix_seconds(), user);
  if (!tokens) return std::unexpected(tokens.error());
  // If a sign-in or sign-out raised the generation during the request, the new tokens are dropped
  // rather than replacing the newer state.
  const auto installed = install_session(state, *tokens, generation);
  if (!installed) return std::unexpected(ServiceError{"signed_out", "the session changed during the refresh"});
  // A failed write is only logged; the session in memory stays valid and the caller still gets its
  // token.
  keep_in_store(host, state, *tokens, *installed);
  return tokens->access_token;
}

void save_session(shell::ShellHost& host, AccountState& state, const TokenSet& tokens) {
  // Without an expected generation the install is unconditional: a completed sign-in replaces
  // whatever session was there.
  const auto installed = install_session(state, tokens, std::nullopt);
  if (installed) keep_in_store(host, state, tokens, *installed);
}

// True means that a saved session was installed, false that there was nothing to restore or a
// session already existed. An error is reported only when the store itself could not be read.
std::expected<bool, ServiceError> read_session_blocking(shell::ShellHost& host, AccountState& state) {
  if (!state.accounts || !state.store) return false;
  auto text = state.store->read();
  if (!text) return std::unexpected(ServiceError{"keychain", text.error()});
  if (!*text) return false;
  auto stored = read_stored_session(**text);
  if (!stored || stored->refresh_token.empty()) {
    host.log("[auth] discarding an unreadable saved session");
    remove_from_store(state, nullptr);
    return false;
  }
  const std::lock_guard lock(state.mutex);
  // A sign-in that finished first keeps its newer session.
  if (state.session) return false;
  // Only the refresh token and user are saved, so there is no access token yet; the first request
  // for one goes through refresh_session.
  state.session = Session{std::move(*stored), std::nullopt, 0};
  return true;
}

void restore_session(const std::shared_ptr<shell::ShellHost>& host, const std::shared_ptr<AccountState>& state) {
  run_job(*state, [host, state] {
    std::expected<bool, ServiceError> restored = false;
    // An exception ends here with a log entry, since nobody receives the result of this job.
    try {
      restored = read_session_blocking(*host, *state);
    } catch (const std::exception& e) {
      host->log(fmt::format("[auth] session restore failed: {}", e.what()));
      return;
    }
    if (!restored) {
      host->log(fmt::format("[auth] {}", restored.error().message));
      return;
    }
    if (!*restored) return;
    host->log("[auth] restored the saved session");
    emit_auth_changed(*host, *state);
    // The restored session has no access token, so the loop does not wait first but refreshes at
    // once.
    start_session_refresh(host, state);
  });
}

// Seconds to wait before renewing a token with this many seconds left, keeping a fifth of them in
// reserve within the bounds. With 3600 left, a fifth is 720, cut to 300, giving a wait of 3300;
// with 100 left, the reserve is raised from 20 to 30 and the wait is 70; with 20 left it is 0.
std::uint64_t refresh_wait(std::uint64_t remaining) {
  const std::uint64_t reserve = std::clamp(remaining / 5, kLeastReserve, kMostReserve);
  return remaining > reserve ? remaining - reserve : 0;
}

// The argument counts the failures before the current one: 0 gives 15 seconds, 1 gives 30, 5 gives
// 480, and 6 or more give the limit of 600.
std::uint64_t retry_delay(std::uint32_t failures) {
  return std::min(kFirstRetry << std::min(failures, kMostDoublings), kLongestRetry);
}

void start_session_refresh(const std::shared_ptr<shell::ShellHost>& host, const std::shared_ptr<AccountState>& state) {
  // The task holds weak pointers only, so a running refresh loop does not keep the host or the
  // state alive.
  state->start_refresh_task([weak_host = std::weak_ptr<shell::ShellHost>(host),
                             weak_state = std::weak_ptr<AccountState>(state)](std::stop_token stop) {
    session_refresh_loop(weak_host, weak_state, std::move(stop));
  });
}

void abort_session_refresh(AccountState& state) { state.stop_refresh_task(); }

// Each round waits until the token nears its end, forces a refresh and pauses. The loop ends on a
// stop request, when host or state is gone, or when the session is missing, replaced or refused;
// other failures are retried with growing pauses.
void session_refresh_loop(const std::weak_ptr<shell::ShellHost>& weak_host, const std::weak_ptr<AccountState>& weak_state,
                          std::stop_token stop) {
  std::uint32_t failures = 0;
  while (!stop.stop_requested()) {
    std::shared_ptr<AccountClock> clock;
    std::uint64_t wait = 0;
    {
      const auto state = weak_state.lock();
      if (!state) return;
      // The shared clock is kept beyond this block so that the sleep can use it after the state
      // has been released.
      clock = state->clock;
      const std::lock_guard lock(state->mutex);
      if (state->session && state->session->access_token) {
        const std::uint64_t now = clock->unix_seconds();
        const std::uint64_t expires_at = state->session->expires_at;
        wait = refresh_wait(expires_at > now ? expires_at - now : 0);
      }
    }
    // Nothing of the program is held while waiting.
    if (wait > 0 && !clock->sleep_for(std::chrono::seconds(wait), stop)) return;
    std::chrono::seconds pause = kAfterRefresh;
    {
      const auto host = weak_host.lock();
      const auto state = weak_state.lock();
      if (!host || !state) return;
      std::uint64_t generation = 0;
      {
        const std::lock_guard lock(state->mutex);
        if (!state->session) return;
        generation = state->generation.load();
      }
      // Forced: the token still has its reserve, which is the point of
      // renewing it now rather than in its last minute.
      auto refreshed = refresh_session(*host, *state, stop, true);
      // After a stop the result is not acted on, so a refresh cut short is neither logged nor
      // counted as a failure.
      if (stop.stop_requested()) return;
      if (refreshed) {
        failures = 0;
      } else if (refreshed.error().code == "signed_out") {
        return;
      } else if (refreshed.error().code == "session_expired") {
        host->log(fmt::format("[auth] {}", refreshed.error().message));
        bool ended = false;
        {
          // A session that replaced the refused one meanwhile stays.
          const std::lock_guard lock(state->mutex);
          if (state->generation.load() == generation) {
            // Raising the number makes a keep_in_store call still holding the old one skip its
            // write.
            ++state->generation;
            state->session.reset();
            ended = true;
          }
        }
        // Done after the lock is released, because emit_auth_changed takes state.mutex again for
        // its snapshot.
        if (ended) {
          remove_from_store(*state, nullptr);
          emit_auth_changed(*host, *state, refreshed.error());
        }
        return;
      } else {
        const std::uint64_t delay = retry_delay(failures);
        host->log(fmt::format("[auth] token refresh failed ({}); retrying in {}s", refreshed.error().message, delay));
        // Stops at the largest value; wrapping to 0 would start the delays again at 15 seconds.
        if (failures < UINT32_MAX) ++failures;
        pause = std::chrono::seconds(delay);
      }
    }
    if (!clock->sleep_for(pause, stop)) return;
  }
}

// Signing out locally does not depend on the server: a missing token or a refused request is
// logged and the session is dropped anyway. With nobody signed in, nothing changes and no event is
// sent.
AuthStatus sign_out(shell::ShellHost& host, AccountState& state) {
  bool signed_in = false;
  {
    const std::lock_guard lock(state.mutex);
    signed_in = state.session.has_value();
  }
  if (!signed_in) return auth_session_snapshot(state);
  abort_session_refresh(state);
  // This may renew an expired token first, since the server sign-out needs a valid one to name the
  // session it ends.
  if (auto token = current_access_token(host, state); !token) {
    host.log(fmt::format("[auth] no access token for the server sign-out: {}", token.error().message));
  } else if (*token) {
    server_sign_out(host, state, **token);
  }
  // A refresh still waiting for its answer holds the earlier number and will be turned away by
  // install_session.
  ++state.generation;
  {
    const std::lock_guard lock(state.mutex);
    state.session.reset();  // a browser sign-in in progress stays
  }
  remove_from_store(state, &host);
  // Stops a refresh task that was started while the server was being asked.
  abort_session_refresh(state);
  host.log("[auth] signed out");
  emit_auth_changed(host, state);
  return auth_session_snapshot(state);
}

// Reports the app version and platform for the signed-in user. It returns quietly when accounts
// are not configured or nobody is signed in, and a failure is only logged, so a sign-in does not
// depend on it.
void profile_check_in(shell::ShellHost& host, AccountState& state) {
  if (!state.accounts) return;
  const auto token = current_access_token(host, state);
  if (!token) {
    host.log(fmt::format("[version] no access token for the profile check-in: {}", token.error().message));
    return;
  }
  if (!*token) return;
  const auto answer =
      api_request(*state.http, state.accounts, "touch_profile",
                  json_object_text({{"p_app_version", state.identity.app_version}, {"p_platform", state.identity.platform}}),
                  *token);
  if (!answer) host.log(fmt::format("[version] profile check-in failed: {}", answer.error().message));
}

std::expected<std::string, ServiceError> api_health_reply(shell::ShellHost& host, AccountState& state) {
  // Checked first so that an unusable address fails before a token refresh is attempted over the
  // network.
  if (auto url = health_url(state.api_base_url); !url) return std::unexpected(url.error());
  std::optional<std::string> token;
  // A token is optional here: when none can be had, the error is dropped and the health request
  // goes out without one.
  if (auto current = current_access_token(host, state); current) token = std::move(*current);
  auto health = api_health(*state.http, state.api_base_url, token);
  if (!health) return std::unexpected(health.error());
  return health_json(*health);
}

}  // namespace lv::account
