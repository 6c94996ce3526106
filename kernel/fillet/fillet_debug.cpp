/*
 * Formats edge identities as text and writes finished lines to standard error; the writer does not
 * test the switch itself, so callers ask fillet_debug_on first.
 */
#include "kernel/fillet/fillet_debug.hpp"

#include <cstdint>
#include <cstdio>

#include <fmt/format.h>

#include "kernel/core/numeric.hpp"

namespace lv::fillet {

bool fillet_debug_on() noexcept { return core::env_switch(kFilletDebugSwitch); }

void write_fillet_debug_line(std::string_view line) {
  // Copied so that the text and its line break leave in one fwrite.
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string edge_id_text(EdgeId id) { return fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(id)); }

// No identities give "[]".
std::string edge_ids_text(std::span<const EdgeId> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += edge_id_text(ids[i]);
  }
  out += "]";
  return out;
}

}  // namespace lv::fillet
