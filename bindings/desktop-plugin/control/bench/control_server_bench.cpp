// The control server's speed goals: get_model round trips one after another
// on one connection (goal 10,000 a second) and a status request with 100
// open models (goal under 5 ms).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bindings/desktop-plugin/control/control_server.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "core/document/lumovessa_state.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace {

namespace control = lv::desktop_plugin::control;

// Each benchmark builds one of these and opens a single connection on it. The client side keeps
// its unread bytes in `pending`, which is not tied to a descriptor, so one Served can follow only
// one connection at a time.
struct Served {
  Served() {
    app = std::make_shared<lv::desktop_plugin::App>();
    app->state = lv::document::make_lumovessa_state(std::make_shared<lv::interface::KernelObject>());
    app->runtime = std::make_shared<lv::desktop_plugin::Runtime>();
    app->log = [](std::string_view) {};
    server = std::make_unique<control::ControlServer>(app);
  }
  // The runtime is shut down while the server and the app still exist; the server goes next, and
  // the app reference is dropped with the members.
  ~Served() {
    app->runtime->shutdown();
    server.reset();
  }
  // A connection past its hello: the client's end.
  int connect() {
    // fds[1] is handed to the server, fds[0] stays with the caller, which has to close it.
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    server->serve_connection(lv::shell::UniqueFd(fds[1]), token);
    send_line(fds[0], fmt::format(R"({{"hello":{{"token":"{}"}}}})", token));
    (void)read_line(fds[0]);
    return fds[0];
  }
  static void send_line(int fd, const std::string& line) {
    const std::string bytes = line + "\n";
    (void)::write(fd, bytes.data(), bytes.size());
  }
  std::string read_line(int fd) {
    // A read may end inside a line or run past it, so bytes collect in `pending`: with "ab\ncd"
    // there, this returns "ab" and keeps "cd" for the next call.
    for (;;) {
      if (const auto end = pending.find('\n'); end != std::string::npos) {
        std::string out = pending.substr(0, end);
        pending.erase(0, end + 1);
        return out;
      }
      char chunk[65536];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return {};
      pending.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::string token = std::string(64, 'b');
  std::string pending;
  std::shared_ptr<lv::desktop_plugin::App> app;
  std::unique_ptr<control::ControlServer> server;
};

void BM_GetModelRoundTrip(benchmark::State& state) {
  Served s;
  (void)s.server->dispatch("new_part", lv::json::JsonObject()).get();
  const int fd = s.connect();
  const std::string request = R"({"id":1,"method":"get_model","params":{"modelId":"m1"}})";
  for (auto _ : state) {
    Served::send_line(fd, request);
    benchmark::DoNotOptimize(s.read_line(fd));
  }
  state.SetItemsProcessed(state.iterations());
  ::close(fd);
}
// Real time is used because the client thread spends the round trip blocked in read, which its CPU
// time would not count.
BENCHMARK(BM_GetModelRoundTrip)->UseRealTime();

void BM_StatusWithOpenModels(benchmark::State& state) {
  Served s;
  // Waiting on each call means that all the models exist before the first timed request.
  for (int i = 0; i < state.range(0); ++i) (void)s.server->dispatch("new_part", lv::json::JsonObject()).get();
  const int fd = s.connect();
  const std::string request = R"({"id":1,"method":"status"})";
  for (auto _ : state) {
    Served::send_line(fd, request);
    benchmark::DoNotOptimize(s.read_line(fd));
  }
  state.SetItemsProcessed(state.iterations());
  ::close(fd);
}
BENCHMARK(BM_StatusWithOpenModels)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
