/*
 * Turns clicks on native menu items into a quit, or into events for the page, and switches single
 * items on or off. on_menu_event sorts by id and ignores an id it does not know. Both directions
 * work on state looked up in the host at each call, so they do nothing harmful to the menu before
 * that state is registered.
 */
#include "bindings/desktop-plugin/setup/menu_events.hpp"

#include <fmt/format.h>

#include <charconv>

#include "bindings/desktop-plugin/menu/menu_state.hpp"
#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/shell_events.hpp"
#include "kernel/json/writer.hpp"

namespace lv::setup {
namespace {

void emit_menu(shell::ShellHost& host, std::string_view id, const std::string* path) {
  std::string payload;
  json::JsonWriter w(payload);
  w.begin_object().key("id").string(id);
  // Without a path the member is left out, not written as null.
  if (path != nullptr) w.key("path").string(*path);
  w.end_object();
  if (auto sent = host.emit(kMenuEvent, std::move(payload)); !sent)
    host.log(fmt::format(fmt::runtime(desktop_plugin::kCannotEmitFormat), kMenuEvent, sent.error()));
}

// The standard unsigned parse: decimal digits with an optional leading "+",
// no overflow of 64 bits.
std::optional<std::uint64_t> parse_index(std::string_view text) {
  // std::from_chars takes no "+", so it is removed here: "+7" gives 7, while "-1" and "3x" give
  // nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void on_menu_event(shell::ShellHost& host, std::string_view id) {
  if (id == "quit") {
    // The program exits directly only when the close request could not be handed on.
    if (!desktop_plugin::emit_close_requested(host)) host.exit(0);
    return;
  }
  if (menu::is_forwarded_menu_id(id)) {
    emit_menu(host, id, nullptr);
    return;
  }
  if (!id.starts_with(menu::kOpenRecentPrefix)) return;
  const auto index = parse_index(id.substr(menu::kOpenRecentPrefix.size()));
  if (!index) return;
  std::optional<std::string> path;
  if (const auto recent = host.state().try_get<menu::RecentMenuState>()) {
    // The lock covers just the copy of the path, so it is no longer held during the grant and the
    // event. An index past the end leaves the path unset, and the event then goes out with the id
    // alone.
    const std::lock_guard lock(recent->mutex);
    if (*index < recent->files.size()) path = recent->files[*index].path;
  }
  if (path) {
    if (const auto access = host.state().try_get<desktop_plugin::PathAccess>()) access->grant_path(*path, true);
  }
  emit_menu(host, id, path ? &*path : nullptr);
}

void set_menu_item_enabled(shell::ShellHost& host, std::string_view id, bool enabled) {
  const auto registry = host.state().try_get<menu::MenuItemRegistry>();
  if (!registry || !registry->builder) return;
  for (const auto& [item_id, handle] : registry->items) {
    // The loop runs on after a match, so items sharing an id all change.
    if (item_id != id) continue;
    if (auto set = registry->builder->set_enabled(handle, enabled); !set)
      host.log(fmt::format(fmt::runtime(kMenuUpdateFailedFormat), id, set.error()));
  }
}

}  // namespace lv::setup
