/*
 * Turns a caught exception into the text or KernelError that a guarded operation reports. One
 * probe pointer is kept per thread; ScopedGuardProbe swaps it in and later restores the saved one,
 * so nested scopes must end in reverse order.
 */
#include "kernel/api/crash_guard.hpp"

#include "kernel/core/fault.hpp"

namespace lv::api {

namespace {

thread_local GuardProbe tl_guard_probe = nullptr;

}  // namespace

void run_guard_probe(std::string_view label) {
  if (tl_guard_probe != nullptr) tl_guard_probe(label);
}

ScopedGuardProbe::ScopedGuardProbe(GuardProbe probe) noexcept : previous_(tl_guard_probe) { tl_guard_probe = probe; }

ScopedGuardProbe::~ScopedGuardProbe() { tl_guard_probe = previous_; }

std::string crash_text(const std::exception_ptr& crash) {
  if (!crash) return std::string(kUnknownPanicText);
  try {
    std::rethrow_exception(crash);
  } catch (const std::exception& e) {
    const char* text = e.what();
    // A null or empty message falls through to the fallback, so the result is not empty.
    if (text != nullptr && *text != '\0') return text;
  } catch (...) {
  }
  return std::string(kUnknownPanicText);
}

KernelError guard_error(std::string_view label, const std::exception_ptr& crash) {
  if (!crash) return KernelError::crashed(label, kUnknownPanicText);
  try {
    std::rethrow_exception(crash);
  } catch (const core::Cancelled&) {
    return KernelError::cancelled();
  } catch (...) {
  }
  return KernelError::crashed(label, crash_text(crash));
}

}  // namespace lv::api
