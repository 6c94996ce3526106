#include "bindings/desktop-plugin/services/updates/updates.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "kernel/core/errno_text.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::updates {
namespace {

constexpr std::string_view kNotConfigured = "Updates are not configured in this build.";
constexpr std::string_view kNetworkHint = "Check your internet connection and try again.";

account::ServiceError update_failed(std::string_view reason) {
  return account::ServiceError{"update", fmt::format("update failed: {}", reason)};
}

// Written directly over the previous file (not through a temporary): the
// file is one small number that the next start reads leniently.
std::expected<void, std::string> write_state_file(const std::filesystem::path& path, std::uint64_t last_check) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(core::errno_text(errno));
  out << update_state_text(last_check);
  out.close();
  if (!out) return std::unexpected(std::string("the write failed"));
  return {};
}

}  // namespace

Updates::~Updates() {
  // The task's own thread may drop the last reference (through the host).
  if (task_.joinable() && task_.get_id() == std::this_thread::get_id()) {
    task_.request_stop();
    task_.detach();
  } else if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
}

void Updates::start_task(std::function<void(std::stop_token)> body) {
  if (task_.joinable()) return;
  task_ = std::jthread(std::move(body));
}

std::string update_info_json(const UpdateInfo& info) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("version", info.version).member("currentVersion", info.current_version);
  if (info.notes) w.member("notes", *info.notes);
  if (info.date) w.member("date", *info.date);
  if (info.message) w.member("message", *info.message);
  if (info.download_url) w.member("downloadUrl", *info.download_url);
  w.member("installable", info.installable).end_object();
  return out;
}

UpdateInfo update_info_from_release(const ReleaseRecord& release) {
  UpdateInfo info{release.version, release.current_version};
  if (release.notes && !core::trim_unicode_white_space(*release.notes).empty()) info.notes = release.notes;
  if (const json::JsonValue* date = release.raw_manifest.find("pub_date"); date != nullptr && date->is_string())
    info.date = *date->as_string();
  info.installable = true;
  return info;
}

std::optional<std::uint64_t> read_update_state(std::string_view text) {
  const auto value = json::read_raw_json_value(text);
  if (!value || !value->is_object()) return std::nullopt;
  const json::JsonValue* last = value->find("lastCheck");
  if (last == nullptr || !last->is_number()) return std::nullopt;
  const json::JsonNumber& number = *last->as_number();
  if (const auto* u = std::get_if<std::uint64_t>(&number)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&number); i != nullptr && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

std::optional<std::uint64_t> read_last_check(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return std::nullopt;
  return read_update_state(text.str());
}

std::string update_state_text(std::uint64_t last_check) { return fmt::format("{{\"lastCheck\":{}}}", last_check); }

bool update_check_due(bool has_feed, std::optional<std::uint64_t> last_check, std::uint64_t now) {
  if (!has_feed) return false;
  if (!last_check) return true;
  return now < *last_check || now - *last_check >= kCheckInterval;
}

std::expected<Updater, account::ServiceError> make_updater(const Updates& updates) {
  if (!updates.feed_url) return std::unexpected(account::ServiceError{"not_configured", std::string(kNotConfigured)});
  if (!updates.http) return std::unexpected(update_failed("no HTTP client"));
  auto updater = Updater::create(UpdaterConfig{{*updates.feed_url},
                                               kUpdaterTimeout,
                                               updates.public_key,
                                               updates.current_version,
                                               updates.platform,
                                               updates.install_folder},
                                 *updates.http);
  if (!updater) return std::unexpected(update_failed(updater.error()));
  return std::move(*updater);
}

std::expected<std::optional<UpdateInfo>, account::ServiceError> check_for_update(shell::ShellHost& host,
                                                                                 Updates& updates,
                                                                                 std::stop_token stop) {
  auto updater = make_updater(updates);
  if (!updater) return std::unexpected(std::move(updater.error()));
  auto offered = updater->check(stop);
  if (!offered) {
    return std::unexpected(account::ServiceError{
        "network", fmt::format("cannot check for updates: {}", offered.error()), std::string(kNetworkHint)});
  }
  const std::uint64_t now = updates.clock ? updates.clock->unix_seconds() : 0;
  if (updates.state_path) {
    if (auto written = write_state_file(*updates.state_path, now); !written)
      host.log(fmt::format("[updates] cannot write {}: {}", updates.state_path->string(), written.error()));
  }
  std::optional<UpdateInfo> info;
  if (*offered) info = update_info_from_release(**offered);
  {
    const std::lock_guard lock(updates.pending_mutex);
    updates.pending = std::move(*offered);
  }
  return info;
}

std::expected<void, std::string> emit_update_available(shell::ShellHost& host, const UpdateInfo& info) {
  return host.emit(kUpdateAvailableEvent, update_info_json(info));
}

std::optional<ProgressCounter::Event> ProgressCounter::add(std::uint64_t length, std::optional<std::uint64_t> total) {
  downloaded_ += length;
  const std::uint64_t step = total ? std::max<std::uint64_t>(*total / 100, 1) : kUnknownSizeStep;
  if (downloaded_ - at_last_event_ >= step || (total && downloaded_ == *total)) {
    at_last_event_ = downloaded_;
    return Event{downloaded_, total};
  }
  return std::nullopt;
}

std::string update_progress_json(const ProgressCounter::Event& event) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().key("downloaded").unsigned_integer(event.downloaded).key("total");
  if (event.total) {
    w.unsigned_integer(*event.total);
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

std::expected<void, account::ServiceError> install_update(shell::ShellHost& host, Updates& updates,
                                                          std::stop_token stop) {
  if (updates.installing.exchange(true))
    return std::unexpected(account::ServiceError{"busy", "the update is already being installed"});
  // Cleared on every way out, before a relaunch.
  struct Installing {
    std::atomic<bool>& flag;
    ~Installing() { flag.store(false); }
  };
  std::optional<Installing> installing(std::in_place, updates.installing);
  const auto copy_pending = [&] {
    const std::lock_guard lock(updates.pending_mutex);
    return updates.pending;
  };
  std::optional<ReleaseRecord> release = copy_pending();
  if (!release) {
    if (auto checked = check_for_update(host, updates, stop); !checked) return std::unexpected(std::move(checked.error()));
    release = copy_pending();
    if (!release) return std::unexpected(account::ServiceError{"not_found", "Lumovessa is up to date."});
  }
  host.log(fmt::format("[updates] installing {}", release->version));
  auto updater = make_updater(updates);
  if (!updater) return std::unexpected(std::move(updater.error()));
  ProgressCounter progress;
  InstallCallbacks callbacks{
      [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        if (const auto event = progress.add(length, total))
          (void)host.emit(kUpdateProgressEvent, update_progress_json(*event));
      },
      [&] { host.log("[updates] download complete, installing"); }};
  const auto installed = updater->download_and_install(*release, callbacks, stop);
  installing.reset();
  if (!installed) return std::unexpected(update_failed(installed.error()));
  host.log("[updates] installed; relaunching");
  auto relaunched = updates.relaunch ? updates.relaunch()
                                     : std::expected<void, std::string>(
                                           std::unexpected("this shell cannot start the program anew"));
  if (!relaunched) {
    // The new version is in place but this process goes on with the old
    // one: the user must hear it rather than wait for a restart that never comes.
    host.log(fmt::format("[updates] cannot relaunch: {}", relaunched.error()));
    return std::unexpected(account::ServiceError{"update", fmt::format(kInstalledNotRelaunched, relaunched.error())});
  }
  return {};
}

bool background_update_check(const std::weak_ptr<shell::ShellHost>& weak_host, Updates& updates,
                             std::chrono::seconds delay, std::stop_token stop) {
  if (updates.clock && !updates.clock->sleep_for(delay, stop)) return false;
  const auto held = weak_host.lock();
  if (!held) return false;
  shell::ShellHost& host = *held;
  const auto checked = check_for_update(host, updates, stop);
  if (!checked) {
    host.log(fmt::format("[updates] background check failed: {}", checked.error().message));
  } else if (!*checked) {
    host.log("[updates] up to date");
  } else {
    host.log(fmt::format("[updates] {} is available (running {})", (*checked)->version, (*checked)->current_version));
    if (auto sent = emit_update_available(host, **checked); !sent)
      host.log(fmt::format("[updates] cannot emit {}: {}", kUpdateAvailableEvent, sent.error()));
  }
  return true;
}

void start_background_update_check(const std::shared_ptr<shell::ShellHost>& host,
                                   const std::shared_ptr<Updates>& updates, std::chrono::seconds delay) {
  if (!host || !updates) return;
  // The thread belongs to the state; it holds the host only weakly, and only
  // after its wait.
  updates->start_task([weak_host = std::weak_ptr(host), raw = updates.get(), delay](std::stop_token stop) {
    background_update_check(weak_host, *raw, delay, stop);
  });
}

}  // namespace lv::updates
