#pragma once
// The update service: the shared update state, the feed check and what it
// offers (UpdateInfo), the time of the last check in update-state.json, the
// installation of the offered release with its progress events, and the
// one background check after start.
//
// Everything here blocks (the feed, the download): callers run it on the
// blocking pool or on the service's own thread. Log lines carry "[updates]".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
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
#include "bindings/desktop-plugin/services/updates/updater.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::updates {

inline constexpr std::string_view kUpdateAvailableEvent = "lumovessa://update-available";
inline constexpr std::string_view kUpdateProgressEvent = "lumovessa://update-progress";
inline constexpr std::string_view kUpdateStateFileName = "update-state.json";
inline constexpr std::chrono::seconds kUpdaterTimeout{30};
// The background check runs at start when the last one is this old.
inline constexpr std::uint64_t kCheckInterval = 86'400;
inline constexpr std::chrono::seconds kStartupCheckDelay{8};
// Progress without a known size: one event per this many bytes.
inline constexpr std::uint64_t kUnknownSizeStep = 262'144;

// An offered update as the page sees it.
struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes{};
  std::optional<std::string> date{};
  std::optional<std::string> message{};
  std::optional<std::string> download_url{};
  bool installable = false;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};
// {"version","currentVersion"[,"notes"][,"date"][,"message"][,"downloadUrl"],"installable"}
std::string update_info_json(const UpdateInfo& info);
// The record of a feed offer: notes only when not blank (kept as given),
// date only when the manifest's pub_date is a text.
UpdateInfo update_info_from_release(const ReleaseRecord& release);

class Updates {
 public:
  Updates() = default;
  ~Updates();
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  // The feed; none means updates are off for this run.
  std::optional<std::string> feed_url;
  // update-state.json, when the application-data folder is known.
  std::optional<std::filesystem::path> state_path;
  // What the updater is set up with besides the feed.
  std::string public_key;
  std::string current_version;
  std::string platform;
  std::optional<std::filesystem::path> install_folder;
  std::shared_ptr<account::HttpClient> http;
  std::shared_ptr<account::AccountClock> clock = account::system_account_clock();
  // Starts the installed program anew and ends this one.
  std::function<std::expected<void, std::string>()> relaunch;

  // The offer of the newest successful check; copied, never taken, by an
  // installation.
  std::mutex pending_mutex;
  std::optional<ReleaseRecord> pending;  // under pending_mutex
  std::atomic<bool> installing{false};

  // The background check's thread (one per run).
  void start_task(std::function<void(std::stop_token)> body);

 private:
  std::jthread task_;
};

// The time of the last check in update-state.json's text: nothing when the
// text is not a JSON object, lastCheck is absent, null or not an unsigned
// whole number. Other members are ignored.
std::optional<std::uint64_t> read_update_state(std::string_view text);
// The same from the file; a missing or unreadable file gives nothing.
std::optional<std::uint64_t> read_last_check(const std::optional<std::filesystem::path>& path);
// {"lastCheck":N}, nothing else.
std::string update_state_text(std::uint64_t last_check);
// Whether the start-up check is due: a feed, and no usable last check, a
// last check in the future, or one at least a day old.
bool update_check_due(bool has_feed, std::optional<std::uint64_t> last_check, std::uint64_t now);

// The updater set up from the state with the one feed and 30 s; `update`
// "update failed: {}" when that fails.
std::expected<Updater, account::ServiceError> make_updater(const Updates& updates);

// The feed check: the offer (also left pending) or nothing (pending
// cleared); the time written to update-state.json. Errors: not_configured,
// update (set-up), network (the feed); then nothing changes.
std::expected<std::optional<UpdateInfo>, account::ServiceError> check_for_update(shell::ShellHost& host,
                                                                                 Updates& updates,
                                                                                 std::stop_token stop = {});

// Sends lumovessa://update-available; the emitter's reason on failure.
std::expected<void, std::string> emit_update_available(shell::ShellHost& host, const UpdateInfo& info);

// The progress of one download: which pieces are worth an event.
class ProgressCounter {
 public:
  struct Event {
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    friend bool operator==(const Event&, const Event&) = default;
  };
  std::optional<Event> add(std::uint64_t length, std::optional<std::uint64_t> total);

 private:
  std::uint64_t downloaded_ = 0;
  std::uint64_t at_last_event_ = 0;
};
// {"downloaded":N,"total":N|null}
std::string update_progress_json(const ProgressCounter::Event& event);

// The failure text when the new version is installed but the program
// cannot start it.
inline constexpr std::string_view kInstalledNotRelaunched =
    "the update is installed, but Lumovessa cannot restart itself ({}); quit and start it again to use the new version";

// Installs the pending release (checking first when none is): busy,
// the check's error, not_found "Lumovessa is up to date.", or update
// "update failed: {}". On success the program has been asked to relaunch;
// when it cannot be, update with `kInstalledNotRelaunched`.
std::expected<void, account::ServiceError> install_update(shell::ShellHost& host, Updates& updates,
                                                          std::stop_token stop = {});

// The start-up check: waits, checks once, logs the outcome and announces
// an offer. Runs on the state's own thread.
void start_background_update_check(const std::shared_ptr<shell::ShellHost>& host,
                                   const std::shared_ptr<Updates>& updates,
                                   std::chrono::seconds delay = kStartupCheckDelay);
// The task's body (for tests): false when the wait was stopped.
bool background_update_check(const std::weak_ptr<shell::ShellHost>& host, Updates& updates,
                             std::chrono::seconds delay, std::stop_token stop);

}  // namespace lv::updates
