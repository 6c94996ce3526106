/*
 * Stores each created entry as a node in a map keyed by handle, so that a menu is a list of
 * handles leading back into the same map. The create functions end in one private helper that
 * numbers the nodes, and the other calls change those nodes in place. Tests set the refusal
 * members before the call that should fail, then read the public members directly.
 */
#pragma once
// A menu builder that records what is built as data, for the tests of the
// menu bar, Open Recent and everything that changes them. It can be told to
// refuse the creation of one item id.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/menu/accelerator_chord.hpp"
#include "bindings/desktop-plugin/menu/native_menu.hpp"

namespace lv::menu::testing {

// One struct serves all four kinds: `item` and `chord` matter for Item, `standard` for Standard,
// `title` for Submenu, and `children` for Submenu and Bar.
struct RecordedNode {
  enum class Kind { Item, Standard, Submenu, Bar } kind = Kind::Item;
  CustomItem item;  // Item
  std::optional<Chord> chord;
  StandardItem standard = StandardItem::Separator;
  std::string title;  // Submenu
  std::vector<MenuHandle> children;
};

class RecordingBuilder : public MenuBuilder {
 public:
  // Nodes are never erased, so a handle can still be looked up after its entry was taken out of a
  // menu.
  std::map<MenuHandle, RecordedNode> nodes;
  std::optional<std::string> refuse_id;  // create_item fails for this id
  std::optional<std::string> refuse_accelerator_of;  // set_accelerator fails for this id
  // Handles start at 1, so 0 here and in the two members below means that no menu was set.
  MenuHandle window_menu = 0;
  MenuHandle help_menu = 0;
  MenuHandle application_menu = 0;
  bool refuse_application_menu = false;

  std::expected<MenuHandle, std::string> create_item(const CustomItem& item) override {
    // Tested before anything is stored, so a refused item leaves no node and uses up no handle.
    if (refuse_id && *refuse_id == item.id) return std::unexpected("cannot create " + item.id);
    RecordedNode node{RecordedNode::Kind::Item, item, {}, {}, {}, {}};
    if (item.accelerator) {
      auto chord = parse_accelerator(*item.accelerator);
      // An accelerator that does not parse fails the whole creation with the parser's message,
      // again before a node exists.
      if (!chord) return std::unexpected(chord.error());
      node.chord = *chord;
    }
    return add(std::move(node));
  }
  std::expected<MenuHandle, std::string> create_standard(StandardItem kind) override {
    RecordedNode node;
    node.kind = RecordedNode::Kind::Standard;
    node.standard = kind;
    return add(std::move(node));
  }
  std::expected<MenuHandle, std::string> create_submenu(std::string_view title,
                                                        std::span<const MenuHandle> entries) override {
    RecordedNode node;
    node.kind = RecordedNode::Kind::Submenu;
    node.title = std::string(title);
    node.children.assign(entries.begin(), entries.end());
    return add(std::move(node));
  }
  std::expected<MenuHandle, std::string> create_bar() override {
    RecordedNode node;
    node.kind = RecordedNode::Kind::Bar;
    return add(std::move(node));
  }
  std::expected<void, std::string> append(MenuHandle menu, MenuHandle entry) override {
    // Only the menu's handle is looked up; the entry is neither checked nor compared with the
    // children already there.
    nodes.at(menu).children.push_back(entry);
    return {};
  }
  std::expected<std::vector<MenuHandle>, std::string> entries(MenuHandle menu) override {
    // Returns a copy, so a caller can remove entries from the menu while walking the result.
    return nodes.at(menu).children;
  }
  std::expected<void, std::string> remove(MenuHandle menu, MenuHandle entry) override {
    auto& children = nodes.at(menu).children;
    // Takes out every occurrence of the entry; one that is not there is no error.
    std::erase(children, entry);
    return {};
  }
  std::expected<void, std::string> set_enabled(MenuHandle item, bool enabled) override {
    nodes.at(item).item.enabled = enabled;
    return {};
  }
  std::expected<void, std::string> set_accelerator(MenuHandle item, const std::optional<Chord>& chord) override {
    RecordedNode& node = nodes.at(item);
    if (refuse_accelerator_of && *refuse_accelerator_of == node.item.id) return std::unexpected(std::string("refused"));
    // An empty chord clears the shortcut. `item.accelerator` keeps the text given at creation, so
    // tests of a change must look at `chord`.
    node.chord = chord;
    return {};
  }
  std::expected<void, std::string> set_window_menu(MenuHandle menu) override {
    window_menu = menu;
    return {};
  }
  std::expected<void, std::string> set_help_menu(MenuHandle menu) override {
    help_menu = menu;
    return {};
  }

  std::expected<void, std::string> set_application_menu(MenuHandle bar) override {
    if (refuse_application_menu) return std::unexpected(std::string("no application menu here"));
    application_menu = bar;
    return {};
  }

  // The custom item with this id (the first one found).
  const RecordedNode* find(std::string_view id) const {
    // Goes in handle order, so the oldest node wins, and it also finds items no longer in any
    // menu. The pointer stays valid while more nodes are added, since a std::map does not move its
    // elements.
    for (const auto& [handle, node] : nodes)
      if (node.kind == RecordedNode::Kind::Item && node.item.id == id) return &node;
    return nullptr;
  }

 private:
  std::expected<MenuHandle, std::string> add(RecordedNode node) {
    const MenuHandle handle = next_++;
    nodes.emplace(handle, std::move(node));
    return handle;
  }
  MenuHandle next_ = 1;
};

}  // namespace lv::menu::testing
