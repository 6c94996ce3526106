/*
 * Shows a file panel and returns the chosen file as a URL string, whichever thread asks. On the
 * application's thread the panel runs directly; from another thread the call is queued there and
 * the caller blocks on a future. An empty result means the user chose nothing, while failures
 * reach the caller as exceptions.
 */
#include "apps/desktop/qt_dialog_service.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>

namespace lv::desktop {

// A filter named "Models" with "stl" and "obj" gives "Models (*.stl *.obj)"; the extensions come
// without their dot.
QString dialog_name_filter(const shell::DialogFilter& filter) {
  QStringList patterns;
  for (const std::string& extension : filter.extensions) patterns << "*." + QString::fromStdString(extension);
  return QStringLiteral("%1 (%2)").arg(QString::fromStdString(filter.name), patterns.join(' '));
}

std::optional<std::string> QtDialogService::show(const shell::FileDialogRequest& request) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) throw std::runtime_error("no application to show the panel");
  // Queuing from this thread would deadlock: get() would block the very loop that has to run the
  // panel.
  if (QThread::currentThread() == application->thread()) return show_here(request);
  // The panel belongs to the main thread; this thread waits for the user.
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto outcome = answer->get_future();
  const bool posted = QMetaObject::invokeMethod(
      application,
      [this, request, answer] {
        try {
          answer->set_value(show_here(request));
        } catch (...) {
          // Carries the exception to the waiting thread, where get() throws it again, instead of
          // letting it escape into the event loop.
          answer->set_exception(std::current_exception());
        }
      },
      Qt::QueuedConnection);
  if (!posted) throw std::runtime_error("the main thread does not take the panel");
  return outcome.get();
}

std::optional<std::string> QtDialogService::show_here(const shell::FileDialogRequest& request) {
  QWidget* parent = parent_ ? parent_() : nullptr;
  QFileDialog panel(parent);
  // Without a parent there is no single window to block, so the panel blocks the whole
  // application.
  panel.setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  if (request.kind == shell::FileDialogKind::Save) {
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
  } else {
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(QFileDialog::ExistingFile);
  }
  if (request.title) panel.setWindowTitle(QString::fromStdString(*request.title));
  if (request.folder) panel.setDirectory(QString::fromStdString(request.folder->string()));
  if (!request.filters.empty()) {
    QStringList filters;
    for (const shell::DialogFilter& filter : request.filters) filters << dialog_name_filter(filter);
    panel.setNameFilters(filters);
  }
  // Follows setDirectory because a bare file name is taken relative to the panel's current folder.
  if (request.file_name) panel.selectFile(QString::fromStdString(*request.file_name));
  // Last chance to reach the configured panel, as exec() blocks until it closes.
  if (watch_) watch_(panel);
  if (panel.exec() != QDialog::Accepted) return std::nullopt;
  const QList<QUrl> chosen = panel.selectedUrls();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front().toEncoded().toStdString();
}

}  // namespace lv::desktop
