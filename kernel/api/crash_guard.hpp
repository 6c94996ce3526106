#pragma once
// The crash guard every labelled kernel operation runs in.
//
// The work runs so that an unwinding (a KernelFault, any other exception, or
// the Cancelled marker) is caught and never leaves the operation. After the
// work has ended, normally or not, the thread's cancel token is asked: a set
// token turns every outcome, success included, into "the operation was
// cancelled". Otherwise Cancelled also becomes that error, a crash becomes
// "kernel crashed during {label}: {text}" ("unknown panic" when the crash has
// no text), and the work's own result is returned as it is.
//
// Body resolution and argument checks run before the guard, in the caller.

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kernel/api/kernel_error.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::api {

// The text of a caught crash: the exception's message, or "unknown panic"
// when it has none (an empty message or a value that is not an exception).
std::string crash_text(const std::exception_ptr& crash);

// The error a guarded operation returns for a caught unwinding: cancelled for
// the Cancelled marker, otherwise kernel crashed with `label` and the text.
KernelError guard_error(std::string_view label, const std::exception_ptr& crash);

// A test's way into guarded work. The probe installed on a thread runs at the
// start of every guarded work on that thread, inside the guard, with the
// operation's label: it may throw (a crash of that operation) or set the
// thread's cancel token (a cancellation during the work). Without a probe
// nothing runs. Production code never installs one.
using GuardProbe = void (*)(std::string_view label);

// Runs the calling thread's probe, if any, with the label.
void run_guard_probe(std::string_view label);

// Installs a probe on the calling thread for the lifetime of this object and
// puts the previous one back when it ends.
class [[nodiscard]] ScopedGuardProbe {
 public:
  explicit ScopedGuardProbe(GuardProbe probe) noexcept;
  ~ScopedGuardProbe();
  ScopedGuardProbe(const ScopedGuardProbe&) = delete;
  ScopedGuardProbe& operator=(const ScopedGuardProbe&) = delete;

 private:
  GuardProbe previous_;
};

namespace detail {

template <typename R>
struct GuardResult {
  using type = std::expected<R, KernelError>;
};
template <typename T>
struct GuardResult<std::expected<T, KernelError>> {
  using type = std::expected<T, KernelError>;
};

}  // namespace detail

// Runs `work` under the crash guard; work started under a set token does not
// run at all (its outcome would be cancelled anyway), so that a caller
// unwinding a cancelled operation is not held by the calls it still makes.
// `work` returns either
// std::expected<T, KernelError> (returned as it is) or a plain value T
// (wrapped); the result is std::expected<T, KernelError>.
template <typename F>
auto run_guarded(std::string_view label, F&& work) ->
    typename detail::GuardResult<std::invoke_result_t<F&>>::type {
  using Result = typename detail::GuardResult<std::invoke_result_t<F&>>::type;
  std::optional<Result> result;
  std::exception_ptr crash;
  try {
    run_guard_probe(label);
    cancel::check_cancelled();
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      work();
      result.emplace();
    } else {
      result.emplace(work());
    }
  } catch (...) {
    crash = std::current_exception();
  }
  if (cancel::is_cancelled()) return std::unexpected(KernelError::cancelled());
  if (crash) return std::unexpected(guard_error(label, crash));
  return std::move(*result);
}

}  // namespace lv::api
