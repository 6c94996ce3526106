/*
 * Runs the program's start-up against a host and a menu builder that record what is asked of them.
 * The fixture assembles the application over a temporary folder, setup_plugin works through its
 * inputs, and the tests then read the host's registered state, log lines and events. Restoring a
 * session and handling a sign-in callback happen in background jobs, so tests shut the runtime
 * down before checking their results. The menu tests go on from there, sending page commands
 * through a loopback that shares the fixture's state and host.
 */
#include "bindings/desktop-plugin/setup/setup_plugin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>

#include "bindings/desktop-plugin/keep_awake.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/menu/accelerator_chord.hpp"
#include "bindings/desktop-plugin/menu/menu_state.hpp"
#include "bindings/desktop-plugin/menu/tests/recording_builder.hpp"
#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/account/account.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"
#include "bindings/desktop-plugin/services/version/version_policy.hpp"
#include "bindings/desktop-plugin/setup/app_assembly.hpp"
#include "bindings/desktop-plugin/setup/menu_events.hpp"
#include "bindings/desktop-plugin/shell/close_guard.hpp"
#include "bindings/desktop-plugin/shell/open_files.hpp"
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/values/recovery.hpp"
#include "core/operations/operation_registry.hpp"

namespace lv::setup {
namespace {

using desktop_plugin::testing::RecordingHost;
using menu::testing::RecordedNode;
using menu::testing::RecordingBuilder;
using namespace std::chrono_literals;

struct SetupFixture {
  SetupFixture() {
    // The process id keeps test programs running side by side apart. Fixtures within one process
    // share the path and empty it when constructed, so a test that makes a second one must be done
    // with the first one's files.
    folder = std::filesystem::path(::testing::TempDir()) / ("lv_setup_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    host->app_data = folder;
    app = assemble_application(host);
  }
  ~SetupFixture() {
    // Jobs have to end before their folder is removed. Several tests have shut the runtime down
    // themselves by now, so a repeated shutdown must do no harm.
    app->runtime->shutdown();
    std::filesystem::remove_all(folder);
  }
  SetupInputs inputs(std::vector<std::string> args = {"lumovessa-desktop"}) {
    SetupInputs in;
    in.app = app;
    in.control_server = false;  // started by the program's own test
    in.args = std::move(args);
    in.working_directory = "/Users/u";
    in.menu_builder = builder;
    in.defaults = {};
    // Milliseconds since 1970; together with the process id below they give the session name
    // "s1700000000123-4242".
    in.start = std::chrono::system_clock::time_point(1'700'000'000'123ms);
    in.process_id = 4242;
    return in;
  }
  std::filesystem::path folder;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<RecordingBuilder> builder = std::make_shared<RecordingBuilder>();
  std::shared_ptr<desktop_plugin::App> app;
};

TEST(AppAssembly, SharedStateObjectsAreRegisteredOnceWithTheirStartingContents) {
  SetupFixture f;
  const auto& state = f.host->state();
  // These three compare pointers: the commands and the host must work on the very same objects,
  // not on equal copies.
  EXPECT_EQ(state.try_get<document::LumovessaState>(), f.app->state);
  EXPECT_EQ(state.try_get<desktop_plugin::PathAccess>(), f.app->paths);
  EXPECT_EQ(state.try_get<desktop_plugin::Runtime>(), f.app->runtime);
  ASSERT_TRUE(state.has<shell::UiBridge>());
  EXPECT_FALSE(state.try_get<shell::UiBridge>()->ready());  // closing is not held back until ui_ready
  EXPECT_TRUE(state.has<shell::OpenFilesQueue>());
  EXPECT_TRUE(state.has<shell::CloseGuard>());
  ASSERT_TRUE(state.has<document::RecoveryState>());
  // Assembly alone picks no recovery folder; that is left to setup_plugin.
  EXPECT_FALSE(state.try_get<document::RecoveryState>()->location.has_value());
  // Events of the commands go to the page through the host.
  f.app->events("lumovessa://x", "{}");
  EXPECT_EQ(f.host->take_events(), (std::vector<RecordingHost::Event>{{"lumovessa://x", "{}"}}));
}

TEST(SetupPlugin, StepsInOrder) {
  SetupFixture f;
  // Each argument tries one rule. The program's name, the "-psn" argument, the empty one and
  // "notes.txt" are no documents, and ".step" is an extension without a name. The extension's case
  // does not matter, so "a.LVCAD" counts, but its second mention is dropped. Relative names are
  // completed from the working directory "/Users/u", while "/abs/b.stp" stays as it is. The
  // numbers in the comments below are those of the setup's steps, which the test does not check in
  // order.
  setup_plugin(*f.host, f.inputs({"lumovessa-desktop", "-psn_0_1234", "lumovessa://auth/callback", "a.LVCAD",
                                  "notes.txt", "dir/c.step", "a.LVCAD", "", ".step", "/abs/b.stp"}));
  // 11. The callback argument (it has no code) was judged as a job of its own.
  f.app->runtime->shutdown();
  // 1. No known-paths.json: the first recent list seeds the grants.
  EXPECT_TRUE(f.app->paths->seeding_pending());
  // 2. The documents named on the command line wait for the page, granted.
  const auto queue = f.host->state().try_get<shell::OpenFilesQueue>();
  EXPECT_EQ(queue->take_pending_paths(),
            (std::vector<std::string>{"/Users/u/a.LVCAD", "/Users/u/dir/c.step", "/abs/b.stp"}));
  EXPECT_TRUE(f.app->paths->is_path_granted("/Users/u/dir/c.step"));
  // 4. The session folder s{ms}-{pid}.
  const auto recovery = f.host->state().try_get<document::RecoveryState>();
  // Stops the test here if no location was set, since the next lines read through it.
  ASSERT_TRUE(recovery->location.has_value());
  EXPECT_EQ(recovery->location->session, "s1700000000123-4242");
  EXPECT_TRUE(std::filesystem::is_directory(f.folder / "recovery" / "s1700000000123-4242"));
  // 5. The menu installed with Open Recent's empty state and its states registered.
  EXPECT_NE(f.builder->application_menu, 0u);
  const auto recent = f.host->state().try_get<menu::RecentMenuState>();
  ASSERT_TRUE(recent);
  // The recorded nodes are looked up by handle, and at() throws for a handle the builder never
  // gave out, which fails the test.
  const auto& open_recent = f.builder->nodes.at(recent->submenu);
  ASSERT_EQ(open_recent.children.size(), 1u);
  EXPECT_EQ(f.builder->nodes.at(open_recent.children[0]).item.id, "recent_empty");
  ASSERT_TRUE(f.host->state().has<menu::MenuItemRegistry>());
  ASSERT_TRUE(f.host->state().has<menu::AppMenu>());
  // 6. and 10. Settings resolved and registered; the one line is the summary.
  EXPECT_TRUE(f.host->state().has<ServiceConfig>());
  // The second line comes from the callback's job. It is present for certain only because the
  // runtime was shut down first.
  EXPECT_EQ(f.host->log_lines,
            (std::vector<std::string>{"[config] accounts: not configured, api: not configured, updates: off (stable)",
                                      "[auth] sign-in failed: unexpected sign-in callback: no authorization code"}));
  f.host->log_lines.clear();
  // Taking the events also empties the list, so the check after notify below sees only what notify
  // caused.
  ASSERT_EQ(f.host->take_events().size(), 1u);  // lumovessa://auth-changed with the error
  // 3. The notifier is installed (an unknown model gives a log line, not an event).
  const auto notify = f.app->state->notifier();
  ASSERT_TRUE(notify);
  notify("m9");
  EXPECT_TRUE(f.host->take_events().empty());
  // Operations registered from now on hold the keep-awake activity while they run.
  const auto before = desktop_plugin::keep_awake_holders();
  {
    auto begun = operations::begin_operation(f.app->state->operations, "apply_operations", "m1");
    // If the operation was refused, std::get throws and the test fails here.
    auto& guard = std::get<operations::OperationGuard>(begun);
    EXPECT_EQ(desktop_plugin::keep_awake_holders(), before + 1);
    guard.finish(operations::OperationOutcome::no_change(std::nullopt, nullptr));
    // Checked while the guard still exists: finishing the operation gives the activity back,
    // without waiting for the guard's destruction.
    EXPECT_EQ(desktop_plugin::keep_awake_holders(), before);
  }
}

TEST(SetupPlugin, EveryStepFailingStillStarts) {
  SetupFixture f;
  // Without this folder there is no place for recovery files; the host's reason, "no home folder",
  // ends up in the first log line.
  f.host->app_data.reset();
  auto in = f.inputs();
  in.menu_builder = nullptr;
  setup_plugin(*f.host, in);
  // One line for each failing step, in the order the steps run: recovery, menu, then the settings
  // summary. A failure ends its own step only, as the registered ServiceConfig below shows.
  EXPECT_EQ(f.host->log_lines,
            (std::vector<std::string>{"[recovery] disabled: no app data dir: no home folder",
                                      "[menu] cannot build the native menu: this shell has no native menu",
                                      "[config] accounts: not configured, api: not configured, updates: off (stable)"}));
  EXPECT_FALSE(f.host->state().has<menu::RecentMenuState>());
  EXPECT_FALSE(f.host->state().has<menu::MenuItemRegistry>());
  EXPECT_TRUE(f.host->state().has<ServiceConfig>());
  // Without the registry, enabling an item changes nothing and writes nothing.
  set_menu_item_enabled(*f.host, "sign_in", true);
  EXPECT_EQ(f.host->log_lines.size(), 3u);

  // A builder that refuses: the menu's states are not registered.
  SetupFixture g;
  // The builder fails at this one item, partway through the menu. The states are left out as a
  // whole, so nothing refers to a half-built menu.
  g.builder->refuse_id = "export_obj";
  setup_plugin(*g.host, g.inputs());
  EXPECT_EQ(g.host->log_lines.front(), "[menu] cannot build the native menu: cannot create export_obj");
  EXPECT_FALSE(g.host->state().has<menu::RecentMenuState>());
  SetupFixture h;
  // Here the items can be created and the refusal comes when the finished menu is to be installed.
  h.builder->refuse_application_menu = true;
  setup_plugin(*h.host, h.inputs());
  EXPECT_EQ(h.host->log_lines.front(), "[menu] cannot build the native menu: no application menu here");
}

TEST(SetupPlugin, SessionBeforeNineteenSeventyIsZero) {
  SetupFixture f;
  auto in = f.inputs();
  // Five seconds before 1970 would count as -5000 milliseconds. The session name takes 0 instead,
  // so no minus sign gets into the folder name.
  in.start = std::chrono::system_clock::time_point(-5s);
  setup_plugin(*f.host, in);
  EXPECT_EQ(f.host->state().try_get<document::RecoveryState>()->location->session, "s0-4242");
}

TEST(SetupPlugin, StatefulItemsEnabledThroughTheRegistry) {
  SetupFixture f;
  setup_plugin(*f.host, f.inputs());
  // Neither the folder nor the defaults name an account service, so this item starts out disabled.
  EXPECT_FALSE(f.builder->find("sign_in")->item.enabled);
  set_menu_item_enabled(*f.host, "sign_in", true);
  set_menu_item_enabled(*f.host, "about", false);  // not one of the three: unchanged
  EXPECT_TRUE(f.builder->find("sign_in")->item.enabled);
  EXPECT_TRUE(f.builder->find("about")->item.enabled);
}

// A keyring entry in memory holding a kept session.
class KeptSession : public account::CredentialStore {
 public:
  // The outer value tells whether the keyring could be read, the inner one whether it held an
  // entry. Writes and removals report success without storing anything, so each read gives the
  // same session.
  std::expected<std::optional<std::string>, std::string> read() override {
    return std::optional<std::string>(R"({"v":1,"refreshToken":"r1","user":{"id":"u1"}})");
  }
  std::expected<void, std::string> write(std::string_view) override { return {}; }
  std::expected<void, std::string> remove() override { return {}; }
};

TEST(SetupPlugin, AccountStateMenuItemsRestoreAndStartUpCallbacks) {
  SetupFixture f;
  // Has to be written before setup_plugin runs, because that call reads the file. The address is
  // the machine's own loopback, so the test depends on no outside service.
  std::ofstream(f.folder / "config.json") << R"({"supabaseUrl":"https://127.0.0.1:9","supabaseAnonKey":"k"})";
  auto in = f.inputs({"lumovessa-desktop", "lumovessa://auth/callback?state=s&code=c", "lumovessa://other"});
  std::optional<account::CredentialEntry> opened;
  // Keeps a copy of the entry asked for, so the test can check its name afterwards. The lambda
  // refers to a local variable, which must outlive the setup's use of it.
  in.credential_store = [&opened](account::CredentialEntry entry) {
    opened = entry;
    return std::make_shared<KeptSession>();
  };
  setup_plugin(*f.host, in);
  const auto state = f.host->state().try_get<account::AccountState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->accounts, (account::AccountsConfig{"https://127.0.0.1:9", "k"}));
  EXPECT_EQ(f.host->state().try_get<account::HttpClient>(), state->http);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->account, "supabase-session:127.0.0.1");
  // The restore and the start-up callback run as jobs.
  f.app->runtime->shutdown();
  // The refresh task is stopped by a call of its own, apart from the runtime's shutdown, before
  // the session is read.
  state->stop_refresh_task();
  EXPECT_TRUE(account::auth_session_snapshot(*state).signed_in);
  const auto& lines = f.host->log_lines;
  // Each line is searched for instead of compared by position, so the check does not depend on
  // which job finishes first.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[auth] restored the saved session"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[auth] ignored a sign-in callback: no sign-in is in progress"),
            lines.end());
  // Restored: sign_out now enabled (through the main thread).
  EXPECT_FALSE(f.builder->find("sign_in")->item.enabled);
  EXPECT_TRUE(f.builder->find("sign_out")->item.enabled);

  // Nothing kept: sign_in stays on.
  SetupFixture h;
  std::ofstream(h.folder / "config.json") << R"({"supabaseUrl":"https://127.0.0.1:9","supabaseAnonKey":"k"})";
  auto empty = h.inputs();
  // A null store stands for nothing kept. The service itself is configured, so the user can still
  // sign in and the item becomes enabled.
  empty.credential_store = [](account::CredentialEntry) { return nullptr; };
  setup_plugin(*h.host, empty);
  h.app->runtime->shutdown();
  EXPECT_TRUE(h.builder->find("sign_in")->item.enabled);
  EXPECT_FALSE(h.builder->find("sign_out")->item.enabled);

  // Without an account service nothing is restored and sign_in stays off.
  SetupFixture g;
  // Constructing this fixture emptied the shared folder, so the config.json written for the one
  // before is gone and no account service is configured. The store offered next does hold a
  // session, which shows that the missing service alone prevents the restore.
  auto plain = g.inputs();
  plain.credential_store = [](account::CredentialEntry) { return std::make_shared<KeptSession>(); };
  setup_plugin(*g.host, plain);
  g.app->runtime->shutdown();
  EXPECT_FALSE(g.builder->find("sign_in")->item.enabled);
  EXPECT_FALSE(account::auth_session_snapshot(*g.host->state().try_get<account::AccountState>()).signed_in);
}

// A clock that stands still: a task's first wait is recorded and ends the
// task, so that what the setup started shows without any request.
class StillClock : public account::AccountClock {
 public:
  // The same moment as the fixture's start time, in whole seconds. The check times in the update
  // table are counted from it.
  std::uint64_t unix_seconds() override { return 1'700'000'000; }
  std::chrono::nanoseconds monotonic() override { return std::chrono::hours(1); }
  bool sleep_for(std::chrono::seconds duration, std::stop_token) override {
    // Tasks call this from their own threads while the test reads the list, hence the lock.
    const std::lock_guard lock(mutex_);
    waits_.push_back(duration.count());
    changed_.notify_all();
    return false;
  }
  // The waits once `count` have begun (or after 10 s), sorted.
  std::vector<std::int64_t> waits(std::size_t count) {
    std::unique_lock lock(mutex_);
    // With a count of 0 the condition already holds, and the call returns at once with what is
    // recorded so far. After a timeout the list is simply too short, so the caller's comparison
    // fails and the test does not hang.
    changed_.wait_for(lock, 10s, [&] { return waits_.size() >= count; });
    auto out = waits_;
    // Tasks may begin in any order; sorting lets two waits be compared as {3, 8}.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int64_t> waits_;
};

TEST(SetupPlugin, UpdatesStepChecksAtStartOnlyWhenDue) {
  struct Case {
    const char* name;
    const char* config;
    std::optional<std::string> state_file;
    bool feed;
    bool due;
  };
  // A check is due once 86,400 seconds have passed. From the clock's 1,700,000,000, a last check
  // at 1,699,913,600 is exactly that old and due, while 1,699,913,601 is 86,399 seconds old and
  // not. A time in the future counts as due, so a clock once set wrong cannot put checks off, and
  // an unreadable file counts like a missing one. The first address with a feed ends in a slash,
  // which the resolved feed no longer has.
  const Case cases[] = {
      {"no feed", "{}", std::nullopt, false, false},
      {"never checked", R"({"updateUrl":"https://127.0.0.1:9/latest.json/"})", std::nullopt, true, true},
      {"a day ago", R"({"updateUrl":"https://127.0.0.1:9/latest.json"})", R"({"lastCheck":1699913600})", true, true},
      {"a second short of a day", R"({"updateUrl":"https://127.0.0.1:9/latest.json"})", R"({"lastCheck":1699913601})", true, false},
      {"in the future", R"({"updateUrl":"https://127.0.0.1:9/latest.json"})", R"({"lastCheck":1700003600,"x":1})", true, true},
      {"unreadable", R"({"updateUrl":"https://127.0.0.1:9/latest.json"})", std::string("{"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupFixture f;
    std::ofstream(f.folder / "config.json") << c.config;
    // Both files must be in place before setup_plugin, which decides from them whether a check is
    // due.
    if (c.state_file) std::ofstream(f.folder / "update-state.json") << *c.state_file;
    auto in = f.inputs();
    const auto clock = std::make_shared<StillClock>();
    in.service_clock = clock;
    in.install_folder = f.folder / "install";
    setup_plugin(*f.host, in);
    const auto updates = f.host->state().try_get<updates::Updates>();
    ASSERT_TRUE(updates);
    EXPECT_EQ(updates->feed_url.has_value(), c.feed);
    // Only a case with a feed may read through the optional.
    if (c.feed) { EXPECT_EQ(*updates->feed_url, "https://127.0.0.1:9/latest.json"); }
    EXPECT_EQ(updates->state_path, f.folder / "update-state.json");
    EXPECT_EQ(updates->install_folder, f.folder / "install");
    // The menu item follows the feed and not the due time: a user can ask for a check even when
    // none is due at start.
    EXPECT_EQ(f.builder->find("check_updates")->item.enabled, c.feed);
    // No account service: only the update task can wait.
    EXPECT_EQ(clock->waits(c.due ? 1 : 0), c.due ? std::vector<std::int64_t>{8} : std::vector<std::int64_t>{});
  }
}

TEST(SetupPlugin, VersionStepShowsAKeptBlockAndStartsTheLoopWithAnAccountService) {
  const std::string backend = "https://127.0.0.1:9";
  // A kept result counts only for the same identity. The version here must therefore match the one
  // the program reports, or the "kept block" case finds nothing.
  const version::CheckIdentity identity{backend, "0.5.2", account::host_platform(), "stable"};
  version::CachedCheck cached{1, identity, 1'600'000'000, {version::CheckStatus::Blocked}};
  struct Case {
    const char* name;
    bool accounts;
    std::optional<version::CachedCheck> cache;
    version::CheckStatus status;
    bool blocked_line;
  };
  // Copies that differ from the kept block in one field each, so that field alone explains the
  // different outcome.
  version::CachedCheck other_version = cached;
  other_version.identity.app_version = "0.5.1";
  version::CachedCheck ok = cached;
  ok.response.status = version::CheckStatus::Ok;
  // Only a block is carried over from the last run. A kept "ok" leaves the state unknown until a
  // new check, and without an account service even a matching block is not shown.
  const Case cases[] = {
      {"kept block", true, cached, version::CheckStatus::Blocked, true},
      {"block of another version", true, other_version, version::CheckStatus::Unknown, false},
      {"cached ok", true, ok, version::CheckStatus::Unknown, false},
      {"no account service", false, cached, version::CheckStatus::Unknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupFixture f;
    std::ofstream(f.folder / "config.json")
        << (c.accounts ? R"({"supabaseUrl":"https://127.0.0.1:9","supabaseAnonKey":"k"})" : "{}");
    // Written with the program's own function, so the test does not have to know the file's
    // format.
    if (c.cache) std::ofstream(f.folder / "version-check.json") << version::cached_check_text(*c.cache);
    auto in = f.inputs();
    // With no kept session, the waits compared below come from the version loop and the update
    // check alone.
    in.credential_store = [](account::CredentialEntry) { return nullptr; };
    const auto clock = std::make_shared<StillClock>();
    in.service_clock = clock;
    setup_plugin(*f.host, in);
    f.app->runtime->shutdown();
    const auto policy = f.host->state().try_get<version::VersionPolicyState>();
    ASSERT_TRUE(policy);
    const version::CheckState state = version::current_check_state(*policy);
    EXPECT_EQ(state.state, c.status);
    EXPECT_EQ(state.configured, c.accounts);
    EXPECT_EQ(policy->cache_path, f.folder / "version-check.json");
    const auto& lines = f.host->log_lines;
    // Counting also catches a line written twice, and demands none where no block is shown.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[version] this version was blocked at the last successful check"),
              c.blocked_line ? 1 : 0);
    // With an account service the loop starts (its first wait is 3 s); the
    // feed derived from the account service is due as well (8 s).
    EXPECT_EQ(clock->waits(c.accounts ? 2 : 0), c.accounts ? (std::vector<std::int64_t>{3, 8}) : std::vector<std::int64_t>{});
    // The editing gate reads this state.
    EXPECT_EQ(version::editing_blocked(f.host->state()), c.status == version::CheckStatus::Blocked);
  }
}

// Open Recent and the menu events, with the page's recent list sent through
// the command layer.
struct MenuFixture : SetupFixture {
  // With known-paths.json present the recent list does not seed the grants.
  explicit MenuFixture(bool known_paths = false) {
    // Must exist before setup_plugin looks for it. An empty list is enough, since it is the file's
    // presence that prevents the seeding.
    if (known_paths) std::ofstream(folder / "known-paths.json") << "[]";
    setup_plugin(*host, inputs());
    // Drops the settings summary, so that tests compare only the lines they cause.
    host->log_lines.clear();
    loopback = std::make_unique<desktop_plugin::Loopback>(app->state, app->paths);
    // Commands look for the menu's state in the host. The loopback therefore gets the one
    // setup_plugin has just filled.
    loopback->app()->host = host;
  }
  // Runs before the base destructor, so the loopback is gone by the time the runtime shuts down
  // and the folder is removed.
  ~MenuFixture() { loopback.reset(); }
  desktop_plugin::Reply send_recent(const std::string& items) {
    return loopback->call("set_recent_files", R"({"items":)" + items + "}");
  }
  // Writes the submenu as text, an item as "id|label" and a separator as a dash, so a test can
  // compare the whole menu at once.
  std::vector<std::string> open_recent() {
    std::vector<std::string> out;
    const auto recent = host->state().try_get<menu::RecentMenuState>();
    for (const auto h : builder->nodes.at(recent->submenu).children) {
      const RecordedNode& n = builder->nodes.at(h);
      out.push_back(n.kind == RecordedNode::Kind::Standard ? "—" : n.item.id + "|" + n.item.label);
    }
    return out;
  }
  std::unique_ptr<desktop_plugin::Loopback> loopback;
};

TEST(MenuEvents, ClicksForwardedGrantedOrIgnored) {
  MenuFixture f(/*known_paths=*/true);
  ASSERT_TRUE(f.send_recent(R"([{"path":"/a/x/part.lvcad","name":"part.lvcad"},)"
                            R"({"path":"/b/y/part.lvcad","name":"part.lvcad"},{"path":"/c/R&D.lvcad","name":"R&D.lvcad"}])")
                  .ok);
  // Two entries named "part.lvcad" would look alike, so each gets its folder added:
  // "/a/x/part.lvcad" becomes "part.lvcad — x". The ampersand is doubled because a single one in a
  // menu label marks a shortcut letter.
  EXPECT_EQ(f.open_recent(), (std::vector<std::string>{"open_recent:0|part.lvcad — x", "open_recent:1|part.lvcad — y",
                                                       "open_recent:2|R&&D.lvcad", "—", "clear_recent|Clear Menu"}));
  f.host->take_events();
  struct Case {
    const char* id;
    std::vector<RecordingHost::Event> events;
  };
  // The number after the colon is a position in the recent list. "+1" reads as 1, though the id is
  // passed on as it came. Position 7 is past the three entries and is forwarded without a path. A
  // negative, missing or non-numeric position, or one too large for 64 bits, gives no event, and
  // neither does an id the menu does not offer for clicking.
  const Case cases[] = {
      {"save", {{"lumovessa://menu", R"({"id":"save"})"}}},
      {"clear_recent", {{"lumovessa://menu", R"({"id":"clear_recent"})"}}},
      {"toggle_full_screen", {{"lumovessa://menu", R"({"id":"toggle_full_screen"})"}}},
      {"open_recent:1", {{"lumovessa://menu", R"({"id":"open_recent:1","path":"/b/y/part.lvcad"})"}}},
      {"open_recent:+1", {{"lumovessa://menu", R"({"id":"open_recent:+1","path":"/b/y/part.lvcad"})"}}},
      {"open_recent:7", {{"lumovessa://menu", R"({"id":"open_recent:7"})"}}},
      {"open_recent:-1", {}},
      {"open_recent:x", {}},
      {"open_recent:", {}},
      {"open_recent:99999999999999999999", {}},
      {"recent_empty", {}},
      {"no_such_item", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    on_menu_event(*f.host, c.id);
    EXPECT_EQ(f.host->take_events(), c.events);
  }
  // The clicked entry is granted and remembered; the one never clicked is not.
  EXPECT_TRUE(f.app->paths->is_path_granted("/b/y/part.lvcad"));
  // The recent list seeded no grants here, because known-paths.json was present. Only the click
  // can have granted the other path.
  EXPECT_FALSE(f.app->paths->is_path_granted("/c/R&D.lvcad"));
  // The page list unchanged after Clear Menu until the page sends a new one.
  EXPECT_EQ(f.open_recent().size(), 5u);
  // An emission that fails is one log line.
  f.host->emit_error = "window gone";
  on_menu_event(*f.host, "about");
  EXPECT_EQ(f.host->log_lines, std::vector<std::string>{"[lumovessa] cannot emit lumovessa://menu: window gone"});
}

TEST(MenuEvents, QuitGoesThroughTheCloseGuard) {
  MenuFixture f;
  // The page is not ready: nothing holds the quit, the program exits with 0.
  on_menu_event(*f.host, "quit");
  EXPECT_EQ(f.host->exit_codes, std::vector<int>{0});
  EXPECT_TRUE(f.host->take_events().empty());
  // Once ready, the page is asked and the program keeps running.
  f.host->state().try_get<shell::UiBridge>()->set_ready();
  on_menu_event(*f.host, "quit");
  // Still the single exit of the first quit; the second one added none.
  EXPECT_EQ(f.host->exit_codes, std::vector<int>{0});
  EXPECT_EQ(f.host->take_events(), (std::vector<RecordingHost::Event>{{"lumovessa://close-requested", "{}"}}));
}

TEST(SetRecentFiles, KeepsTenSeedsOnceAndSkipsAnUnchangedList) {
  MenuFixture f;
  std::string twelve = "[";
  // Doubled braces are literal ones for fmt, and {0} puts the same number into path and name. The
  // comma is left out before the first entry.
  for (int i = 0; i < 12; ++i) twelve += (i ? "," : "") + fmt::format(R"({{"path":"/p/f{0}.lvcad","name":"f{0}.lvcad"}})", i);
  twelve += "]";
  EXPECT_EQ(f.send_recent(twelve).json, "null");
  const auto recent = f.host->state().try_get<menu::RecentMenuState>();
  EXPECT_EQ(recent->files.size(), 10u);
  EXPECT_EQ(f.open_recent().size(), 12u);  // ten, a separator, Clear Menu
  // Seeded: the kept paths are granted and remembered (last first), f10 not.
  EXPECT_TRUE(f.app->paths->is_path_granted("/p/f0.lvcad"));
  EXPECT_FALSE(f.app->paths->is_path_granted("/p/f10.lvcad"));
  // Remembering puts a path at the front, so going through the list from its end leaves the most
  // recent file first.
  EXPECT_EQ(f.app->paths->remembered().front(), "/p/f0.lvcad");
  EXPECT_TRUE(std::filesystem::exists(f.folder / "known-paths.json"));
  // The same list again changes nothing (the builder would refuse a rebuild).
  f.builder->refuse_id = "open_recent:0";
  EXPECT_EQ(f.send_recent(twelve).json, "null");
  // Another list is rebuilt; a refused rebuild keeps the stored list.
  const auto refused = f.send_recent(R"([{"path":"/q.lvcad","name":"q.lvcad"}])");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"("cannot update Open Recent: cannot create open_recent:0")");
  // The refused list was not stored. Otherwise the state would describe a menu that is not shown.
  EXPECT_EQ(recent->files.size(), 10u);
  // The second list does not seed again.
  f.builder->refuse_id.reset();
  // The same list as the refused one. Had it been stored in spite of the refusal, it would now be
  // skipped as unchanged and the menu would never show it.
  ASSERT_TRUE(f.send_recent(R"([{"path":"/q.lvcad","name":"q.lvcad"}])").ok);
  EXPECT_FALSE(f.app->paths->is_path_granted("/q.lvcad"));
  ASSERT_TRUE(f.send_recent("[]").ok);
  // An empty list brings the placeholder entry back, and Clear Menu goes away with the files.
  EXPECT_EQ(f.open_recent(), std::vector<std::string>{"recent_empty|No Recent Files"});
}

TEST(SetRecentFiles, ArgumentErrorsChangeNothing) {
  MenuFixture f;
  struct Case {
    const char* args;
    const char* reply;
  };
  // Replies are JSON, so an error is a string with its own quotes, which are part of the expected
  // text. The cases go inwards: no list, a value that is no list, an entry without a field, an
  // entry that is no object.
  const Case cases[] = {
      {"{}", R"("invalid args `items` for command `set_recent_files`: command set_recent_files missing required key items")"},
      {R"({"items":{}})", R"("invalid args `items` for command `set_recent_files`: invalid type: map, expected a sequence")"},
      {R"({"items":[{"path":"/a.lvcad"}]})", R"("invalid args `items` for command `set_recent_files`: missing field `name`")"},
      {R"({"items":[5]})", R"("invalid args `items` for command `set_recent_files`: invalid type: integer `5`, expected struct RecentFile")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto reply = f.loopback->call("set_recent_files", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.reply);
  }
  EXPECT_EQ(f.open_recent(), std::vector<std::string>{"recent_empty|No Recent Files"});
  // Without the menu's state (a failed menu build) the command is refused.
  SetupFixture g;
  // setup_plugin never ran for this fixture, so its host holds no menu state. The arguments sent
  // below are valid, which leaves the missing state as the only reason to refuse.
  desktop_plugin::Loopback bare(g.app->state, g.app->paths);
  bare.app()->host = g.host;
  EXPECT_EQ(bare.call("set_recent_files", R"({"items":[]})").json,
            R"("invalid args `state` for command `set_recent_files`: the shell has no RecentMenuState")");
}

TEST(SetMenuAccelerators, ReplacesRemovesOrKeepsShortcuts) {
  MenuFixture f;
  // An item without a shortcut gives an empty text, which is how the table below expresses a
  // removed one.
  const auto chord = [&](const char* id) -> std::string {
    const RecordedNode* n = f.builder->find(id);
    return n->chord ? menu::chord_text(*n->chord) : "";
  };
  const auto set = [&](const std::string& map) { return f.loopback->call("set_menu_accelerators", R"({"accelerators":)" + map + "}"); };
  // An empty map succeeds and touches nothing, so save still has its built-in shortcut.
  EXPECT_EQ(set("{}").json, "null");
  EXPECT_EQ(chord("save"), "Ctrl+S");
  struct Case {
    const char* id;
    const char* accelerator;  // JSON
    const char* chord;        // afterwards
  };
  // An accelerator that is not allowed takes the item's shortcut away instead of leaving the old
  // one. A letter alone, or with only Shift or Alt, is not enough, and neither is "Cmd+" without a
  // key, while F5 may stand alone. The cases share one menu, so their changes add up; each names a
  // different item.
  const Case cases[] = {
      {"save", "null", ""},
      {"close", R"("S")", ""},
      {"open", R"("Shift+A")", ""},
      {"new_part", R"("Cmd+")", ""},
      {"undo", R"("Alt+Z")", ""},
      {"rebuild", R"("F5")", "F5"},
      {"export_stl", R"("CmdOrCtrl+E")", "Ctrl+E"},
      {"fit_all", R"(" Ctrl + F ")", "Ctrl+F"},  // white space around the parts ignored
      {"view_iso", R"("Super+Space")", ""},      // allowed, but no key of the syntax
      {"quit", R"("F2")", "Ctrl+Q"},              // never changed
      {"no_such_item", R"("F3")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(set(fmt::format(R"({{"{}":{}}})", c.id, c.accelerator)).json, "null");
    // The lookup finds no node for this id, and chord would read through a null pointer. The reply
    // is still success, so unknown ids are passed over.
    if (std::string_view(c.id) != "no_such_item") {
      EXPECT_EQ(chord(c.id), c.chord);
    }
  }
  // Items the map does not name keep theirs.
  EXPECT_EQ(chord("save_as"), "Ctrl+Shift+S");
  // Argument errors change nothing.
  EXPECT_EQ(set(R"(["F5"])").json,
            R"("invalid args `accelerators` for command `set_menu_accelerators`: invalid type: sequence, expected a map")");
  EXPECT_EQ(set(R"({"save":5})").json,
            R"("invalid args `accelerators` for command `set_menu_accelerators`: invalid type: integer `5`, expected a string")");
  // The shortcut given in the table is still there, so neither malformed call changed the menu.
  EXPECT_EQ(chord("rebuild"), "F5");
  // Refusals of the menu are collected; the others still change.
  f.builder->refuse_accelerator_of = "rebuild";
  const auto refused = set(R"({"rebuild":"F6","save":"CmdOrCtrl+S"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"("cannot set some accelerators: rebuild: refused")");
  // The first table row had removed this shortcut, so its return shows that save was set although
  // rebuild, named before it, was refused.
  EXPECT_EQ(chord("save"), "Ctrl+S");
}

}  // namespace
}  // namespace lv::setup
