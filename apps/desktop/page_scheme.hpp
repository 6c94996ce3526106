#pragma once
// The page's own scheme: the page and its assets, compiled into the program
// compressed, served from memory. The content-security policy goes into the
// page as a meta element (this engine's scheme replies carry no headers).

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace lv::desktop {

// Registers the page's scheme and the mesh scheme with the engine; must run
// before the QApplication exists.
void register_url_schemes();

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  // `resource_root`: the resource folder of the page (":/page").
  PageSchemeHandler(QString resource_root, QByteArray csp_meta, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // The HTML with the policy's meta element as the first child of its head.
  static QByteArray with_policy(const QByteArray& html, const QByteArray& csp_meta);
  static QByteArray content_type(const QString& path);

 private:
  QString root_;
  QByteArray csp_meta_;
};

}  // namespace lv::desktop
