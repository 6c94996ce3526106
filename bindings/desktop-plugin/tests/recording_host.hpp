#pragma once
// A shell for tests: records the events it is asked to send, the exit
// requests, opened addresses, revealed files and opened paths, focus requests, main-thread jobs and log
// lines, in order; the application-data folder is a given one. Failures of
// the platform are switched on by the test.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::desktop_plugin::testing {

class RecordingHost : public shell::ShellHost {
 public:
  struct Event {
    std::string name;
    std::string payload;
    friend bool operator==(const Event&, const Event&) = default;
  };

  std::expected<std::filesystem::path, std::string> app_data_folder() override {
    if (!app_data) return std::unexpected(std::string("no home folder"));
    return *app_data;
  }
  std::expected<std::filesystem::path, std::string> resource_folder() override {
    if (!resources) return std::unexpected(std::string("no resource folder"));
    return *resources;
  }
  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override {
    const std::lock_guard lock(mutex);
    if (emit_error) return std::unexpected(*emit_error);
    events.push_back({std::string(event), std::move(payload_json)});
    if (forward_events) forward_events(event, events.back().payload);
    event_sent.notify_all();
    return {};
  }
  void exit(int code) override {
    const std::lock_guard lock(mutex);
    exit_codes.push_back(code);
  }
  void cancel_exit() override {
    const std::lock_guard lock(mutex);
    ++exits_cancelled;
  }
  std::expected<void, std::string> open_url(std::string_view url) override {
    const std::lock_guard lock(mutex);
    if (open_url_error) return std::unexpected(*open_url_error);
    opened_urls.emplace_back(url);
    return {};
  }
  std::expected<void, std::string> reveal_in_file_browser(const std::filesystem::path& file) override {
    const std::lock_guard lock(mutex);
    if (reveal_error) return std::unexpected(*reveal_error);
    revealed_files.push_back(file);
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    const std::lock_guard lock(mutex);
    if (open_path_error) return std::unexpected(*open_path_error);
    opened_paths.push_back(path);
    return {};
  }
  void run_on_main_thread(std::function<void()> job) override { job(); }
  void focus_main_window() override {
    const std::lock_guard lock(mutex);
    ++focus_requests;
  }
  std::expected<void, std::string> relaunch() override {
    const std::lock_guard lock(mutex);
    ++relaunches;
    return {};
  }
  void log(std::string_view line) override {
    const std::lock_guard lock(mutex);
    log_lines.emplace_back(line);
  }

  std::vector<Event> take_events() {
    const std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }

  // Waits until at least `count` events named `name` have been sent (events
  // sent on other threads, say), or the limit has passed; then takes all.
  std::vector<Event> take_events_once(std::string_view name, std::size_t count,
                                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    event_sent.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (const Event& e : events) n += e.name == name ? 1 : 0;
      return n >= count;
    });
    return std::exchange(events, {});
  }

  std::optional<std::filesystem::path> app_data;
  std::optional<std::filesystem::path> resources;
  std::optional<std::string> emit_error;
  std::optional<std::string> open_url_error;
  std::optional<std::string> reveal_error;
  std::optional<std::string> open_path_error;
  // Also hands every sent event on (to a loopback's log, for instance).
  std::function<void(std::string_view, const std::string&)> forward_events;

  std::mutex mutex;
  std::condition_variable event_sent;
  std::vector<Event> events;
  std::vector<int> exit_codes;
  int relaunches = 0;
  int exits_cancelled = 0;
  std::vector<std::string> opened_urls;
  std::vector<std::filesystem::path> revealed_files;
  std::vector<std::filesystem::path> opened_paths;
  int focus_requests = 0;
  std::vector<std::string> log_lines;
};

}  // namespace lv::desktop_plugin::testing
