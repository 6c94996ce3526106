#pragma once
// The Open Recent submenu, rebuilt from the page's recent-files list.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/menu/native_menu.hpp"

namespace lv::menu {

// An entry of the page's recent-files list: the file and the text the page
// shows for it (as a rule its file name).
struct RecentFile {
  std::string path;
  std::string name;
  friend bool operator==(const RecentFile&, const RecentFile&) = default;
};

inline constexpr std::size_t kRecentFilesKept = 10;
inline constexpr std::string_view kRecentEmptyId = "recent_empty";
inline constexpr std::string_view kRecentEmptyLabel = "No Recent Files";
inline constexpr std::string_view kClearRecentId = "clear_recent";
inline constexpr std::string_view kClearRecentLabel = "Clear Menu";
inline constexpr std::string_view kOpenRecentPrefix = "open_recent:";

// The items' labels in list order: the name, or, when another entry has the
// same name, the name, " — " and the file's parent folder name; every "&"
// doubled (a single one marks a mnemonic).
std::vector<std::string> recent_menu_labels(std::span<const RecentFile> files);

// Empties the submenu, then fills it: "No Recent Files" (disabled) for an
// empty list, else one item "open_recent:{i}" per entry, a separator and
// "Clear Menu". The first failure of the builder ends it.
std::expected<void, std::string> build_recent_menu(MenuBuilder& builder, MenuHandle submenu,
                                                   std::span<const RecentFile> files);

}  // namespace lv::menu
