#pragma once
// The fillet engine's diagnostic lines. With the environment variable
// KN_FILLET_DEBUG present (any value, looked up each time a line would be
// written) the engine writes one-line diagnostics to standard error; without
// it, nothing.

#include <span>
#include <string>
#include <string_view>

#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

// The diagnostic switch of the fillet engine.
inline constexpr const char* kFilletDebugSwitch = "KN_FILLET_DEBUG";

[[nodiscard]] bool fillet_debug_on() noexcept;

// Writes the line and a line break to standard error (one write).
void write_fillet_debug_line(std::string_view line);

// "0x" and the lowercase hexadecimal digits of the identity.
[[nodiscard]] std::string edge_id_text(EdgeId id);

// "[" + the identities joined by ", " + "]".
[[nodiscard]] std::string edge_ids_text(std::span<const EdgeId> ids);

}  // namespace lv::fillet
