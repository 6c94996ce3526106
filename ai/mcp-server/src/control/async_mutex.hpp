#pragma once
// A lock that a coroutine waits for without blocking its thread and may
// hold across waits; waiters are served in the order they asked. A waiter
// that is cancelled leaves the queue (or, when the lock was handed to it
// meanwhile, passes it on).

#include <asio/awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>

namespace lv::mcp::control {

class AsyncMutex;

// Holds the lock until it is destroyed.
class AsyncLock {
 public:
  AsyncLock() = default;
  explicit AsyncLock(AsyncMutex* mutex) noexcept : mutex_(mutex) {}
  AsyncLock(AsyncLock&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
  AsyncLock& operator=(AsyncLock&& other) noexcept;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;
  ~AsyncLock() { release(); }
  void release() noexcept;

 private:
  AsyncMutex* mutex_ = nullptr;
};

class AsyncMutex {
 public:
  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  asio::awaitable<AsyncLock> lock();

 private:
  friend class AsyncLock;
  struct Waiter;
  void unlock() noexcept;

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace lv::mcp::control
