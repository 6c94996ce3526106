/*
 * Feeds run, window and launch events to the shell's handlers and checks what they do to a
 * recording host. ShellFixture registers the real path grants, open-file queue, UI bridge, close
 * guard and recovery state with that host, so a handler finds them as it would in the application.
 * Opened files wait in the queue until the page first takes them and are sent as events after
 * that. Close requests pass freely until the bridge is ready, and are then held while the guard's
 * question is fresh. The exit tests add real files in a temporary folder to see what the final
 * event removes.
 */
#include "bindings/desktop-plugin/shell_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/shell/close_guard.hpp"
#include "bindings/desktop-plugin/shell/control_files.hpp"
#include "bindings/desktop-plugin/shell/open_files.hpp"
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "core/document/values/recovery.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using testing::RecordingHost;
using Event = RecordingHost::Event;

// The guard's clock holds a pointer to this object, so a fixture must stay where it was built and
// not be copied or moved.
struct ShellFixture {
  // The default member initialisers have run by now, so the shared pointers are set. The host and
  // the test then share the same objects.
  ShellFixture() {
    host.state().manage(paths);
    host.state().manage(queue);
    host.state().manage(bridge);
    host.state().manage(guard);
    host.state().manage(recovery);
  }
  std::chrono::steady_clock::time_point now{};
  RecordingHost host;
  std::shared_ptr<PathAccess> paths = std::make_shared<PathAccess>();
  std::shared_ptr<shell::OpenFilesQueue> queue = std::make_shared<shell::OpenFilesQueue>();
  std::shared_ptr<shell::UiBridge> bridge = std::make_shared<shell::UiBridge>();
  // The time is read at each call, so adding to now moves the guard's clock without waiting.
  std::shared_ptr<shell::CloseGuard> guard = std::make_shared<shell::CloseGuard>([this] { return now; });
  std::shared_ptr<document::RecoveryState> recovery = std::make_shared<document::RecoveryState>();
};

// The registry holds one object per type. A second one of the same type is refused and the first
// stays, so a handler cannot have its state swapped under it.
TEST(StateRegistry, KeepsTheFirstRegistration) {
  shell::StateRegistry registry;
  auto first = std::make_shared<shell::OpenFilesQueue>();
  EXPECT_FALSE(registry.has<shell::OpenFilesQueue>());
  EXPECT_TRUE(registry.manage(first));
  EXPECT_FALSE(registry.manage(std::make_shared<shell::OpenFilesQueue>()));
  // A null pointer is refused too, and leaves its type unregistered.
  EXPECT_FALSE(registry.manage(std::shared_ptr<shell::UiBridge>()));
  EXPECT_EQ(registry.try_get<shell::OpenFilesQueue>(), first);
  EXPECT_EQ(registry.try_get<shell::UiBridge>(), nullptr);
}

// Each step acts on one shell; the events and log lines it adds are checked.
TEST(OpenFiles, HandOverBeforeAndAfterTheTake) {
  ShellFixture f;
  // One row of the script, with the additions expected from that step alone. The steps share the
  // fixture, so their order matters: the first take switches delivery from queueing to sending.
  struct Step {
    std::string what;
    std::function<void()> act;
    std::vector<std::string> taken;  // for a take
    std::vector<Event> events;
    std::vector<std::string> log;
    // How many times this step asks for the window to come forward.
    int focus = 0;
  };
  std::vector<std::string> taken;
  auto take = [&] { taken = f.queue->take_pending_paths(); };
  const std::vector<Step> steps = {
      {"a file opened twice before the page listens",
       [&] {
         // An empty host and localhost both mean this machine, so the two URLs give the same path.
         // The queue keeps it once, even after the direct push below repeats it.
         on_run_event(f.host, shell::run_event::OpenUrls{{"file:///data/x.step", "file://localhost/data/x.step"}});
         // A direct push asks for no focus. The one request expected in this step comes from the
         // URL event.
         push_open_files(f.host, {"/data/x.step", "/data/y.lvcad"});
       },
       {}, {}, {}, 1},
      {"the take gives them in arrival order", take, {"/data/x.step", "/data/y.lvcad"}, {}, {}, 0},
      {"a second take gives none", take, {}, {}, {}, 0},
      {"a file opened again after the take is sent",
       [&] { push_open_files(f.host, {"/data/x.step"}); },
       {}, {{"lumovessa://open-files", R"({"paths":["/data/x.step"]})"}}, {}, 0},
      {"a later launch in /data/w",
       [&] { on_second_launch(f.host, {"/usr/bin/lumovessa-desktop", "parts/a.step", "/data/b.stp", "notes.txt"}, "/data/w"); },
       {}, {{"lumovessa://open-files", R"({"paths":["/data/w/parts/a.step","/data/b.stp"]})"}},
       {"[open-files] second launch forwarded 2 file(s)"}, 1},
      {"a later launch with an option and a deep link",
       [&] { on_second_launch(f.host, {"/usr/bin/lumovessa-desktop", "-psn_0_1", "lumovessa://auth/callback?x.step"}, "/w"); },
       {}, {}, {"[open-files] second launch forwarded 0 file(s)"}, 1},
      {"file URLs: a space, another host, another scheme, not a document",
       [&] {
         // Only the first URL survives, with %20 decoded to a space. The second names another
         // host, the third is not a file URL, and the fourth has an extension that is not a
         // document's.
         on_run_event(f.host, shell::run_event::OpenUrls{{"file:///data/my%20part.lvcad", "file://server/data/z.step",
                                                         "https://x/y.step", "file:///data/notes.txt"}});
       },
       {}, {{"lumovessa://open-files", R"({"paths":["/data/my part.lvcad"]})"}}, {}, 1},
      {"open URLs that all go unused bring nothing forward",
       [&] { on_run_event(f.host, shell::run_event::OpenUrls{{"lumovessa://auth/callback"}}); }, {}, {}, {}, 0},
  };
  // The log lines and focus requests only grow, so each step is measured against the counts before
  // it. Events need no such count, because take_events empties the list.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int focus_before = f.host.focus_requests;
    const std::size_t log_before = f.host.log_lines.size();
    // Cleared so that a step which takes nothing is compared with an empty list, not with the
    // previous take.
    taken.clear();
    step.act();
    EXPECT_EQ(taken, step.taken);
    EXPECT_EQ(f.host.take_events(), step.events);
    EXPECT_EQ(std::vector<std::string>(f.host.log_lines.begin() + static_cast<std::ptrdiff_t>(log_before),
                                       f.host.log_lines.end()),
              step.log);
    EXPECT_EQ(f.host.focus_requests - focus_before, step.focus);
  }
  // Everything forwarded was granted, and remembered.
  for (const char* path : {"/data/x.step", "/data/y.lvcad", "/data/w/parts/a.step", "/data/b.stp", "/data/my part.lvcad"}) {
    // Checked after the whole script, so a grant must outlive both the take and the sending. The
    // relative path is granted in its full form, resolved against the folder of the later launch.
    EXPECT_TRUE(f.paths->is_path_granted(path)) << path;
  }
  // The file on another host was dropped before the grant, not merely left out of the event.
  EXPECT_FALSE(f.paths->is_path_granted("/data/z.step"));
}

TEST(OpenFiles, AFailedSendIsLoggedAndNotQueuedAgain) {
  ShellFixture f;
  // An empty take is enough to mark the page as listening. Without it the push would wait in the
  // queue and nothing would be emitted.
  f.queue->take_pending_paths();
  f.host.emit_error = "the page is gone";
  push_open_files(f.host, {"/a.step"});
  EXPECT_EQ(f.host.log_lines,
            std::vector<std::string>{"[lumovessa] cannot emit lumovessa://open-files: the page is gone"});
  f.host.emit_error.reset();
  // The lost path does not return to the queue, but its grant stays, because granting does not
  // depend on delivery.
  EXPECT_TRUE(f.queue->take_pending_paths().empty());
  EXPECT_TRUE(f.paths->is_path_granted("/a.step"));
}

TEST(WindowEvents, DropsGrantDocumentsAndOnlyTheMainWindowIsGuarded) {
  ShellFixture f;
  // A drop returns false and emits nothing; its effect here is the grant. The extension is matched
  // without regard to case, so a.STEP counts as a document.
  EXPECT_FALSE(on_window_event(f.host, shell::window_event::FilesDropped{"main", {"/d/a.STEP", "/d/b.txt"}}));
  EXPECT_TRUE(f.paths->is_path_granted("/d/a.STEP"));
  EXPECT_FALSE(f.paths->is_path_granted("/d/b.txt"));
  EXPECT_TRUE(f.host.take_events().empty());
  // Before this call the main window would not be held either, and the two checks below could not
  // tell the windows apart.
  f.bridge->set_ready();
  EXPECT_FALSE(on_window_event(f.host, shell::window_event::CloseRequested{"about"}));
  EXPECT_TRUE(on_window_event(f.host, shell::window_event::CloseRequested{"main"}));
}

TEST(CloseGuard, QuestionsOnAFakeClock) {
  using namespace std::chrono_literals;
  ShellFixture f;
  const Event asked{"lumovessa://close-requested", "{}"};
  // The result true means that the close is held back, false that it goes ahead.
  auto close = [&] { return on_window_event(f.host, shell::window_event::CloseRequested{"main"}); };
  // Counting also empties the list, so each check sees only the events since the last one.
  auto events = [&] { return f.host.take_events().size(); };

  EXPECT_FALSE(close()) << "before ui_ready nothing is held";
  EXPECT_EQ(events(), 0U);
  f.bridge->set_ready();
  EXPECT_TRUE(close());
  EXPECT_EQ(f.host.take_events(), std::vector<Event>{asked});
  // Asking again sends the event again but does not restart the count. The closes at 5 s and 20 s
  // are still held, and the one at 21 s, measured from the first question, goes through.
  f.now += 5s;
  EXPECT_TRUE(close()) << "asked again within 20 s";
  EXPECT_EQ(events(), 1U);
  f.now += 15s;
  EXPECT_TRUE(close()) << "exactly 20 s still holds";
  EXPECT_EQ(events(), 1U);
  f.now += 1s;
  EXPECT_FALSE(close()) << "21 s after the first: through, nothing sent";
  EXPECT_EQ(events(), 0U);
  f.guard->cancel();
  EXPECT_TRUE(close()) << "cancel_close starts a new count";
  f.now += 20s;
  EXPECT_TRUE(close());
  // One millisecond past 20 s is enough, so the limit itself still belongs to the holding time.
  f.now += 1ms;
  EXPECT_FALSE(close());
  // Forgets the expired question. Otherwise the exit request without a code would be let through
  // like the close above.
  f.guard->cancel();
  // An exit request with a code is never held; one without is cancelled.
  on_run_event(f.host, shell::run_event::ExitRequested{0});
  EXPECT_EQ(f.host.exits_cancelled, 0);
  on_run_event(f.host, shell::run_event::ExitRequested{});
  EXPECT_EQ(f.host.exits_cancelled, 1);
  // After a confirmation neither a window close nor an exit request is held, and the count of
  // cancelled exits stays at one.
  f.guard->confirm();
  EXPECT_FALSE(close());
  on_run_event(f.host, shell::run_event::ExitRequested{});
  EXPECT_EQ(f.host.exits_cancelled, 1);
  events();
  // A question that cannot be sent lets the close through.
  ShellFixture g;
  // Ready, so the guard does try to ask. If the event cannot be sent nobody could answer it, and
  // holding the close would leave the window stuck.
  g.bridge->set_ready();
  g.host.emit_error = "no page";
  EXPECT_FALSE(on_window_event(g.host, shell::window_event::CloseRequested{"main"}));
  EXPECT_EQ(g.host.log_lines, std::vector<std::string>{"[lumovessa] cannot emit lumovessa://close-requested: no page"});
}

// Gives the exit handler real files to remove: a control file, an ordinary file in place of the
// socket, and one recovery session folder.
struct ExitFolders {
  ExitFolders() {
    // The process id and the test's name keep parallel runs apart. Cases within one test share the
    // path, so the folder is cleared first and removed again by the destructor.
    root = fs::temp_directory_path() / ("lv-shell-exit-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "recovery" / "s1-1");
    std::ofstream(root / "control.json") << "{}";
    std::ofstream(root / "control.sock") << "";
  }
  ~ExitFolders() { fs::remove_all(root); }
  // The files exist in either case. The flags only decide whether the shell is told of them, so a
  // part that is off must leave its files untouched.
  void install(ShellFixture& f, bool control, bool recovery) const {
    if (control) {
      f.host.state().manage(std::make_shared<shell::ControlFiles>(
          shell::ControlFiles{root / "control.json", (root / "control.sock").string(), "t"}));
    }
    if (recovery) f.recovery->location = document::RecoveryLocation{root / "recovery", "s1-1"};
  }
  bool session() const { return fs::exists(root / "recovery" / "s1-1"); }
  // True while either file is left, so false proves that both are gone.
  bool control() const { return fs::exists(root / "control.json") || fs::exists(root / "control.sock"); }
  fs::path root;
};

TEST(ExitCleanUp, RemovesWhatTheRunMadeUnlessAQuestionExpired) {
  using namespace std::chrono_literals;
  // The before step brings the shell to the state in which the Exit event finds it, and the last
  // two flags say what should still be on disk afterwards.
  struct Case {
    std::string what;
    bool control, recovery;
    std::function<void(ShellFixture&)> before;
    bool control_left, session_left;
  };
  // The control files go whenever they are registered. The session folder goes as well, except
  // after a close that only an expired question let through: nobody confirmed it, so the recovery
  // data stays.
  const Case cases[] = {
      {"both", true, true, [](ShellFixture&) {}, false, false},
      {"recovery off", true, false, [](ShellFixture&) {}, false, true},
      {"control off", false, true, [](ShellFixture&) {}, true, false},
      {"close let through by an expired question", true, true,
       [](ShellFixture& f) {
         f.bridge->set_ready();
         EXPECT_TRUE(emit_close_requested(f.host));
         // 21 s takes the question past its 20 s, so the second request is let through unanswered.
         f.now += 21s;
         EXPECT_FALSE(emit_close_requested(f.host));
       },
       false, true},
      {"confirmed close", true, true,
       [](ShellFixture& f) {
         f.bridge->set_ready();
         EXPECT_TRUE(emit_close_requested(f.host));
         f.guard->confirm();
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, because an expired or confirmed question would carry over into
    // the next one.
    ShellFixture f;
    ExitFolders folders;
    folders.install(f, c.control, c.recovery);
    c.before(f);
    on_run_event(f.host, shell::run_event::Exit{});
    EXPECT_EQ(folders.control(), c.control_left);
    EXPECT_EQ(folders.session(), c.session_left);
  }
}

}  // namespace
}  // namespace lv::desktop_plugin
