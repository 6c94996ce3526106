/*
 * Registers the two custom schemes and answers the page's requests from files under one root
 * folder. A request is checked for method, host and path, then read whole and sent with a type
 * taken from the path's ending. HTML passes through with_policy on its way out. The handler keeps
 * only the root and the policy it was built with, so requests do not depend on one another.
 */
#include "apps/desktop/page_scheme.hpp"

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "bindings/desktop-plugin/setup/shell_context.hpp"

namespace lv::desktop {

void register_url_schemes() {
  const auto secure = QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled;
  QWebEngineUrlScheme page(QByteArray(setup::kPageScheme.data(), qsizetype(setup::kPageScheme.size())));
  // Host syntax gives these URLs a host but no port, which is why requestStarted can tell them
  // apart by host alone.
  page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  page.setFlags(secure | QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(page);
  QWebEngineUrlScheme mesh(QByteArray(setup::kMeshScheme.data(), qsizetype(setup::kMeshScheme.size())));
  mesh.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  mesh.setFlags(secure);
  QWebEngineUrlScheme::registerScheme(mesh);
}

PageSchemeHandler::PageSchemeHandler(QString resource_root, QByteArray csp_meta, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), root_(std::move(resource_root)), csp_meta_(std::move(csp_meta)) {}

// The match is case-sensitive: "a.png" is image/png, "a.PNG" falls through to the octet-stream
// default.
QByteArray PageSchemeHandler::content_type(const QString& path) {
  if (path.endsWith(".html")) return "text/html";
  if (path.endsWith(".js") || path.endsWith(".mjs")) return "text/javascript";
  if (path.endsWith(".css")) return "text/css";
  if (path.endsWith(".svg")) return "image/svg+xml";
  if (path.endsWith(".png")) return "image/png";
  if (path.endsWith(".json")) return "application/json";
  if (path.endsWith(".woff2")) return "font/woff2";
  if (path.endsWith(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

QByteArray PageSchemeHandler::with_policy(const QByteArray& html, const QByteArray& csp_meta) {
  // Escaping turns a double quote inside the policy into &quot;, so it cannot end the content
  // attribute early.
  const QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + QString::fromUtf8(csp_meta).toHtmlEscaped().toUtf8() + "\">";
  const qsizetype head = html.indexOf("<head>");
  if (head < 0) return meta + html;
  QByteArray out = html;
  // 6 is the length of "<head>". The meta must precede the head's scripts, since a policy given
  // this way does not cover what the parser has already passed.
  out.insert(head + 6, meta);
  return out;
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != QLatin1String("localhost")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QString path = url.path();
  if (path.isEmpty() || path == "/") path = "/index.html";
  // Resource paths have no "..": a request names one asset or nothing.
  if (path.contains("/../") || path.endsWith("/..")) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QFile file(root_ + path);
  if (!file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QByteArray body = file.readAll();
  if (path.endsWith(".html")) body = with_policy(body, csp_meta_);
  // The job owns the buffer: the engine reads the body after this method has returned, so a local
  // one would be gone by then.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  job->reply(content_type(path), buffer);
}

}  // namespace lv::desktop

// moc's code for the classes of page_scheme.hpp, compiled with this source instead
// of in a unit of its own that reads the Qt headers again.
#include "moc_page_scheme.cpp"
