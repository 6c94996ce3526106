#pragma once
// Codex CLI's TOML configuration. The server entry is the table
// mcp_servers.lumovessa; an edit rewrites only the bytes that hold that
// entry (whatever form the user gave it: a table with sub-tables, an inline
// table, dotted keys, at the root or inside [mcp_servers]) and keeps every
// other byte, comments and layout included. An edited text is parsed again
// and must hold the old settings with only the entry changed, otherwise
// nothing is written.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/ai_clients/edit_outcome.hpp"

namespace lv::ai_clients {

struct TomlRegistration {
  bool registered = false;
  // The entry's `command` when it is a string.
  std::optional<std::string> command;
};

// Checks that `text` is TOML: "{path} is not valid TOML ({reason}); fix it,
// then try again".
std::expected<void, std::string> check_client_toml(std::string_view text, std::string_view path_text);

// The file's text, checked; a missing file is an empty text.
std::expected<std::string, std::string> read_client_toml(const std::filesystem::path& path);

// The entry of a checked text; not registered when it cannot be parsed.
TomlRegistration toml_registration(std::string_view text);

// The text with the entry set to `command` (an old entry's `env` kept), or
// none when it already is exactly that. Fails with "`mcp_servers` in {path}
// is not a table" and when the edit cannot be made safely.
std::expected<std::optional<std::string>, std::string> toml_with_server(std::string_view text, std::string_view command,
                                                                        std::string_view path_text);
// The text without the entry, or none when it holds none.
std::expected<std::optional<std::string>, std::string> toml_without_server(std::string_view text,
                                                                           std::string_view path_text);

// A TOML basic string holding `text`.
std::string toml_basic_string(std::string_view text);

// "[mcp_servers.lumovessa]\ncommand = \"{command}\"\n".
std::string toml_preview(std::string_view command);

EditOutcome register_in_toml(const std::filesystem::path& path, std::string_view command);
// Run only when the file exists.
EditOutcome unregister_from_toml(const std::filesystem::path& path);

}  // namespace lv::ai_clients
