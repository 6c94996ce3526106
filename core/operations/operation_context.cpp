/*
 * Keeps a stack of running operations per thread, in step with the thread's cancel token. Entering
 * pushes and installs the operation's token; leaving pops and sets the token it is handed, so the
 * two must be paired, innermost first, on the same thread.
 */
#include "core/operations/operation_context.hpp"

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/fault.hpp"

namespace lv::operations {

namespace {

// The thread's running operations, innermost last; released with the thread.
std::vector<OperationHandle>& thread_operations() {
  thread_local std::vector<OperationHandle> operations;
  return operations;
}

}  // namespace

std::optional<cancel::CancelToken> enter_operation_context(const OperationHandle& operation) {
  thread_operations().push_back(operation);
  return cancel::with_cancel_token(std::optional<cancel::CancelToken>(operation->cancel));
}

// A null handle pushes nothing and must not be matched by leave_operation, which would pop an
// enclosing operation instead.
EnteredOperation enter_operation(const OperationHandle& operation) {
  if (!operation) return {};
  return {true, enter_operation_context(operation)};
}

void leave_operation(std::optional<cancel::CancelToken> previous) noexcept {
  auto& operations = thread_operations();
  if (!operations.empty()) operations.pop_back();
  cancel::set_cancel_token(std::move(previous));
}

void report_stage(std::string text) {
  const auto& operations = thread_operations();
  // Without an operation on this thread the text is dropped.
  if (operations.empty()) return;
  RunningOperation& operation = *operations.back();
  const std::lock_guard lock(operation.mutex);
  operation.record.stage = std::move(text);
}

OperationHandle current_operation() {
  const auto& operations = thread_operations();
  return operations.empty() ? nullptr : operations.back();
}

bool operation_cancel_requested() noexcept {
  const auto& operations = thread_operations();
  return !operations.empty() && operations.back()->cancel.is_cancelled();
}

// Rethrows just to learn the type: a cancellation gives true and no text, anything else its crash
// text.
CaughtUnwinding classify_unwinding(const std::exception_ptr& caught) {
  try {
    if (caught) std::rethrow_exception(caught);
  } catch (const core::Cancelled&) {
    return {true, {}};
  } catch (...) {
  }
  return {false, api::crash_text(caught)};
}

}  // namespace lv::operations
