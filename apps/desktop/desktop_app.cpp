#include "apps/desktop/desktop_app.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QWebEngineProfile>
#include <cstdio>
#include <memory>

#include "apps/desktop/context_thread.hpp"
#include "apps/desktop/desktop_window.hpp"
#include "apps/desktop/engine_environment.hpp"
#include "apps/desktop/page_scheme.hpp"
#include "apps/desktop/qt_menu_builder.hpp"
#include "apps/desktop/single_instance.hpp"
#include "bindings/desktop-plugin/dispatcher.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/setup/shell_context.hpp"
#include "core/document/lumovessa_state.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::desktop {
namespace {

constexpr int kContextFailureStatus = 101;

void log_stderr(std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); }

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::expected<void, std::string> open_with_system(std::string_view url) {
  if (!QDesktopServices::openUrl(QUrl(qs(url)))) return std::unexpected(fmt::format("cannot open {}", url));
  return {};
}

}  // namespace

int run_app(int argc, char** argv) {
  auto context = build_context_on_own_thread();
  if (!context) {
    log_stderr(fmt::format("[lumovessa] cannot create the shell context: {}", context.error()));
    return kContextFailureStatus;
  }
  for (const std::string& line : prepare_engine_environment(::geteuid() == 0)) log_stderr(line);
  register_url_schemes();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(qs(context->product_name));
  QApplication::setApplicationVersion(qs(context->version));

  // Single instance: a later launch hands its arguments to the running program.
  SingleInstance instance(single_instance_name(qs(context->identifier)));
  SecondLaunch launch{QApplication::arguments().mid(1), QDir::currentPath()};
  if (instance.forward(launch)) return 0;

  // The shared state objects.
  auto application = std::make_shared<desktop_plugin::App>();
  application->state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  application->paths = std::make_shared<desktop_plugin::PathAccess>();
  application->runtime = std::make_shared<desktop_plugin::Runtime>();
  application->log = log_stderr;

  auto* profile = new QWebEngineProfile(&app);  // off the record: the page keeps nothing on disk
  profile->installUrlSchemeHandler(QByteArray(setup::kPageScheme.data(), qsizetype(setup::kPageScheme.size())),
                                   new PageSchemeHandler(":/page", QByteArray::fromStdString(setup::csp_meta_text(*context)), profile));
  install_bridge_scripts(profile);

  const auto commands = [application](desktop_plugin::CommandRequest& request) {
    return desktop_plugin::dispatch_command(application, request);
  };
  DesktopWindow window(*context, profile, commands, open_with_system, page_url(*context));
  application->events = [&window](std::string_view event, std::string payload) {
    window.bridge().emit_event(event, std::move(payload));
  };
  desktop_plugin::install_model_changed_notifier(application);

  QString listen_error;
  if (!instance.listen([&window](const SecondLaunch&) { window.bring_forward(); }, &listen_error))
    log_stderr(fmt::format("[lumovessa] single instance: {}", listen_error.toStdString()));

  QtMenuBuilder menus(&window, &window.view(), [](const std::string&) {});
  if (auto built = menu::build_native_menu(menus); built) {
    (void)menus.install(built->bar);
  } else {
    log_stderr(fmt::format("[menu] cannot build the native menu: {}", built.error()));
  }

  window.show();
  const int status = QApplication::exec();
  application->runtime->shutdown();
  return status;
}

}  // namespace lv::desktop
