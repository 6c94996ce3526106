/*
 * Registers, finds and removes the server by running the client's own program and judging its
 * success flag and text output. Registering is a removal followed by an addition. Unregistering is
 * a removal, and only if that fails is the program asked whether an entry exists at all. Each run
 * gets the deadline anew, so one edit may wait for about twice that time.
 */
#include "bindings/desktop-plugin/services/ai_clients/claude_code.hpp"

#include <fmt/format.h>

#include "bindings/desktop-plugin/services/ai_clients/catalogue.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::ai_clients {
namespace {

constexpr std::string_view kCommandLabel = "Command:";
constexpr std::string_view kProjectScopeHint =
    "Lumovessa may be registered in a project scope; run `claude mcp remove lumovessa` in that project.";

std::string_view trim(std::string_view text) { return core::trim_unicode_white_space(text); }

// The query names no scope while the removal is limited to the user scope, so an entry can be
// found by the one and still be out of the other's reach.
std::vector<std::string> query_args() { return {"mcp", "get", std::string(kServerName)}; }
std::vector<std::string> remove_args() { return {"mcp", "remove", std::string(kServerName), "--scope", "user"}; }
// The "--" ends the options, so a command that begins with a dash is still taken as the command.
std::vector<std::string> add_args(std::string_view command) {
  return {"mcp", "add", "--scope", "user", std::string(kServerName), "--", std::string(command)};
}

}  // namespace

// Takes one line at a time, with or without a final line feed. "  Command: /opt/x" gives "/opt/x",
// while a bare "Command:" gives an empty string, which differs from no such line at all.
std::optional<std::string> registered_command_line(std::string_view output) {
  while (!output.empty()) {
    const auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.starts_with(kCommandLabel)) return std::string(trim(line.substr(kCommandLabel.size())));
  }
  return std::nullopt;
}

std::string failure_detail(const ProgramOutput& output) {
  const std::string error_text = core::lossy_utf8(output.standard_error);
  // detail is a view into one of the two converted strings, so both must live until the copy at
  // the end.
  std::string_view detail = trim(error_text);
  const std::string output_text = core::lossy_utf8(output.standard_output);
  if (detail.empty()) detail = trim(output_text);
  // Cut after 600 code points, never inside one.
  std::size_t i = 0;
  for (std::size_t count = 0; count < kFailureDetailLength && i < detail.size(); ++count) {
    (void)core::next_utf8_code_point(detail, i);
  }
  return std::string(detail.substr(0, i));
}

ClaudeRegistration claude_mcp_get(const std::filesystem::path& claude, std::chrono::milliseconds deadline) {
  auto run = run_client_program(claude, query_args(), deadline);
  if (!run || !run->success) return {};
  // A successful run counts as registered even without a "Command:" line; the command is then
  // absent.
  return {true, registered_command_line(core::lossy_utf8(run->standard_output))};
}

EditOutcome register_with_claude(const std::filesystem::path& claude, std::string_view command,
                                 std::chrono::milliseconds deadline) {
  (void)run_client_program(claude, remove_args(), deadline);
  auto added = run_client_program(claude, add_args(command), deadline);
  // The removal has already run by now, so after a failed addition an earlier user-scope entry may
  // be gone.
  if (!added) return edit_failed(std::move(added).error());
  if (!added->success) return edit_failed(fmt::format("`claude mcp add` failed: {}", failure_detail(*added)));
  return EditResult::Changed;
}

EditOutcome unregister_from_claude(const std::filesystem::path& claude, std::chrono::milliseconds deadline) {
  auto removed = run_client_program(claude, remove_args(), deadline);
  if (!removed) return edit_failed(std::move(removed).error());
  if (removed->success) return EditResult::Changed;
  // A failed removal with nothing registered means there was nothing to remove. An entry that is
  // still found gets the error with the hint about project scopes.
  if (!claude_mcp_get(claude, deadline).registered) return EditResult::Unchanged;
  return std::unexpected(EditError{fmt::format("`claude mcp remove` failed: {}", failure_detail(*removed)),
                                   std::string(kProjectScopeHint)});
}

}  // namespace lv::ai_clients
