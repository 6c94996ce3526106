#pragma once
// The shell as the desktop plug-in sees it: the platform that owns the
// window "main", the event loop and the process. The Qt host binds it in the
// desktop program; tests bind a recording host. Everything the plug-in's
// shell services need of the platform goes through this one interface, so
// that they run and are tested without a window.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

namespace lv::shell {

// The shared state objects of the application, one per type for the life of
// the process, reached by type from handlers, commands and tasks. The first
// registration of a type stays; a later one is refused. Each object guards
// its own contents.
class StateRegistry {
 public:
  // Registers `value` as the one object of type T; false (and `value`
  // dropped) when a T is registered already or `value` is null.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    if (!value) return false;
    const std::lock_guard lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }
  // The registered T, or null when none is.
  template <class T>
  std::shared_ptr<T> try_get() const {
    const std::lock_guard lock(mutex_);
    const auto found = objects_.find(std::type_index(typeid(T)));
    if (found == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }
  template <class T>
  bool has() const {
    return try_get<T>() != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> objects_;
};

// The label of the application's one main window.
inline constexpr std::string_view kMainWindow = "main";

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // The application-data folder: home + "Library/Application Support" + the
  // application identifier (lv::app_paths::app_data_folder on every OS);
  // the reason as text when there is none. Creates nothing.
  virtual std::expected<std::filesystem::path, std::string> app_data_folder() = 0;
  // The folder of the application's resources (it holds "resources/...");
  // the reason as text when there is none.
  virtual std::expected<std::filesystem::path, std::string> resource_folder() = 0;

  // Sends an event to the page of the window "main", with its payload as
  // JSON text; the reason as text when it cannot be sent.
  virtual std::expected<void, std::string> emit(std::string_view event, std::string payload_json) = 0;

  // Asks the event loop to end with `code`; the exit handling of the run
  // events runs. When the request cannot reach the event loop the host ends
  // the process at once with that code.
  virtual void exit(int code) = 0;
  // Cancels the exit request being delivered (RunEvent ExitRequested without
  // a code); called from inside on_run_event.
  virtual void cancel_exit() = 0;

  // Opens an address (https:, mailto:, file:) with the system's opener; the
  // opener's reason as text when it fails.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // Shows `file` selected in a window of the desktop's file browser; the
  // reason as text when it cannot. Without a file browser this host has
  // none to offer.
  virtual std::expected<void, std::string> reveal_in_file_browser(const std::filesystem::path& file);
  // Opens a file or folder with the system's opener (a folder in the file
  // browser); the reason as text when it cannot.
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path);

  // Runs `job` on the main thread (the thread of the event loop), later;
  // never waits for it.
  virtual void run_on_main_thread(std::function<void()> job) = 0;

  // Brings the window "main" forward: restores it when minimised, shows it,
  // gives it the keyboard focus; a failure of one step does not stop the
  // next. Nothing when there is no such window.
  virtual void focus_main_window() = 0;

  // Writes one line (no end of line) to the program's log, standard error
  // unless the host says otherwise.
  virtual void log(std::string_view line);

  // Starts the installed program anew once this run has ended (after an
  // update) and asks the event loop to end; the reason as text when this
  // shell cannot. The default cannot.
  virtual std::expected<void, std::string> relaunch();

  // The application's shared state objects.
  StateRegistry& state() noexcept { return state_; }
  const StateRegistry& state() const noexcept { return state_; }

 private:
  StateRegistry state_;
};

// What the event loop reports to the run-event handler.
namespace run_event {
// The operating system asks to open these addresses (file: URLs among them).
struct OpenUrls {
  std::vector<std::string> urls;
};
// The shell asks whether the application may end: without a code (the last
// window closed) the close guard may hold it back (host.cancel_exit()); with
// a code it always goes ahead.
struct ExitRequested {
  std::optional<int> code;
};
// The event loop has ended; the last event before the process ends.
struct Exit {};
}  // namespace run_event
using RunEvent = std::variant<run_event::OpenUrls, run_event::ExitRequested, run_event::Exit>;

// What a window reports to the window-event handler.
namespace window_event {
// The window's close button or the like; the handler's answer says whether
// the shell must cancel the close.
struct CloseRequested {
  std::string window;  // its label
};
// Files dropped onto the window (the drop itself).
struct FilesDropped {
  std::string window;
  std::vector<std::filesystem::path> paths;
};
}  // namespace window_event
using WindowEvent = std::variant<window_event::CloseRequested, window_event::FilesDropped>;

}  // namespace lv::shell
