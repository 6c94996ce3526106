#pragma once
// The page's one way into the program: an object on the web channel. The
// page's script (shell/bridge.js over qwebchannel.js) turns it into
// promise-based `invoke` and `listen`. Besides the program's commands the
// page reaches only the product site (opened in the browser), full screen
// and window drag.

#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/command.hpp"
#include "bindings/desktop-plugin/setup/shell_context.hpp"

class QWidget;

namespace lv::desktop {

// Hands a command request to the dispatcher; false when no command of that
// name is handled (the bridge then answers it as unknown).
using CommandHandler = std::function<bool(desktop_plugin::CommandRequest& request)>;
// Opens an address with the system's opener; the reason when it fails.
using UrlOpener = std::function<std::expected<void, std::string>(std::string_view url)>;

using setup::kUrlRefusedFormat;

class WebBridge : public QObject {
  Q_OBJECT
 public:
  WebBridge(const setup::ShellContext& context, CommandHandler commands, UrlOpener opener, QWidget* window,
            QObject* parent = nullptr);

  // Sends an event to the page; safe from any thread.
  void emit_event(std::string_view name, std::string payload_json);

 public Q_SLOTS:
  // A command: its call id, its name and its argument object as JSON text.
  void invoke(const QString& call_id, const QString& name, const QString& args_json);
  void openUrl(const QString& call_id, const QString& url);
  void setFullScreen(const QString& call_id, bool full_screen);
  void startDragging(const QString& call_id);

 Q_SIGNALS:
  // The one answer of a call: ok with the reply's JSON text, or the error value's.
  void replied(const QString& call_id, bool ok, const QString& json);
  void event(const QString& name, const QString& payload_json);

 private:
  void answer(const QString& call_id, bool ok, std::string json);

  const setup::ShellContext& context_;
  CommandHandler commands_;
  UrlOpener opener_;
  QWidget* window_;
};

}  // namespace lv::desktop
