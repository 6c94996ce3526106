#pragma once
// The name the desktop program shows for the AI client that started the
// server, worked out from the client's self-description at `initialize`.

#include <string>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"

namespace lv::mcp {

// The first key of the client-name table found anywhere in the name with
// ASCII capitals folded gives the display name ("claude-code" before
// "claude"); else a title with something besides white space, unchanged;
// else the name unchanged.
std::string client_display_name(const protocol::ClientIdentity& client);

// {display name, the client's version exactly as given}.
control::AiClientInfo ai_client_info(const protocol::ClientIdentity& client);

}  // namespace lv::mcp
