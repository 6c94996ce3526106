/*
 * Holds the fixed table of AI clients and serves it whole, by id, or as the list of known ids in
 * an error. The table is a compile-time constant made of string literals, so the pointers and
 * views handed out stay valid for the whole run. All three functions read that one table, so a new
 * row reaches the look-up and the error text together.
 */
#include "bindings/desktop-plugin/services/ai_clients/catalogue.hpp"

#include <fmt/format.h>

namespace lv::ai_clients {
namespace {

// kClientCount must follow the number of rows: an extra row does not compile, and a missing one
// would leave an empty record at the end.
constexpr std::array<AiClient, kClientCount> kCatalogue{{
    {"claude-desktop", "Claude Desktop", ConfigKind::Json, "mcpServers", false, false,
     "Quit and reopen Claude Desktop to load Lumovessa.", ""},
    {"claude-code", "Claude Code", ConfigKind::Program, "", false, false,
     "Start a new Claude Code session to use Lumovessa.", "claude"},
    {"cursor", "Cursor", ConfigKind::Json, "mcpServers", true, false,
     "Restart Cursor (or toggle Lumovessa in Settings \u2192 MCP) to load it.", ""},
    {"vscode", "VS Code", ConfigKind::Json, "servers", true, false,
     "Reload VS Code, then start Lumovessa from the MCP servers list if asked.", ""},
    {"windsurf", "Windsurf / Devin Desktop", ConfigKind::Json, "mcpServers", false, true,
     "Refresh the MCP servers in Windsurf / Devin Desktop (or restart it) to load Lumovessa.", ""},
    {"gemini-cli", "Gemini CLI", ConfigKind::Json, "mcpServers", false, false,
     "Start a new Gemini CLI session to use Lumovessa.", "gemini"},
    {"codex-cli", "Codex CLI", ConfigKind::Toml, "", false, false, "Start a new Codex session to use Lumovessa.",
     "codex"},
    {"lm-studio", "LM Studio", ConfigKind::Json, "mcpServers", false, true,
     "LM Studio reloads mcp.json; restart it if Lumovessa does not appear.", ""},
}};

}  // namespace

const std::array<AiClient, kClientCount>& ai_client_catalogue() { return kCatalogue; }

// An unknown id gives a null pointer, which callers must test before use.
const AiClient* find_ai_client(std::string_view id) {
  for (const AiClient& client : kCatalogue) {
    if (client.id == id) return &client;
  }
  return nullptr;
}

document::CommandError unknown_ai_client_error(std::string_view id) {
  std::string ids;
  for (const AiClient& client : kCatalogue) {
    if (!ids.empty()) ids += ", ";
    ids += client.id;
  }
  return document::bad_request(fmt::format("unknown AI client '{}'", id), fmt::format("Known clients: {}", ids));
}

}  // namespace lv::ai_clients
