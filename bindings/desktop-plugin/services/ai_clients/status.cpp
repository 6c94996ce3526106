/*
 * Builds one status row per AI client and turns the rows into the reply JSON.
 * ai_clients_status_job runs describe_ai_client for each catalogue entry; a run detects the
 * client, reads its registration and renders the matching preview. The client's ConfigKind picks
 * the branch: JSON and TOML clients are read from their configuration file, Program clients are
 * asked through their command-line program. The threads share just the `rows` array, each writing
 * its own slot, and all are joined before the slots are read.
 */
#include "bindings/desktop-plugin/services/ai_clients/status.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bindings/desktop-plugin/services/ai_clients/claude_code.hpp"
#include "bindings/desktop-plugin/services/ai_clients/client_json.hpp"
#include "bindings/desktop-plugin/services/ai_clients/client_toml.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "kernel/json/writer.hpp"

namespace lv::ai_clients {
namespace {

// The ranges are compared directly, so the answer does not depend on the locale as std::isalnum
// would.
bool shell_safe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '\\' || c == '_';
}

// `registered` with an empty `command` is a valid state: the entry exists, but no command text was
// obtained from it. describe_ai_client judges that state by the client's kind.
struct Registration {
  bool registered = false;
  std::optional<std::string> command;
};

// An absent path, an unreadable file or a missing entry gives the default value, not registered,
// so the caller has no error to handle. `deadline` matters to the Program branch alone.
Registration read_registration(const AiClient& client, const ClientDiscovery& found,
                               std::chrono::milliseconds deadline) {
  switch (client.kind) {
    case ConfigKind::Toml: {
      if (!found.config_path) return {};
      auto text = read_client_toml(*found.config_path);
      if (!text) return {};
      const TomlRegistration entry = toml_registration(*text);
      return {entry.registered, entry.command};
    }
    case ConfigKind::Json: {
      if (!found.config_path) return {};
      auto read = read_client_json(*found.config_path);
      if (!read) return {};
      const OrderedJsonValue* servers = read->root.find(client.servers_key);
      if (servers == nullptr || !servers->is_object()) return {};
      const OrderedJsonValue* entry = servers->find(kServerName);
      if (entry == nullptr) return {};
      // The entry counts as registered before its command is looked at, so an entry `{}` yields
      // true with no command.
      Registration r{true, std::nullopt};
      if (const OrderedJsonValue* command = entry->find("command"); command != nullptr && command->as_string()) {
        r.command = *command->as_string();
      }
      return r;
    }
    case ConfigKind::Program: {
      if (!found.program_path) return {};
      const ClaudeRegistration answer = claude_mcp_get(*found.program_path, deadline);
      return {answer.registered, answer.command};
    }
  }
  return {};
}

}  // namespace

std::string shell_quoted(std::string_view text) {
  // std::all_of is true for an empty range, so empty text needs its own test; it comes out as two
  // single quotes.
  if (!text.empty() && std::all_of(text.begin(), text.end(), shell_safe)) return std::string(text);
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string claude_preview(std::string_view command) {
  return fmt::format("claude mcp add --scope user {} -- {}", kServerName, shell_quoted(command));
}

std::string registration_preview(const AiClient& client, std::string_view command) {
  switch (client.kind) {
    case ConfigKind::Json: return json_preview(client, command);
    case ConfigKind::Toml: return toml_preview(command);
    case ConfigKind::Program: return claude_preview(command);
  }
  return {};
}

AiClientStatus describe_ai_client(const AiClient& client, const AiClientEnvironment& env,
                                  const std::optional<std::string>& mcp_command, std::chrono::milliseconds deadline) {
  const ClientDiscovery found = detect_ai_client(client, env);
  const Registration registration = read_registration(client, found, deadline);
  // Up to date means that the registered command equals `mcp_command` character for character, so
  // "/old" against "/new" is false. Without a known `mcp_command` nothing is up to date.
  bool up_to_date = false;
  if (registration.registered) {
    if (!registration.command) {
      // With no command to compare, a Program client gets the benefit of the doubt, while a file
      // entry without one counts as outdated.
      up_to_date = client.kind == ConfigKind::Program && mcp_command.has_value();
    } else {
      up_to_date = mcp_command.has_value() && *registration.command == *mcp_command;
    }
  }
  AiClientStatus row;
  row.id = client.id;
  row.name = client.display_name;
  row.installed = found.installed;
  row.method = client.kind == ConfigKind::Program ? "cli" : "config";
  if (found.config_path) row.config_path = shell::path_text(*found.config_path);
  if (found.program_path) row.cli_path = shell::path_text(*found.program_path);
  row.registered = registration.registered;
  row.up_to_date = up_to_date;
  // The placeholder contains spaces and angle brackets, so in a Program preview it appears in
  // single quotes.
  row.preview = registration_preview(client, mcp_command ? std::string_view(*mcp_command) : kServerPlaceholder);
  return row;
}

AiClientsStatus ai_clients_status_job(const AiClientEnvironment& env, const std::optional<std::string>& mcp_command,
                                      std::chrono::milliseconds deadline) {
  const auto& catalogue = ai_client_catalogue();
  std::array<std::optional<AiClientStatus>, kClientCount> rows;
  std::vector<std::thread> threads;
  // With room reserved, emplace_back does not reallocate, which leaves the failed thread start as
  // the error to handle below.
  threads.reserve(kClientCount);
  for (std::size_t i = 0; i < kClientCount; ++i) {
    // Each row works on its own copies.
    auto work = [&rows, i, client = catalogue[i], env, mcp_command, deadline] {
      try {
        rows[i] = describe_ai_client(client, env, mcp_command, deadline);
      } catch (...) {
        // An exception leaving a thread's function would end the process through std::terminate,
        // so a failure becomes an empty slot instead.
        rows[i].reset();
      }
    };
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      // No thread to spare: the row is computed here.
      work();
    }
  }
  // The threads hold a reference to the local `rows`, so they must end before it is read or
  // destroyed.
  for (std::thread& thread : threads) thread.join();
  AiClientsStatus status{mcp_command, {}};
  // Slots follow the catalogue whatever order the threads finish in; if slot 3 is empty, slot 4
  // simply follows slot 2.
  for (auto& row : rows) {
    if (row) status.clients.push_back(std::move(*row));
  }
  return status;
}

std::string ai_clients_status_json(const AiClientsStatus& status) {
  std::string out;
  json::JsonWriter w(out);
  // An absent value is written as null, so the key is present in every reply.
  auto optional_text = [&](std::string_view name, const std::optional<std::string>& text) {
    w.key(name);
    if (text) {
      w.string(*text);
    } else {
      w.null();
    }
  };
  w.begin_object();
  optional_text("mcpCommand", status.mcp_command);
  w.key("clients").begin_array();
  for (const AiClientStatus& row : status.clients) {
    w.begin_object().member("id", row.id).member("name", row.name).member("installed", row.installed);
    w.member("method", row.method);
    optional_text("configPath", row.config_path);
    optional_text("cliPath", row.cli_path);
    w.member("registered", row.registered).member("upToDate", row.up_to_date).member("preview", row.preview);
    w.end_object();
  }
  w.end_array().end_object();
  return out;
}

}  // namespace lv::ai_clients
