#pragma once
// The UI bridge: requests from the native side (the control server) to the
// page, each waiting under its request id until the page answers with
// `ui_response`; and the ready flag the page sets with `ui_ready` once it
// listens for them, which also arms the close guard.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kernel/json/value.hpp"

namespace lv::shell {

// The error object of the control protocol and of `ui_response`: any code
// text, a message, and the optional hint, feature id and operation index.
struct ControlError {
  std::string code{};
  std::string message{};
  std::optional<std::string> hint{};
  std::optional<std::string> feature_id{};
  std::optional<std::uint64_t> op_index{};
  friend bool operator==(const ControlError&, const ControlError&) = default;
};

// {"code", "message", "hint", "featureId", "opIndex"}, the last three only
// when present.
std::string control_error_text(const ControlError& error);

using UiOutcome = std::expected<json::JsonValue, ControlError>;

class UiBridge {
 public:
  UiBridge() = default;
  UiBridge(const UiBridge&) = delete;
  UiBridge& operator=(const UiBridge&) = delete;

  bool ready() const noexcept { return ready_.load(); }
  void set_ready() noexcept { ready_.store(true); }

  // Enters a waiting request: a new id (the first is 1) and the future its
  // outcome arrives on.
  struct Waiting {
    std::uint64_t request_id = 0;
    std::future<UiOutcome> outcome;
  };
  Waiting begin_request();
  // The same for a waiter that is told rather than blocked: `deliver` gets
  // the outcome once, or is destroyed uncalled when the request is given up
  // or replaced (its waiter then sees the request dropped). Gives the id.
  using Deliver = std::function<void(UiOutcome)>;
  std::uint64_t begin_request(Deliver deliver);
  // Gives up a waiting request (its waiter timed out); a later outcome for
  // it is dropped.
  void abandon_request(std::uint64_t request_id);
  // Completes the waiting request with the id; true when one was waiting.
  // An unknown or finished id drops the outcome.
  bool resolve_ui_request(std::uint64_t request_id, UiOutcome outcome);

  std::size_t pending_count() const;

 private:
  std::atomic<bool> ready_{false};
  std::atomic<std::uint64_t> counter_{0};
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Deliver> pending_;
};

}  // namespace lv::shell
