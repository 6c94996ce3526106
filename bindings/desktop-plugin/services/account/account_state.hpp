#pragma once
// The one account state of the program: the account service's settings, the
// credential store, the sign-in in progress, the signed-in session with its
// access token, and the refresh task that keeps that token fresh. Shared by
// the account commands, the sign-in callbacks, the refresh task and the
// services that act for the user.
//
// Locks: `mutex` guards pending, session; it is held only for short copies
// and swaps, never across a request, a store call or a wait. `refresh_mutex`
// lets one token refresh run at a time and is held across its request.
// `store_mutex` orders writes and removals of the stored session so that a
// session replaced or signed out meanwhile is never written back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bindings/desktop-plugin/services/account/credential_store.hpp"
#include "bindings/desktop-plugin/services/account/http_client.hpp"
#include "bindings/desktop-plugin/services/account/service_error.hpp"
#include "bindings/desktop-plugin/services/account/session_records.hpp"
#include "bindings/desktop-plugin/services/account/sign_in_texts.hpp"

namespace lv::account {

// The clocks of the account code, replaced in tests so that nothing there
// waits for real time.
class AccountClock {
 public:
  virtual ~AccountClock() = default;
  // Seconds since 1970 (0 when the clock reads earlier).
  virtual std::uint64_t unix_seconds() = 0;
  // A monotonic instant that does not run while the computer sleeps.
  virtual std::chrono::nanoseconds monotonic() = 0;
  // Waits, or less when `stop` is requested; false when stopped.
  virtual bool sleep_for(std::chrono::seconds duration, std::stop_token stop) = 0;
};
std::shared_ptr<AccountClock> system_account_clock();

// The identity the profile check-in reports.
struct ProfileIdentity {
  std::string app_version;
  std::string platform;
};
// "linux-" and the machine's architecture ("x86_64", "aarch64", ...).
std::string host_platform();

struct PendingSignIn {
  std::string verifier;
  std::string state;
  std::chrono::nanoseconds started{};
};

struct Session {
  StoredSession stored;
  std::optional<std::string> access_token{};
  std::uint64_t expires_at = 0;  // seconds since 1970
};

// The sign-in may take this long from its start to the callback.
inline constexpr std::chrono::seconds kSignInLimit{600};
// An access token is not handed out in its last minute.
inline constexpr std::uint64_t kTokenMargin = 60;

class AccountState {
 public:
  AccountState(std::optional<AccountsConfig> accounts, std::shared_ptr<CredentialStore> store,
               std::shared_ptr<HttpClient> http);
  ~AccountState();
  AccountState(const AccountState&) = delete;
  AccountState& operator=(const AccountState&) = delete;

  const std::optional<AccountsConfig> accounts;
  const std::shared_ptr<CredentialStore> store;
  const std::shared_ptr<HttpClient> http;
  // The web API's base address (the health request only).
  std::optional<std::string> api_base_url;
  ProfileIdentity identity;
  std::shared_ptr<AccountClock> clock = system_account_clock();
  EntropySource entropy = system_entropy;
  // Switches a native menu item; the setup binds the menu (on the main thread).
  std::function<void(std::string_view id, bool enabled)> set_menu_item;
  // Runs a job on the blocking pool, detached; runs it at once when unset.
  std::function<void(std::function<void()>)> run_blocking;

  std::mutex mutex;
  std::optional<PendingSignIn> pending;  // under mutex
  std::optional<Session> session;        // under mutex
  // Raised by every change of the session; a refresh installs its answer
  // only when it is unchanged since the refresh began.
  std::atomic<std::uint64_t> generation{0};
  std::mutex refresh_mutex;
  std::mutex store_mutex;

  // The refresh task: one runs at most; the ones stopped are kept until they
  // end so that the state can wait for them when it goes.
  void start_refresh_task(std::function<void(std::stop_token)> body);
  void stop_refresh_task();

 private:
  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex task_mutex_;
  std::optional<Task> task_;
  std::vector<Task> stopped_;
};

}  // namespace lv::account
