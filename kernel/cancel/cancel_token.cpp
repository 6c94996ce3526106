#include "kernel/cancel/cancel_token.hpp"

namespace lv::cancel {
namespace {

// The per-thread slot; released with its thread.
thread_local std::optional<CancelToken> t_current;

}  // namespace

void check_cancelled() {
  // Reading through the slot is enough: only this thread changes the slot, so
  // the token stays alive for the read without taking a reference of its own.
  if (t_current && t_current->is_cancelled()) throw lv::core::Cancelled{};
}

bool is_cancelled() noexcept { return t_current && t_current->is_cancelled(); }

std::optional<CancelToken> current_cancel_token() { return t_current; }

std::optional<CancelToken> with_cancel_token(std::optional<CancelToken>& token) noexcept {
  std::optional<CancelToken> previous = std::move(t_current);
  t_current = std::move(token);
  token.reset();
  return previous;
}

std::optional<CancelToken> with_cancel_token(std::optional<CancelToken>&& token) noexcept {
  return with_cancel_token(token);
}

}  // namespace lv::cancel
