/*
 * Asks the web service whether this program version may still edit and keeps the outcome in a
 * shared state that the editing gate reads. A check goes from request to cleaned answer, cache
 * file, new state, log line, page event, update announcement and profile check-in, in that order.
 * It is run by direct callers or by a background thread that holds the host weakly and the state
 * by plain reference. run_mutex spans the request up to the state swap; state_mutex is taken
 * inside it, just for the swap, so readers do not wait for the network.
 */
#include "bindings/desktop-plugin/services/version/version_policy.hpp"

#include <fmt/format.h>

#include <utility>

#include "bindings/desktop-plugin/services/account/account.hpp"
#include "bindings/desktop-plugin/services/account/web_api.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "core/part/atomic_write.hpp"
#include "kernel/json/writer.hpp"

namespace lv::version {
namespace {

// Handed to clean_check_response, which runs before the answer is cached or shown; an empty result
// drops the link from the answer.
std::optional<std::string> trusted_link(std::string_view text) { return shell::trusted_download_url(text); }

// The identity's backend is not sent: it serves to match a cached answer to the service it came
// from.
std::string request_body(const CheckIdentity& identity) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object()
      .member("p_platform", identity.platform)
      .member("p_version", identity.app_version)
      .member("p_channel", identity.channel)
      .end_object();
  return out;
}

// Steps 2 to 6: the request, the answer read and cleaned.
std::expected<CheckResponse, account::ServiceError> ask_service(VersionPolicyState& policy, std::stop_token stop) {
  // A missing client counts as a failed check, not as an unconfigured program, so a cached block
  // still holds.
  if (!policy.http) return std::unexpected(account::network_error("no HTTP client"));
  auto body = account::api_request(*policy.http, policy.accounts, "check_version", request_body(policy.identity),
                                   std::nullopt, stop);
  if (!body) return std::unexpected(std::move(body.error()));
  auto response = read_check_response(*body);
  if (!response) return std::unexpected(account::bad_response("unexpected answer from the version check: " + response.error()));
  // The reader accepts "unknown" as a status, so it is refused here. Passed on as an answer, it
  // would overwrite the cache and lift a block.
  if (response->status == CheckStatus::Unknown)
    return std::unexpected(account::bad_response("unexpected answer from the version check: status \"unknown\""));
  return clean_check_response(std::move(*response), trusted_link);
}

// The update the policy's "update_available" announces: the feed's offer
// with the policy's message and link, else the policy's own non-installable
// one when it names a version and a link.
std::optional<updates::UpdateInfo> announced_update(shell::ShellHost& host, const CheckState& state,
                                                    std::stop_token stop) {
  std::optional<updates::UpdateInfo> offered;
  if (const auto feed = host.state().try_get<updates::Updates>(); feed && feed->feed_url) {
    auto checked = updates::check_for_update(host, *feed, stop);
    // A failed feed check is only logged; the policy's own announcement below is still tried.
    if (!checked) {
      host.log(fmt::format("[updates] check after the version policy failed: {}", checked.error().message));
    } else {
      offered = std::move(*checked);
    }
  }
  if (offered) {
    // Both fields are replaced even when the policy has none, so the feed's own message and link
    // do not show through.
    offered->message = state.message;
    offered->download_url = state.download_url;
    return offered;
  }
  // Both parts are needed: latest "2.1.0" without a link gives no announcement at all.
  if (state.latest_version && state.download_url) {
    return updates::UpdateInfo{*state.latest_version, state.current_version, state.release_notes, std::nullopt,
                               state.message,         state.download_url,    false};
  }
  return std::nullopt;
}

}  // namespace

VersionPolicyState::VersionPolicyState(CheckIdentity identity_in, std::optional<account::AccountsConfig> accounts_in,
                                       std::optional<std::filesystem::path> cache_path_in,
                                       std::shared_ptr<account::HttpClient> http_in, CheckState initial)
    : identity(std::move(identity_in)),
      accounts(std::move(accounts_in)),
      cache_path(std::move(cache_path_in)),
      http(std::move(http_in)),
      state(std::move(initial)) {}

VersionPolicyState::~VersionPolicyState() {
  // The loop's own thread may drop the last reference (through the host).
  if (loop_.joinable() && loop_.get_id() == std::this_thread::get_id()) {
    loop_.request_stop();
    // A thread cannot join itself, and a jthread still joinable here would try to when destroyed.
    // The stop request comes first because the loop tests its token, which outlives this object,
    // before it touches the state again.
    loop_.detach();
  } else if (loop_.joinable()) {
    loop_.request_stop();
    // Waits for the loop to end while the fields it reads through its plain reference still exist.
    loop_.join();
  }
}

void VersionPolicyState::start_loop(std::function<void(std::stop_token)> body) {
  // A loop that has returned is still joinable until joined, so a second call does nothing, even
  // after the first body ended.
  if (loop_.joinable()) return;
  loop_ = std::jthread(std::move(body));
}

CheckState current_check_state(VersionPolicyState& policy) {
  const std::lock_guard lock(policy.state_mutex);
  return policy.state;
}

std::string check_state_reply(const CheckState& state) { return check_state_json(state); }

CheckState initial_version_state(const CheckIdentity& identity, bool configured,
                                 const std::optional<CachedCheck>& cached) {
  // With no outcome yet, the result is a matching cached block or unknown, and carries no error.
  return derive_check_state(identity, configured, std::monostate{}, cached);
}

bool check_version_policy(shell::ShellHost& host, VersionPolicyState& policy, std::stop_token stop) {
  const auto log = [&host](std::string_view line) { host.log(line); };
  CheckState result;
  {
    // 1. One check at a time.
    const std::lock_guard run(policy.run_mutex);
    // 2.-6. The request and its answer.
    const bool configured = policy.accounts.has_value();
    // Without an account service the empty error is just a placeholder: the code below tests
    // configured before it treats a missing answer as a failure.
    std::expected<CheckResponse, account::ServiceError> answer =
        configured ? ask_service(policy, stop)
                   : std::expected<CheckResponse, account::ServiceError>(std::unexpected(account::ServiceError{}));
    // 7. The time of the answer.
    const std::uint64_t checked_at = policy.clock ? policy.clock->unix_seconds() : 0;
    // 8. The cache, after an answer.
    if (answer && policy.cache_path) {
      // Each answer is stored, not just a block: an "ok" replaces an earlier "blocked" in the
      // file, which keeps the block lifted after a restart.
      const CachedCheck cached{kCacheFormat, policy.identity, checked_at, *answer};
      if (auto written = part::write_file_atomic(*policy.cache_path, cached_check_text(cached)); !written)
        host.log(fmt::format("[version] {}", written.error()));
    }
    // 9. The cache as it now stands (it matters only after a failure).
    const std::optional<CachedCheck> cached =
        policy.cache_path ? read_cached_check(*policy.cache_path, log) : std::nullopt;
    // 10. The new state.
    CheckOutcome outcome;
    if (answer) {
      // When neither branch runs, the outcome stays at "none made yet", which an unconfigured
      // program gets.
      outcome = CheckAnswer{*answer, checked_at};
    } else if (configured) {
      outcome = CheckFailure{answer.error().message};
    }
    CheckState fresh = derive_check_state(policy.identity, configured, outcome, cached);
    // 11. A failure never lifts a block held in memory.
    {
      const std::lock_guard lock(policy.state_mutex);
      // Covers a block that the cache cannot give back. With no cache path, a blocked state
      // followed by a timeout derives as unknown plus error; the old state is kept and takes over
      // that error.
      if (!answer && configured && fresh.state != CheckStatus::Blocked && policy.state.state == CheckStatus::Blocked) {
        CheckState kept = policy.state;
        kept.from_cache = true;
        kept.error = fresh.error;
        fresh = std::move(kept);
      }
      policy.state = fresh;
    }
    result = std::move(fresh);
  }
  // 12. The outcome's line.
  if (!result.error) {
    // An unconfigured program has nothing to report, so it logs no line.
    if (result.configured) {
      host.log(fmt::format("[version] {} {}: {}{}", result.platform, result.current_version, status_text(result.state),
                           result.reason ? fmt::format(" ({})", *result.reason) : std::string()));
    }
  } else if (result.from_cache) {
    host.log(fmt::format("[version] check failed ({}); keeping the cached block", *result.error));
  } else {
    host.log(fmt::format("[version] check failed ({}); not blocking", *result.error));
  }
  // 13. The page learns the state.
  if (auto sent = host.emit(kVersionStatusEvent, check_state_json(result)); !sent)
    host.log(fmt::format("[version] cannot emit {}: {}", kVersionStatusEvent, sent.error()));
  // 14. A newer version is announced.
  if (result.state == CheckStatus::UpdateAvailable) {
    // Runs after run_mutex is released, so the feed request does not hold up another check.
    if (const auto update = announced_update(host, result, stop)) {
      if (auto sent = updates::emit_update_available(host, *update); !sent)
        host.log(fmt::format("[updates] cannot emit {}: {}", updates::kUpdateAvailableEvent, sent.error()));
    }
  }
  // 15. The profile check-in.
  if (const auto account_state = host.state().try_get<account::AccountState>())
    account::profile_check_in(host, *account_state);
  // An unconfigured check has no error either, so it returns true and the loop takes the long
  // wait.
  return !result.error.has_value();
}

void version_check_loop(const std::weak_ptr<shell::ShellHost>& host, VersionPolicyState& policy,
                        std::stop_token stop) {
  // Without a clock this returns false at once, which ends the loop before its first check.
  const auto wait = [&](std::chrono::seconds duration) {
    return policy.clock ? policy.clock->sleep_for(duration, stop) : false;
  };
  if (!wait(kFirstCheckDelay)) return;
  while (!stop.stop_requested()) {
    bool answered = false;
    {
      // The host is held only for the check, never across a wait.
      const auto h = host.lock();
      if (!h) return;
      answered = check_version_policy(*h, policy, stop);
    }
    // Dropping the host may have ended the state on this thread: it asked
    // this loop to stop before it went, and nothing of it may be touched.
    if (stop.stop_requested()) return;
    // An answer leads to a wait of 21600 seconds (6 hours), a failure to 1800 seconds (30
    // minutes).
    if (!wait(answered ? kAnsweredInterval : kFailedInterval)) return;
  }
}

void start_version_check_loop(const std::shared_ptr<shell::ShellHost>& host,
                              const std::shared_ptr<VersionPolicyState>& policy) {
  if (!host || !policy) return;
  // A shared pointer here would make the state own a thread that owns the state, and neither would
  // end. The plain pointer relies on the destructor, which stops the loop first.
  policy->start_loop([weak_host = std::weak_ptr(host), raw = policy.get()](std::stop_token stop) {
    version_check_loop(weak_host, *raw, stop);
  });
}

bool editing_blocked(const shell::StateRegistry& registry) {
  const auto policy = registry.try_get<VersionPolicyState>();
  if (!policy) return false;
  const std::lock_guard lock(policy->state_mutex);
  // A block restored from the cache at start-up counts too, before any check has run.
  return policy->state.state == CheckStatus::Blocked;
}

}  // namespace lv::version
