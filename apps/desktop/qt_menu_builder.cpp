/*
 * Builds the window's native menus out of QAction, QMenu and QMenuBar objects and hands out
 * numbered handles for them. Each object sits in nodes_ beside its kind, and later calls find it
 * through node(), which turns an unknown handle or a deleted object into an error text. An entry
 * must exist before append can hang it into a submenu or bar, and set_application_menu puts the
 * finished bar on the window. Calls that make or change Qt objects first check that they run on
 * the main thread.
 */
#include "apps/desktop/qt_menu_builder.hpp"

#include <fmt/format.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "apps/desktop/qt_string.hpp"
#include "bindings/desktop-plugin/menu/accelerator_chord.hpp"

namespace lv::desktop {

namespace {

// PortableText reads the same key names in any locale, so the chord's text does not depend on the
// user's language as it would with NativeText.
QKeySequence key_sequence(const menu::Chord& chord) {
  return QKeySequence::fromString(QString::fromStdString(menu::chord_text(chord)), QKeySequence::PortableText);
}
}  // namespace

QtMenuBuilder::QtMenuBuilder(QMainWindow* window, QWebEngineView* view, ClickHandler on_click)
    : window_(window), view_(view), on_click_(std::move(on_click)) {}

// Compares the calling thread with the one the application object lives in. The answer is an error
// text, not an assertion, so a call from a worker thread returns before it touches a menu.
std::expected<void, std::string> QtMenuBuilder::on_main_thread() const {
  if (QThread::currentThread() != qApp->thread()) return std::unexpected(std::string("menus change only on the main thread"));
  return {};
}

// Handles count up from 1 and are not reused after remove, so an old handle cannot come to mean a
// newer object. Left-out items use up a number too: Copy, Hide and Paste, made in that order on a
// new builder, get 1, 2 and 3.
menu::MenuHandle QtMenuBuilder::add(Node node) {
  const menu::MenuHandle handle = next_++;
  nodes_.emplace(handle, std::move(node));
  return handle;
}

std::expected<QtMenuBuilder::Node*, std::string> QtMenuBuilder::node(menu::MenuHandle handle) {
  const auto found = nodes_.find(handle);
  if (found == nodes_.end()) return std::unexpected(fmt::format("no menu object {}", handle));
  // The QPointer turns null once Qt deletes the object, so a handle can outlive what it named.
  // Omitted nodes are null from the start and pass here; callers must expect a null object with
  // that kind.
  if (found->second.kind != Node::Kind::Omitted && !found->second.object)
    return std::unexpected(fmt::format("menu object {} is gone", handle));
  // std::map keeps its elements in place while others come and go, so this pointer holds until
  // this very entry is erased.
  return &found->second;
}

std::expected<menu::MenuHandle, std::string> QtMenuBuilder::create_item(const menu::CustomItem& item) {
  if (auto ok = on_main_thread(); !ok) return std::unexpected(ok.error());
  std::optional<menu::Chord> chord;
  if (item.accelerator) {
    // Parsed before the action exists, so a malformed accelerator fails without leaving a QAction
    // on the window.
    auto parsed = menu::parse_accelerator(*item.accelerator);
    if (!parsed) return std::unexpected(parsed.error());
    chord = *parsed;
  }
  auto* action = new QAction(qs(item.label), window_);
  action->setObjectName(qs(item.id));
  action->setEnabled(item.enabled);
  if (chord) action->setShortcut(key_sequence(*chord));
  // The id is copied because item need not outlive this call. The slot reads on_click_ through
  // this, so the builder must live as long as the action can be triggered.
  QObject::connect(action, &QAction::triggered, action, [this, id = item.id] {
    if (on_click_) on_click_(id);
  });
  return add({action, Node::Kind::Action});
}

std::expected<menu::MenuHandle, std::string> QtMenuBuilder::create_standard(menu::StandardItem kind) {
  if (auto ok = on_main_thread(); !ok) return std::unexpected(ok.error());
  using S = menu::StandardItem;
  QAction* action = nullptr;
  // With view_ as the receiver the connection ends when the view is destroyed. The slot copies
  // view and what because it runs long after this call has returned.
  const auto web = [this](QWebEnginePage::WebAction what, const char* title, QKeySequence::StandardKey key) {
    auto* a = new QAction(QObject::tr(title), window_);
    a->setShortcut(key);
    QObject::connect(a, &QAction::triggered, view_, [view = view_, what] { view->triggerPageAction(what); });
    return a;
  };
  switch (kind) {
    case S::Separator:
      action = new QAction(window_);
      action->setSeparator(true);
      break;
    case S::Services:
    case S::Hide:
    case S::HideOthers:
    // The null node still yields a handle, so the caller can list the item like the others; append
    // later skips it without an error.
    case S::ShowAll: return add({nullptr, Node::Kind::Omitted});
    case S::Cut: action = web(QWebEnginePage::Cut, "Cu&t", QKeySequence::Cut); break;
    case S::Copy: action = web(QWebEnginePage::Copy, "&Copy", QKeySequence::Copy); break;
    case S::Paste: action = web(QWebEnginePage::Paste, "&Paste", QKeySequence::Paste); break;
    case S::SelectAll: action = web(QWebEnginePage::SelectAll, "Select &All", QKeySequence::SelectAll); break;
    case S::Minimize:
      action = new QAction(QObject::tr("Mi&nimize"), window_);
      QObject::connect(action, &QAction::triggered, window_, [w = window_] { w->showMinimized(); });
      break;
    case S::Maximize:
      action = new QAction(QObject::tr("&Maximize"), window_);
      QObject::connect(action, &QAction::triggered, window_,
                       [w = window_] { w->isMaximized() ? w->showNormal() : w->showMaximized(); });
      break;
    case S::FullScreen:
      action = new QAction(QObject::tr("&Full Screen"), window_);
      action->setShortcut(QKeySequence::FullScreen);
      QObject::connect(action, &QAction::triggered, window_,
                       [w = window_] { w->isFullScreen() ? w->showNormal() : w->showFullScreen(); });
      break;
  }
  return add({action, Node::Kind::Action});
}

std::expected<menu::MenuHandle, std::string> QtMenuBuilder::create_submenu(std::string_view title,
                                                                         std::span<const menu::MenuHandle> entries) {
  if (auto ok = on_main_thread(); !ok) return std::unexpected(ok.error());
  auto* submenu = new QMenu(qs(title), window_);
  // Left-out items can bring separators together: of Separator, Hide, Show All, Separator only the
  // two separators are added, and Qt shows them as one. Separators at the menu's start or end are
  // hidden too.
  submenu->setSeparatorsCollapsible(true);
  const menu::MenuHandle handle = add({submenu, Node::Kind::Menu});
  // append looks both handles up in nodes_, so the submenu must have been added by now. The order
  // of entries is the order shown.
  for (const menu::MenuHandle entry : entries)
    if (auto appended = append(handle, entry); !appended) return std::unexpected(appended.error());
  return handle;
}

std::expected<menu::MenuHandle, std::string> QtMenuBuilder::create_bar() {
  if (auto ok = on_main_thread(); !ok) return std::unexpected(ok.error());
  // Made without a parent; setMenuBar in set_application_menu gives it to the window.
  return add({new QMenuBar(), Node::Kind::Bar});
}

std::expected<void, std::string> QtMenuBuilder::append(menu::MenuHandle menu, menu::MenuHandle entry) {
  if (auto ok = on_main_thread(); !ok) return ok;
  auto parent = node(menu);
  if (!parent) return std::unexpected(parent.error());
  auto child = node(entry);
  if (!child) return std::unexpected(child.error());
  // Checked after both lookups, so an unknown menu handle is still reported when the entry is a
  // left-out one.
  if ((*child)->kind == Node::Kind::Omitted) return {};
  // A submenu hangs in its parent through its menuAction(). A bar is neither a Menu node nor a
  // QAction, so the cast gives null and the error below.
  QAction* action = (*child)->kind == Node::Kind::Menu ? qobject_cast<QMenu*>((*child)->object)->menuAction()
                                                       : qobject_cast<QAction*>((*child)->object);
  if (action == nullptr) return std::unexpected(fmt::format("menu object {} cannot be an entry", entry));
  if ((*parent)->kind == Node::Kind::Menu) {
    qobject_cast<QMenu*>((*parent)->object)->addAction(action);
  } else if ((*parent)->kind == Node::Kind::Bar) {
    qobject_cast<QMenuBar*>((*parent)->object)->addAction(action);
  } else {
    return std::unexpected(fmt::format("menu object {} is no menu", menu));
  }
  return {};
}

// Maps Qt's list of actions back to handles, in the order shown. Left-out items do not appear, and
// an action this builder did not make is passed over.
std::expected<std::vector<menu::MenuHandle>, std::string> QtMenuBuilder::entries(menu::MenuHandle menu) {
  if (auto ok = on_main_thread(); !ok) return std::unexpected(ok.error());
  auto parent = node(menu);
  if (!parent) return std::unexpected(parent.error());
  // QMenu and QMenuBar are both widgets; an item's QAction is not, and gives the error.
  auto* widget = qobject_cast<QWidget*>((*parent)->object);
  if (widget == nullptr) return std::unexpected(fmt::format("menu object {} is no menu", menu));
  std::vector<menu::MenuHandle> out;
  for (QAction* action : widget->actions()) {
    for (const auto& [handle, n] : nodes_) {
      const QObject* object = n.object;
      if (object == action || (n.kind == Node::Kind::Menu && object != nullptr &&
                               qobject_cast<const QMenu*>(object)->menuAction() == action)) {
        out.push_back(handle);
        break;
      }
    }
  }
  return out;
}

std::expected<void, std::string> QtMenuBuilder::remove(menu::MenuHandle menu, menu::MenuHandle entry) {
  if (auto ok = on_main_thread(); !ok) return ok;
  auto parent = node(menu);
  if (!parent) return std::unexpected(parent.error());
  auto child = node(entry);
  if (!child) return std::unexpected(child.error());
  auto* widget = qobject_cast<QWidget*>((*parent)->object);
  // Only items can be removed: a submenu's object is a QMenu, so this cast gives null and the call
  // fails before anything changes.
  auto* action = qobject_cast<QAction*>((*child)->object);
  if (widget == nullptr || action == nullptr) return std::unexpected(fmt::format("cannot remove menu object {}", entry));
  widget->removeAction(action);
  // Removed Open Recent items are not used again.
  action->deleteLater();
  // The handle is unknown from here on, while the QAction lives until the event loop handles the
  // deferred delete. child points into the erased element and must not be used afterwards.
  nodes_.erase(entry);
  return {};
}

std::expected<void, std::string> QtMenuBuilder::set_enabled(menu::MenuHandle item, bool enabled) {
  if (auto ok = on_main_thread(); !ok) return ok;
  auto n = node(item);
  if (!n) return std::unexpected(n.error());
  // Standard items pass too, being QActions; submenus, bars and left-out items give the error.
  auto* action = qobject_cast<QAction*>((*n)->object);
  if (action == nullptr) return std::unexpected(fmt::format("menu object {} is no item", item));
  action->setEnabled(enabled);
  return {};
}

std::expected<void, std::string> QtMenuBuilder::set_accelerator(menu::MenuHandle item,
                                                               const std::optional<menu::Chord>& chord) {
  if (auto ok = on_main_thread(); !ok) return ok;
  auto n = node(item);
  if (!n) return std::unexpected(n.error());
  auto* action = qobject_cast<QAction*>((*n)->object);
  if (action == nullptr) return std::unexpected(fmt::format("menu object {} is no item", item));
  // An empty key sequence clears the shortcut.
  action->setShortcut(chord ? key_sequence(*chord) : QKeySequence());
  return {};
}

// Linux has no window or help menu of the platform's.
std::expected<void, std::string> QtMenuBuilder::set_window_menu(menu::MenuHandle) { return {}; }
std::expected<void, std::string> QtMenuBuilder::set_help_menu(menu::MenuHandle) { return {}; }

// If the bar replaces an earlier one of this builder, node() then reports the old handle as gone.
// Submenus survive the swap, since their parent is the window and not the bar.
std::expected<void, std::string> QtMenuBuilder::set_application_menu(menu::MenuHandle bar) {
  if (auto ok = on_main_thread(); !ok) return ok;
  auto n = node(bar);
  if (!n) return std::unexpected(n.error());
  auto* menu_bar = qobject_cast<QMenuBar*>((*n)->object);
  if (menu_bar == nullptr) return std::unexpected(fmt::format("menu object {} is no bar", bar));
  window_->setMenuBar(menu_bar);  // the window owns it; the one it had is deleted
  return {};
}

// Null stands for an unknown handle as well as for an object that is not a QAction.
QAction* QtMenuBuilder::action(menu::MenuHandle item) const {
  const auto found = nodes_.find(item);
  return found == nodes_.end() ? nullptr : qobject_cast<QAction*>(found->second.object);
}

}  // namespace lv::desktop
