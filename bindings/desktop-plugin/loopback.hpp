#pragma once
// The loopback transport: requests and their JSON texts carried in-process
// to the dispatcher, with one log of events and replies in the order they
// happened. Tests and benchmarks drive the command layer through it; the
// desktop window binds the same seam to its channel.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

// Answer of the shell for a name the dispatcher did not handle.
inline constexpr std::string_view kUnknownCommandFormat = "unknown command `{}`";

struct Reply {
  bool ok = false;
  std::string json;  // the reply's or the error value's JSON text
};

// One entry of the transport's log.
struct LoggedMessage {
  enum class Kind { Event, Reply } kind = Kind::Event;
  std::string name;  // the event's name, or the command's
  std::string json;
  bool ok = true;  // replies only
};

class Loopback {
 public:
  // A fresh application over the state; grants from `paths` (a new one when
  // null). The change notifier is installed.
  explicit Loopback(std::shared_ptr<document::LumovessaState> state, std::shared_ptr<PathAccess> paths = nullptr);
  ~Loopback();
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  // Sends a request; the future gives its one answer. A name the
  // dispatcher does not handle is answered by the shell as unknown.
  std::future<Reply> send(std::string name, std::string args_text = "{}");
  // Sends a request and waits for its answer (what send(...).get() gives,
  // without a promise per request).
  Reply call(std::string name, std::string args_text = "{}");

  std::vector<LoggedMessage> messages() const;
  std::vector<std::string> log_lines() const;
  // Empties the log of events and replies (a long run keeps it small); the
  // reply count used by wait_for_replies keeps counting.
  void clear_messages();
  // Waits until `count` replies are in the log.
  void wait_for_replies(std::size_t count) const;

  const std::shared_ptr<App>& app() const { return app_; }

 private:
  // Dispatches the request; `deliver` receives its one answer after the
  // answer is in the log.
  void dispatch(std::string name, std::string args_text, std::function<void(Reply)> deliver);

  std::shared_ptr<App> app_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<LoggedMessage> messages_;
  std::vector<std::string> log_lines_;
  std::size_t replies_ = 0;
};

}  // namespace lv::desktop_plugin
