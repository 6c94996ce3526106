/*
 * Hands a lock from one coroutine to the next through a queue of waiters, each with a channel that
 * wakes it. The std::mutex guards only the flag and the queue and is not held across a wait.
 */
#include "ai/mcp-server/src/control/async_mutex.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace lv::mcp::control {

// The channel has room for one message, so a wake sent before the waiter has begun to receive is
// kept.
struct AsyncMutex::Waiter {
  explicit Waiter(const asio::any_io_executor& ex) : wake(ex, 1) {}
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> wake;
  // Set under the mutex when the lock is handed to this waiter.
  bool granted = false;
};

AsyncLock& AsyncLock::operator=(AsyncLock&& other) noexcept {
  if (this != &other) {
    release();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

void AsyncLock::release() noexcept {
  if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
}

asio::awaitable<AsyncLock> AsyncMutex::lock() {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard guard(mutex_);
    if (!locked_) {
      locked_ = true;
      waiter = nullptr;
    } else {
      waiter = std::make_shared<Waiter>(executor);
      waiters_.push_back(waiter);
    }
  }
  if (!waiter) co_return AsyncLock(this);
  auto [error, granted] = co_await waiter->wake.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (error) {
    bool owned = false;
    {
      std::lock_guard guard(mutex_);
      // A grant can cross with a cancellation. Once granted, the waiter has left the queue and
      // owns the lock, so it must pass it on; otherwise it is erased so that unlock cannot pick
      // it.
      owned = waiter->granted;
      if (!owned) std::erase(waiters_, waiter);
    }
    if (owned) unlock();
    throw asio::system_error(error);
  }
  co_return AsyncLock(this);
}

void AsyncMutex::unlock() noexcept {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard guard(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
    // locked_ stays true during the hand-over, so a newcomer cannot take the lock before this
    // waiter wakes.
    next->granted = true;
  }
  next->wake.try_send(asio::error_code{}, true);
}

}  // namespace lv::mcp::control
