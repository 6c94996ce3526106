#pragma once
// The close guard: a close or quit request is held back while the page can
// answer, and the page is asked with `lumovessa://close-requested`; it
// answers `confirm_close` or `cancel_close`. A question left unanswered for
// more than 20 s no longer holds anything back.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace lv::shell {

inline constexpr std::string_view kCloseRequestedEvent = "lumovessa://close-requested";
inline constexpr std::chrono::seconds kCloseAnswerLimit{20};

class CloseGuard {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The monotonic clock unless a test gives its own.
  explicit CloseGuard(Clock clock = {});
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

  // Under the guard's mutex: starts the question when none is pending and
  // gives true (ask); gives true while the pending question is at most 20 s
  // old (ask again, the time not renewed); false once it is older.
  bool begin_or_continue_question();
  // `cancel_close`: no question pending any more.
  void cancel();
  // `confirm_close`: no later close is held.
  void confirm() noexcept { confirmed_.store(true); }
  bool confirmed() const noexcept { return confirmed_.load(); }
  // Whether a question was asked and neither cancelled nor confirmed; an
  // expired question stays pending.
  bool question_pending() const;

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> pending_since_;
  std::atomic<bool> confirmed_{false};
};

}  // namespace lv::shell
