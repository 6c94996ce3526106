/*
 * Times one close question under a mutex: the first request stores its start, later ones measure
 * from it, and cancel() clears it.
 */
#include "bindings/desktop-plugin/shell/close_guard.hpp"

#include <utility>

namespace lv::shell {

CloseGuard::CloseGuard(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

bool CloseGuard::begin_or_continue_question() {
  // Read before the lock, so another thread may store a later start first; the elapsed time is
  // then taken as zero.
  const auto now = clock_();
  const std::lock_guard lock(mutex_);
  if (!pending_since_) {
    pending_since_ = now;
    return true;
  }
  // Any fraction of a second past the limit lets the request through.
  const auto elapsed = now > *pending_since_ ? now - *pending_since_ : std::chrono::steady_clock::duration::zero();
  return elapsed <= kCloseAnswerLimit;
}

void CloseGuard::cancel() {
  const std::lock_guard lock(mutex_);
  pending_since_.reset();
}

bool CloseGuard::question_pending() const {
  const std::lock_guard lock(mutex_);
  return pending_since_.has_value();
}

}  // namespace lv::shell
