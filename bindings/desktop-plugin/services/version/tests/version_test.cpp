// The version policy: its records and their cleaning, the cache and the
// state that follows from a check, and the check itself against the tests'
// HTTPS server (a block kept through failures and restarts, the update
// announcement, the background loop's waits).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "bindings/desktop-plugin/services/account/tests/test_server.hpp"
#include "bindings/desktop-plugin/services/updates/tests/update_fixture.hpp"
#include "bindings/desktop-plugin/services/version/version_policy.hpp"
#include "bindings/desktop-plugin/services/version/version_records.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "lv_test_temp_folder.hpp"
#include "lv_test_files.hpp"

namespace lv::version {
namespace {

// The path the check posts to. The fixture's answers, the recorded requests and the counting
// handler in the loop test use the same text, so they all speak of one endpoint.
constexpr std::string_view kRpc = "/rest/v1/rpc/check_version";
const auto kTrusted = [](std::string_view text) { return shell::trusted_download_url(text); };

// Positional: backend, app version, platform, channel. The last three are fixed because the
// expected JSON texts, log lines and request bodies in these tests spell them out; a change here
// means changing those too.
CheckIdentity identity_of(std::string backend) { return {std::move(backend), "0.5.2", "linux-x86_64", "stable"}; }

// ---- Records -----------------------------------------------------------------

TEST(VersionRecords, AnswersAreReadAndCleaned) {
  // Longer than the 64 characters a short text may keep, so the cleaned reason must come back as
  // exactly 64 of these.
  const std::string hundred(100, 'r');
  const auto read = read_check_response(
      R"({"status":"update_available","reason":")" + hundred +
      R"(","latest":"  0.6.0 ","min_supported":null,"force_update":true,"message":"   ","release_notes":"\u00e9t\u00e9","download_url":"https://download.lumovessa.org/get","extra":{"x":[1]}})");
  ASSERT_TRUE(read.has_value()) << read.error();
  const CheckResponse cleaned = clean_check_response(*read, kTrusted);
  EXPECT_EQ(cleaned.status, CheckStatus::UpdateAvailable);
  EXPECT_EQ(cleaned.reason, std::string(64, 'r'));
  EXPECT_EQ(cleaned.latest, "0.6.0");
  // A null in the answer and a text of nothing but spaces (message, below) end the same way, as no
  // value.
  EXPECT_FALSE(cleaned.min_supported.has_value());
  // Cleaning keeps force_update; it is dropped later, when the state is turned into JSON for the
  // page.
  EXPECT_EQ(cleaned.force_update, true);
  EXPECT_FALSE(cleaned.message.has_value());
  EXPECT_EQ(cleaned.release_notes, "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(cleaned.download_url, "https://download.lumovessa.org/get");
  // Characters, not bytes.
  EXPECT_EQ(take_chars("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");
  // A limit above the length gives the whole text back, without padding or an error.
  EXPECT_EQ(take_chars("ab", 5), "ab");

  // What goes in and what may come out; an empty `kept` means that the link is dropped.
  struct Link {
    const char* url;
    std::optional<std::string> kept;
  };
  // The second row is trimmed and its host lowered to small letters, so the kept link can differ
  // from the text received. The dropped rows each break one thing: the scheme, the host, an
  // explicit port, or user information before the host, with and without a password.
  const Link links[] = {
      {"https://lumovessa.org/download", "https://lumovessa.org/download"},
      {" https://DOWNLOAD.lumovessa.org/x ", "https://download.lumovessa.org/x"},
      {"http://lumovessa.org/download", std::nullopt},
      {"https://evil.example/download", std::nullopt},
      {"https://lumovessa.org:8443/download", std::nullopt},
      {"https://user@lumovessa.org/download", std::nullopt},
      {"https://user:pw@lumovessa.org/download", std::nullopt},
  };
  for (const Link& l : links) {
    SCOPED_TRACE(l.url);
    CheckResponse r{CheckStatus::Ok};
    r.download_url = l.url;
    // Set beside the link to show that a refused link costs the answer nothing else.
    r.reason = "kept";
    const CheckResponse c = clean_check_response(r, kTrusted);
    EXPECT_EQ(c.download_url, l.kept);
    EXPECT_EQ(c.reason, "kept");
  }
}

// Reading is strict about the known members: a repeated one is an error even when both values
// agree, and a wrong type is not converted.
TEST(VersionRecords, UnreadableAnswers) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  const Case cases[] = {
      {R"({"reason":"x"})", "missing field `status`"},
      {R"({"status":"ok"} x)", "trailing characters"},
      {R"({"status":"ok","status":"ok"})", "duplicate field `status`"},
      {R"({"status":"ok","reason":"a","reason":"b"})", "duplicate field `reason`"},
      {R"({"status":"fine"})", "unknown variant `fine`"},
      {R"({"status":"ok","force_update":"yes"})", "invalid type"},
      {R"({"status":"ok","message":5})", "invalid type"},
      {R"(["ok"])", "invalid type: sequence, expected struct CheckResponse"},
      {"", "EOF while parsing a value"},
      {"<html>", "expected value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = read_check_response(c.text);
    // Has to stop the test on failure: the next line calls error(), which is undefined on an
    // expected that holds a value.
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
  }
}

TEST(VersionRecords, CacheTextAndReading) {
  test_support::TempFolder folder("version-cache");
  // The braces give the format number, the identity, the time of the check and a response with
  // just its status set. The optional members left empty must show up as null in the text.
  CachedCheck cached{1, identity_of("https://a.example"), 1'700'000'000, {CheckStatus::Blocked}};
  cached.response.reason = "too old";
  // False is different from absent: the file has to say false here, where the unset members say
  // null.
  cached.response.force_update = false;
  // The text is compared byte for byte, so indentation and member order count. Absent members are
  // written as null, not left out, and the response keeps the service's snake_case names inside a
  // camelCase record.
  EXPECT_EQ(cached_check_text(cached), R"({
  "v": 1,
  "backend": "https://a.example",
  "appVersion": "0.5.2",
  "platform": "linux-x86_64",
  "channel": "stable",
  "checkedAt": 1700000000,
  "response": {
    "status": "blocked",
    "reason": "too old",
    "latest": null,
    "min_supported": null,
    "force_update": false,
    "message": null,
    "release_notes": null,
    "download_url": null
  }
})");
  EXPECT_EQ(parse_cached_check(cached_check_text(cached)), cached);
  std::vector<std::string> logs;
  const auto log = [&](std::string_view line) { logs.emplace_back(line); };
  // No cache file is the normal case at a first start, so it gives nothing and logs nothing. A
  // file that is there but cannot be used gets one line, as the rows below show.
  EXPECT_FALSE(read_cached_check(folder.path / "missing.json", log).has_value());
  EXPECT_TRUE(logs.empty());
  struct Bad {
    const char* name;
    std::string text;
  };
  // Each JSON row is complete but for one fault, so the fault named is the one that makes the read
  // fail. 256 is the first number that does not fit in eight bits. Empty texts are no fault, since
  // the format 2 record below has them and is read.
  const Bad bad[] = {
      {"v above 255", R"({"v":256,"backend":"","appVersion":"","platform":"","channel":"","checkedAt":0,"response":{"status":"ok"}})"},
      {"negative time", R"({"v":1,"backend":"","appVersion":"","platform":"","channel":"","checkedAt":-1,"response":{"status":"ok"}})"},
      {"fractional time", R"({"v":1,"backend":"","appVersion":"","platform":"","channel":"","checkedAt":1.5,"response":{"status":"ok"}})"},
      {"no response", R"({"v":1,"backend":"","appVersion":"","platform":"","channel":"","checkedAt":0})"},
      {"unknown status", R"({"v":1,"backend":"","appVersion":"","platform":"","channel":"","checkedAt":0,"response":{"status":"no"}})"},
      {"not JSON", "{"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    // Cleared per row so that the count of one below belongs to this file alone.
    logs.clear();
    const auto path = folder.write("version-check.json", b.text);
    EXPECT_FALSE(read_cached_check(path, log).has_value());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].starts_with("[version] ignoring " + path.string() + ": ")) << logs[0];
  }
  // Format 2 is read without a word (and not reused, see below).
  logs.clear();
  // The response here has two of its members, and the rest are simply missing: the reader takes
  // absent members as empty, although the writer puts them all down.
  const auto v2 = folder.write("v2.json", R"({"v":2,"backend":"","appVersion":"","platform":"","channel":"","checkedAt":0,"response":{"status":"blocked","release_notes":null}})");
  const auto read_v2 = read_cached_check(v2, log);
  ASSERT_TRUE(read_v2.has_value());
  EXPECT_EQ(read_v2->v, 2u);
  EXPECT_FALSE(read_v2->response.release_notes.has_value());
  EXPECT_TRUE(logs.empty());
}

// The decision from check outcome and cached record to state, without a server or a file. The JSON
// is compared as text, so the order of its members and which of them are left out are part of what
// is checked.
TEST(VersionRecords, DerivedStates) {
  const CheckIdentity id = identity_of("https://a.example");
  CachedCheck blocked{1, id, 1'600'000'000, {CheckStatus::Blocked}};
  blocked.response.message = "Update now";
  // Copies the matching block and changes one thing in the copy, so a row that ends as unknown
  // does so because of that single change.
  const auto other = [&](auto change) {
    CachedCheck c = blocked;
    change(c);
    return c;
  };
  CheckResponse ok{CheckStatus::Ok};
  // Set so that the last row can show that this member never reaches the state's JSON.
  ok.force_update = true;
  struct Case {
    const char* name;
    bool configured;
    // monostate stands for no check made yet, CheckFailure for a check that gave no usable answer,
    // and CheckAnswer for an answer with its time.
    CheckOutcome outcome;
    std::optional<CachedCheck> cached;
    const char* json;
  };
  // A cached record counts when the check is configured, the format is 1, all four identity
  // members match and the status is blocked; otherwise the state is unknown. A failure adds its
  // error without lifting a matching block, while an answer wins over the cache: the last row
  // turns a block from 1600000000 into ok at 1700000000.
  const Case cases[] = {
      {"not configured, matching block", false, std::monostate{}, blocked,
       R"({"state":"unknown","configured":false,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false})"},
      {"start with a block", true, std::monostate{}, blocked,
       R"({"state":"blocked","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","message":"Update now","checkedAt":1600000000,"fromCache":true})"},
      {"start with ok", true, std::monostate{}, other([](CachedCheck& c) { c.response.status = CheckStatus::Ok; }),
       R"({"state":"unknown","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false})"},
      {"start with update_available", true, std::monostate{},
       other([](CachedCheck& c) { c.response.status = CheckStatus::UpdateAvailable; }),
       R"({"state":"unknown","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false})"},
      {"another version", true, CheckFailure{"down"}, other([](CachedCheck& c) { c.identity.app_version = "0.5.1"; }),
       R"({"state":"unknown","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false,"error":"down"})"},
      {"another channel", true, std::monostate{}, other([](CachedCheck& c) { c.identity.channel = "beta"; }),
       R"({"state":"unknown","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false})"},
      {"another platform", true, std::monostate{}, other([](CachedCheck& c) { c.identity.platform = "linux-aarch64"; }),
       R"({"state":"unknown","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false})"},
      {"another backend", true, std::monostate{}, other([](CachedCheck& c) { c.identity.backend = "https://b.example"; }),
       R"({"state":"unknown","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false})"},
      {"format 2", true, std::monostate{}, other([](CachedCheck& c) { c.v = 2; }),
       R"({"state":"unknown","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false})"},
      {"failure keeps the cached block", true, CheckFailure{"down"}, blocked,
       R"({"state":"blocked","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","message":"Update now","checkedAt":1600000000,"fromCache":true,"error":"down"})"},
      {"failure with a cached ok", true, CheckFailure{"down"}, other([](CachedCheck& c) { c.response.status = CheckStatus::Ok; }),
       R"({"state":"unknown","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false,"error":"down"})"},
      {"an answer, force_update dropped", true, CheckAnswer{ok, 1'700'000'000}, blocked,
       R"({"state":"ok","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","checkedAt":1700000000,"fromCache":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_state_json(derive_check_state(id, c.configured, c.outcome, c.cached)), c.json);
  }
}

// ---- The check against a server ----------------------------------------------

struct PolicyFixture {
  PolicyFixture() : folder("version") {
    // Proxy settings of the surrounding shell must not steer requests meant for the local server.
    // This changes the whole process and is not undone afterwards.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
    // Needs the folder, which is ready by then. The server sits in an optional so that a test can
    // stop it halfway with reset().
    server.emplace(folder.path);
    backend = server->base();
    settings = server->settings();
    host = std::make_shared<desktop_plugin::testing::RecordingHost>();
    clock = std::make_shared<account::testing::FakeClock>();
    // The time that appears as checkedAt in the expected states and cache files.
    clock->unix = 1'700'000'000;
    // Comes last because start() uses the settings, the host and the clock set above.
    policy = start(identity_of(backend));
  }
  // A state as the setup makes it at start, over the cache file.
  std::shared_ptr<VersionPolicyState> start(const CheckIdentity& identity) {
    // Reads whatever an earlier state left in the same file, so a second call to start() in one
    // test behaves like a restart. With no file yet, nothing is logged and the test's log starts
    // empty.
    const auto cached = read_cached_check(cache(), [this](std::string_view line) { host->log(line); });
    // The first state comes from the cache alone, with no request sent. The backend of the
    // identity is also the address the check calls, and "pk" is what the tests find in the apikey
    // header.
    auto made = std::make_shared<VersionPolicyState>(
        identity, account::AccountsConfig{identity.backend, "pk"}, cache(), std::make_shared<account::HttpClient>(settings),
        initial_version_state(identity, true, cached));
    // The clock is shared, so moving the fixture's clock moves time for each state made by
    // start().
    made->clock = clock;
    return made;
  }
  std::filesystem::path cache() const { return folder.path / "version-check.json"; }
  // A later call replaces the answer given before, which is how a test lifts a block or makes a
  // working service fail.
  void answer(std::string body, int status = 200) {
    server->answer("POST", std::string(kRpc), {status, std::move(body)});
  }
  std::string state_json() { return check_state_json(current_check_state(*policy)); }
  // Empties the host's log while reading it, so a test sees just the lines since the last call.
  // The lock is needed as the loop may log from another thread.
  std::vector<std::string> take_logs() {
    const std::lock_guard lock(host->mutex);
    return std::exchange(host->log_lines, {});
  }
  // Declared first and so destroyed last: the state and the server, which work in this folder, are
  // gone before it is.
  test_support::TempFolder folder;
  std::optional<account::testing::TestServer> server;
  std::string backend;
  account::HttpSettings settings;
  std::shared_ptr<desktop_plugin::testing::RecordingHost> host;
  std::shared_ptr<account::testing::FakeClock> clock;
  std::shared_ptr<VersionPolicyState> policy;
};

TEST(VersionCheck, ABareOkAnswer) {
  PolicyFixture f;
  f.answer(R"({"status":"ok"})");
  EXPECT_TRUE(check_version_policy(*f.host, *f.policy));
  const std::string expected =
      R"({"state":"ok","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","checkedAt":1700000000,"fromCache":false})";
  EXPECT_EQ(f.state_json(), expected);
  const auto requests = f.server->requests_to(std::string(kRpc));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"p_platform":"linux-x86_64","p_version":"0.5.2","p_channel":"stable"})");
  EXPECT_EQ(requests[0].header("apikey"), "pk");
  // The check needs no signed-in account; the apikey header is all it sends to identify itself.
  EXPECT_FALSE(requests[0].has_header("Authorization"));
  const auto events = f.host->take_events();
  ASSERT_EQ(events.size(), 1u);
  // The page gets the same JSON as the state would give when asked, so an event and a later query
  // cannot disagree.
  EXPECT_EQ(events[0], (desktop_plugin::testing::RecordingHost::Event{"lumovessa://version-status", expected}));
  EXPECT_EQ(f.take_logs(), std::vector<std::string>{"[version] linux-x86_64 0.5.2: ok"});
  // An ok is stored as well, although it is not reused after a failure; storing it overwrites an
  // older block.
  EXPECT_EQ(test_support::read_file(f.cache()), R"({
  "v": 1,
  "backend": ")" + f.backend + R"(",
  "appVersion": "0.5.2",
  "platform": "linux-x86_64",
  "channel": "stable",
  "checkedAt": 1700000000,
  "response": {
    "status": "ok",
    "reason": null,
    "latest": null,
    "min_supported": null,
    "force_update": null,
    "message": null,
    "release_notes": null,
    "download_url": null
  }
})");
  // The temporary file next to the cache must be gone once the check has returned.
  EXPECT_FALSE(std::filesystem::exists(f.folder.path / "version-check.json.tmp"));
}

TEST(VersionCheck, UnusableAnswersFailWithBadResponse) {
  struct Case {
    const char* body;
    const char* error;
  };
  // "unknown" can be read as a status but is refused as an answer, hence its different wording.
  // Columns count from 1: in the third body the first object ends at column 15, so the stray brace
  // is at 16; in the last, the second `status` key closes at 23.
  const Case cases[] = {
      {R"({"status":"unknown"})", "unexpected answer from the version check: status \"unknown\""},
      {R"({"reason":"x"})", "unexpected answer from the version check: missing field `status` at line 1 column 14"},
      {R"({"status":"ok"}{})", "unexpected answer from the version check: trailing characters at line 1 column 16"},
      {R"({"status":"ok","status":"blocked"})",
       "unexpected answer from the version check: duplicate field `status` at line 1 column 23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A new fixture per row, so no cache file from another row can hide a write by this one.
    PolicyFixture f;
    f.answer(c.body);
    EXPECT_FALSE(check_version_policy(*f.host, *f.policy));
    const CheckState state = current_check_state(*f.policy);
    EXPECT_EQ(state.state, CheckStatus::Unknown);
    EXPECT_EQ(state.error, c.error);
    EXPECT_EQ(f.take_logs(), std::vector<std::string>{std::string("[version] check failed (") + c.error + "); not blocking"});
    // A failed check leaves the cache alone, so it can never replace a stored block with something
    // weaker.
    EXPECT_FALSE(std::filesystem::exists(f.cache()));
  }
}

TEST(VersionCheck, ABlockSurvivesFailuresAndRestartsUntilAnAnswerLiftsIt) {
  PolicyFixture f;
  f.answer(R"({"status":"blocked","reason":"unsupported","message":"Please update.","download_url":"https://lumovessa.org/get"})");
  ASSERT_TRUE(check_version_policy(*f.host, *f.policy));
  EXPECT_EQ(f.take_logs(), std::vector<std::string>{"[version] linux-x86_64 0.5.2: blocked (unsupported)"});
  EXPECT_EQ(current_check_state(*f.policy).state, CheckStatus::Blocked);

  // The server goes away: the block stays, from the cache, with the error.
  f.server.reset();
  // Moves time on so that the two moments differ: the kept state must still show 1700000000, the
  // time of the answer, and not 1700000060, the time of the failure.
  f.clock->unix += 60;
  EXPECT_FALSE(check_version_policy(*f.host, *f.policy));
  const CheckState kept = current_check_state(*f.policy);
  EXPECT_EQ(kept.state, CheckStatus::Blocked);
  EXPECT_TRUE(kept.from_cache);
  EXPECT_EQ(kept.checked_at, 1'700'000'000u);
  EXPECT_EQ(kept.message, "Please update.");
  ASSERT_TRUE(kept.error.has_value());
  // Just the start is fixed; the reason after it comes from the connection attempt. The log line
  // below is therefore built from the error actually received.
  EXPECT_TRUE(kept.error->starts_with("cannot reach the server: ")) << *kept.error;
  EXPECT_EQ(f.take_logs(), std::vector<std::string>{"[version] check failed (" + *kept.error + "); keeping the cached block"});

  // A fresh start shows the block at once.
  const auto restarted = f.start(identity_of(f.backend));
  // There is no error member: this state has read the cache but has not made a check itself.
  EXPECT_EQ(check_state_json(current_check_state(*restarted)),
            R"({"state":"blocked","configured":true,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","reason":"unsupported","message":"Please update.","downloadUrl":"https://lumovessa.org/get","checkedAt":1700000000,"fromCache":true})");
  // ...and keeps it through a failed check even with the file gone: the
  // block held in memory is not lifted by a failure.
  std::filesystem::remove(f.cache());
  EXPECT_FALSE(check_version_policy(*f.host, *restarted));
  EXPECT_EQ(current_check_state(*restarted).state, CheckStatus::Blocked);
  EXPECT_TRUE(current_check_state(*restarted).from_cache);
}

TEST(VersionCheck, AnOkAnswerLiftsTheBlockAndACachedOkIsNotKept) {
  PolicyFixture f;
  f.answer(R"({"status":"blocked"})");
  ASSERT_TRUE(check_version_policy(*f.host, *f.policy));
  // The block is lifted in memory and on disk, which matters below: the failure that follows must
  // not bring it back.
  f.answer(R"({"status":"ok"})");
  ASSERT_TRUE(check_version_policy(*f.host, *f.policy));
  EXPECT_EQ(current_check_state(*f.policy).state, CheckStatus::Ok);
  EXPECT_EQ(current_check_state(*f.policy).state, CheckStatus::Ok);
  // A cached ok and a failure: unknown with the error.
  f.answer(R"({"message":"maintenance"})", 503);
  EXPECT_FALSE(check_version_policy(*f.host, *f.policy));
  const CheckState state = current_check_state(*f.policy);
  EXPECT_EQ(state.state, CheckStatus::Unknown);
  // The text after the colon is the message member of the 503 answer's body.
  EXPECT_EQ(state.error, "the Lumovessa service has a problem: maintenance");
  EXPECT_FALSE(state.from_cache);
}

TEST(VersionCheck, UpdateAvailableAnnouncesTheFeedsOfferOrThePolicysLink) {
  updates::testing::UpdatesFixture feed;
  // The feed offers 0.5.3 while the policy names 0.5.4, so the version announced tells which of
  // the two was used.
  feed.offer("0.5.3", {{"lumovessa-desktop", updates::EntryKind::File, "new"}});
  PolicyFixture f;
  const std::string answer =
      R"({"status":"update_available","latest":"0.5.4","message":"Time to update.","release_notes":"Notes","download_url":"https://lumovessa.org/get"})";
  struct Case {
    const char* name;
    bool with_feed;
    std::string answer;
    std::vector<std::string> announced;
  };
  // With a feed, version, notes, date and installable come from its offer, and message and link
  // from the policy. Without one, the policy's latest and release_notes fill in and installable is
  // false, as there is no release to install. With neither offer nor link the user could do
  // nothing, so nothing is announced.
  const Case cases[] = {
      {"the feed offers", true, answer,
       {R"({"version":"0.5.3","currentVersion":"0.5.2","notes":" n","date":"2026-05-01T00:00:00Z","message":"Time to update.","downloadUrl":"https://lumovessa.org/get","installable":true})"}},
      {"no feed", false, answer,
       {R"({"version":"0.5.4","currentVersion":"0.5.2","notes":"Notes","message":"Time to update.","downloadUrl":"https://lumovessa.org/get","installable":false})"}},
      {"no feed and no link", false, R"({"status":"update_available","latest":"0.5.4"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolicyFixture g;
    // Registering the update state with the host is what lets the version check find the feed;
    // without it the check goes by the policy alone.
    if (c.with_feed) g.host->state().manage(feed.state);
    g.answer(c.answer);
    ASSERT_TRUE(check_version_policy(*g.host, *g.policy));
    std::vector<std::string> announced;
    for (const auto& e : g.host->take_events()) {
      // The same check also sends its version-status event, which is filtered out here.
      if (e.name == "lumovessa://update-available") announced.push_back(e.payload);
    }
    EXPECT_EQ(announced, c.announced);
  }
  // A feed that fails counts as no offer, with its line.
  PolicyFixture h;
  // Changed after the rows above, which share this feed and need it working.
  feed.server.answer("GET", "/latest.json", {500, "{}"});
  h.host->state().manage(feed.state);
  h.answer(answer);
  ASSERT_TRUE(check_version_policy(*h.host, *h.policy));
  const auto logs = h.take_logs();
  // The last line, because the feed is asked after the policy's own outcome has been logged. The
  // check still returns true: a broken feed does not make the policy's answer a failure.
  EXPECT_EQ(logs.back(), "[updates] check after the version policy failed: cannot check for updates: the feed answered HTTP 500");
  EXPECT_EQ(h.host->take_events().back().payload,
            R"({"version":"0.5.4","currentVersion":"0.5.2","notes":"Notes","message":"Time to update.","downloadUrl":"https://lumovessa.org/get","installable":false})");
}

TEST(VersionCheck, TheLoopWaitsThreeSecondsThenSixHoursOrHalfAnHour) {
  PolicyFixture f;
  int calls = 0;
  // Failed, answered, answered, failed.
  f.server->on("POST", std::string(kRpc), [&calls](const account::testing::Recorded&) {
    ++calls;
    return calls == 1 || calls == 4 ? account::testing::Answer{500, "{}"} : account::testing::Answer{200, R"({"status":"ok"})"};
  });
  // The clock grants five waits and then ends the loop, which otherwise would not return.
  f.clock->waits_left = 5;
  version_check_loop(f.host, *f.policy, {});
  // Traced: 3 s, call 1 fails, 1800 s, call 2 is answered, 21600 s, call 3 is answered, 21600 s,
  // call 4 fails, 1800 s, call 5 is answered, and the sixth wait is refused. Each wait follows
  // from the result just before it, so one answer is enough to return to the long interval.
  EXPECT_EQ(f.clock->waits, (std::vector<std::int64_t>{3, 1800, 21600, 21600, 1800}));
  EXPECT_EQ(calls, 5);
  // Started on its own thread, it ends when the state goes.
  PolicyFixture g;
  g.answer(R"({"status":"ok"})");
  g.clock->waits_left = 2;
  start_version_check_loop(g.host, g.policy);
  // Waits for the request on the server's side, since the loop now runs on its own thread; the
  // limit turns a loop that never starts into a failure instead of a hang.
  ASSERT_TRUE(g.server->wait_for(std::string(kRpc), 1, std::chrono::seconds(20)));
  g.policy.reset();
}

TEST(VersionCheck, TheGateReadsTheRegisteredState) {
  PolicyFixture f;
  shell::StateRegistry registry;
  // With no version state registered, editing is allowed.
  EXPECT_FALSE(editing_blocked(registry));
  registry.manage(f.policy);
  // Registered but not yet checked is the unknown state, and that does not block either; a block
  // has to be stated by the service.
  EXPECT_FALSE(editing_blocked(registry));
  f.answer(R"({"status":"blocked"})");
  check_version_policy(*f.host, *f.policy);
  // The registry holds the same state object the check updates, so the block shows without
  // registering again.
  EXPECT_TRUE(editing_blocked(registry));
}

}  // namespace
}  // namespace lv::version
