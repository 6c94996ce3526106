/*
 * Sets up a whole command layer for one test and takes it down again. The constructor points HOME
 * at a fresh folder, derives the application-data folder from it, registers the shared state
 * objects with the recording host and attaches that host to the loopback, through which call()
 * then sends commands. Tests may also reach into the public members, which are the same objects
 * the commands use. HOME belongs to the whole process and the folder is named after the process
 * and the test, so only one ShellApp may live at a time.
 */
#pragma once
// The command layer over a recording shell, for tests: HOME is a fresh
// temporary folder (so the application-data folder is inside it), the
// shell's registry holds every state object the shell commands use, the
// loopback carries the requests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/shell/close_guard.hpp"
#include "bindings/desktop-plugin/shell/open_files.hpp"
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "core/app_paths/app_paths.hpp"
#include "core/document/values/recovery.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/json/text_reader.hpp"
#include "lv_test_files.hpp"

namespace lv::desktop_plugin::testing {

using test_support::read_file;

// The reply's value; a failed reply fails the test.
inline json::JsonValue ok_value(const Reply& reply) {
  // These checks don't stop the test: after a failure the caller goes on with whatever value could
  // be parsed, or with a default one.
  EXPECT_TRUE(reply.ok) << reply.json;
  auto value = json::read_raw_json_value(reply.json);
  EXPECT_TRUE(value.has_value()) << reply.json;
  return value ? std::move(*value) : json::JsonValue();
}

class ShellApp {
 public:
  // `session` names this run's recovery session folder.
  explicit ShellApp(std::string session = "s2000-2")
      : home_(std::filesystem::temp_directory_path() /
              ("lv-shell-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        state(document::make_lumovessa_state(std::make_shared<interface::KernelObject>())),
        loop(state) {
    // Clears what a crashed run with the same process id and test name may have left.
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const char* old = std::getenv("HOME");
    if (old != nullptr) old_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
    host = std::make_shared<RecordingHost>();
    // Must follow the change of HOME, or tests would write to the user's real data folder.
    host->app_data = app_paths::app_data_folder();
    host->state().manage(state);
    host->state().manage(loop.app()->paths);
    host->state().manage(queue);
    host->state().manage(bridge);
    host->state().manage(guard);
    host->state().manage(recovery);
    host->state().manage(loop.app()->runtime);
    loop.app()->host = host;
    // Needs the host's folder from above. Tests may reset the location to act as a run without
    // recovery.
    recovery->location = document::RecoveryLocation{app_data() / "recovery", std::move(session)};
    std::filesystem::create_directories(recovery->location->session_folder());
  }
  ~ShellApp() {
    // A HOME that was unset before is unset again, not left empty.
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::filesystem::remove_all(home_);
  }
  // A copy would delete the folder twice, and the guard's clock holds a pointer to this object.
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  std::filesystem::path app_data() const { return *host->app_data; }
  std::filesystem::path home() const { return home_; }
  Reply call(std::string name, std::string args = "{}") { return loop.call(std::move(name), std::move(args)); }

 private:
  std::filesystem::path home_;
  std::optional<std::string> old_home_;

 public:
  // The close guard's clock. It stands still until a test moves it, so time limits need no
  // waiting.
  std::chrono::steady_clock::time_point now{};
  // Declared before the loopback, which is constructed from it.
  std::shared_ptr<document::LumovessaState> state;
  Loopback loop;
  std::shared_ptr<RecordingHost> host;
  std::shared_ptr<shell::OpenFilesQueue> queue = std::make_shared<shell::OpenFilesQueue>();
  std::shared_ptr<shell::UiBridge> bridge = std::make_shared<shell::UiBridge>();
  std::shared_ptr<shell::CloseGuard> guard = std::make_shared<shell::CloseGuard>([this] { return now; });
  std::shared_ptr<document::RecoveryState> recovery = std::make_shared<document::RecoveryState>();
};

}  // namespace lv::desktop_plugin::testing
