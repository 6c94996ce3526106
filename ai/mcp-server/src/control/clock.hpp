#pragma once
// The waits of the control client (reply time-outs, the handshake's limits,
// the pause before a second handshake, the launch wait) go through one
// clock, so that tests can run them on a clock of their own.

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace lv::mcp::control {

class ControlClock {
 public:
  using Duration = std::chrono::milliseconds;
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~ControlClock() = default;
  virtual TimePoint now() const = 0;
  // Completes after `delay`; a cancelled wait ends at once with
  // asio::error::operation_aborted.
  virtual asio::awaitable<void> sleep(Duration delay) = 0;
};

// The monotonic system clock with Asio timers.
std::shared_ptr<ControlClock> system_control_clock();

}  // namespace lv::mcp::control
