// The desktop window in-process, on a real display (the test runs under
// xvfb-run): the window's frame, the page from its scheme with the policy,
// the web channel to the real command dispatcher, what the page may and may
// not reach, and the native menu as Qt builds it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QDBusAbstractAdaptor>
#include <QFileDialog>
#include <QScreen>
#include <QLineEdit>
#include <QMenuBar>
#include <QTimer>
#include <QVariant>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>
#include <optional>
#include <mutex>

#include "apps/desktop/desktop_window.hpp"
#include "apps/desktop/engine_environment.hpp"
#include "apps/desktop/page_scheme.hpp"
#include "apps/desktop/qt_dialog_service.hpp"
#include "apps/desktop/qt_menu_builder.hpp"
#include "apps/desktop/qt_shell_host.hpp"
#include "bindings/desktop-plugin/dispatcher.hpp"
#include "bindings/desktop-plugin/menu/native_menu.hpp"
#include "bindings/desktop-plugin/menu/recent_menu.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/setup/shell_context.hpp"
#include "core/document/lumovessa_state.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::desktop {
namespace {

constexpr int kPageDeadlineMs = 60000;

// The desktop's file manager on the session bus, as a stand-in that keeps
// the items it was asked to show.
class FileManagerStandIn : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  explicit FileManagerStandIn(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  QStringList shown;
 public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

QByteArray bytes(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Waits (events running) until `done` holds or the deadline passes.
template <class F>
bool wait_until(F done, int deadline_ms = kPageDeadlineMs) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start(10);
  deadline.start(deadline_ms);
  if (!done()) loop.exec();
  return done();
}

// One window and its page for all the window's tests: the engine's profile,
// its renderer and the page's start are made once (they were most of each
// test's time), and each test starts from what the page showed once it was
// ready: the window at the size it opened with, no shell host, nothing
// opened or logged. (The native menu's test is the only one that builds a
// menu bar, and no later test presses its keys.)
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    context = *setup::build_shell_context({"Lumovessa", "0.5.2", "org.lumovessa.test", "https://lumovessa.app", "avatars.example.com", false});
    profile = new QWebEngineProfile(qApp);
    profile->installUrlSchemeHandler(bytes(setup::kPageScheme),
                                     new PageSchemeHandler(":/page", QByteArray::fromStdString(setup::csp_meta_text(context)), profile));
    install_bridge_scripts(profile);
    app = std::make_shared<desktop_plugin::App>();
    app->state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
    app->paths = std::make_shared<desktop_plugin::PathAccess>();
    app->runtime = std::make_shared<desktop_plugin::Runtime>();
    const auto commands = [a = app](desktop_plugin::CommandRequest& r) { return desktop_plugin::dispatch_command(a, r); };
    const auto opener = [](std::string_view url) -> std::expected<void, std::string> {
      const std::lock_guard lock(mutex);
      opened.emplace_back(url);
      return {};
    };
    window = std::make_unique<DesktopWindow>(context, profile, commands, opener, page_url(context));
    window->page().set_console_sink([](const std::string& line) {
      const std::lock_guard lock(mutex);
      console.push_back(line);
    });
    // The page's own load; a refused navigation later ends as a failed load too.
    QObject::connect(&window->page(), &QWebEnginePage::loadFinished, [](bool ok) {
      if (loaded == 0) loaded = ok ? 1 : -1;
    });
    window->show();
    opened_size = window->size();
    if (!wait_until([] { return loaded != 0; })) return;
    // The page's start ends when it reports ready; what it logged until then
    // is its start's.
    started = run("for (let i = 0; i < 500 && !document.body.dataset.lvReady; ++i) await new Promise(r => setTimeout(r, 20));"
                  "return document.body.dataset.lvReady ? 'ready' : 'not ready';")
                  .toMap()["v"]
                  .toString()
                  .toStdString();
    const std::lock_guard lock(mutex);
    start_console = console;
  }
  static void TearDownTestSuite() {
    window.reset();
    app->runtime->shutdown();
    app.reset();
    delete profile;
    profile = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(loaded, 1) << "the page did not load";
    const std::lock_guard lock(mutex);
    opened.clear();
    console.clear();
  }
  void TearDown() override {
    window->resize(opened_size);
    app->host.reset();
  }

  // Runs an async function body in the page; gives what its promise resolves to.
  static QVariant run(const QString& body) {
    const QString id = QString::number(++calls);
    const QString script =
        "window.__results = window.__results || {};"
        "(async () => { " + body + " })().then(v => { window.__results['" + id + "'] = {v: v}; },"
        " e => { window.__results['" + id + "'] = {e: e instanceof Error ? e.message : JSON.stringify(e)}; });";
    window->page().runJavaScript(script);
    // A poll's answer may arrive after the wait has ended (even during a
    // later test): the answers land in shared state, never on this stack.
    const auto result = std::make_shared<std::optional<QVariant>>();
    const bool done = wait_until([&] {
      window->page().runJavaScript("window.__results && window.__results['" + id + "']", [result](const QVariant& v) {
        if (v.isValid() && !v.isNull() && !result->has_value()) *result = v;
      });
      QEventLoop settle;
      QTimer::singleShot(5, &settle, &QEventLoop::quit);
      settle.exec();
      return result->has_value();
    });
    EXPECT_TRUE(done) << body.toStdString();
    return result->value_or(QVariant());
  }

  static inline setup::ShellContext context;
  static inline QWebEngineProfile* profile = nullptr;
  static inline std::shared_ptr<desktop_plugin::App> app;
  static inline std::unique_ptr<DesktopWindow> window;
  static inline QSize opened_size;
  static inline int loaded = 0;
  static inline int calls = 0;
  static inline std::string started;
  static inline std::mutex mutex;
  static inline std::vector<std::string> opened;
  static inline std::vector<std::string> console;
  static inline std::vector<std::string> start_console;
};

TEST_F(WindowTest, FrameOfTheMainWindow) {
  EXPECT_EQ(window->objectName(), "main");
  EXPECT_EQ(window->windowTitle(), "Lumovessa");
  EXPECT_EQ(window->size(), QSize(1472, 900));
  EXPECT_EQ(window->minimumSize(), QSize(960, 600));
  window->resize(400, 300);
  EXPECT_EQ(window->size(), QSize(960, 600));
  EXPECT_EQ(window->page().url().toString(), "lvapp://localhost/index.html");
}

TEST_F(WindowTest, CommandsRoundTripOverTheChannel) {
  EXPECT_EQ(run("return JSON.stringify(await window.lumovessa.invoke('list_models'));").toMap()["v"].toString(), "[]");
  EXPECT_EQ(run("return (await window.lumovessa.invoke('backend_info')).appVersion;").toMap()["v"].toString(), "0.5.2");
  // An error value arrives as the rejection.
  EXPECT_EQ(run("return await window.lumovessa.invoke('get_model', {modelId: 'm9'});").toMap()["e"].toString().toStdString(),
            R"({"code":"not_found","message":"no open model with id 'm9'"})");
  // No shell plug-in command is reachable: a dialog command is unknown.
  EXPECT_EQ(run("return await window.lumovessa.invoke('plugin:dialog|open', {});").toMap()["e"].toString(),
            "\"unknown command `plugin:dialog|open`\"");
  // Events reach listeners.
  run("window.__events = []; await window.lumovessa.listen('lumovessa://menu', e => window.__events.push(e.payload.id));");
  window->bridge().emit_event("lumovessa://menu", R"({"id":"save"})");
  EXPECT_EQ(run("await new Promise(r => setTimeout(r, 50)); return window.__events.join(',');").toMap()["v"].toString(),
            "save");
}

// The page compiled into the program, in the window's engine: it starts
// without a script error or a policy report and shows the program's kernel,
// its answer to the first commands.
TEST_F(WindowTest, TheBuiltPageStartsAndShowsTheProgramsAnswer) {
  EXPECT_EQ(started, "ready");
  const QVariant shown = run(
      "const info = document.querySelector('[data-testid=kernel-name]');"
      "return info ? info.textContent : 'ready without answer';");
  EXPECT_EQ(app->state->kernel->kernel_name(), "lumovessa-kernel");
  EXPECT_EQ(shown.toMap()["v"].toString().toStdString(), "Lumovessa kernel");
  const std::lock_guard lock(mutex);
  EXPECT_EQ(start_console, std::vector<std::string>{});
  EXPECT_EQ(console, std::vector<std::string>{});
}

TEST_F(WindowTest, OnlyTheProductSiteReachesTheUrlOpener) {
  EXPECT_TRUE(run("return await window.lumovessa.openUrl('https://lumovessa.app/docs');").toMap().contains("v"));
  EXPECT_EQ(run("return await window.lumovessa.openUrl('https://example.com/');").toMap()["e"].toString(),
            "\"opening https://example.com/ is not allowed\"");
  // A link to another site does not navigate the page away, nor open anything.
  run("const a = document.createElement('a'); a.href = 'https://example.com/'; document.body.appendChild(a); a.click();"
      " await new Promise(r => setTimeout(r, 200));");
  EXPECT_EQ(window->page().url().toString(), "lvapp://localhost/index.html");
  const std::lock_guard lock(mutex);
  EXPECT_EQ(opened, std::vector<std::string>{"https://lumovessa.app/docs"});
}

TEST_F(WindowTest, PolicyRefusesForeignScriptsAndKeepsInlineStyles) {
  const QVariant result = run(
      "const violations = [];"
      "document.addEventListener('securitypolicyviolation', e => violations.push(e.effectiveDirective + ' ' + e.blockedURI));"
      "const s = document.createElement('script'); s.src = 'https://example.com/x.js';"
      "const failed = new Promise(r => { s.onerror = () => r('blocked'); s.onload = () => r('loaded'); });"
      "document.head.appendChild(s);"
      "const style = document.createElement('style'); style.textContent = '#probe { width: 123px; }';"
      "document.head.appendChild(style);"
      "const probe = document.createElement('div'); probe.id = 'probe'; probe.style.height = '7px';"
      "document.body.appendChild(probe);"
      "const outcome = await failed; await new Promise(r => setTimeout(r, 50));"
      "return [outcome, violations.join('|'), getComputedStyle(probe).width, getComputedStyle(probe).height,"
      " document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content].join('\\n');");
  const QStringList lines = result.toMap()["v"].toString().split('\n');
  ASSERT_EQ(lines.size(), 5) << result.toMap()["e"].toString().toStdString();
  EXPECT_EQ(lines[0], "blocked");
  EXPECT_EQ(lines[1], "script-src-elem https://example.com/x.js");
  EXPECT_EQ(lines[2], "123px");
  EXPECT_EQ(lines[3], "7px");
  EXPECT_EQ(lines[4].toStdString(), setup::csp_meta_text(context));
}

TEST_F(WindowTest, NativeMenuAsQtBuildsIt) {
  std::vector<std::string> clicked;
  auto builder = std::make_shared<QtMenuBuilder>(window.get(), &window->view(), [&](const std::string& id) { clicked.push_back(id); });
  const auto menu = menu::build_native_menu(*builder);
  ASSERT_TRUE(menu.has_value()) << menu.error();
  ASSERT_TRUE(builder->set_application_menu(menu->bar).has_value());
  QStringList titles;
  for (QAction* a : window->menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"Lumovessa", "File", "Edit", "View", "AI", "Window", "Help"}));
  const auto action = [&](const char* id) { return window->findChild<QAction*>(id); };
  EXPECT_EQ(action("save")->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_EQ(action("redo")->shortcut(), QKeySequence("Ctrl+Shift+Z"));
  EXPECT_EQ(action("next_model")->shortcut(), QKeySequence("Ctrl+Tab"));
  EXPECT_EQ(action("preferences")->shortcut(), QKeySequence("Ctrl+,"));
  EXPECT_TRUE(action("view_previous")->shortcut().isEmpty());
  EXPECT_FALSE(action("sign_in")->isEnabled());
  EXPECT_EQ(action("check_updates")->text(), "Check for Updates…");
  action("export_step")->trigger();
  action("quit")->trigger();
  EXPECT_EQ(clicked, (std::vector<std::string>{"export_step", "quit"}));
  // Open Recent rebuilt in place; a later accelerator change reaches the action.
  const std::vector<menu::RecentFile> files{{"/a/R&D.lvcad", "R&D.lvcad"}};
  ASSERT_TRUE(menu::build_recent_menu(*builder, menu->open_recent, files).has_value());
  ASSERT_TRUE(menu::build_recent_menu(*builder, menu->open_recent, files).has_value());
  QMenu* recent = nullptr;
  for (QMenu* m : window->findChildren<QMenu*>())
    if (m->title() == "Open Recent") recent = m;
  ASSERT_NE(recent, nullptr);
  QStringList entries;
  for (QAction* a : recent->actions()) entries << (a->isSeparator() ? "—" : a->objectName() + "|" + a->text());
  EXPECT_EQ(entries, QStringList({"open_recent:0|R&&D.lvcad", "—", "clear_recent|Clear Menu"}));
  for (const auto& [id, handle] : menu->custom_items) {
    if (id == "save") {
      ASSERT_TRUE(builder->set_accelerator(handle, std::nullopt).has_value());
    }
  }
  EXPECT_TRUE(action("save")->shortcut().isEmpty());
}


// The page's file panels as the program shows them: Qt's file dialog, modal
// to the window, answered here as a user would (a screenshot of the window
// with the panel is written to $LV_SCREENSHOT_DIR when that is set).
TEST_F(WindowTest, NativePanelsPickAndGrantFiles) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("lv-panels-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path existing = folder / "bracket.step";
  std::ofstream(existing) << "ISO-10303-21;";

  auto host = std::make_shared<QtShellHost>();
  host->set_window(window.get());
  auto panels = std::make_shared<QtDialogService>([h = host.get()]() -> QWidget* { return h->window(); });
  host->state().manage<shell::DialogService>(panels);
  app->host = host;

  struct Seen {
    QString title, directory, selected;
    QStringList filters;
    bool modal = false, parent_is_window = false, save = false;
  };
  std::vector<Seen> seen;
  const std::vector<fs::path> answers{existing, folder / "part"};
  panels->set_panel_watch([&](QFileDialog& panel) {
    // Answer once the panel is up, on the panel's own event loop.
    QTimer::singleShot(300, &panel, [&, p = &panel] {
      seen.push_back({p->windowTitle(), p->directory().absolutePath(), p->selectedFiles().value(0), p->nameFilters(),
                      p->windowModality() != Qt::NonModal, p->parentWidget() == window.get(),
                      p->acceptMode() == QFileDialog::AcceptSave});
      if (const char* dir = std::getenv("LV_SCREENSHOT_DIR")) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString(dir) + QString("/panel-screen-%1.png").arg(seen.size()));
        p->grab().save(QString(dir) + QString("/panel-%1.png").arg(seen.size()));
      }
      const fs::path answer = answers.at(seen.size() - 1);
      // Typed into the panel's name field, then its accept, as its button.
      auto* name = p->findChild<QLineEdit*>("fileNameEdit");
      if (name == nullptr) {
        ADD_FAILURE() << "the panel has no name field";
        static_cast<QDialog*>(p)->reject();
        return;
      }
      name->setText(QString::fromStdString(answer.string()));
      static_cast<QDialog*>(p)->accept();
    });
  });

  const QVariant opened = run(
      "return await window.lumovessa.invoke('pick_open_file', {title: 'Open', filters: [['STEP', ['step', 'stp']],"
      " {name: 'Lumovessa part', extensions: ['lvcad']}]});");
  EXPECT_EQ(opened.toMap()["v"].toString().toStdString(), existing.string())
      << opened.toMap()["e"].toString().toStdString();
  EXPECT_TRUE(app->paths->is_path_granted(existing.string()));

  const QVariant saved = run(
      "return await window.lumovessa.invoke('pick_save_file', {title: 'Save part', defaultPath: '" +
      QString::fromStdString((folder / "proposed.lvcad").string()) + "', extension: 'lvcad'});");
  EXPECT_EQ(saved.toMap()["v"].toString().toStdString(), (folder / "part.lvcad").string())
      << saved.toMap()["e"].toString().toStdString();
  EXPECT_TRUE(app->paths->is_path_granted((folder / "part.lvcad").string()));

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].title, "Open");
  EXPECT_EQ(seen[0].filters, (QStringList{"STEP (*.step *.stp)", "Lumovessa part (*.lvcad)"}));
  EXPECT_FALSE(seen[0].save);
  EXPECT_TRUE(seen[0].modal);
  EXPECT_TRUE(seen[0].parent_is_window);
  EXPECT_EQ(seen[1].title, "Save part");
  EXPECT_TRUE(seen[1].save);
  EXPECT_EQ(seen[1].directory.toStdString(), folder.string());
  EXPECT_EQ(fs::path(seen[1].selected.toStdString()).filename(), "proposed.lvcad");

  // Dismissed: null, nothing granted.
  panels->set_panel_watch([](QFileDialog& panel) { QTimer::singleShot(100, &panel, [p = &panel] { p->reject(); }); });
  EXPECT_EQ(run("return JSON.stringify(await window.lumovessa.invoke('pick_save_file', {}));").toMap()["v"].toString(),
            "null");
  app->host.reset();
  fs::remove_all(folder);
}

// The file browser shows a report through the desktop's file-manager
// interface; without a session bus the reveal fails and the caller opens the
// folder instead.
TEST(QtShellHostReveal, AsksTheFileManagerOnTheSessionBus) {
  QtShellHost host;
  const std::filesystem::path file = "/tmp/lv reports/report.md";
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    const auto refused = host.reveal_in_file_browser(file);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("no session bus")) << refused.error();
    GTEST_SKIP() << "no session bus to hold a file manager";
  }
  QObject manager;
  auto* adaptor = new FileManagerStandIn(&manager);
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager));
  ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
  // The reveal waits for the answer: ask from another thread while this one
  // serves the bus.
  auto revealed = std::async(std::launch::async, [&] { return host.reveal_in_file_browser(file); });
  ASSERT_TRUE(wait_until([&] { return revealed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(revealed.get().has_value());
  EXPECT_EQ(adaptor->shown, QStringList{"file:///tmp/lv%20reports/report.md"});
  bus.unregisterService("org.freedesktop.FileManager1");
  bus.unregisterObject("/org/freedesktop/FileManager1");
  // Nobody answers now: the reveal fails with the bus's reason.
  auto unanswered = std::async(std::launch::async, [&] { return host.reveal_in_file_browser(file); });
  ASSERT_TRUE(wait_until([&] { return unanswered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_FALSE(unanswered.get().has_value());
}

}  // namespace
}  // namespace lv::desktop

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  lv::desktop::prepare_engine_environment(::geteuid() == 0);
  lv::desktop::register_url_schemes();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

#include "window_test.moc"

// A page whose renderer keeps ending is loaded again three times a minute
// at most; once the minute has passed since the oldest reload it may be
// loaded again.
TEST(PageReload, AtMostThreeTimesInAMinute) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0{};
  struct Case { Clock::duration at; bool allowed; };
  const Case cases[] = {
      {0s, true}, {1s, true}, {2s, true},
      {3s, false},   // the fourth within the minute
      {59s, false},  // the first reload is 59 s old
      {60s, true},   // it is a minute old: dropped, room for one
      {61s, true},   // the second one's minute is over too
      {62s, true},   // and the third's
      {63s, false},
  };
  std::deque<Clock::time_point> reloads;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << std::chrono::duration_cast<std::chrono::seconds>(c.at).count() << " s");
    EXPECT_EQ(lv::desktop::allow_page_reload(reloads, t0 + c.at), c.allowed);
  }
}
