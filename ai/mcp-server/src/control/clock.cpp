/*
 * Implements the control client's clock with the steady clock and an Asio timer on the calling
 * coroutine's executor, so changes of the wall clock do not affect the waits.
 */
#include "ai/mcp-server/src/control/clock.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace lv::mcp::control {

namespace {
class SystemClock final : public ControlClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> sleep(Duration delay) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
  }
};
}  // namespace

std::shared_ptr<ControlClock> system_control_clock() {
  // One instance serves the whole process, built on the first call.
  static const std::shared_ptr<ControlClock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace lv::mcp::control
