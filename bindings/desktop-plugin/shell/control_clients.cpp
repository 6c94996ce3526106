#include "bindings/desktop-plugin/shell/control_clients.hpp"

#include <mutex>
#include <set>

namespace lv::shell {
namespace {

struct Clients {
  std::mutex mutex;
  std::set<std::uint64_t> tickets;
  std::uint64_t next = 1;
};

Clients& clients() {
  static Clients list;
  return list;
}

}  // namespace

std::uint64_t add_control_client() {
  Clients& list = clients();
  const std::lock_guard lock(list.mutex);
  const std::uint64_t ticket = list.next++;
  list.tickets.insert(ticket);
  return ticket;
}

void remove_control_client(std::uint64_t ticket) {
  Clients& list = clients();
  const std::lock_guard lock(list.mutex);
  list.tickets.erase(ticket);
}

std::size_t connected_control_clients() {
  Clients& list = clients();
  const std::lock_guard lock(list.mutex);
  return list.tickets.size();
}

}  // namespace lv::shell
