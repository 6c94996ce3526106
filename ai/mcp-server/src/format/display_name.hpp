#pragma once
// The rule for the names an AI client gives models (new_part, new_assembly,
// new_drawing and the rename operations): printable text of at most
// kMaxDisplayNameLength characters. Control characters would ring, cut or
// garble the window's lists and title bars, and the bidirectional controls
// (U+202A-U+202E, U+2066-U+2069, ...) would show a name other than the one
// stored.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lv::mcp::format {

inline constexpr std::size_t kMaxDisplayNameLength = 255;

// Why `name` (without the white space around it, which is not stored) cannot
// be a model's name, worded with `what` ("name", "operations[2]
// (rename_part): name"), or nothing when it can.
std::optional<std::string> display_name_problem(std::string_view name, std::string_view what);

}  // namespace lv::mcp::format
