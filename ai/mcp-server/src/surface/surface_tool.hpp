#pragma once
// analyze_surfaces: the desktop's surface-quality analysis of a part or an
// imported model (continuity across edges, findings on faces), its full
// reply optionally kept in a report file, and a summary for the client.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "ai/mcp-server/src/surface/surface_args.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::surface {

// The report file asked for: none for an absent or blank report_path, else
// the absolute path, refused unless its file name ends in .json (any case)
// and it names no existing folder.
std::expected<std::optional<std::string>, control::ControlCallError> settle_report_path(
    const std::optional<std::string>& report_path);

// The one part or imported model of a list_models reply, or the refusal
// that names none or all of them.
std::expected<std::string, std::string> only_analysable_model(const json::JsonValue& models);

// Writes the report text to `path`: missing folders are created, and the
// file is replaced whole or, when the write fails, left as it was
// ("cannot create {}: {}", "cannot write {}: {}").
std::expected<void, std::string> write_report_text(const std::string& path, std::string_view text);

// The tool's text: the summary, then the compact result as JSON.
std::string analysis_reply_text(const json::JsonValue& reply, std::uint64_t max_listed,
                                std::optional<std::string_view> report_path);

// The surface analysis tool group (analyze_surfaces).
ToolRegistry surface_tools();

}  // namespace lv::mcp::surface
