#pragma once
// The entry of lumovessa-mcp: the command line, the profile, logging, the
// runtime, and serving the MCP session on standard input and output until
// the AI client disconnects. Exit status 0 after --help, --version or a
// normal end of the session, 1 when the runtime or the session fails, 2 for
// command-line errors.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace lv::mcp {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The help text; its line 19 shows the default control-file path, or
// "(unknown on this OS)" when there is none. Computed at each call.
std::string help_text();

// An immediate end of the program: what to print where, and the status.
struct ImmediateExit {
  int status = kExitOk;
  std::string stdout_text;
  std::string stderr_text;
};

// The profile value given on the command line, if any.
struct CommandLine {
  std::optional<std::string> profile;
};

// Walks the arguments (after the program name) left to right: --version/-V
// and --help/-h end at once; an unknown argument or a trailing --profile is
// a usage error; the last --profile value counts, checked only afterwards.
std::variant<CommandLine, ImmediateExit> parse_command_line(std::span<const std::string_view> args);

// The whole program; returns the exit status.
int run_program(std::span<const std::string_view> args);

}  // namespace lv::mcp
