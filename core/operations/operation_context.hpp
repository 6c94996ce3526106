#pragma once
// The operations a thread runs, innermost last, and the thread's cancel
// token. Entering an operation makes its CancelToken the thread's current
// token, so every kernel checkpoint on the thread honours the operation's
// cancel request; stage texts reported on the thread land in the innermost
// operation's record. Worker threads of an operation enter it too.
//
// Tokens themselves, check_cancelled and the Cancelled marker are
// kernel/cancel's; set_cancel_token (install a token or none, release the
// replaced one) is cancel::set_cancel_token.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/operations/operation_registry.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::operations {

// Pushes `operation` onto the thread's operations and installs its token;
// returns the token that was current before, for leave_operation.
[[nodiscard]] std::optional<cancel::CancelToken> enter_operation_context(const OperationHandle& operation);

struct EnteredOperation {
  bool entered = false;
  std::optional<cancel::CancelToken> previous;
};
// For workers: with no operation nothing happens (entered false); otherwise
// as enter_operation_context.
[[nodiscard]] EnteredOperation enter_operation(const OperationHandle& operation);

// Pops the thread's innermost operation (nothing when there is none) and
// installs `previous` as the current token.
void leave_operation(std::optional<cancel::CancelToken> previous) noexcept;

// Replaces the stage text of the thread's innermost operation; dropped when
// the thread runs no operation.
void report_stage(std::string text);

// A new reference to the thread's innermost operation, or none.
[[nodiscard]] OperationHandle current_operation();

// Whether the innermost operation's cancel request is set.
[[nodiscard]] bool operation_cancel_requested() noexcept;

// Enters an operation (when given one) for the lifetime of the scope and
// leaves it on every exit, unwinding included.
class [[nodiscard]] OperationScope {
 public:
  explicit OperationScope(const OperationHandle& operation) : entered_(enter_operation(operation)) {}
  ~OperationScope() {
    if (entered_.entered) leave_operation(std::move(entered_.previous));
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  EnteredOperation entered_;
};

// How a caught unwinding ended a computation: by the cancellation marker
// (whatever the token says), or by a crash with its text (api::crash_text:
// the exception's message, else "unknown panic").
struct CaughtUnwinding {
  bool cancelled = false;
  std::string crash_text;  // empty when cancelled
};
[[nodiscard]] CaughtUnwinding classify_unwinding(const std::exception_ptr& caught);

// The parallel step of an operation: step(i) for every item index, on the
// worker pool with every job inside the calling thread's current operation
// (its token and its stage reports), results in item order. One item, or a
// single processor, runs on the calling thread. An unwinding of a job is
// raised again on the calling thread after the join (the lowest index wins).
template <typename Step>
auto run_operation_step(std::size_t items, Step&& step) {
  using R = std::decay_t<std::invoke_result_t<Step&, std::size_t>>;
  std::vector<R> out;
  if (items <= 1 || pool::worker_count() <= 1) {
    out.reserve(items);
    for (std::size_t i = 0; i < items; ++i) out.push_back(step(i));
    return out;
  }
  const OperationHandle operation = current_operation();
  return pool::parallel_map_index(items, [&](std::size_t i) {
    const OperationScope scope(operation);
    return step(i);
  });
}

}  // namespace lv::operations
