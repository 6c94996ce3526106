#pragma once
// The native menu bar as data and its construction through an abstract
// builder: the desktop window's builder makes Qt menus, the tests record
// what was built. Custom items carry a text id; a click on one is forwarded
// to the page (menu_events.hpp). Standard items are the platform's own.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/desktop-plugin/menu/accelerator_chord.hpp"

namespace lv::menu {

struct CustomItem {
  std::string id;
  std::string label;
  std::optional<std::string> accelerator;  // the accelerator syntax ("CmdOrCtrl+S")
  bool enabled = true;
};

// The platform's predefined items. Those Linux has no use for (Services,
// Hide, Hide Others, Show All) are built by no builder of ours.
enum class StandardItem { Separator, Services, Hide, HideOthers, ShowAll, Minimize, Maximize, FullScreen, Cut, Copy, Paste, SelectAll };

struct MenuEntry;
struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
};
struct MenuEntry : std::variant<CustomItem, StandardItem, Submenu> {
  using variant::variant;
};

inline constexpr std::string_view kOpenRecentTitle = "Open Recent";
inline constexpr std::size_t kCustomItemCount = 65;
// The three items whose enabled state changes while the program runs, in
// the order build_native_menu returns them.
inline constexpr std::string_view kStatefulItemIds[] = {"check_updates", "sign_in", "sign_out"};

// The 67 ids whose clicks are forwarded to the page as they are (the 65
// custom items of the bar, clear_recent and toggle_full_screen); the
// accelerator command changes only these (quit excepted).
bool is_forwarded_menu_id(std::string_view id);

// The seven menus, left to right. Where CmdOrCtrl is Control, Redo
// ("Shift+CmdOrCtrl+Z") and Previous View ("Ctrl+Shift+Z") would share one
// chord and neither would fire: there Previous View has no default.
std::vector<Submenu> native_menu_layout(bool cmd_or_ctrl_is_control = kCmdOrCtrlIsControl);

// A native object made by a builder: an item, a submenu or the bar.
using MenuHandle = std::uint64_t;

class MenuBuilder {
 public:
  virtual ~MenuBuilder() = default;
  // A custom item; fails when its accelerator does not parse.
  virtual std::expected<MenuHandle, std::string> create_item(const CustomItem& item) = 0;
  virtual std::expected<MenuHandle, std::string> create_standard(StandardItem kind) = 0;
  virtual std::expected<MenuHandle, std::string> create_submenu(std::string_view title,
                                                                std::span<const MenuHandle> entries) = 0;
  virtual std::expected<MenuHandle, std::string> create_bar() = 0;
  // Appends an item or a submenu to a submenu or the bar.
  virtual std::expected<void, std::string> append(MenuHandle menu, MenuHandle entry) = 0;
  // The entries of a submenu, first to last, and the removal of one.
  virtual std::expected<std::vector<MenuHandle>, std::string> entries(MenuHandle menu) = 0;
  virtual std::expected<void, std::string> remove(MenuHandle menu, MenuHandle entry) = 0;
  virtual std::expected<void, std::string> set_enabled(MenuHandle item, bool enabled) = 0;
  // Replaces an item's accelerator; nothing removes it.
  virtual std::expected<void, std::string> set_accelerator(MenuHandle item, const std::optional<Chord>& chord) = 0;
  virtual std::expected<void, std::string> set_window_menu(MenuHandle menu) = 0;
  virtual std::expected<void, std::string> set_help_menu(MenuHandle menu) = 0;
  // Makes the bar the application's menu (the one it had is dropped).
  virtual std::expected<void, std::string> set_application_menu(MenuHandle bar) = 0;
};

struct NativeMenu {
  MenuHandle bar = 0;
  MenuHandle open_recent = 0;
  // (id, item) of the three stateful items, in kStatefulItemIds order.
  std::vector<std::pair<std::string, MenuHandle>> stateful;
  // (id, item) of every custom item, in the order the accelerator command
  // visits them: the menus as a stack of pending entries, last first.
  std::vector<std::pair<std::string, MenuHandle>> custom_items;
};

// Builds the bar in the fixed order of creation; the first failure of the
// builder ends it with that error, and nothing built is installed.
std::expected<NativeMenu, std::string> build_native_menu(MenuBuilder& builder,
                                                         bool cmd_or_ctrl_is_control = kCmdOrCtrlIsControl);

}  // namespace lv::menu
