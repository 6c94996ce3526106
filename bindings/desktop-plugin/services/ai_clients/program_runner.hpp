#pragma once
// Runs a client's command-line program as a child with captured output and a
// deadline. The program and its arguments are handed to the system as an
// argument vector: no shell sees them, so no text from outside can change
// what runs.

#include <chrono>
#include <expected>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::ai_clients {

inline constexpr std::chrono::seconds kProgramDeadline{10};
inline constexpr std::chrono::milliseconds kProgramPoll{50};

struct ProgramOutput {
  std::string standard_output;
  std::string standard_error;
  // The child exited normally with status 0.
  bool success = false;
};

// Standard input from the null device; the two outputs read to their end
// at once; working folder HOME; PATH led by the program's own folder and
// the usual program folders. A child still running at the deadline is
// killed and reaped: "`{name} {args}` did not finish within {s} s".
std::expected<ProgramOutput, std::string> run_client_program(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args,
                                                             std::chrono::milliseconds deadline = kProgramDeadline);

// The child's search path: the program's folder, /opt/homebrew/bin,
// /usr/local/bin, HOME/.local/bin, then the entries of `inherited`; none
// when an entry holds ":" (the inherited PATH then stays).
std::optional<std::string> child_search_path(const std::filesystem::path& program, const char* home,
                                             const char* inherited);

}  // namespace lv::ai_clients
