/*
 * Checks the life of a session after sign-in: reading token answers and stored sessions, handing
 * out access tokens, refreshing them, restoring at start and signing out. The first tests feed
 * texts to the parsing functions alone; the later ones run against the fixture, whose server
 * answers decide whether a refresh succeeds, fails for now or ends the session. The concurrent
 * tests hold a server answer back with a latch, so that a second caller or a sign-out surely falls
 * inside a running refresh. The refresh loop runs on the fake clock, where the number of waits
 * allowed is set beforehand and the recorded waits are the result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "bindings/desktop-plugin/services/account/tests/account_fixture.hpp"

namespace lv::account {
namespace {

using testing::AccountFixture;
using testing::Answer;
using testing::Recorded;

// Drops the reader's error and keeps only whether there was a value. Callers that dereference the
// result at once pass texts known to be valid JSON.
std::optional<json::JsonValue> parse(std::string_view text) {
  auto value = json::read_raw_json_value(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// An absolute expires_at is preferred, even when it is 0; one that is no plain non-negative
// integer counts as absent, and expires_in is then added to now. With now 1000, expires_in 3600
// gives 4600, and the text "10" beside expires_in 7 gives 1007. Without a usable value of either
// kind the answer is refused.
TEST(Tokens, AnswersAreReadIntoATokenSet) {
  constexpr std::uint64_t now = 1000;
  const std::string no_expiry = "unexpected answer from Supabase Auth: no expiry";
  struct Case {
    std::string answer;
    // The held type picks the check: a number means the answer must be accepted with that expiry,
    // a text means it must be refused with that message.
    std::variant<std::uint64_t, std::string> expected;  // expiry or the message
  };
  using testing::token_answer;
  const Case cases[] = {
      {token_answer("a", "r", R"("expires_in":3600)"), std::uint64_t{4600}},
      {token_answer("a", "r", R"("expires_at":0,"expires_in":5)"), std::uint64_t{0}},
      {token_answer("a", "r", R"("expires_at":1.5)"), no_expiry},
      {token_answer("a", "r", R"("expires_at":1e3)"), no_expiry},
      {token_answer("a", "r", R"("expires_at":-1)"), no_expiry},
      {token_answer("a", "r", R"("expires_at":"10")"), no_expiry},
      {token_answer("a", "r", R"("expires_at":"10","expires_in":7)"), std::uint64_t{1007}},
      {token_answer("", "r", R"("expires_in":1)"), "unexpected answer from Supabase Auth: no access_token"},
      {token_answer(R"( \u00a0)", "r", R"("expires_in":1)"), "unexpected answer from Supabase Auth: no access_token"},
      {token_answer("a", "", R"("expires_in":1)"), "unexpected answer from Supabase Auth: no refresh_token"},
      {token_answer("a", "r", R"("expires_in":1)", R"({"id":"  "})"), "unexpected answer from Supabase Auth: no user"},
      {"[1]", "unexpected answer from Supabase Auth: no access_token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto value = parse(c.answer);
    ASSERT_TRUE(value.has_value());
    const auto got = parse_token_response(*value, now, std::nullopt);
    if (const auto* expiry = std::get_if<std::uint64_t>(&c.expected)) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->expires_at, *expiry);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), bad_response(std::get<std::string>(c.expected)));
    }
  }
  // The fallback user stands in for a missing one.
  const AuthUser ann{"u1", "a@b.c", "Ann"};
  // The token " a " is trimmed to "a", and the expiry is 1000 + 1 = 1001.
  const auto fallback = parse_token_response(*parse(R"({"access_token":" a ","refresh_token":"r","expires_in":1})"), now, ann);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(*fallback, (TokenSet{"a", "r", ann, 1001}));
}

// Texts are trimmed and blank ones count as missing, so the next source is tried: a blank email
// gives way to the one in user_metadata, an empty full_name to name. Only the id is indispensable;
// a blank or non-text id gives no user at all, whereas metadata of the wrong type merely adds
// nothing.
TEST(Tokens, UsersAreTakenFromTheServicesUserObject) {
  struct Case {
    std::string user;
    std::optional<AuthUser> expected;
  };
  const Case cases[] = {
      {R"({"id":"   "})", std::nullopt},
      {R"({"id":7})", std::nullopt},
      {R"("u1")", std::nullopt},
      {R"({"id":" u1 ","email":"  ","user_metadata":{"email":" m@x.y "}})", AuthUser{"u1", "m@x.y"}},
      {R"({"id":"u1","user_metadata":{"full_name":"","name":"Bo"}})", AuthUser{"u1", {}, "Bo"}},
      {R"({"id":"u1","user_metadata":{"preferred_username":"cy"}})", AuthUser{"u1", {}, "cy"}},
      {R"({"id":"u1","user_metadata":{"picture":"https://p/x.png"}})", AuthUser{"u1", {}, {}, "https://p/x.png"}},
      {R"({"id":"u1","email":"e@f.g","user_metadata":"not an object"})", AuthUser{"u1", "e@f.g"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(user_from_service(*parse(c.user)), c.expected);
  }
}

TEST(StoredSessions, WrittenCompactAndReadLeniently) {
  const StoredSession written{1, "r1", AuthUser{"u1", "a@b.c"}};
  EXPECT_EQ(stored_session_json(written),
            R"({"v":1,"refreshToken":"r1","user":{"id":"u1","email":"a@b.c","name":null,"avatarUrl":null}})");
  EXPECT_EQ(read_stored_session(stored_session_json(written)), written);
  // Unknown members, trailing white space and a version other than 1 are accepted, and the version
  // is kept as read.
  const auto seven = read_stored_session(R"({"v":7,"refreshToken":"r","user":{"id":"u","more":1},"other":[]} )");
  ASSERT_TRUE(seven.has_value()) << seven.error();
  EXPECT_EQ(seven->v, 7);
  // Refused are a missing token or user, a version of 256, members of the wrong type and text
  // after the closing brace. A name may be absent or null, but a number there spoils the whole
  // session.
  for (const std::string_view bad : {"{}", R"({"v":1,"refreshToken":"r"})", R"({"v":256,"refreshToken":"r","user":{"id":"u"}})",
                                     R"({"v":1,"refreshToken":5,"user":{"id":"u"}})", R"({"v":1,"refreshToken":"r","user":{"id":"u"}} x)",
                                     R"({"v":1,"refreshToken":"r","user":{"id":"u","name":3}})"})
    EXPECT_FALSE(read_stored_session(bad).has_value()) << bad;
}

// The status picks the class and the body only supplies the detail. A detail that is blank or not
// a text is passed over for the next member, and without any the status is shown, as in "HTTP
// 429". The refresh flag matters for a 400: the same status is a failed sign-in without it and an
// ended session with it. A 302 counts as a server error, like a 500.
TEST(Tokens, AccountServiceErrorsAreClassified) {
  struct Case {
    std::uint16_t status;
    std::string body;
    bool refresh;
    ServiceError expected;
  };
  const Case cases[] = {
      {400, R"({"msg":"  ","error":" invalid_grant "})", false, {"auth", "sign-in failed: invalid_grant", {}, 400}},
      {400, R"({"error_description":"Refresh Token Not Found","msg":7})", true,
       {"session_expired", "your session has ended: Refresh Token Not Found", "Sign in again.", 400}},
      {429, "", true, {"rate_limited", "too many sign-in attempts: HTTP 429", "Wait a minute and try again.", 429}},
      {500, R"({"message":"down"})", true, {"server", "Supabase Auth error: down", {}, 500}},
      {500, "<html>", false, {"server", "Supabase Auth error: HTTP 500", {}, 500}},
      {302, "", false, {"server", "Supabase Auth error: HTTP 302", {}, 302}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(classify_auth_error(c.status, c.body, c.refresh), c.expected);
  }
}

TEST(Sessions, TokensAreNotHandedOutInTheirLastMinute) {
  AccountFixture f;
  const std::uint64_t now = f.clock->unix_seconds();
  // Exactly 60 seconds left is already too few; 61 is the smallest remainder that still yields the
  // token.
  f.signed_in("a0", now + 60);
  EXPECT_EQ(session_access_token(*f.state, now), std::nullopt);
  f.signed_in("a0", now + 61);
  EXPECT_EQ(session_access_token(*f.state, now), "a0");
  EXPECT_EQ(current_access_token(*f.host, *f.state).value(), "a0");
  EXPECT_TRUE(f.server.requests().empty());
  // Nobody signed in: nothing, and nothing sent.
  AccountFixture g;
  EXPECT_EQ(current_access_token(*g.host, *g.state).value(), std::nullopt);
  EXPECT_TRUE(g.server.requests().empty());
}

TEST(Sessions, RefreshWaitsAndBackOff) {
  // The waits leave a margin of a fifth of the remaining time, but at least 30 and at most 300
  // seconds. For 1000 the margin is 200, giving 800; for 10000 a fifth would be 2000, so 300 is
  // taken, giving 9700; for 149 a fifth is below 30, giving 119. At 30 or less the wait is 0 and
  // must not wrap below it, the type being unsigned.
  const std::pair<std::uint64_t, std::uint64_t> waits[] = {{1000, 800}, {100, 70}, {10000, 9700}, {3600, 3300},
                                                           {30, 0},     {0, 0},    {149, 119}};
  for (const auto& [remaining, wait] : waits) EXPECT_EQ(refresh_wait(remaining), wait) << remaining;
  // The delay doubles from 15 with each failure: the sixth step gives 480, and the seventh would
  // be 960 but is held at 600.
  const std::uint64_t delays[] = {15, 30, 60, 120, 240, 480, 600, 600, 600};
  for (std::uint32_t i = 0; i < std::size(delays); ++i) EXPECT_EQ(retry_delay(i), delays[i]) << i;
  // The largest count must still give the cap, so the doubling may neither overflow nor shift too
  // far.
  EXPECT_EQ(retry_delay(UINT32_MAX), 600u);
}

TEST(Sessions, TwoCallersCauseOneRefresh) {
  AccountFixture f;
  f.signed_in(std::nullopt, 0);
  // Keeps the first refresh unanswered until both callers are inside current_access_token.
  std::latch release(1);
  f.server.on("POST", "/auth/v1/token", [&](const Recorded& r) {
    release.wait();
    EXPECT_EQ(r.body, R"({"refresh_token":"r0"})");
    EXPECT_EQ(r.query.at("grant_type"), "refresh_token");
    return Answer{200, testing::token_answer("a2", "r2", R"("expires_in":3600)", "null")};
  });
  std::optional<std::string> got_a, got_b;
  std::thread a([&] { got_a = current_access_token(*f.host, *f.state).value(); });
  ASSERT_TRUE(f.server.wait_for("/auth/v1/token", 1, std::chrono::seconds(10)));
  std::atomic<bool> entered = false;
  std::thread b([&] {
    entered = true;
    got_b = current_access_token(*f.host, *f.state).value();
  });
  while (!entered) std::this_thread::yield();
  // Without the refresh lock a second request would arrive now.
  EXPECT_FALSE(f.server.wait_for("/auth/v1/token", 2, std::chrono::milliseconds(300)));
  release.count_down();
  a.join();
  b.join();
  // The second caller gets "a2" from the session the first one renewed, without using the old
  // refresh token "r0" again.
  EXPECT_EQ(got_a, "a2");
  EXPECT_EQ(got_b, "a2");
  EXPECT_EQ(f.server.requests_to("/auth/v1/token").size(), 1u);
  // The user was kept from the session (the answer had none).
  EXPECT_EQ(f.store->secret, R"({"v":1,"refreshToken":"r2","user":{"id":"u1","email":"a@b.c","name":"Ann","avatarUrl":null}})");
}

// A refresh notices the sign-out by the generation and the session having changed while it waited.
// Were the late answer installed, the user would be signed in again and the new token written to
// the store.
TEST(Sessions, ARefreshThatLostToASignOutInstallsNothing) {
  AccountFixture f;
  f.signed_in(std::nullopt, 0);
  std::latch release(1);
  f.server.on("POST", "/auth/v1/token", [&](const Recorded&) {
    release.wait();
    return Answer{200, testing::token_answer("a2", "r2", R"("expires_in":3600)")};
  });
  std::optional<std::expected<std::string, ServiceError>> refreshed;
  std::thread a([&] { refreshed = refresh_session(*f.host, *f.state); });
  ASSERT_TRUE(f.server.wait_for("/auth/v1/token", 1, std::chrono::seconds(10)));
  // The local half of a sign-out while the answer is on its way.
  ++f.state->generation;
  {
    const std::lock_guard lock(f.state->mutex);
    f.state->session.reset();
  }
  release.count_down();
  a.join();
  ASSERT_FALSE(refreshed->has_value());
  EXPECT_EQ(refreshed->error(), (ServiceError{"signed_out", "the session changed during the refresh"}));
  EXPECT_FALSE(auth_session_snapshot(*f.state).signed_in);
  EXPECT_EQ(f.store->writes, 0);
}

TEST(Sessions, TheRefreshTaskBacksOffAndResetsOnSuccess) {
  AccountFixture f;
  f.signed_in(std::nullopt, 0);
  std::atomic<int> calls = 0;
  f.server.on("POST", "/auth/v1/token", [&](const Recorded&) {
    const int n = ++calls;
    // The first eight refreshes fail, the ninth succeeds with 1000 seconds to live, and the later
    // ones fail again.
    if (n == 9) return Answer{200, testing::token_answer("a9", "r9", R"("expires_in":1000)")};
    return Answer{503, ""};
  });
  // The loop would go on for as long as the session lasts; the clock ends it after eleven waits.
  f.clock->waits_left = 11;
  session_refresh_loop(f.host, f.state, {});
  // Eight failures give the delays from 15 up to 600 twice. After the success the loop waits 10
  // seconds, which leaves 990 of the 1000; a fifth of that is 198, so the next wait is 792. The
  // refresh after it fails with 15 again, which shows that the success reset the failure count.
  EXPECT_EQ(f.clock->waits, (std::vector<std::int64_t>{15, 30, 60, 120, 240, 480, 600, 600, 10, 792, 15}));
  EXPECT_TRUE(f.logged("[auth] token refresh failed (Supabase Auth error: HTTP 503); retrying in 15s"));
  EXPECT_TRUE(f.logged("[auth] token refresh failed (Supabase Auth error: HTTP 503); retrying in 600s"));
  // Transient failures keep the session and its last token.
  EXPECT_TRUE(auth_session_snapshot(*f.state).signed_in);
  EXPECT_TRUE(f.host->events.empty());
}

// A 400 on a refresh is final, unlike the 503 above: the session and the stored secret both go,
// and the one event carries the error for the window to show.
TEST(Sessions, ARefusedRefreshEndsTheSession) {
  AccountFixture f;
  f.signed_in(std::nullopt, 0);
  f.store->secret = "kept";
  f.server.answer("POST", "/auth/v1/token", Answer{400, R"({"error_description":"Invalid Refresh Token"})"});
  f.clock->waits_left = 5;
  session_refresh_loop(f.host, f.state, {});
  EXPECT_TRUE(f.clock->waits.empty());  // the loop ended at once
  EXPECT_EQ(f.logs(), std::vector<std::string>{"[auth] your session has ended: Invalid Refresh Token"});
  EXPECT_FALSE(auth_session_snapshot(*f.state).signed_in);
  EXPECT_FALSE(f.store->secret.has_value());
  EXPECT_EQ(f.host->take_events(),
            (std::vector<desktop_plugin::testing::RecordingHost::Event>{
                {"lumovessa://auth-changed",
                 R"({"configured":true,"signedIn":false,"signingIn":false,"error":{"code":"session_expired",)"
                 R"("message":"your session has ended: Invalid Refresh Token","hint":"Sign in again.","status":400}})"}}));
}

// A secret that was read but cannot be used is removed, so it is not met again at the next start.
// When the store itself cannot be read, the entry stays, because nothing is known about its
// content. An empty refresh token counts as unusable even though the JSON is well formed.
TEST(Sessions, RestoreKeepsOnlyUsableSessions) {
  struct Case {
    std::optional<std::string> secret;
    std::optional<std::string> read_error;
    bool restored;
    std::vector<std::string> log;
    bool entry_stays;
  };
  const std::string discard = "[auth] discarding an unreadable saved session";
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, {}, true},
      {"{}", std::nullopt, false, {discard}, false},
      {R"({"v":1,"refreshToken":"","user":{"id":"u1"}})", std::nullopt, false, {discard}, false},
      {"not json", std::nullopt, false, {discard}, false},
      {R"({"v":7,"refreshToken":"r7","user":{"id":"u1"}})", std::nullopt, true, {"[auth] restored the saved session"}, true},
      {"x", "credential store unavailable: no keyring", false, {"[auth] credential store unavailable: no keyring"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret.value_or("(none)"));
    AccountFixture f;
    f.store->secret = c.secret;
    f.store->read_error = c.read_error;
    // The refresh right after a restore answers nothing usable here.
    f.server.answer("POST", "/auth/v1/token", Answer{503, ""});
    f.clock->waits_left = 0;
    restore_session(f.host, f.state);
    // The task is stopped before the log and events are looked at, as the events are read here
    // without the host's lock.
    f.state->stop_refresh_task();
    auto log = f.logs();
    // A restored session starts a refresh of its own, and whether its failure is logged in time is
    // not fixed, so those lines are left out of the comparison.
    std::erase_if(log, [](const std::string& line) { return line.starts_with("[auth] token refresh failed"); });
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(auth_session_snapshot(*f.state).signed_in, c.restored);
    // The first case has no entry to begin with, so staying is expected only where a secret was
    // set.
    EXPECT_EQ(f.store->secret.has_value(), c.entry_stays && c.secret.has_value());
    EXPECT_EQ(f.host->events.size(), c.restored ? 1u : 0u);
  }
}

// The local session and the stored secret go whatever the answer. A 401 or 404 is treated as done,
// like the 204; the 500 adds a warning line ahead of the usual one.
TEST(Sessions, SignOutIsLocalWhateverTheServiceSays) {
  struct Case {
    int status;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {204, {"[auth] signed out"}},
      {401, {"[auth] signed out"}},
      {404, {"[auth] signed out"}},
      {500, {"[auth] server sign-out failed (signing out locally anyway): Supabase Auth error: HTTP 500", "[auth] signed out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    AccountFixture f;
    f.signed_in("a0", f.clock->unix_seconds() + 3600);
    f.store->secret = "kept";
    const std::string pending = f.begin_sign_in();
    // Drops the event of the sign-in just begun, so that the single event counted below belongs to
    // the sign-out.
    f.host->take_events();
    f.server.answer("POST", "/auth/v1/logout", Answer{c.status, ""});
    const AuthStatus status = sign_out(*f.host, *f.state);
    EXPECT_FALSE(status.signed_in);
    EXPECT_TRUE(status.signing_in);  // a browser sign-in in progress stays
    EXPECT_EQ(f.logs(), c.log);
    EXPECT_FALSE(f.store->secret.has_value());
    EXPECT_EQ(f.host->take_events().size(), 1u);
    EXPECT_EQ(f.server.requests_to("/auth/v1/logout").size(), 1u);
  }
  // Signed out already: nothing sent, stored or told.
  AccountFixture g;
  // With no session in memory, sign_out must leave an entry it finds in the store alone.
  g.store->secret = "other";
  EXPECT_FALSE(sign_out(*g.host, *g.state).signed_in);
  EXPECT_EQ(g.store->removals, 0);
  EXPECT_TRUE(g.host->events.empty());
  EXPECT_TRUE(g.server.requests().empty());
}

TEST(Sessions, ProfileCheckInNeedsAToken) {
  AccountFixture f;
  profile_check_in(*f.host, *f.state);  // signed out: silent
  EXPECT_TRUE(f.logs().empty());
  EXPECT_TRUE(f.server.requests().empty());
  // The refresh cannot reach the service: one line, no check-in.
  f.signed_in(std::nullopt, 0);
  HttpSettings quick = f.server.settings();
  // Without the test server's CA file the client does not accept its certificate, so the
  // connection fails before any HTTP answer.
  quick.ca_file.reset();
  auto unreachable = std::make_shared<AccountState>(f.state->accounts, f.store, std::make_shared<HttpClient>(quick));
  unreachable->clock = f.clock;
  // The copied session has no access token and expiry 0, so the check-in must try a refresh first,
  // and that is the step that fails.
  unreachable->session = f.state->session;
  profile_check_in(*f.host, *unreachable);
  ASSERT_EQ(f.logs().size(), 1u);
  EXPECT_TRUE(f.logs()[0].starts_with("[version] no access token for the profile check-in: cannot reach the server: "));
  EXPECT_TRUE(f.server.requests_to("/rest/v1/rpc/touch_profile").empty());
}

}  // namespace
}  // namespace lv::account
