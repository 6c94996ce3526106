#pragma once
// What the client reads of a surface analysis: the compact result (the
// headline members, only the edges and faces that need attention, long
// lists cut at the listing limit with what was left out, grouped issues,
// five significant digits) and the short text in front of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/json/value.hpp"

namespace lv::mcp::surface {

// The compact result of the desktop's analysis reply; any value gives an
// object (a reply that is no object gives empty lists). `report_path` is
// the file the full reply was written to, when one was.
json::JsonValue compact_surface_result(const json::JsonValue& reply, std::uint64_t max_listed,
                                       std::optional<std::string_view> report_path);

// The plain-text verdict of a compact result: header, acceptance thresholds, continuity
// counts, failing edges, faces not smooth inside, issues, report file and
// the next step. Every line ends with a line feed; any value gives a text.
std::string surface_result_text(const json::JsonValue& result);

// "[x, y, z]" with four significant digits, or "?" for anything but an
// array of three elements (an element that is no number reads as 0).
std::string point_text(const json::JsonValue* value);

}  // namespace lv::mcp::surface
