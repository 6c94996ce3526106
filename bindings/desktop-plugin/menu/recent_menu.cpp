/*
 * Replaces the contents of the Open Recent submenu with items for a given list of files.
 * build_recent_menu removes the old entries, gets one label per file from recent_menu_labels and
 * appends the new items in list order. Each id ends in the file's index, so a click can be matched
 * only against the list the menu was built from. The submenu itself stays the same object.
 */
#include "bindings/desktop-plugin/menu/recent_menu.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "kernel/core/utf8.hpp"

namespace lv::menu {
namespace {

// The name of the path's parent folder, when it has one that ends in a
// named component; invalid UTF-8 reads as U+FFFD.
std::optional<std::string> parent_name(std::string_view path) {
  const std::filesystem::path parent = std::filesystem::path(std::string(path)).parent_path();
  const std::string name = parent.filename().string();
  // "/parts/a.step" gives "parts"; "/a.step" and "a.step" have no named parent and give nothing.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return core::lossy_utf8(name);
}

std::string double_ampersands(std::string_view label) {
  std::string out;
  for (const char c : label) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

}  // namespace

std::vector<std::string> recent_menu_labels(std::span<const RecentFile> files) {
  std::vector<std::string> labels;
  labels.reserve(files.size());
  for (const RecentFile& file : files) {
    // The count includes the file itself, so 1 means the name is unique.
    std::size_t same = 0;
    for (const RecentFile& other : files) same += other.name == file.name ? 1 : 0;
    std::string label = file.name;
    if (same > 1) {
      if (auto parent = parent_name(file.path)) label = fmt::format("{} \u2014 {}", file.name, *parent);
    }
    // Doubling comes last so that an "&" in the folder name is covered too: "A & B" becomes "A &&
    // B".
    labels.push_back(double_ampersands(label));
  }
  return labels;
}

std::expected<void, std::string> build_recent_menu(MenuBuilder& builder, MenuHandle submenu,
                                                   std::span<const RecentFile> files) {
  // The handles come as a separate vector, so removing entries does not disturb the loop over
  // them.
  auto existing = builder.entries(submenu);
  if (!existing) return std::unexpected(existing.error());
  for (const MenuHandle entry : *existing)
    if (auto removed = builder.remove(submenu, entry); !removed) return removed;
  // Passes on a creation error, or appends the new item to the submenu. A failure midway leaves
  // the entries added so far in place.
  const auto add = [&](std::expected<MenuHandle, std::string> made) -> std::expected<void, std::string> {
    if (!made) return std::unexpected(made.error());
    return builder.append(submenu, *made);
  };
  if (files.empty()) return add(builder.create_item({std::string(kRecentEmptyId), std::string(kRecentEmptyLabel), {}, false}));
  const std::vector<std::string> labels = recent_menu_labels(files);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (auto added = add(builder.create_item({fmt::format("{}{}", kOpenRecentPrefix, i), labels[i], {}, true}));
        !added)
      return added;
  }
  if (auto added = add(builder.create_standard(StandardItem::Separator)); !added) return added;
  return add(builder.create_item({std::string(kClearRecentId), std::string(kClearRecentLabel), {}, true}));
}

}  // namespace lv::menu
