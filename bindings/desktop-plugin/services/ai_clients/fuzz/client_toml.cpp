// Codex's TOML file is outside input. Whatever TOML text it holds, adding the
// server's entry gives a text whose entry is exactly the new command (every
// other setting is checked inside the edit), adding it again changes nothing,
// and removing it leaves no entry; a failure is one of the edit's messages.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/services/ai_clients/client_toml.hpp"

namespace {

constexpr std::string_view kCommand = "/opt/l v/lumovessa-mcp";

bool known_failure(const std::string& message) {
  return message.starts_with("`mcp_servers` in /c.toml is not a table") ||
         message.starts_with("cannot update /c.toml without changing other settings");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::ai_clients;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!check_client_toml(text, "/c.toml")) return 0;
  (void)toml_registration(text);
  auto added = toml_with_server(text, kCommand, "/c.toml");
  if (!added) {
    if (!known_failure(added.error())) std::abort();
  } else if (added->has_value()) {
    const auto entry = toml_registration(**added);
    if (!entry.registered || entry.command != kCommand) std::abort();
    auto again = toml_with_server(**added, kCommand, "/c.toml");
    if (!again || again->has_value()) std::abort();
    auto removed = toml_without_server(**added, "/c.toml");
    if (!removed) {
      if (!known_failure(removed.error())) std::abort();
    } else if (!removed->has_value() || toml_registration(**removed).registered) {
      std::abort();
    }
  }
  auto removed = toml_without_server(text, "/c.toml");
  if (!removed && !known_failure(removed.error())) std::abort();
  return 0;
}
