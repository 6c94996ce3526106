#pragma once
// What the client reads and says before a connection carries requests: the
// discovery file control.json, the `hello` line with the token, and the
// judgement of the desktop program's `hello` reply (control protocol 1).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/control/control_error.hpp"
#include "kernel/json/error.hpp"

namespace lv::mcp::control {

inline constexpr std::uint32_t kControlFileVersion = 1;
inline constexpr std::uint32_t kControlProtocol = 1;
// control.json is a few hundred bytes; a larger file is not the desktop's.
inline constexpr std::uintmax_t kMaxControlFileBytes = 65536;

struct ControlFile {
  std::uint32_t version = 0;
  // Absent or null: not known.
  std::optional<std::uint32_t> pid;
  std::string endpoint;
  // Never logged and never in an error text.
  std::string token;
  std::optional<std::string> app_version;
};

// The file's text as one JSON object with nothing but white space around
// it; a member given twice, a missing required member or a value of the
// wrong type fails with the JSON reader's message.
std::expected<ControlFile, json::JsonError> parse_control_file(std::string_view text);

// Reads and checks the file: missing gives AppNotRunning; unreadable, too
// large, not UTF-8, not a ControlFile, a blank endpoint or an empty token
// BadControlFile; a version other than 1 IncompatibleVersion.
std::expected<ControlFile, ControlCallError> read_control_file(const std::filesystem::path& path);

// {"hello":{"aiClient"?,"client","clientVersion","token"}} and a line feed.
std::string hello_line(std::string_view token, const std::optional<AiClientInfo>& ai_client);

// The desktop program's identity from an accepted reply.
struct HelloAccepted {
  std::optional<std::string> app_version;
  std::optional<std::string> kernel;
};
std::expected<HelloAccepted, ControlCallError> parse_hello_reply(std::string_view line);

// Whether the process still exists: a pid that is 0 or negative as a signed
// 32-bit number never does; one the null signal reaches, or refuses for
// lack of permission (another user's), does.
bool process_alive(std::uint32_t pid);

}  // namespace lv::mcp::control
