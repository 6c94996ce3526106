#pragma once
// The control clients connected now and past their handshake: the control
// server adds one at a successful hello and removes it when that connection
// ends; `control_info` reports how many there are. Process-wide.

#include <cstddef>
#include <cstdint>

namespace lv::shell {

// Adds a client and gives its ticket for the removal.
std::uint64_t add_control_client();
void remove_control_client(std::uint64_t ticket);
std::size_t connected_control_clients();

}  // namespace lv::shell
