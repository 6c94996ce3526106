#include "apps/desktop/desktop_window.hpp"

#include <QCloseEvent>
#include <QFile>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>

#include "apps/desktop/qt_string.hpp"

namespace lv::desktop {

namespace {

bool same_origin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}
}  // namespace

QUrl page_url(const setup::ShellContext& context) {
  if (context.dev_server) return QUrl(qs(setup::kDevServerUrl));
  return QUrl(qs(setup::kPageOrigin) + "/" + QString::fromStdString(context.window.page));
}

GuardedPage::GuardedPage(QWebEngineProfile* profile, const setup::ShellContext& context, QUrl page_origin,
                         UrlOpener opener, QObject* parent)
    : QWebEnginePage(profile, parent), context_(context), origin_(std::move(page_origin)), opener_(std::move(opener)) {}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (same_origin(url, origin_)) return true;
  // Frames of the page's own making (about:blank, srcdoc) stay inside it.
  if (!is_main_frame && url.scheme() == QLatin1String("about")) return true;
  if (is_main_frame && type == NavigationTypeLinkClicked && opener_ &&
      setup::url_opener_allows(context_, url.toString(QUrl::FullyEncoded).toStdString())) {
    (void)opener_(url.toString(QUrl::FullyEncoded).toStdString());
  }
  return false;
}

QWebEnginePage* GuardedPage::createWindow(WebWindowType) { return nullptr; }

void GuardedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                           const QString& source) {
  if (level == InfoMessageLevel) return;
  const std::string text = QStringLiteral("[page] %1: %2 (%3:%4)")
                               .arg(level == ErrorMessageLevel ? QStringLiteral("error") : QStringLiteral("warning"),
                                    message, source, QString::number(line))
                               .toStdString();
  if (console_sink_) {
    console_sink_(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

namespace {
QWebEngineScript bridge_script() {
  QString source;
  for (const char* path : {":/qtwebchannel/qwebchannel.js", ":/shell/bridge.js"}) {
    QFile file(QString::fromLatin1(path));
    if (file.open(QIODevice::ReadOnly)) source += QString::fromUtf8(file.readAll()) + "\n";
  }
  QWebEngineScript script;
  script.setName("lumovessa-bridge");
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}
}  // namespace

void install_bridge_scripts(QWebEngineProfile* profile) { profile->scripts()->insert(bridge_script()); }

QWebEngineProfile* make_page_profile(const std::optional<std::filesystem::path>& storage_folder, QObject* parent) {
  if (!storage_folder) return new QWebEngineProfile(parent);
  auto* profile = new QWebEngineProfile(QStringLiteral("page"), parent);
  const QString folder = QString::fromStdString(storage_folder->string());
  profile->setPersistentStoragePath(folder);
  profile->setCachePath(folder + QStringLiteral("/cache"));
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  return profile;
}

bool allow_page_reload(std::deque<std::chrono::steady_clock::time_point>& reloads,
                       std::chrono::steady_clock::time_point now) {
  while (!reloads.empty() && now - reloads.front() >= kPageReloadWindow) reloads.pop_front();
  if (reloads.size() >= std::size_t(kMaxPageReloads)) return false;
  reloads.push_back(now);
  return true;
}

DesktopWindow::DesktopWindow(const setup::ShellContext& context, QWebEngineProfile* profile, CommandHandler commands,
                             UrlOpener opener, QUrl url)
    : url_(url),
      view_(new QWebEngineView(this)),
      page_(new GuardedPage(profile, context, url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery), opener, view_)),
      channel_(new QWebChannel(page_)),
      bridge_(new WebBridge(context, std::move(commands), std::move(opener), this, this)) {
  setObjectName(QString::fromStdString(context.window.label));
  setWindowTitle(QString::fromStdString(context.window.title));
  setMinimumSize(context.window.min_width, context.window.min_height);
  resize(context.window.width, context.window.height);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  channel_->registerObject(QStringLiteral("host"), bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
  view_->setPage(page_);
  setCentralWidget(view_);
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, &DesktopWindow::page_ended);
  page_->load(url);
}

// The page's renderer is a process of its own: when it crashes, or the
// system ends it for memory, the program and its open models live on, and
// the page loaded again shows them as it does at every start. The load
// waits for the next turn of the event loop (the engine is still reporting
// the ending) and is dropped with the window.
void DesktopWindow::page_ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  const char* how = status == QWebEnginePage::CrashedTerminationStatus  ? "crashed"
                    : status == QWebEnginePage::KilledTerminationStatus ? "was killed"
                                                                        : "ended abnormally";
  if (!allow_page_reload(reloads_, std::chrono::steady_clock::now())) {
    std::fprintf(stderr, "[lumovessa] the page's renderer %s (exit code %d), the fourth time within %lld s: not loading it again\n",
                 how, exit_code, static_cast<long long>(kPageReloadWindow.count()));
    return;
  }
  std::fprintf(stderr, "[lumovessa] the page's renderer %s (exit code %d): loading the page again\n", how, exit_code);
  // The engine does not give the renderer it starts after one ended the
  // profile's scripts (the page would load without the program): the
  // bridge becomes a script of the page itself, which every new frame gets
  // (it does nothing where the profile's copy ran first).
  QTimer::singleShot(0, this, [this] {
    if (page_->scripts().find(QStringLiteral("lumovessa-bridge")).isEmpty()) page_->scripts().insert(bridge_script());
    page_->load(url_);
  });
}

void DesktopWindow::bring_forward() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void DesktopWindow::closeEvent(QCloseEvent* event) {
  if (close_handler_ && close_handler_()) {
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace lv::desktop

// moc's code for the classes of desktop_window.hpp, compiled with this source instead
// of in a unit of its own that reads the Qt headers again.
#include "moc_desktop_window.cpp"
