#pragma once
// The menu builder of the desktop window: custom items become actions that
// report their id when triggered; the standard items Linux has (Cut, Copy,
// Paste, Select All on the web view; Minimize, Maximize, Full Screen on the
// window) act natively; Services, Hide, Hide Others and Show All are left
// out. Every call runs on the main thread, which alone touches menus.

#include <QPointer>
#include <QString>
#include <functional>
#include <map>

#include "bindings/desktop-plugin/menu/native_menu.hpp"

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QObject;
class QWebEngineView;

namespace lv::desktop {

class QtMenuBuilder : public menu::MenuBuilder {
 public:
  using ClickHandler = std::function<void(const std::string& id)>;

  QtMenuBuilder(QMainWindow* window, QWebEngineView* view, ClickHandler on_click);

  std::expected<menu::MenuHandle, std::string> create_item(const menu::CustomItem& item) override;
  std::expected<menu::MenuHandle, std::string> create_standard(menu::StandardItem kind) override;
  std::expected<menu::MenuHandle, std::string> create_submenu(std::string_view title,
                                                              std::span<const menu::MenuHandle> entries) override;
  std::expected<menu::MenuHandle, std::string> create_bar() override;
  std::expected<void, std::string> append(menu::MenuHandle menu, menu::MenuHandle entry) override;
  std::expected<std::vector<menu::MenuHandle>, std::string> entries(menu::MenuHandle menu) override;
  std::expected<void, std::string> remove(menu::MenuHandle menu, menu::MenuHandle entry) override;
  std::expected<void, std::string> set_enabled(menu::MenuHandle item, bool enabled) override;
  std::expected<void, std::string> set_accelerator(menu::MenuHandle item, const std::optional<menu::Chord>& chord) override;
  std::expected<void, std::string> set_window_menu(menu::MenuHandle menu) override;
  std::expected<void, std::string> set_help_menu(menu::MenuHandle menu) override;

  // Makes the bar the window's menu bar.
  std::expected<void, std::string> set_application_menu(menu::MenuHandle bar) override;
  // The action of a custom item (tests look at what was built).
  QAction* action(menu::MenuHandle item) const;

 private:
  struct Node {
    QPointer<QObject> object;  // QAction (items), QMenu (submenus), QMenuBar; null: left out
    enum class Kind { Action, Menu, Bar, Omitted } kind = Kind::Omitted;
  };
  std::expected<Node*, std::string> node(menu::MenuHandle handle);
  menu::MenuHandle add(Node node);
  std::expected<void, std::string> on_main_thread() const;

  QMainWindow* window_;
  QWebEngineView* view_;
  ClickHandler on_click_;
  std::map<menu::MenuHandle, Node> nodes_;
  menu::MenuHandle next_ = 1;
};

}  // namespace lv::desktop
