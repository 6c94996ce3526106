#pragma once
// The AI clients the program can register its MCP server with: a fixed
// catalogue of eight, in the order the page lists them.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/values/command_error.hpp"

namespace lv::ai_clients {

// The name the server is registered under in every client.
inline constexpr std::string_view kServerName = "lumovessa";
// The server program's file name.
inline constexpr std::string_view kServerProgram = "lumovessa-mcp";

enum class ConfigKind { Json, Toml, Program };

struct AiClient {
  std::string_view id;
  std::string_view display_name;
  ConfigKind kind;
  // The top-level member holding the servers (JSON files only).
  std::string_view servers_key;
  // The entry carries `type` "stdio" / an empty `args` array (JSON files only).
  bool type_flag;
  bool args_flag;
  std::string_view restart_hint;
  // The client's command-line program, sought on the search path; empty when none.
  std::string_view program;
};

inline constexpr std::size_t kClientCount = 8;

// The catalogue in its fixed order.
const std::array<AiClient, kClientCount>& ai_client_catalogue();

// The record whose id equals `id` byte for byte.
const AiClient* find_ai_client(std::string_view id);

// `bad_request` "unknown AI client '{id}'", hint "Known clients: {ids}".
document::CommandError unknown_ai_client_error(std::string_view id);

}  // namespace lv::ai_clients
