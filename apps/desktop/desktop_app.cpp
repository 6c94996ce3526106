#include "apps/desktop/desktop_app.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWebEngineProfile>
#include <cstdio>
#include <memory>

#include "apps/desktop/context_thread.hpp"
#include "apps/desktop/desktop_window.hpp"
#include "apps/desktop/display_loss.hpp"
#include "apps/desktop/engine_environment.hpp"
#include "apps/desktop/mesh_scheme.hpp"
#include "apps/desktop/page_scheme.hpp"
#include "apps/desktop/qt_dialog_service.hpp"
#include "apps/desktop/qt_menu_builder.hpp"
#include "apps/desktop/qt_shell_host.hpp"
#include "apps/desktop/single_instance.hpp"
#include "bindings/desktop-plugin/control/control_server.hpp"
#include "bindings/desktop-plugin/dispatcher.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/setup/app_assembly.hpp"
#include "bindings/desktop-plugin/setup/menu_events.hpp"
#include "bindings/desktop-plugin/setup/setup_plugin.hpp"
#include "bindings/desktop-plugin/setup/shell_context.hpp"
#include "bindings/desktop-plugin/shell_events.hpp"
#include "core/app_paths/app_paths.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/operations/operation_registry.hpp"

namespace lv::desktop {
namespace {

constexpr int kContextFailureStatus = 101;

void log_stderr(std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); }

QByteArray bytes(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }

std::vector<std::string> std_strings(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

// Files dropped on the window: granted before the page sees the drop.
class DropWatch : public QObject {
 public:
  DropWatch(shell::ShellHost& host, QWidget* window, QObject* parent) : QObject(parent), host_(host), window_(window) {}

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::Drop) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (widget == nullptr || widget->window() != window_) return false;
    const QMimeData* data = static_cast<QDropEvent*>(event)->mimeData();
    if (data == nullptr || !data->hasUrls()) return false;
    shell::window_event::FilesDropped dropped{std::string(shell::kMainWindow), {}};
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) dropped.paths.emplace_back(url.toLocalFile().toStdString());
    if (!dropped.paths.empty()) desktop_plugin::on_window_event(host_, dropped);
    return false;
  }

 private:
  shell::ShellHost& host_;
  QWidget* window_;
};

}  // namespace

int run_app(int argc, char** argv, const AppHooks& hooks) {
  auto context = build_context_on_own_thread();
  if (!context) {
    log_stderr(fmt::format("[lumovessa] cannot create the shell context: {}", context.error()));
    return kContextFailureStatus;
  }
  for (const std::string& line : prepare_engine_environment(::geteuid() == 0)) log_stderr(line);
  register_url_schemes();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // The display may go away while the program runs: see display_loss.hpp.
  DisplayLossGuard display_loss;
  QApplication::setApplicationName(QString::fromStdString(context->product_name));
  // The desktop entry that names this program the handler of lumovessa://.
  QGuiApplication::setDesktopFileName(QStringLiteral("lumovessa"));
  QApplication::setApplicationVersion(QString::fromStdString(context->version));

  // Single instance: a later launch hands its arguments and working
  // directory to the running program and ends.
  SingleInstance instance(single_instance_name(QString::fromStdString(context->identifier)));
  if (instance.forward({QApplication::arguments(), QDir::currentPath()})) return 0;

  // The shell and the shared state objects.
  auto host = std::make_shared<QtShellHost>();
  display_loss.set_host(host);
  std::shared_ptr<desktop_plugin::App> application = setup::assemble_application(host);

  // The page's profile, its web storage kept under the application-data
  // folder so that the recent files outlive the program.
  std::optional<std::filesystem::path> web_folder;
  if (auto folder = app_paths::app_data_folder()) web_folder = *folder / "web";
  auto* profile = make_page_profile(web_folder, &app);
  profile->installUrlSchemeHandler(
      bytes(setup::kPageScheme),
      new PageSchemeHandler(QStringLiteral(":/page"), QByteArray::fromStdString(setup::csp_meta_text(*context)), profile));
  profile->installUrlSchemeHandler(bytes(setup::kMeshScheme), new MeshSchemeHandler(host, profile));
  install_bridge_scripts(profile);

  const auto commands = [application](desktop_plugin::CommandRequest& request) {
    return desktop_plugin::dispatch_command(application, request);
  };
  const auto opener = [host](std::string_view url) { return host->open_url(url); };
  auto window = std::make_unique<DesktopWindow>(*context, profile, commands, opener, page_url(*context));
  host->set_window(window.get());
  host->state().manage<shell::DialogService>(
      std::make_shared<QtDialogService>([h = host.get()]() -> QWidget* { return h->window(); }));
  window->page().set_console_sink([host](const std::string& line) { host->log(line); });
  window->set_close_handler([host] {
    return desktop_plugin::on_window_event(*host, shell::window_event::CloseRequested{std::string(shell::kMainWindow)});
  });
  app.installEventFilter(new DropWatch(*host, window.get(), &app));

  QString listen_error;
  const bool listening = instance.listen(
      [host](const SecondLaunch& launch) {
        const std::vector<std::string> args = std_strings(launch.args);
        desktop_plugin::on_second_launch(*host, args, launch.cwd.toStdString());
        // A sign-in callback reaches the running program as a later
        // launch's argument.
        setup::route_deep_links(host, args);
      },
      &listen_error);
  if (!listening) host->log(fmt::format("[lumovessa] no single-instance forwarding: {}", listen_error.toStdString()));

  // The setup step: it never stops the start.
  setup::SetupInputs inputs;
  inputs.app = application;
  for (int i = 0; i < argc; ++i) inputs.args.emplace_back(argv[i]);
  inputs.working_directory = std::filesystem::path(QDir::currentPath().toStdString());
  inputs.menu_builder = std::make_shared<QtMenuBuilder>(window.get(), &window->view(), [host](const std::string& id) {
    setup::on_menu_event(*host, id);
  });
  inputs.process_id = static_cast<std::uint64_t>(::getpid());
  if (hooks.before_setup) hooks.before_setup(inputs);
  setup::setup_plugin(*host, inputs);

  // The last window closed: the close guard may hold the exit back.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&app, &QApplication::lastWindowClosed, &app, [host] {
    if (host->request_exit()) QCoreApplication::exit(0);
  });

  window->show();
  if (hooks.after_show) hooks.after_show(host);
  display_loss.event_loop_starts();
  const int status = QApplication::exec();
  desktop_plugin::on_run_event(*host, shell::run_event::Exit{});
  // The work under way ends; what the page or an AI client asks for from
  // here on is dropped. Then the control server, which the host's registry
  // would keep for the rest of the process, closes its clients and its
  // threads are joined; last, the operations that run on threads of their
  // own (a part's background regeneration, opened from its geometry cache)
  // are cancelled and waited for. None of them runs under the static
  // destructors, the kernel's memo tables among them.
  application->runtime->shutdown();
  if (const auto server = host->state().try_get<desktop_plugin::control::ControlServer>()) server->stop();
  operations::cancel_all_and_wait(*application->state->operations);
  host->set_window(nullptr);
  window.reset();
  return status;
}

}  // namespace lv::desktop
