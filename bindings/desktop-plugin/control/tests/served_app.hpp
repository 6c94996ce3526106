#pragma once
// A served application for the control server's tests: real core state,
// runtime and UI bridge, a recording shell, a scripted page that collects
// the ui-request events, and the server under test, reached over socket
// pairs.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/control/control_server.hpp"
#include "bindings/desktop-plugin/control/tests/control_client.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "core/document/lumovessa_state.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::desktop_plugin::control {
namespace served {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_client::Client;
using test_client::parse;

// The page's side of the UI bridge in a test: it collects the ui-request
// events; the test answers them (or not) through the bridge, as the page's
// ui_response command would.
class ScriptedPage {
 public:
  void on_event(std::string_view name, const std::string& payload) {
    if (name != kUiRequestEvent) return;
    const std::lock_guard lock(mutex_);
    requests_.push_back(parse(payload));
    arrived_.notify_all();
  }
  std::optional<json::JsonValue> next(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [&] { return !requests_.empty(); })) return std::nullopt;
    json::JsonValue out = std::move(requests_.front());
    requests_.pop_front();
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<json::JsonValue> requests_;
};


inline constexpr ControlLimits kShortLimits{.long_operation = 150'000ms, .open_file = 50'000ms, .adopt_model = 2'000ms,
                                     .view_request = 1'000ms, .drawn_request = 2'000ms};

// A served application: real core state, runtime and bridge, a recording
// shell, the scripted page, and the server under test.
struct Served {
  explicit Served(ControlLimits limits = kShortLimits,
                  std::shared_ptr<const interface::Kernel> kernel = std::make_shared<interface::KernelObject>()) {
    dir = fs::temp_directory_path() / ("lv-control-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    host = std::make_shared<testing::RecordingHost>();
    host->app_data = dir;
    host->forward_events = [this](std::string_view name, const std::string& payload) { page.on_event(name, payload); };
    app = std::make_shared<App>();
    app->state = document::make_lumovessa_state(std::move(kernel));
    app->paths = std::make_shared<PathAccess>();
    app->runtime = std::make_shared<Runtime>();
    app->host = host;
    const std::weak_ptr<testing::RecordingHost> weak = host;
    app->events = [weak](std::string_view event, std::string payload) {
      if (auto h = weak.lock()) (void)h->emit(event, std::move(payload));
    };
    app->log = [weak](std::string_view line) {
      if (auto h = weak.lock()) h->log(line);
    };
    host->state().manage(app->state);
    bridge = std::make_shared<shell::UiBridge>();
    host->state().manage(bridge);
    server = std::make_unique<ControlServer>(app, limits);
  }
  ~Served() {
    app->runtime->shutdown();
    server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  Client connect_raw() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    server->serve_connection(shell::UniqueFd(fds[1]), token);
    return Client(fds[0]);
  }
  Client connect(std::string_view client = R"({"name":"Helper","version":"1"})") {
    Client c = connect_raw();
    c.send(fmt::format(R"({{"hello":{{"token":"{}","protocol":1,"aiClient":{}}}}})", token, client));
    EXPECT_EQ(c.line(), R"({"hello":{"appVersion":"0.5.2","kernel":"lumovessa-kernel","ok":true,"protocol":1}})");
    return c;
  }
  std::vector<std::string> events_named(std::string_view name) { return named(host->take_events(), name); }
  // The same once at least `count` of them have been sent: for events the
  // server sends on its own thread (a client's departure).
  std::vector<std::string> events_named_once(std::string_view name, std::size_t count) {
    return named(host->take_events_once(name, count), name);
  }
  static std::vector<std::string> named(const std::vector<testing::RecordingHost::Event>& events,
                                        std::string_view name) {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  // Answers the next ui-request as the page would.
  json::JsonValue answer_next(const shell::UiOutcome& outcome) {
    auto request = page.next();
    EXPECT_TRUE(request) << "no ui-request";
    if (!request) return {};
    const auto id = std::get<std::uint64_t>(*request->find("requestId")->as_number());
    bridge->resolve_ui_request(id, outcome);
    return *request;
  }

  fs::path dir;
  std::string token = std::string(64, '7');
  std::shared_ptr<testing::RecordingHost> host;
  std::shared_ptr<App> app;
  std::shared_ptr<shell::UiBridge> bridge;
  ScriptedPage page;
  std::unique_ptr<ControlServer> server;
};

}  // namespace served
}  // namespace lv::desktop_plugin::control
