/*
 * Carries out the connect and disconnect requests for one AI client and words the replies and
 * errors they give. Each job first runs detect_ai_client, then lets the client's configuration
 * kind choose between the JSON editor, the TOML editor and the client's own program. The
 * EditOutcome that comes back is turned into an ActionReply or a CommandError. Neither job looks
 * for the server or tests where it lies: connect takes mcp_command as given, so a caller that
 * wants locate_mcp_server and translocation_error applied runs them first.
 */
#include "bindings/desktop-plugin/services/ai_clients/jobs.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "bindings/desktop-plugin/services/ai_clients/claude_code.hpp"
#include "bindings/desktop-plugin/services/ai_clients/client_json.hpp"
#include "bindings/desktop-plugin/services/ai_clients/client_toml.hpp"
#include "kernel/json/writer.hpp"

namespace lv::ai_clients {
namespace {

using document::CommandError;
using document::ErrorKind;

constexpr std::string_view kServerNotFoundHint =
    "In a development build, run apps/desktop/scripts/prepare-sidecar to place lumovessa-mcp beside the desktop "
    "program, or build lumovessa-mcp in release mode (cmake --build build --target lumovessa-mcp).";
constexpr std::string_view kTranslocatedHint =
    "Move Lumovessa to the Applications folder, open it from there, then connect again.";
// "/Volumes/" is nine characters long, so a length above 8 still admits every path that can start
// with it.
constexpr std::size_t kVolumesPrefixMinimum = 8;

CommandError io_error(EditError error) { return document::command_error(ErrorKind::Io, std::move(error.message), std::move(error.hint)); }

bool file_exists(const std::filesystem::path& path) {
  // The error_code overload reports a failed lookup instead of throwing; such a path then counts
  // as not there.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

// The namespace qualifier is needed: the bare name would find this member first and call itself
// without end.
std::optional<std::string> ProgramAiClients::locate_mcp_server() const { return ai_clients::locate_mcp_server(); }

std::string action_reply_json(const ActionReply& reply) {
  std::string out;
  json::JsonWriter w(out);
  // The chain ends on a key, so exactly one value must follow. Both branches below write one,
  // which keeps restartHint present in each reply, as null when no restart is called for.
  w.begin_object().member("ok", true).member("message", reply.message).key("restartHint");
  if (reply.restart_hint) {
    w.string(*reply.restart_hint);
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

CommandError server_not_found_error() {
  return document::command_error(ErrorKind::NotFound, "lumovessa-mcp was not found next to the app",
                                 std::string(kServerNotFoundHint));
}

std::optional<CommandError> translocation_error(std::string_view mcp_command) {
  const bool on_disk_image = mcp_command.size() > kVolumesPrefixMinimum && mcp_command.starts_with("/Volumes/");
  // The segment may stand anywhere in the path, and its two slashes make it match a whole folder
  // name only: "/x/AppTranslocation/y/lumovessa-mcp" is refused, "/x/MyAppTranslocation/y" is not.
  if (!on_disk_image && mcp_command.find("/AppTranslocation/") == std::string_view::npos) return std::nullopt;
  return document::bad_request("Lumovessa is running from a disk image or a temporary location",
                               std::string(kTranslocatedHint));
}

std::expected<ActionReply, CommandError> connect_ai_client_job(const AiClient& client, const AiClientEnvironment& env,
                                                               std::string_view mcp_command,
                                                               std::chrono::milliseconds deadline) {
  const ClientDiscovery found = detect_ai_client(client, env);
  if (!found.installed) {
    return std::unexpected(document::command_error(ErrorKind::NotFound, fmt::format("{} is not installed", client.display_name),
                                                   fmt::format("Install {} and open it once, then try again.",
                                                               client.display_name)));
  }
  // Each branch below either assigns the outcome or returns, so the default value is never
  // reported.
  EditOutcome outcome;
  // Only the path has to be known here, not the file present: unlike disconnect, connect calls the
  // editor without an existence test. A kind whose path was not discovered falls through to the
  // Internal error.
  if (client.kind == ConfigKind::Json && found.config_path) {
    outcome = register_in_json(client, *found.config_path, mcp_command);
  } else if (client.kind == ConfigKind::Toml && found.config_path) {
    outcome = register_in_toml(*found.config_path, mcp_command);
  } else if (client.kind == ConfigKind::Program && found.program_path) {
    outcome = register_with_claude(*found.program_path, mcp_command, deadline);
  } else {
    return std::unexpected(
        document::command_error(ErrorKind::Internal, fmt::format("{} has no usable configuration", client.display_name)));
  }
  if (!outcome) {
    // Only the Claude Code removal carries a hint.
    return std::unexpected(document::command_error(ErrorKind::Io, std::move(outcome.error().message)));
  }
  if (*outcome == EditResult::Changed) {
    return ActionReply{fmt::format("Lumovessa was added to {}.", client.display_name), std::string(client.restart_hint)};
  }
  // An unchanged configuration is a success too, but without a restart hint, since the client has
  // nothing new to load.
  return ActionReply{fmt::format("{} is already connected to Lumovessa.", client.display_name), std::nullopt};
}

std::expected<ActionReply, CommandError> disconnect_ai_client_job(const AiClient& client, const AiClientEnvironment& env,
                                                                  std::chrono::milliseconds deadline) {
  // The installed flag is not consulted, so an entry left in a configuration file can be removed
  // even when the client itself is no longer detected.
  const ClientDiscovery found = detect_ai_client(client, env);
  // Starting from Unchanged makes the case where no branch applies (no file, no program) end as
  // "was not connected" rather than as an error.
  EditOutcome outcome = EditResult::Unchanged;
  const bool file_there = found.config_path && file_exists(*found.config_path);
  if (client.kind == ConfigKind::Json && file_there) {
    outcome = unregister_from_json(client, *found.config_path);
  } else if (client.kind == ConfigKind::Toml && file_there) {
    outcome = unregister_from_toml(*found.config_path);
  } else if (client.kind == ConfigKind::Program && found.program_path) {
    outcome = unregister_from_claude(*found.program_path, deadline);
  }
  // Unlike connect, this keeps the hint that came with the edit error.
  if (!outcome) return std::unexpected(io_error(std::move(outcome.error())));
  if (*outcome == EditResult::Changed) {
    return ActionReply{fmt::format("Lumovessa was removed from {}.", client.display_name),
                       std::string(client.restart_hint)};
  }
  return ActionReply{fmt::format("{} was not connected to Lumovessa.", client.display_name), std::nullopt};
}

}  // namespace lv::ai_clients
