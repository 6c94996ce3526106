#pragma once
// Claude Code keeps its MCP servers itself: the server is asked about,
// added and removed through its program `claude`.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/ai_clients/edit_outcome.hpp"
#include "bindings/desktop-plugin/services/ai_clients/program_runner.hpp"

namespace lv::ai_clients {

inline constexpr std::size_t kFailureDetailLength = 600;

struct ClaudeRegistration {
  bool registered = false;
  std::optional<std::string> command;
};

// The text after "Command:" on the first line that starts with it once
// trimmed, itself trimmed.
std::optional<std::string> registered_command_line(std::string_view output);

// The trimmed standard error, or the trimmed standard output when that is
// blank, cut to its first 600 characters.
std::string failure_detail(const ProgramOutput& output);

// `claude mcp get lumovessa`; any failure reads as not registered.
ClaudeRegistration claude_mcp_get(const std::filesystem::path& claude,
                                  std::chrono::milliseconds deadline = kProgramDeadline);

// Removes an earlier user-scope registration (its outcome ignored), then adds
// the server. Never Unchanged.
EditOutcome register_with_claude(const std::filesystem::path& claude, std::string_view command,
                                 std::chrono::milliseconds deadline = kProgramDeadline);
EditOutcome unregister_from_claude(const std::filesystem::path& claude,
                                   std::chrono::milliseconds deadline = kProgramDeadline);

}  // namespace lv::ai_clients
