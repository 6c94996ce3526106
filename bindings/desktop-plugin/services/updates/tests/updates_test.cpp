// The update service against the tests' HTTPS server: the feed check and
// its record, update-state.json, the installation of signed packages (and
// the refusal of altered ones) and the background check at start.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/resource.h>

#include <condition_variable>
#include <csignal>
#include <future>

#include "bindings/desktop-plugin/services/updates/tests/update_fixture.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"

namespace lv::updates {
namespace {

using testing::Entry;
using testing::UpdatesFixture;

// The program has the same name as the one the fixture installs, so its content tells which
// version is on disk. The subfolder shows that a whole tree is carried over.
const std::vector<Entry> kGoodPackage = {{"lumovessa-desktop", EntryKind::File, "new program"},
                                         {"lib/", EntryKind::Folder},
                                         {"lib/data.bin", EntryKind::File, std::string(3000, 'd')}};

// Reads under the mutex that guards the pending offer and returns a copy, so the text stays valid
// after the lock is released. "none" cannot be mistaken for a version.
std::string pending_version(Updates& state) {
  const std::lock_guard lock(state.pending_mutex);
  return state.pending ? state.pending->version : std::string("none");
}

TEST(UpdateRecords, InfoAndStateTexts) {
  // The texts are compared whole, so the order of the keys is part of the expectation as well as
  // their names.
  EXPECT_EQ(update_info_json({"0.5.3", "0.5.2", " n", "2026-05-01T00:00:00Z", "m", "https://x/y", true}),
            R"({"version":"0.5.3","currentVersion":"0.5.2","notes":" n","date":"2026-05-01T00:00:00Z","message":"m","downloadUrl":"https://x/y","installable":true})");
  // Fields without a value are left out rather than written as null. The flag installable is the
  // exception: it appears even when it is false.
  EXPECT_EQ(update_info_json({"0.5.3", "0.5.2"}), R"({"version":"0.5.3","currentVersion":"0.5.2","installable":false})");
  EXPECT_EQ(update_state_text(1'700'000'000), R"({"lastCheck":1700000000})");
  struct Case {
    const char* text;
    std::optional<std::uint64_t> last;
  };
  // Only a whole number that is not negative counts as a time. Everything else, damaged files
  // included, reads as no earlier check, so a bad file leads to a new check and not to an error.
  const Case cases[] = {
      {R"({"lastCheck":1700000000})", 1'700'000'000},
      {R"({"other":[1],"lastCheck":5})", 5},
      {R"({"lastCheck":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"lastCheck":"5"})", std::nullopt},
      {R"({"lastCheck":-5})", std::nullopt},
      {R"({"lastCheck":5.5})", std::nullopt},
      {R"([5])", std::nullopt},
      {R"({"lastCheck":5} x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_update_state(c.text), c.last);
  }
}

TEST(UpdateRecords, CheckDueRule) {
  constexpr std::uint64_t now = 1'700'000'000;
  // The switch comes first: when checks are turned off, even a missing record does not make one
  // due.
  EXPECT_FALSE(update_check_due(false, std::nullopt, now));
  EXPECT_TRUE(update_check_due(true, std::nullopt, now));
  // A day has 86,400 seconds. Exactly one day is enough, and one second less, as in the next line,
  // is not.
  EXPECT_TRUE(update_check_due(true, now - 86'400, now));
  EXPECT_FALSE(update_check_due(true, now - 86'399, now));
  // A recorded time in the future counts as due. Otherwise no check would run until the clock had
  // caught up with the record and a further day had passed.
  EXPECT_TRUE(update_check_due(true, now + 3600, now));  // a clock set back
  EXPECT_FALSE(update_check_due(true, now, now));
}

// A counter adds up the pieces and returns an event only when enough has arrived since the last
// one, so that small network pieces do not flood the shell.
TEST(UpdateRecords, ProgressEvents) {
  using Event = ProgressCounter::Event;
  struct Case {
    const char* name;
    std::optional<std::uint64_t> total;
    std::vector<std::uint64_t> pieces;
    std::vector<Event> events;
  };
  const std::optional<std::uint64_t> unknown;
  // With a known size the step is a hundredth of it: for 10,000 bytes, 99 is silent, 100 and 200
  // report, 150 does not, and the last piece reports 10,000. With an unknown size the step is 256
  // KiB, or 262,144 bytes, so pieces of 100,000 first report at 300,000, and the 100,000 after
  // that stay unreported.
  const Case cases[] = {
      {"1000 in one piece", 1000, {1000}, {{1000, 1000}}},
      {"50 known bytes", 50, {10, 10, 10, 10, 10}, {{10, 50}, {20, 50}, {30, 50}, {40, 50}, {50, 50}}},
      {"300,000 unknown", unknown, {100'000, 100'000, 100'000}, {{300'000, unknown}}},
      {"600,000 unknown", unknown, std::vector<std::uint64_t>(6, 100'000), {{300'000, unknown}, {600'000, unknown}}},
      {"remainder unreported", unknown, std::vector<std::uint64_t>(4, 100'000), {{300'000, unknown}}},
      {"a hundredth", 10'000, {99, 1, 50, 50, 9800}, {{100, 10'000}, {200, 10'000}, {10'000, 10'000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter carries its sum and its last event from one piece to the next, so each case,
    // like each download, needs its own.
    ProgressCounter counter;
    std::vector<Event> events;
    for (const std::uint64_t piece : c.pieces) {
      if (const auto e = counter.add(piece, c.total)) events.push_back(*e);
    }
    EXPECT_EQ(events, c.events);
  }
  // Here an unknown total is written as null, unlike the offer's JSON, which drops a field without
  // a value.
  EXPECT_EQ(update_progress_json({300'000, std::nullopt}), R"({"downloaded":300000,"total":null})");
  EXPECT_EQ(update_progress_json({1000, 1000}), R"({"downloaded":1000,"total":1000})");
}

TEST(UpdateCheck, AnOfferIsDescribedKeptAndTimed) {
  UpdatesFixture f;
  f.offer("0.5.3", kGoodPackage);
  // The result has two layers: the outer one holds an error if the check failed, and the inner one
  // is empty if the check worked but found nothing newer.
  const auto offered = check_for_update(*f.host, *f.state);
  ASSERT_TRUE(offered.has_value()) << offered.error().message;
  ASSERT_TRUE(offered->has_value());
  EXPECT_EQ(update_info_json(**offered),
            R"({"version":"0.5.3","currentVersion":"0.5.2","notes":" n","date":"2026-05-01T00:00:00Z","installable":true})");
  // The offer is also kept in the state, where install_update picks it up without asking the feed
  // again.
  EXPECT_EQ(pending_version(*f.state), "0.5.3");
  // The folder did not exist: it is made.
  EXPECT_EQ(testing::read_file(*f.state->state_path), R"({"lastCheck":1700000000})");
  const auto requests = f.server.requests_to("/latest.json");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "Lumovessa/0.5.2");
  // A check reads the manifest alone. The package is not fetched until an installation asks for
  // it.
  EXPECT_TRUE(f.server.requests_to("/pkg.tar.gz").empty());

  // Blank notes and a numeric pub_date are left out.
  f.server.answer("GET", "/latest.json",
                  {200, testing::manifest("0.5.10", "https://x/p", "s", R"("notes":" \n ","pub_date":20260501,)")});
  // 0.5.10 is newer than 0.5.2 because parts compare as numbers. The signature "s" is no real one,
  // yet the offer stands: signatures are judged when the package is installed.
  EXPECT_EQ(update_info_json(**check_for_update(*f.host, *f.state)),
            R"({"version":"0.5.10","currentVersion":"0.5.2","installable":true})");

  // Nothing newer: null, pending cleared, the time written over.
  f.clock->unix = 1'700'000'100;
  // An equal and an older version are treated alike, so a feed that falls back does not offer a
  // downgrade. The offer of 0.5.10 must be gone after the first round.
  for (const char* version : {"0.5.2", "0.5.1"}) {
    f.server.answer("GET", "/latest.json", {200, testing::manifest(version, "https://x/p", "s")});
    const auto none = check_for_update(*f.host, *f.state);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(pending_version(*f.state), "none");
  }
  // A check that finds nothing has still succeeded, so its time is recorded just as an offer's is.
  EXPECT_EQ(testing::read_file(*f.state->state_path), R"({"lastCheck":1700000100})");
  // The check itself stays silent. Log lines come from its callers, the background check and the
  // installation.
  EXPECT_TRUE(f.logs().empty());
}

TEST(UpdateCheck, FailuresChangeNothing) {
  UpdatesFixture f;
  f.offer("0.5.3", kGoodPackage);
  // Leaves an offer and a recorded time behind, which the failures below must not disturb.
  ASSERT_TRUE(check_for_update(*f.host, *f.state).has_value());
  // The clock moves on so that a record wrongly written after a failure would hold 1700000500 and
  // be noticed.
  f.clock->unix += 500;
  struct Case {
    const char* name;
    account::testing::Answer answer;
    const char* message;
  };
  // The status is judged before the body. A newer version without an entry for this platform is an
  // error and not "up to date", since there is something new that cannot be installed.
  const Case cases[] = {
      {"server error", {500, "{}"}, "cannot check for updates: the feed answered HTTP 500"},
      {"not JSON", {200, "<html>"}, "cannot check for updates: the feed's manifest is not JSON: expected value at line 1 column 1"},
      {"no package for us", {200, R"({"version":"0.6.0","platforms":{}})"}, "cannot check for updates: the feed has no package for linux-x86_64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.server.answer("GET", "/latest.json", c.answer);
    const auto failed = check_for_update(*f.host, *f.state);
    ASSERT_FALSE(failed.has_value());
    // All three failures share one code and one piece of advice; the message alone tells them
    // apart.
    EXPECT_EQ(failed.error(), (account::ServiceError{"network", c.message, "Check your internet connection and try again."}));
    EXPECT_EQ(pending_version(*f.state), "0.5.3");
    EXPECT_EQ(testing::read_file(*f.state->state_path), R"({"lastCheck":1700000000})");
  }
}

TEST(UpdateCheck, SetUpRefusesWhatItCannotTrust) {
  UpdatesFixture f;
  // A loopback http feed passes config.json's rule but not the updater's:
  // nothing is sent.
  f.state->feed_url = "http://127.0.0.1:" + std::to_string(f.server.port) + "/latest.json";
  auto failed = check_for_update(*f.host, *f.state);
  EXPECT_EQ(failed.error(), (account::ServiceError{"update", "update failed: the feed address " + *f.state->feed_url +
                                                                 " is not https"}));
  EXPECT_TRUE(f.server.requests().empty());
  f.state->feed_url = f.server.base() + "/latest.json";
  // A key that cannot be read stops the check before anything is sent, as the empty request list
  // at the end confirms.
  for (const char* key : {"", "bm90IGEga2V5"}) {
    f.state->public_key = key;
    EXPECT_EQ(check_for_update(*f.host, *f.state).error().code, "update");
  }
  f.state->feed_url.reset();
  // The unreadable key from the loop is still set, so this answer also shows that a missing feed
  // is noticed before the key is looked at.
  EXPECT_EQ(check_for_update(*f.host, *f.state).error(),
            (account::ServiceError{"not_configured", "Updates are not configured in this build."}));
  EXPECT_TRUE(f.server.requests().empty());
  // A refused check leaves no time behind, so it does not postpone the next one by a day.
  EXPECT_FALSE(std::filesystem::exists(*f.state->state_path));
}

TEST(UpdateInstall, AGoodPackageReplacesTheInstalledFolderAndRelaunches) {
  UpdatesFixture f;
  const std::string bytes = f.offer("0.5.3", kGoodPackage);
  // Nothing has been checked yet, so this one call goes the whole way: check, download, verify,
  // unpack, switch and relaunch.
  ASSERT_TRUE(install_update(*f.host, *f.state).has_value());
  // The maps must be equal, so a file left over from the old installation would fail this just as
  // a missing new one would.
  EXPECT_EQ(testing::snapshot(f.install), (std::map<std::string, std::string>{{"lib/", ""},
                                                                              {"lib/data.bin", std::string(3000, 'd')},
                                                                              {"lumovessa-desktop", "new program"}}));
  // Nothing is left beside it.
  std::vector<std::string> beside;
  for (const auto& e : std::filesystem::directory_iterator(f.install.parent_path())) beside.push_back(e.path().filename());
  // The switch exchanges two folders, so the old installation has to be removed afterwards. The
  // parent may hold no other name once the call has returned.
  EXPECT_EQ(beside, std::vector<std::string>{"lumovessa"});
  EXPECT_EQ(f.host->relaunches, 1);
  EXPECT_EQ(f.logs(), (std::vector<std::string>{"[updates] installing 0.5.3", "[updates] download complete, installing",
                                                "[updates] installed; relaunching"}));
  EXPECT_FALSE(f.state->installing.load());
  // Nothing was pending: one check first, then the package once.
  EXPECT_EQ(f.server.requests_to("/latest.json").size(), 1u);
  EXPECT_EQ(f.server.requests_to("/pkg.tar.gz").size(), 1u);
  const auto events = f.host->take_events();
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e.name, "lumovessa://update-progress");
  // The doubled braces are fmt's way to print one, and {0} is used twice: the last event must
  // report as many bytes as the total, which is the package's size.
  EXPECT_EQ(events.back().payload, fmt::format(R"({{"downloaded":{0},"total":{0}}})", bytes.size()));
  // Events are at least a hundredth of the size apart, so their number stays near 100 however
  // small the pieces arrive.
  EXPECT_LE(events.size(), 101u);
}

TEST(UpdateInstall, APackageTarredFromItsFolderInstallsAndAFailedRelaunchIsReported) {
  // `tar -C folder -czf pkg .` writes the folder itself as "./" first.
  const std::vector<Entry> tarred = {{"./", EntryKind::Folder},
                                     {"./lumovessa-desktop", EntryKind::File, "new program"},
                                     {"./lib/", EntryKind::Folder},
                                     {"./lib/current", EntryKind::Symlink, "../lumovessa-desktop"}};
  // There is no entry for "./" itself, and the link keeps its target as written. From lib it
  // points back to the root, so it stays inside the package.
  const std::map<std::string, std::string> installed = {
      {"lib/", ""}, {"lib/current", "-> ../lumovessa-desktop"}, {"lumovessa-desktop", "new program"}};
  struct Case {
    const char* name;
    std::function<std::expected<void, std::string>()> relaunch;
    const char* reason;
  };
  // The null pointer becomes an empty std::function. Calling that would throw, so the installer
  // has to notice it and give a reason of its own.
  const Case cases[] = {
      {"the relaunch fails", [] { return std::expected<void, std::string>(std::unexpected("no waiter")); }, "no waiter"},
      {"the shell cannot relaunch", nullptr, "this shell cannot start the program anew"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, because the installation really replaces the folder and uses up
    // the old program.
    UpdatesFixture f;
    f.offer("0.5.3", tarred);
    f.state->relaunch = c.relaunch;
    const auto result = install_update(*f.host, *f.state);
    ASSERT_FALSE(result.has_value());
    // The call fails although the files are already in place. The message says so, because the
    // user must restart by hand and not install again.
    EXPECT_EQ(result.error(),
              (account::ServiceError{"update", fmt::format("the update is installed, but Lumovessa cannot restart "
                                                           "itself ({}); quit and start it again to use the new version",
                                                           c.reason)}));
    // A failed relaunch does not undo the switch: the new version stays installed in both cases.
    EXPECT_EQ(testing::snapshot(f.install), installed);
    EXPECT_EQ(f.logs(), (std::vector<std::string>{"[updates] installing 0.5.3", "[updates] download complete, installing",
                                                  "[updates] installed; relaunching",
                                                  fmt::format("[updates] cannot relaunch: {}", c.reason)}));
    EXPECT_FALSE(f.state->installing.load());
  }
}

TEST(UpdateInstall, WithoutAKnownSizeProgressComesPer256KiB) {
  UpdatesFixture f;
  std::string big(700'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919u) >> 3);
  // The last argument makes the server send the answer in pieces of that many bytes. The client
  // then learns no total, which the payloads below report as null.
  const std::string bytes = f.offer("0.5.3", {{"blob", EntryKind::File, big}}, 100'000);
  ASSERT_TRUE(install_update(*f.host, *f.state).has_value());
  EXPECT_EQ(testing::read_file(f.install / "blob"), big);
  const auto events = f.host->take_events();
  // The division drops the part that does not fill a step: 600,000 bytes, for example, contain two
  // whole steps of 262,144, and the rest goes unreported.
  ASSERT_EQ(events.size(), bytes.size() / kUnknownSizeStep);
  for (const auto& e : events) EXPECT_TRUE(e.payload.ends_with(R"(,"total":null})")) << e.payload;
}

TEST(UpdateInstall, AlteredOrForeignPackagesNeverTouchTheInstalledFolder) {
  UpdatesFixture f;
  const auto before = testing::snapshot(f.install);
  testing::SigningKey other(f.folder.path / "other-key");
  struct Case {
    const char* name;
    // Prepares the server for one case. It runs inside the loop and not when the table is built,
    // since each case replaces the answers of the one before.
    std::function<void()> serve;
    const char* message;
  };
  const Case cases[] = {
      {"one changed byte",
       [&] {
         std::string bytes = f.offer("0.5.3", kGoodPackage);
         // Flipping the lowest bit always changes the byte and keeps the size, so only the
         // signature can reveal it. The manifest still carries the signature of the unaltered
         // package.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
         f.server.answer("GET", "/pkg.tar.gz", {200, bytes, "application/gzip"});
       },
       "update failed: the package's signature does not match"},
      {"another key",
       [&] {
         // The package served is the good one, byte for byte. Only the manifest is replaced, with
         // a signature that the second key made over the same bytes.
         const std::string bytes = f.offer("0.5.3", kGoodPackage);
         const auto package = f.folder.write("foreign.tar.gz", bytes);
         f.server.answer("GET", "/latest.json",
                         {200, testing::manifest("0.5.3", f.server.base() + "/pkg.tar.gz", other.sign(package))});
       },
       "update failed: the package is signed with another key"},
      {"a signed entry leaving the folder",
       [&] { f.offer("0.5.3", {{"ok", EntryKind::File, "x"}, {"../evil", EntryKind::File, "y"}}); },
       "update failed: the package holds an entry that leaves its folder: ../evil"},
      {"a signed link leaving the folder",
       [&] { f.offer("0.5.3", {{"link", EntryKind::Symlink, "../../etc"}}); },
       "update failed: the package holds a link that leaves its folder: link"},
      {"the package is missing",
       [&] {
         // The manifest must still offer the version, so that the failure comes from the download
         // and not from the check.
         f.offer("0.5.3", kGoodPackage);
         f.server.answer("GET", "/pkg.tar.gz", {404, "no"});
       },
       "update failed: cannot download the package: HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Without this the offer kept from the previous case would be used again, along with its
      // signature, and the manifest just served would not be read.
      const std::lock_guard lock(f.state->pending_mutex);
      f.state->pending.reset();
    }
    c.serve();
    // The server's list keeps growing over the cases, so the count is taken here and the
    // difference compared below.
    const std::size_t downloads = f.server.requests_to("/pkg.tar.gz").size();
    // The second attempt starts from the kept offer. It must fail in the same way, which shows
    // that the first left neither the busy flag set nor files in its path.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto failed = install_update(*f.host, *f.state);
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error(), (account::ServiceError{"update", c.message}));
      EXPECT_EQ(testing::snapshot(f.install), before);
      EXPECT_FALSE(f.state->installing.load());
      // The record stays for another try, which downloads again.
      EXPECT_EQ(pending_version(*f.state), "0.5.3");
    }
    EXPECT_EQ(f.server.requests_to("/pkg.tar.gz").size(), downloads + 2);
    EXPECT_FALSE(std::filesystem::exists(f.folder.path / "install" / "evil"));
    std::size_t beside = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(f.install.parent_path())) ++beside;
    // The one entry is the installed folder, so a failed attempt also removes what it had
    // downloaded or unpacked.
    EXPECT_EQ(beside, 1u);
  }
  EXPECT_EQ(f.host->relaunches, 0);
}

// A disk that takes only part of the package (the process's file size
// limit here, with its signal ignored, so that the write fails with EFBIG):
// the failure names the write's own error, whatever the HTTP client did
// after it, and the installed folder stays as it was.
TEST(UpdateInstall, AFailedWriteOfThePackageIsToldByItsOwnError) {
  UpdatesFixture f;
  const auto before = testing::snapshot(f.install);
  const std::string bytes = f.offer("0.5.3", kGoodPackage);
  // Runs before the limit is lowered, because a check writes its own file. The installation then
  // finds the offer ready and goes straight to the download.
  ASSERT_TRUE(check_for_update(*f.host, *f.state).has_value());
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = limit;
  // Half the package fits, so the write breaks off partway through. Only the soft limit is
  // lowered, which lets the process raise it again without special rights.
  small.rlim_cur = bytes.size() / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is only stored here. The limit and the signal handler are put back before any
  // assertion, since a failed ASSERT leaves the function at once and the small limit would stay
  // for later tests in the process.
  const auto failed = install_update(*f.host, *f.state);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, "update");
  EXPECT_TRUE(failed.error().message.starts_with("update failed: cannot write ")) << failed.error().message;
  // "File too large" is the system's text for EFBIG, so the cause of the failed write has reached
  // the message.
  EXPECT_TRUE(failed.error().message.ends_with("/package.tar.gz: File too large")) << failed.error().message;
  EXPECT_EQ(testing::snapshot(f.install), before);
  EXPECT_EQ(f.host->relaunches, 0);
}

TEST(UpdateInstall, OneAtATimeAndNothingOffered) {
  UpdatesFixture f;
  const std::string bytes = f.offer("0.5.3", kGoodPackage);
  // The package is held back until the second call has been refused.
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool open = false;
  // The handler waits outside the test's own thread. Because the wait tests the flag and not just
  // the signal, a notification sent before the wait begins is not lost.
  f.server.on("GET", "/pkg.tar.gz", [&](const account::testing::Recorded&) {
    std::unique_lock lock(gate_mutex);
    gate.wait(lock, [&] { return open; });
    return account::testing::Answer{200, bytes, "application/gzip"};
  });
  // The async policy forces a thread of its own. A deferred call would not start until get() and
  // the awaited request would not arrive.
  auto first = std::async(std::launch::async, [&] { return install_update(*f.host, *f.state); });
  // Once the package has been requested, the first call is certain to be in the middle of its
  // work, so the second meets it there and the order does not depend on timing.
  ASSERT_TRUE(f.server.wait_for("/pkg.tar.gz", 1, std::chrono::seconds(20)));
  const auto second = install_update(*f.host, *f.state);
  EXPECT_EQ(second.error(), (account::ServiceError{"busy", "the update is already being installed"}));
  // The refused call must not clear the flag, which belongs to the installation still running.
  EXPECT_TRUE(f.state->installing.load());
  {
    const std::lock_guard lock(gate_mutex);
    open = true;
  }
  gate.notify_all();
  // Waits for the first installation to finish. It must succeed in spite of the refused call in
  // between.
  EXPECT_TRUE(first.get().has_value());
  EXPECT_EQ(f.host->relaunches, 1);

  // Nothing offered: up to date, and the flag is free again.
  {
    const std::lock_guard lock(f.state->pending_mutex);
    // With no offer kept, install_update asks the feed first and so meets the manifest served
    // next.
    f.state->pending.reset();
  }
  f.server.answer("GET", "/latest.json", {200, testing::manifest("0.5.2", "https://x/p", "s")});
  // The second round would answer "busy" if the first had left the flag set on its way out.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(install_update(*f.host, *f.state).error(),
              (account::ServiceError{"not_found", "Lumovessa is up to date."}));
  }
  // Nothing pending and no feed: the check's own error.
  f.state->feed_url.reset();
  EXPECT_EQ(install_update(*f.host, *f.state).error().code, "not_configured");
}

// The caller's thread is used for both the wait and the check, and the fake clock makes the eight
// seconds pass at once. The outcome goes to the log, and only an offer also reaches the shell as
// an event.
TEST(UpdateBackground, OneCheckAfterEightSecondsLoggedByOutcome) {
  struct Case {
    const char* name;
    std::function<void(UpdatesFixture&)> serve;
    std::vector<std::string> logs;
    std::size_t events;
  };
  const Case cases[] = {
      {"offer", [](UpdatesFixture& f) { f.offer("0.5.3", kGoodPackage); },
       {"[updates] 0.5.3 is available (running 0.5.2)"}, 1},
      {"up to date",
       [](UpdatesFixture& f) {
         f.server.answer("GET", "/latest.json", {200, testing::manifest("0.5.2", "https://x/p", "s")});
       },
       {"[updates] up to date"}, 0},
      {"failure", [](UpdatesFixture& f) { f.server.answer("GET", "/latest.json", {503, "down"}); },
       {"[updates] background check failed: cannot check for updates: the feed answered HTTP 503"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own host, since log lines and events are compared as whole lists.
    UpdatesFixture f;
    c.serve(f);
    // Lets exactly one wait run to its end. With none left, the clock reports a stop, which the
    // last part of this test relies on.
    f.clock->waits_left = 1;
    // True means that the wait ended normally and the check was made. It says nothing about the
    // result, as the failing feed returns true as well.
    EXPECT_TRUE(background_update_check(f.host, *f.state, kStartupCheckDelay, {}));
    EXPECT_EQ(f.clock->waits, std::vector<std::int64_t>{8});
    EXPECT_EQ(f.logs(), c.logs);
    const auto events = f.host->take_events();
    ASSERT_EQ(events.size(), c.events);
    if (!events.empty()) {
      EXPECT_EQ(events[0].name, "lumovessa://update-available");
      // The event carries the same JSON as the answer to a check made by hand, so the shell can
      // read both in one way.
      EXPECT_EQ(events[0].payload,
                R"({"version":"0.5.3","currentVersion":"0.5.2","notes":" n","date":"2026-05-01T00:00:00Z","installable":true})");
    }
  }
  // A failed emit is logged.
  UpdatesFixture f;
  f.offer("0.5.3", kGoodPackage);
  // Makes the shell refuse events. Nobody waits for an answer from a background check, so the log
  // is the place where this failure shows.
  f.host->emit_error = "no window";
  f.clock->waits_left = 1;
  background_update_check(f.host, *f.state, kStartupCheckDelay, {});
  EXPECT_EQ(f.logs().back(), "[updates] cannot emit lumovessa://update-available: no window");
  // A stop during the wait: no check.
  UpdatesFixture stopped;
  stopped.offer("0.5.3", kGoodPackage);
  // No wait was granted here, so the clock ends it as a stop would. The function returns false and
  // must leave before its first request.
  EXPECT_FALSE(background_update_check(stopped.host, *stopped.state, kStartupCheckDelay, {}));
  EXPECT_TRUE(stopped.server.requests().empty());
}

}  // namespace
}  // namespace lv::updates
