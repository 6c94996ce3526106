/*
 * Keeps the process's client list behind one mutex. Adding a client hands out a ticket, and
 * removal goes by that ticket, so two clients with the same name stay apart.
 */
#include "bindings/desktop-plugin/shell/control_clients.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace lv::shell {
namespace {

struct Client {
  std::uint64_t ticket = 0;
  std::optional<std::string> name;
};

struct Clients {
  std::mutex mutex;
  std::vector<Client> list;  // hello order
  std::uint64_t next = 1;
};

Clients& clients() {
  static Clients list;
  return list;
}

}  // namespace

std::uint64_t add_control_client(std::optional<std::string> name) {
  Clients& all = clients();
  const std::lock_guard lock(all.mutex);
  const std::uint64_t ticket = all.next++;
  all.list.push_back(Client{ticket, std::move(name)});
  return ticket;
}

void remove_control_client(std::uint64_t ticket) {
  Clients& all = clients();
  const std::lock_guard lock(all.mutex);
  // A ticket that is unknown or already removed matches nothing and changes nothing.
  std::erase_if(all.list, [ticket](const Client& c) { return c.ticket == ticket; });
}

std::size_t connected_control_clients() {
  Clients& all = clients();
  const std::lock_guard lock(all.mutex);
  return all.list.size();
}

ControlClientsView control_clients_view() {
  Clients& all = clients();
  const std::lock_guard lock(all.mutex);
  // Count and names are read under one lock, so they agree: three clients, one of them unnamed,
  // give 3 and two names.
  ControlClientsView view{.clients = all.list.size(), .names = {}};
  for (const Client& c : all.list) {
    if (c.name) view.names.push_back(*c.name);
  }
  return view;
}

}  // namespace lv::shell
