/*
 * Maps the identity a client reports to the name and version handed to the control client. A
 * lower-cased copy of the name is searched for each table key in turn, and the first hit decides.
 */
#include "ai/mcp-server/src/server/client_name.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "kernel/core/ascii.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp {

namespace {

// Tested in this order: a key that contains another comes before it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kClientNames = {{
    {"claude-code", "Claude Code"},
    {"claude", "Claude"},
    {"cursor", "Cursor"},
    {"visual studio code", "VS Code"},
    {"vscode", "VS Code"},
    {"windsurf", "Windsurf"},
    {"codex", "Codex"},
    {"gemini", "Gemini CLI"},
    {"lm studio", "LM Studio"},
    {"lmstudio", "LM Studio"},
    {"zed", "Zed"},
    {"cline", "Cline"},
    {"continue", "Continue"},
    {"goose", "Goose"},
}};

bool has_visible_character(std::string_view s) { return !core::trim_unicode_white_space(s).empty(); }

}  // namespace

std::string client_display_name(const protocol::ClientIdentity& client) {
  const std::string lower = core::ascii_lower(client.name);
  // Keys match anywhere in the name: "Claude-Code-x" is lowered to "claude-code-x" and gives
  // "Claude Code", where testing "claude" first would have given "Claude".
  for (const auto& [key, display] : kClientNames) {
    if (lower.find(key) != std::string::npos) return std::string(display);
  }
  // A missing or blank title falls through to the raw name, which is returned even when empty.
  if (client.title && has_visible_character(*client.title)) return *client.title;
  return client.name;
}

control::AiClientInfo ai_client_info(const protocol::ClientIdentity& client) {
  return {client_display_name(client), client.version};
}

}  // namespace lv::mcp
