#include "apps/desktop/desktop_window.hpp"

#include <QCloseEvent>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>

namespace lv::desktop {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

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

void install_bridge_scripts(QWebEngineProfile* profile) {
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
  profile->scripts()->insert(script);
}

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

DesktopWindow::DesktopWindow(const setup::ShellContext& context, QWebEngineProfile* profile, CommandHandler commands,
                             UrlOpener opener, QUrl url)
    : view_(new QWebEngineView(this)),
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
  page_->load(url);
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
