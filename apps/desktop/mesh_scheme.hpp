#pragma once
// The `kmesh` scheme: display meshes for the page, each request answered
// by one job on the command runtime's blocking pool. This engine's scheme
// replies carry a content type and a body but no headers: CORS comes from
// the scheme's registration, and a 404 is a failed request.

#include <QWebEngineUrlSchemeHandler>
#include <memory>

#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::desktop {

class MeshSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  MeshSchemeHandler(std::shared_ptr<shell::ShellHost> host, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::shared_ptr<shell::ShellHost> host_;
};

}  // namespace lv::desktop
