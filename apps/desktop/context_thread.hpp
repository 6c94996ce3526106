#pragma once
// Builds the shell context on a thread of its own with an 8 MiB stack and
// waits for it.

#include <cstddef>
#include <expected>
#include <string>

#include "bindings/desktop-plugin/setup/shell_context.hpp"

namespace lv::desktop {

inline constexpr std::size_t kContextThreadStack = 8388608;
inline constexpr std::string_view kContextThreadFailure = "unable to create thread with 8MiB stack";

// The context, or the reason it could not be built (the thread could not
// start: kContextThreadFailure).
std::expected<setup::ShellContext, std::string> build_context_on_own_thread();

}  // namespace lv::desktop
