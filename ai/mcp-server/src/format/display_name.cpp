/*
 * Trims a proposed name, walks it one code point at a time and words the first problem it finds,
 * or returns nothing when the name may be stored.
 */
#include "ai/mcp-server/src/format/display_name.hpp"

#include <fmt/format.h>

#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::format {

namespace {

bool forbidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::optional<std::string> display_name_problem(std::string_view given, std::string_view what) {
  // The white space around a name is dropped before it is stored.
  const std::string_view name = core::trim_unicode_white_space(given);
  std::size_t length = 0;
  // The decoder moves i past the code point it reads, so the loop header has no step.
  for (std::size_t i = 0; i < name.size();) {
    const char32_t c = core::next_utf8_code_point(name, i);
    if (forbidden(c)) {
      return fmt::format("{} holds the control character U+{:04X}; give printable text", what,
                         static_cast<std::uint32_t>(c));
    }
    // Counts code points, not bytes: 255 two-byte letters take 510 bytes and still pass.
    ++length;
  }
  if (length > kMaxDisplayNameLength) {
    return fmt::format("{} is {} characters long; at most {}", what, length, kMaxDisplayNameLength);
  }
  return std::nullopt;
}

}  // namespace lv::mcp::format
