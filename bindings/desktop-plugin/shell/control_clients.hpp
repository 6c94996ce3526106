#pragma once
// The control clients connected now and past their handshake: the control
// server adds one at a successful hello and removes it when that connection
// ends; `control_info` reports how many there are. Process-wide.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv::shell {

// Adds a client, with the name its hello gave, and gives its ticket for the
// removal. Tickets count from 1 and are never reused while the process lives.
std::uint64_t add_control_client(std::optional<std::string> name = std::nullopt);
void remove_control_client(std::uint64_t ticket);
std::size_t connected_control_clients();

// The clients in the order of their hellos: how many, and the names of those
// that gave one (a name twice when two clients gave it).
struct ControlClientsView {
  std::size_t clients = 0;
  std::vector<std::string> names;
};
ControlClientsView control_clients_view();

}  // namespace lv::shell
