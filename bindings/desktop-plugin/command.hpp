#pragma once
// The seam between the shell and the commands: a request is a command name,
// its argument text (one JSON object) and a reply channel that accepts
// exactly one answer; events go out through one sink. The loopback
// transport and the desktop window bind the same seam.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/path_access.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"

namespace lv::shell {
class ShellHost;
}

namespace lv::desktop_plugin {

class Runtime;

// Receives the one answer of a request: ok with the reply's JSON text, or
// not ok with the error value's JSON text.
using ReplySink = std::function<void(bool ok, std::string json_text)>;
// Receives an event by name with its payload's JSON text.
using EventSink = std::function<void(std::string_view event, std::string payload_json)>;
// Receives one log line (without its end of line).
using LogSink = std::function<void(std::string_view line)>;

// The reply channel: the first answer goes to the sink, any later one is
// dropped, so that a request is answered exactly once on every path.
class Responder {
 public:
  Responder() = default;
  explicit Responder(ReplySink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(std::string json_text) const { answer(true, std::move(json_text)); }
  void reject(std::string json_text) const { answer(false, std::move(json_text)); }
  // The command error value of the failure.
  void reject(document::CommandError error) const;
  // A plain text error, sent as a JSON string.
  void reject_text(std::string_view text) const;

 private:
  struct State {
    explicit State(ReplySink s) : sink(std::move(s)) {}
    ReplySink sink;
    std::atomic<bool> answered{false};
  };
  void answer(bool ok, std::string json_text) const;
  std::shared_ptr<State> state_;
};

struct CommandRequest {
  std::string name;
  std::string args_text;  // a JSON object
  Responder reply;
};

// Everything a command reaches besides its arguments: the application's
// shared state objects and the shell's services.
struct App {
  std::shared_ptr<document::LumovessaState> state;
  std::shared_ptr<PathAccess> paths;
  std::shared_ptr<Runtime> runtime;
  EventSink events;
  LogSink log;  // standard error when empty
  // The shell with its registry of shared state objects; the shell's own
  // commands need it, and answer as for a missing state without it.
  std::shared_ptr<shell::ShellHost> host;
};

void log_line(const App& app, std::string_view line);

inline constexpr std::string_view kModelChangedEvent = "lumovessa://model-changed";

}  // namespace lv::desktop_plugin
