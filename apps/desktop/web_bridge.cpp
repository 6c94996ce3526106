/*
 * Passes the page's calls to the command handler, the URL opener and the window, and sends replies
 * and events back as signals. The page supplies an id with each call and the same id goes out with
 * the reply, so answers may arrive in any order. Both kinds of signal are queued to the thread the
 * bridge lives on, so a slot has returned before its own answer is emitted there.
 */
#include "apps/desktop/web_bridge.hpp"

#include <fmt/format.h>

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "apps/desktop/qt_string.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop {
namespace {

std::string json_string(std::string_view text) {
  std::string out;
  // The writer adds quotes and escapes, so plain text becomes a valid JSON value for the reply.
  json::append_json_string(out, text);
  return out;
}


}  // namespace

WebBridge::WebBridge(const setup::ShellContext& context, CommandHandler commands, UrlOpener opener, QWidget* window,
                     QObject* parent)
    : QObject(parent), context_(context), commands_(std::move(commands)), opener_(std::move(opener)), window_(window) {}

void WebBridge::answer(const QString& call_id, bool ok, std::string json) {
  // Replies of task commands come from other threads; the signal goes out
  // on the thread that owns the channel.
  QPointer<WebBridge> self(this);
  QMetaObject::invokeMethod(
      this, [self, call_id, ok, json = std::move(json)] {
        if (self) Q_EMIT self->replied(call_id, ok, qs(json));
      },
      Qt::QueuedConnection);
}

void WebBridge::emit_event(std::string_view name, std::string payload_json) {
  QPointer<WebBridge> self(this);
  // The name and payload are owned by the closure, because the caller's string_view may be gone
  // when the queued call runs.
  QMetaObject::invokeMethod(
      this, [self, name = std::string(name), payload = std::move(payload_json)] {
        if (self) Q_EMIT self->event(qs(name), qs(payload));
      },
      Qt::QueuedConnection);
}

void WebBridge::invoke(const QString& call_id, const QString& name, const QString& args_json) {
  // Empty arguments become an empty object; other text is passed on unparsed.
  desktop_plugin::CommandRequest request{
      name.toStdString(), args_json.isEmpty() ? std::string("{}") : args_json.toStdString(),
      desktop_plugin::Responder([this, self = QPointer<WebBridge>(this), call_id](bool ok, std::string json) {
        if (self) answer(call_id, ok, std::move(json));
      })};
  // An unset handler counts as a declined command. The name and responder are used again after a
  // false return, so a handler that declines must leave both intact.
  if (!commands_ || !commands_(request)) {
    request.reply.reject_text(fmt::format(fmt::runtime(desktop_plugin::kUnknownCommandFormat), request.name));
  }
}

void WebBridge::openUrl(const QString& call_id, const QString& url) {
  const std::string text = url.toStdString();
  // The check comes before the opener, so a refused address never reaches it.
  if (!setup::url_opener_allows(context_, text)) {
    answer(call_id, false, json_string(fmt::format(fmt::runtime(kUrlRefusedFormat), text)));
    return;
  }
  // With no opener set, the call fails with a reason instead of throwing std::bad_function_call.
  const auto opened = opener_ ? opener_(text) : std::expected<void, std::string>(std::unexpected("no URL opener"));
  answer(call_id, opened.has_value(), opened ? std::string("null") : json_string(opened.error()));
}

void WebBridge::setFullScreen(const QString& call_id, bool full_screen) {
  if (window_ != nullptr) {
    if (full_screen) {
      window_->showFullScreen();
    } else {
      window_->showNormal();
    }
  }
  // The reply is a success even when there is no window to change.
  answer(call_id, true, "null");
}

void WebBridge::startDragging(const QString& call_id) {
  // Qt gives a null handle until the widget has a native window.
  QWindow* handle = window_ != nullptr ? window_->windowHandle() : nullptr;
  const bool started = handle != nullptr && handle->startSystemMove();
  // A drag that did not start is still an ok reply; only the value false tells the page.
  answer(call_id, true, started ? "true" : "false");
}

}  // namespace lv::desktop

// moc's code for the classes of web_bridge.hpp, compiled with this source instead
// of in a unit of its own that reads the Qt headers again.
#include "moc_web_bridge.cpp"
