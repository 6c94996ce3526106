/*
 * Carries out the plug-in's requests with Qt: it passes events to the page, opens URLs and files,
 * and ends or restarts the program. Work that belongs to the main thread is queued on the
 * application object, so those calls return before the work is done. The window pointer and the
 * exit flag are atomics shared between threads; without a window, emit reports an error and
 * focusing does nothing.
 */
#include "apps/desktop/qt_shell_host.hpp"

#include <fmt/format.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QMetaObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "apps/desktop/desktop_window.hpp"
#include "bindings/desktop-plugin/shell_events.hpp"
#include "core/app_paths/app_paths.hpp"

namespace lv::desktop {
namespace {

// How long the file manager may take to answer before the folder is opened
// instead.
constexpr int kRevealTimeoutMs = 5000;

}  // namespace

std::expected<std::filesystem::path, std::string> QtShellHost::app_data_folder() {
  if (auto folder = app_paths::app_data_folder()) return *folder;
  return std::unexpected(std::string("no home folder"));
}

std::expected<std::filesystem::path, std::string> QtShellHost::resource_folder() {
  const QString dir = QCoreApplication::applicationDirPath();
  if (dir.isEmpty()) return std::unexpected(std::string("no application folder"));
  return std::filesystem::path(dir.toStdString());
}

std::expected<void, std::string> QtShellHost::emit(std::string_view event, std::string payload_json) {
  // The window pointer is read on the caller's thread; the bridge queues
  // the signal onto the main thread.
  DesktopWindow* window = window_.load();
  if (window == nullptr) return std::unexpected(fmt::format("no window {}", shell::kMainWindow));
  window->bridge().emit_event(event, std::move(payload_json));
  return {};
}

// Queued even when called on the main thread, so the caller finishes first and the event loop ends
// afterwards.
void QtShellHost::exit(int code) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

// Counts only while request_exit is waiting for its handler; a flag set earlier is cleared when
// the next request starts.
void QtShellHost::cancel_exit() { exit_cancelled_.store(true); }

std::expected<void, std::string> QtShellHost::relaunch() {
  // The new run must not start while this one holds the single-instance
  // socket (it would hand its arguments over and end): a small waiter starts
  // it once this process has gone. The program and its arguments travel as
  // positional parameters, never as script text.
  const QString script = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; shift; exec \"$@\"");
  // After -c and the script, sh takes the next word as $0, the process id as $1 and the program's
  // path as $2. The loop probes $1 with signal 0, which only tests that the process exists; shift
  // then drops it, leaving the program and its arguments in "$@".
  QStringList arguments{QStringLiteral("-c"), script, QStringLiteral("lumovessa-relaunch"),
                        QString::number(QCoreApplication::applicationPid()), QCoreApplication::applicationFilePath()};
  const QStringList own = QCoreApplication::arguments();
  // Starts at 1 because element 0 is the program's own name, already given by its full path.
  for (qsizetype i = 1; i < own.size(); ++i) arguments.push_back(own.at(i));
  if (!QProcess::startDetached(QStringLiteral("/bin/sh"), arguments)) {
    return std::unexpected(std::string("cannot start the program anew"));
  }
  // This is the queued member function, so the caller still gets its result. If the waiter could
  // not be started, the present run goes on.
  exit(0);
  return {};
}

// The flag is cleared first, then the handler runs, then the flag is read. A handler that wants to
// stay must call cancel_exit before on_run_event returns.
bool QtShellHost::request_exit() {
  exit_cancelled_.store(false);
  desktop_plugin::on_run_event(*this, shell::run_event::ExitRequested{});
  return !exit_cancelled_.load();
}

std::expected<void, std::string> QtShellHost::open_url(std::string_view url) {
  // The view need not end in a null byte, hence the explicit size. StrictMode refuses a malformed
  // URL where the default mode would try to repair it.
  const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode);
  if (!parsed.isValid()) return std::unexpected(fmt::format("invalid URL {}", url));
  if (!QDesktopServices::openUrl(parsed)) return std::unexpected(fmt::format("no program opens {}", url));
  return {};
}

std::expected<void, std::string> QtShellHost::reveal_in_file_browser(const std::filesystem::path& file) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::unexpected(fmt::format("no session bus: {}", bus.lastError().message().toStdString()));
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                     QStringLiteral("/org/freedesktop/FileManager1"),
                                                     QStringLiteral("org.freedesktop.FileManager1"),
                                                     QStringLiteral("ShowItems"));
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  call << QStringList{QString::fromUtf8(url.toEncoded())} << QString();
  // Blocks the calling thread until the reply or the time limit; a timeout also arrives as an
  // error message, and the caller decides what to do next.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kRevealTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) return std::unexpected(reply.errorMessage().toStdString());
  return {};
}

std::expected<void, std::string> QtShellHost::open_path(const std::filesystem::path& path) {
  // fromLocalFile takes the whole text as a path, so a # in a file name does not start a fragment.
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
  if (!QDesktopServices::openUrl(url)) return std::unexpected(fmt::format("no program opens {}", path.string()));
  return {};
}

void QtShellHost::run_on_main_thread(std::function<void()> job) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
}

void QtShellHost::focus_main_window() {
  // The pointer is loaded inside the job, so a window unset between the call and the job is seen
  // as null.
  run_on_main_thread([this] {
    if (DesktopWindow* window = window_.load()) window->bring_forward();
  });
}

void QtShellHost::set_window(DesktopWindow* window) { window_.store(window); }

}  // namespace lv::desktop
