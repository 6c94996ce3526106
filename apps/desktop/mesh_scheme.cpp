#include "apps/desktop/mesh_scheme.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

#include "bindings/desktop-plugin/shell_events.hpp"

namespace lv::desktop {

MeshSchemeHandler::MeshSchemeHandler(std::shared_ptr<shell::ShellHost> host, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), host_(std::move(host)) {}

void MeshSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const std::string uri = job->requestUrl().toString(QUrl::FullyEncoded).toStdString();
  QPointer<QWebEngineUrlRequestJob> pending(job);
  desktop_plugin::serve_kmesh(*host_, uri, [pending](shell::KmeshResponse response) {
    // The answer comes from a task thread; the job is answered on the main
    // thread, unless the page dropped the request meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pending, response = std::move(response)]() mutable {
          if (!pending) return;
          if (response.status != 200) {
            pending->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
          }
          QByteArray content_type = "application/octet-stream";
          for (const auto& [name, value] : response.headers)
            if (name == "content-type") content_type = QByteArray::fromStdString(value);
          auto* body = new QBuffer(pending);
          body->setData(reinterpret_cast<const char*>(response.body.data()), qsizetype(response.body.size()));
          pending->reply(content_type, body);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace lv::desktop

// moc's code for the classes of mesh_scheme.hpp, compiled with this source instead
// of in a unit of its own that reads the Qt headers again.
#include "moc_mesh_scheme.cpp"
