#pragma once
// The shell the desktop plug-in runs on, bound to Qt: the application-data
// folder, events to the page of the window "main", the event loop's exit,
// the system's URL and path openers, the file browser and the main thread.

#include <atomic>

#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::desktop {

class DesktopWindow;

class QtShellHost : public shell::ShellHost {
 public:
  std::expected<std::filesystem::path, std::string> app_data_folder() override;
  std::expected<std::filesystem::path, std::string> resource_folder() override;
  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override;
  void exit(int code) override;
  void cancel_exit() override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  // Through the desktop's file-manager interface on the session bus
  // (org.freedesktop.FileManager1 ShowItems).
  std::expected<void, std::string> reveal_in_file_browser(const std::filesystem::path& file) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  void run_on_main_thread(std::function<void()> job) override;
  void focus_main_window() override;
  std::expected<void, std::string> relaunch() override;

  // The window "main" (none before it exists and after it is gone).
  void set_window(DesktopWindow* window);
  DesktopWindow* window() const { return window_.load(); }
  // The event loop asks whether it may end without a code (the last window
  // closed): the run-event handler decides; true when the exit goes ahead.
  bool request_exit();

 private:
  // Read from any thread; set on the main thread while no task runs.
  std::atomic<DesktopWindow*> window_{nullptr};
  std::atomic<bool> exit_cancelled_{false};
};

}  // namespace lv::desktop
