/*
 * Builds KernelError values whose kind matches their message: cancelled and crashed use fixed
 * wording without a hint, while invalid takes both texts from its caller.
 */
#include "kernel/api/kernel_error.hpp"

#include <fmt/core.h>

namespace lv::api {

KernelError KernelError::invalid(std::string message, std::optional<std::string> hint) {
  return KernelError{std::move(message), std::move(hint), KernelErrorKind::InvalidArgument};
}

KernelError KernelError::cancelled() {
  return KernelError{std::string(kCancelledMessage), std::nullopt, KernelErrorKind::Cancelled};
}

KernelError KernelError::crashed(std::string_view label, std::string_view text) {
  return KernelError{fmt::format("kernel crashed during {}: {}", label, text), std::nullopt,
                     KernelErrorKind::KernelCrashed};
}

// The reference points into `error`, so copy the text if it must outlive it.
const std::string& to_string(const KernelError& error) noexcept { return error.message; }

}  // namespace lv::api
