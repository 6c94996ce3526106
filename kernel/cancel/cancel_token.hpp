#pragma once
// Cooperative cancellation of kernel operations.
//
// The core creates one CancelToken per model operation and sets it when the
// user (or a control client) asks to stop. The kernel never receives the token
// as an argument: every thread has a current-token slot, filled by whoever
// runs an operation on that thread (ScopedCancelToken) and by the worker pool
// for each job it runs. Long algorithms call check_cancelled() between steps;
// when the current token is set it unwinds with lv::core::Cancelled, which the
// operation's crash guard reports as "the operation was cancelled".

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "kernel/core/fault.hpp"

namespace lv::cancel {

// A shared cancel flag. Copies share the flag; it starts clear, is set once
// and is never cleared.
class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  // Copy only: a moved-from token would have no flag, so moves copy too.
  CancelToken(const CancelToken&) = default;
  CancelToken& operator=(const CancelToken&) = default;

  // Asks every operation running under this token to stop.
  void cancel() const noexcept { flag_->store(true, std::memory_order_relaxed); }

  // Whether cancellation was requested. Relaxed: no data travels with the flag.
  bool is_cancelled() const noexcept { return flag_->load(std::memory_order_relaxed); }

  // Whether two tokens share one flag.
  friend bool operator==(const CancelToken& a, const CancelToken& b) noexcept {
    return a.flag_ == b.flag_;
  }

  // Number of references to the shared flag (for tests and diagnostics).
  long use_count() const noexcept { return flag_.use_count(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// The check point: unwinds with lv::core::Cancelled when the calling thread's
// current token is set; otherwise returns at once. No lock, no allocation.
void check_cancelled();

// Whether the calling thread has a current token and it is set. Never unwinds.
bool is_cancelled() noexcept;

// A new reference to the calling thread's current token, or nothing.
std::optional<CancelToken> current_cancel_token();

// Makes `token` the calling thread's current token, moving it out of the
// caller's variable (which is left empty). Installing nothing empties the
// slot. Returns the token that was current before; a caller that discards the
// result releases it.
std::optional<CancelToken> with_cancel_token(std::optional<CancelToken>& token) noexcept;
std::optional<CancelToken> with_cancel_token(std::optional<CancelToken>&& token) noexcept;

// with_cancel_token for callers that keep nothing: installs `token` (or
// none) and releases the token it replaces.
inline void set_cancel_token(std::optional<CancelToken> token) noexcept { with_cancel_token(std::move(token)); }

// Installs `token` for the lifetime of this object and puts the thread's
// previous token back when it ends, also while unwinding (with Cancelled or a
// fault). The only way operations and pool jobs install tokens.
class [[nodiscard]] ScopedCancelToken {
 public:
  explicit ScopedCancelToken(std::optional<CancelToken> token) noexcept
      : previous_(with_cancel_token(std::move(token))) {}
  ~ScopedCancelToken() { with_cancel_token(previous_); }

  ScopedCancelToken(const ScopedCancelToken&) = delete;
  ScopedCancelToken& operator=(const ScopedCancelToken&) = delete;

 private:
  std::optional<CancelToken> previous_;
};

// Runs `work` with `token` installed as the current token (scoped).
template <typename F>
decltype(auto) run_with_cancel_token(std::optional<CancelToken> token, F&& work) {
  ScopedCancelToken scope(std::move(token));
  return std::forward<F>(work)();
}

}  // namespace lv::cancel
