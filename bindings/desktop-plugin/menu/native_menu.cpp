/*
 * Describes the whole menu bar as plain data and then creates it through a MenuBuilder.
 * build_native_menu takes the layout, creates the items that must exist early, then the menus, and
 * last joins them to the bar. A Build object carries the handles made so far, so an item or
 * submenu created ahead is reused when the walk meets it again in its menu. When all is built,
 * visit_order walks the same layout once more to pair each custom id with its handle. Errors of
 * the builder are passed up unchanged, and the objects already made are not removed here.
 */
#include "bindings/desktop-plugin/menu/native_menu.hpp"

#include <stdexcept>

namespace lv::menu {
namespace {

// Leaving out the accelerator, or passing {}, gives an item without one; {} is needed where
// enabled has to follow.
MenuEntry item(std::string id, std::string label, std::optional<std::string> accelerator = std::nullopt,
               bool enabled = true) {
  return CustomItem{std::move(id), std::move(label), std::move(accelerator), enabled};
}
MenuEntry separator() { return StandardItem::Separator; }

// A new custom item needs its id here as well as in native_menu_layout, and kCustomItemCount and
// the assertion below must follow. The "open_recent:{i}" ids and "recent_empty" are not in the
// list, so is_forwarded_menu_id returns false for them.
constexpr std::string_view kForwardedMenuIds[] = {
    "about", "check_updates", "preferences", "quit", "sign_in", "sign_out", "new_part", "new_drawing",
    "new_assembly", "open", "clear_recent", "close", "save", "save_as", "export_step", "export_stl", "export_3mf",
    "export_obj", "export_sketch_dxf", "import_dxf", "export_pdf", "export_dxf", "undo", "redo", "rebuild",
    "force_rebuild", "view_front", "view_back", "view_left", "view_right", "view_top", "view_bottom", "view_iso",
    "view_normal_to", "view_previous", "view_orientation", "fit_all", "zoom_in", "zoom_out", "zoom_to_area",
    "zoom_to_selection", "nav_rotate", "nav_pan", "nav_zoom", "nav_roll", "view_magnifier",
    "display_shaded_edges", "display_shaded", "display_wireframe", "display_hidden_lines", "toggle_projection",
    "toggle_section", "toggle_silhouettes", "toggle_left_panel", "toggle_right_panel", "toggle_touch_mode",
    "command_palette", "next_model", "previous_model", "toggle_full_screen", "connect_ai", "ai_help", "shortcuts",
    "licenses", "website", "contact_support", "report_bug"};
static_assert(std::size(kForwardedMenuIds) == 67);

}  // namespace

// The match is exact and case matters: "Save" is not "save".
bool is_forwarded_menu_id(std::string_view id) {
  for (const std::string_view known : kForwardedMenuIds)
    if (known == id) return true;
  return false;
}

std::vector<Submenu> native_menu_layout(bool cmd_or_ctrl_is_control) {
  using S = StandardItem;
  // The positions matter: build_native_menu takes index 0 as the application menu, 5 as Window and
  // 6 as Help. A menu put in before Help shifts these, and the indices there must be changed with
  // it.
  std::vector<Submenu> menus;
  menus.push_back({"Lumovessa",
                   {item("about", "About Lumovessa"), item("check_updates", "Check for Updates…", {}, false),
                    separator(), item("preferences", "Settings…", "CmdOrCtrl+,"), separator(),
                    item("sign_in", "Sign In…", {}, false), item("sign_out", "Sign Out", {}, false), separator(),
                    S::Services, separator(), S::Hide, S::HideOthers, S::ShowAll, separator(),
                    item("quit", "Quit Lumovessa", "CmdOrCtrl+Q")}});
  Submenu exports{"Export",
                  {item("export_step", "STEP…", "CmdOrCtrl+E"), item("export_stl", "STL…"), item("export_3mf", "3MF…"),
                   item("export_obj", "OBJ…"), separator(), item("export_sketch_dxf", "Sketch as DXF…"), separator(),
                   item("export_pdf", "Drawing as PDF…"), item("export_dxf", "Drawing as DXF…")}};
  menus.push_back({"File",
                   {item("new_part", "New Part", "CmdOrCtrl+N"), item("new_drawing", "New Drawing…"),
                    item("new_assembly", "New Assembly", "Shift+CmdOrCtrl+N"), item("open", "Open…", "CmdOrCtrl+O"),
                    Submenu{std::string(kOpenRecentTitle), {}}, item("import_dxf", "Import DXF…"), separator(),
                    item("close", "Close", "CmdOrCtrl+W"), item("save", "Save", "CmdOrCtrl+S"),
                    item("save_as", "Save As…", "Shift+CmdOrCtrl+S"), separator(), std::move(exports)}});
  menus.push_back({"Edit",
                   {item("undo", "Undo", "CmdOrCtrl+Z"), item("redo", "Redo", "Shift+CmdOrCtrl+Z"), separator(),
                    item("rebuild", "Rebuild", "CmdOrCtrl+B"), item("force_rebuild", "Force Rebuild", "Shift+CmdOrCtrl+B"),
                    separator(), S::Cut, S::Copy, S::Paste, S::SelectAll}});
  Submenu modify{"Modify",
                 {item("nav_rotate", "Rotate"), item("nav_pan", "Pan"), item("nav_zoom", "Zoom In/Out"),
                  item("zoom_to_area", "Zoom to Area"), item("nav_roll", "Roll View"), separator(),
                  item("zoom_in", "Zoom In"), item("zoom_out", "Zoom Out"), item("zoom_to_selection", "Zoom to Selection"),
                  separator(), item("view_magnifier", "Magnifying Glass")}};
  std::optional<std::string> previous_view;
  // Where CmdOrCtrl is Command the two chords differ: this one sets control and shift, Redo sets
  // command and shift.
  if (!cmd_or_ctrl_is_control) previous_view = "Ctrl+Shift+Z";
  menus.push_back({"View",
                   {item("view_front", "Front", "CmdOrCtrl+1"), item("view_back", "Back", "CmdOrCtrl+2"),
                    item("view_left", "Left", "CmdOrCtrl+3"), item("view_right", "Right", "CmdOrCtrl+4"),
                    item("view_top", "Top", "CmdOrCtrl+5"), item("view_bottom", "Bottom", "CmdOrCtrl+6"),
                    item("view_iso", "Isometric", "CmdOrCtrl+7"), item("view_normal_to", "Normal To", "CmdOrCtrl+8"),
                    item("view_orientation", "View Orientation…"), item("view_previous", "Previous View", previous_view),
                    item("fit_all", "Fit All"), std::move(modify), separator(),
                    item("display_shaded_edges", "Shaded with Edges"), item("display_shaded", "Shaded"),
                    item("display_wireframe", "Wireframe"), item("display_hidden_lines", "Hidden Lines"), separator(),
                    item("toggle_projection", "Toggle Perspective / Orthographic"),
                    item("toggle_section", "Section View"), item("toggle_silhouettes", "Silhouette Edges"), separator(),
                    item("toggle_left_panel", "Toggle Left Panel"), item("toggle_right_panel", "Toggle Right Panel"),
                    item("toggle_touch_mode", "Touch Mode"), separator(),
                    item("command_palette", "Command Palette…", "CmdOrCtrl+K")}});
  menus.push_back({"AI", {item("connect_ai", "Connect AI assistant…"), item("ai_help", "AI assistant help")}});
  menus.push_back({"Window",
                   {item("next_model", "Next Model", "Ctrl+Tab"), item("previous_model", "Previous Model", "Ctrl+Shift+Tab"),
                    separator(), S::Minimize, S::Maximize, separator(), S::FullScreen}});
  menus.push_back({"Help",
                   {item("shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"), item("licenses", "Third-Party Licenses"),
                    item("website", "Lumovessa Website"), separator(), item("contact_support", "Contact Support"),
                    item("report_bug", "Report a Bug…")}});
  return menus;
}

namespace {

// State of one build, shared by the recursive calls. The builder is held by reference and must
// outlive it.
struct Build {
  MenuBuilder& builder;
  NativeMenu result;
  std::vector<std::pair<std::string, MenuHandle>> created;  // custom items by id

  std::expected<MenuHandle, std::string> custom(const CustomItem& item) {
    // An id is created once and later requests get the same handle. Ids must therefore be unique
    // in the layout: two entries with one id would share a single native item, and the second
    // label and accelerator would be lost.
    for (const auto& [id, handle] : created)
      if (id == item.id) return handle;  // made ahead (the application menu's own items)
    auto handle = builder.create_item(item);
    // Only a success is recorded, so visit_order never sees an item that failed.
    if (handle) created.emplace_back(item.id, *handle);
    return handle;
  }

  // Creates a submenu from its entries, nested submenus first.
  std::expected<MenuHandle, std::string> submenu(const Submenu& menu) {
    // Open Recent is known by its title alone. The first call creates it empty, whatever entries
    // it is given, and the call made while building File gets the stored handle. Zero stands for
    // "not made yet", so a builder must not return 0 as a handle.
    if (menu.title == kOpenRecentTitle) {
      if (result.open_recent != 0) return result.open_recent;
      auto handle = builder.create_submenu(menu.title, {});
      if (handle) result.open_recent = *handle;
      return handle;
    }
    // create_submenu takes finished handles, so the children are made first and gathered in
    // display order.
    std::vector<MenuHandle> entries;
    for (const MenuEntry& entry : menu.entries) {
      std::expected<MenuHandle, std::string> handle;
      if (const auto* c = std::get_if<CustomItem>(&entry)) {
        handle = custom(*c);
      } else if (const auto* s = std::get_if<StandardItem>(&entry)) {
        handle = builder.create_standard(*s);
      } else {
        handle = submenu(std::get<Submenu>(entry));
      }
      // A failure deep in a nested submenu, such as an item of Export, leaves through each level
      // here before the parent is created.
      if (!handle) return handle;
      entries.push_back(*handle);
    }
    return builder.create_submenu(menu.title, entries);
  }
};

// Looks only at the direct entries of the top-level menus, so an id inside Export or Modify would
// throw. The reference points into menus and is valid only as long as they are.
const CustomItem& find_item(const std::vector<Submenu>& menus, std::string_view id) {
  for (const Submenu& menu : menus)
    for (const MenuEntry& entry : menu.entries)
      if (const auto* c = std::get_if<CustomItem>(&entry); c != nullptr && c->id == id) return *c;
  throw std::logic_error("menu layout without item");  // the layout is fixed
}

// Custom items in the accelerator command's visiting order: the top-level
// menus as a stack, the last entry taken first, a submenu's entries pushed.
void visit_order(const std::vector<Submenu>& menus, const std::vector<std::pair<std::string, MenuHandle>>& created,
                 std::vector<std::pair<std::string, MenuHandle>>& out) {
  // The stack holds pointers into tops and the entries nested in it. tops is complete before the
  // first pointer is taken and is not changed afterwards, so they stay valid.
  std::vector<const MenuEntry*> stack;
  std::vector<MenuEntry> tops;
  tops.reserve(menus.size());
  // The top-level menus are copied into MenuEntry so that one stack can hold them and their
  // children alike.
  for (const Submenu& menu : menus) tops.emplace_back(menu);
  for (const MenuEntry& top : tops) stack.push_back(&top);
  while (!stack.empty()) {
    const MenuEntry* entry = stack.back();
    stack.pop_back();
    if (const auto* s = std::get_if<Submenu>(entry)) {
      // Children are pushed first to last and so come off last to first. Help yields report_bug,
      // then contact_support; in File the Export submenu comes off first, so export_dxf precedes
      // save_as.
      for (const MenuEntry& child : s->entries) stack.push_back(&child);
    } else if (const auto* c = std::get_if<CustomItem>(entry)) {
      // Standard items have no id and are left out. The handle comes from the created list, so
      // this walk must follow the creation of every menu.
      for (const auto& pair : created)
        if (pair.first == c->id) out.push_back(pair);
    }
  }
}

}  // namespace

// Creates the objects in a fixed order, and that order decides which error is returned when
// several items would fail.
std::expected<NativeMenu, std::string> build_native_menu(MenuBuilder& builder, bool cmd_or_ctrl_is_control) {
  const std::vector<Submenu> menus = native_menu_layout(cmd_or_ctrl_is_control);
  const Submenu& app_menu = menus[0];
  Build build{builder, {}, {}};
  // 1. The stateful items, created disabled, then about and preferences.
  for (const std::string_view id : kStatefulItemIds) {
    // Making these first gives them handles to keep in result.stateful. They start disabled
    // because the layout says so, not because of anything done here.
    auto handle = build.custom(find_item(menus, id));
    if (!handle) return std::unexpected(handle.error());
    build.result.stateful.emplace_back(std::string(id), *handle);
  }
  // These two handles are kept only in build.created, where the application menu finds them later.
  for (const std::string_view id : {"about", "preferences"}) {
    if (auto handle = build.custom(find_item(menus, id)); !handle) return std::unexpected(handle.error());
  }
  // 2. Open Recent, empty; 3. and 4. the menus after the application menu.
  if (auto handle = build.submenu(Submenu{std::string(kOpenRecentTitle), {}}); !handle)
    return std::unexpected(handle.error());
  // One slot per menu, in bar order. Slot 0 waits for the application menu, which is built after
  // the bar, so the loop starts at 1.
  std::vector<MenuHandle> tops(menus.size());
  for (std::size_t i = 1; i < menus.size(); ++i) {
    auto handle = build.submenu(menus[i]);
    if (!handle) return std::unexpected(handle.error());
    tops[i] = *handle;
  }
  // 5. The bar, then the application menu.
  auto bar = builder.create_bar();
  if (!bar) return std::unexpected(bar.error());
  // Five of its custom items already exist and are looked up; quit is the only one created at this
  // point.
  auto app = build.submenu(app_menu);
  if (!app) return std::unexpected(app.error());
  // Filling slot 0 puts this menu leftmost although it was built last.
  tops[0] = *app;
  // 6. The menus onto the bar, left to right.
  for (const MenuHandle top : tops)
    if (auto appended = builder.append(*bar, top); !appended) return std::unexpected(appended.error());
  // 7. Window and Help registered with the platform; a refusal is ignored.
  (void)builder.set_window_menu(tops[5]);
  (void)builder.set_help_menu(tops[6]);
  build.result.bar = *bar;
  // Must come after the application menu is built, or quit would be missing from the list.
  visit_order(menus, build.created, build.result.custom_items);
  // The move has to be written out, as a member of a local object is not moved from on its own.
  return std::move(build.result);
}

}  // namespace lv::menu
