#pragma once
// The window "main": a main window whose centre is the web view showing
// the page, with the web channel to the program. The page stays on its
// own scheme: other navigation goes to the URL opener when the context
// allows the address, else nowhere; the page opens no further windows.

#include <QMainWindow>
#include <QUrl>
#include <QWebEnginePage>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apps/desktop/web_bridge.hpp"
#include "bindings/desktop-plugin/setup/shell_context.hpp"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace lv::desktop {

class GuardedPage : public QWebEnginePage {
  Q_OBJECT
 public:
  GuardedPage(QWebEngineProfile* profile, const setup::ShellContext& context, QUrl page_origin, UrlOpener opener,
              QObject* parent = nullptr);

  // Where the page's console warnings and errors go (script errors, policy
  // reports), one line each: "[page] error: {message} ({source}:{line})".
  // Standard error until one is set.
  void set_console_sink(std::function<void(const std::string& line)> sink) { console_sink_ = std::move(sink); }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;

 private:
  const setup::ShellContext& context_;
  QUrl origin_;
  UrlOpener opener_;
  std::function<void(const std::string& line)> console_sink_;
};

// The URL the window shows: the page from its scheme, or the development server.
QUrl page_url(const setup::ShellContext& context);

// Whether the page is loaded again after its renderer ended abnormally at
// `now`, given the times of the reloads before (oldest first; those older
// than the window are dropped, the reload is recorded). A page that keeps
// ending is given up after kMaxPageReloads in kPageReloadWindow, so that
// a fault of the page itself does not load it in a loop.
inline constexpr int kMaxPageReloads = 3;
inline constexpr std::chrono::seconds kPageReloadWindow{60};
bool allow_page_reload(std::deque<std::chrono::steady_clock::time_point>& reloads,
                       std::chrono::steady_clock::time_point now);

class DesktopWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Whether a close request must be held back (the page is asked first).
  using CloseHandler = std::function<bool()>;

  DesktopWindow(const setup::ShellContext& context, QWebEngineProfile* profile, CommandHandler commands,
                UrlOpener opener, QUrl url);

  WebBridge& bridge() { return *bridge_; }
  QWebEngineView& view() { return *view_; }
  GuardedPage& page() { return *page_; }
  void set_close_handler(CloseHandler handler) { close_handler_ = std::move(handler); }
  // Restores, shows, raises and focuses the window.
  void bring_forward();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void page_ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);

  QUrl url_;
  std::deque<std::chrono::steady_clock::time_point> reloads_;
  QWebEngineView* view_;
  GuardedPage* page_;
  QWebChannel* channel_;
  WebBridge* bridge_;
  CloseHandler close_handler_;
};

// The page-side scripts (the web channel's client and the bridge over it),
// installed on the profile so that every load of the page has them.
void install_bridge_scripts(QWebEngineProfile* profile);

// The page's web profile. With a storage folder (the application-data
// folder's "web") its web storage lives on disk there, so that what the
// page keeps (the recent files, the last chosen check process) outlives the
// program; without one it is off the record. No cookies are kept and the
// HTTP cache stays in memory: the page's own files come from the program.
QWebEngineProfile* make_page_profile(const std::optional<std::filesystem::path>& storage_folder, QObject* parent);

}  // namespace lv::desktop
