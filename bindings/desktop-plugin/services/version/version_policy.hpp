#pragma once
// The version policy: the shared version state of the program, the check
// against the web service's check_version (its cache, its event, the update
// announcement and the profile check-in that follow it), the background
// loop, and the gate that refuses editing while this version is blocked.
//
// A block survives failed checks and restarts: only an answer that is not
// "blocked" lifts it. Everything here blocks (requests, files): callers run
// it on the blocking pool or on the loop's own thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "bindings/desktop-plugin/services/account/account_state.hpp"
#include "bindings/desktop-plugin/services/account/service_error.hpp"
#include "bindings/desktop-plugin/services/version/version_records.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::version {

inline constexpr std::string_view kVersionStatusEvent = "lumovessa://version-status";
inline constexpr std::string_view kVersionCheckFileName = "version-check.json";
inline constexpr std::string_view kVersionBlockedMessage =
    "This version of Lumovessa is no longer supported: editing is disabled until it is updated. Saving and "
    "exporting still work.";
// The loop: the first check after start, then after an answered check and
// after a failed one.
inline constexpr std::chrono::seconds kFirstCheckDelay{3};
inline constexpr std::chrono::seconds kAnsweredInterval{21'600};
inline constexpr std::chrono::seconds kFailedInterval{1'800};

class VersionPolicyState {
 public:
  VersionPolicyState(CheckIdentity identity, std::optional<account::AccountsConfig> accounts,
                     std::optional<std::filesystem::path> cache_path, std::shared_ptr<account::HttpClient> http,
                     CheckState initial);
  ~VersionPolicyState();
  VersionPolicyState(const VersionPolicyState&) = delete;
  VersionPolicyState& operator=(const VersionPolicyState&) = delete;

  const CheckIdentity identity;
  const std::optional<account::AccountsConfig> accounts;
  const std::optional<std::filesystem::path> cache_path;
  const std::shared_ptr<account::HttpClient> http;
  std::shared_ptr<account::AccountClock> clock = account::system_account_clock();

  // Held by a running check: one check at a time.
  std::mutex run_mutex;
  // Held only to copy the state in or out.
  std::mutex state_mutex;
  CheckState state;  // under state_mutex

  // The background loop's thread (one per run).
  void start_loop(std::function<void(std::stop_token)> body);

 private:
  std::jthread loop_;
};
// The name the checks use for it.
using VersionChecker = VersionPolicyState;

// A copy of the current state.
CheckState current_check_state(VersionPolicyState& policy);
// The reply of version_status and version_check_now.
std::string check_state_reply(const CheckState& state);
// The start-up state: the cached block when there is one for this identity
// (with its log line), else unknown.
CheckState initial_version_state(const CheckIdentity& identity, bool configured,
                                 const std::optional<CachedCheck>& cached);

// One check; true when the resulting state carries no error. Never fails.
bool check_version_policy(shell::ShellHost& host, VersionPolicyState& policy, std::stop_token stop = {});

// The loop's body: waits, checks, waits by the outcome, until stopped.
void version_check_loop(const std::weak_ptr<shell::ShellHost>& host, VersionPolicyState& policy,
                        std::stop_token stop);
// Starts it on the state's own thread (the host held weakly).
void start_version_check_loop(const std::shared_ptr<shell::ShellHost>& host,
                              const std::shared_ptr<VersionPolicyState>& policy);

// The gate of the editing methods: true while the registered version state
// is "blocked"; false without one.
bool editing_blocked(const shell::StateRegistry& registry);

}  // namespace lv::version
