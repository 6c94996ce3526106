#pragma once
// The menu objects the setup step registers with the shell once the bar is
// built: the bar itself with its builder (the accelerator command walks it),
// the three items whose enabled state changes, and Open Recent with the
// list it shows. The builder acts on the main thread only.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bindings/desktop-plugin/menu/native_menu.hpp"
#include "bindings/desktop-plugin/menu/recent_menu.hpp"

namespace lv::menu {

// The application's native menu: the bar as built and the builder that
// changes it.
struct AppMenu {
  std::shared_ptr<MenuBuilder> builder;
  NativeMenu menu;
};

// The (id, item) pairs of check_updates, sign_in and sign_out; filled once,
// then only read.
struct MenuItemRegistry {
  std::shared_ptr<MenuBuilder> builder;
  std::vector<std::pair<std::string, MenuHandle>> items;
};

// Open Recent and the recent files it shows, behind one mutex. Never wait
// for the main thread while holding it: menu clicks take it there.
struct RecentMenuState {
  std::shared_ptr<MenuBuilder> builder;
  MenuHandle submenu = 0;
  std::mutex mutex;
  std::vector<RecentFile> files;  // under mutex
};

}  // namespace lv::menu
