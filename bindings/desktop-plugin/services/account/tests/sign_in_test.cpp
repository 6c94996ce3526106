/*
 * Follows a browser sign-in from start_sign_in to its end by callback, refusal, expiry or
 * cancellation. Starting one draws a verifier and a state, keeps both as the pending attempt and
 * opens the authorize address; the callback must bring the same state back before its code is
 * exchanged for tokens. The fixture takes the place of the browser: the tests read the opened
 * address or the pending state and build the callback from it. Log lines, events, menu changes and
 * focus requests are compared at each stage, and they pile up, so earlier ones are taken out
 * before the step under test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bindings/desktop-plugin/services/account/tests/account_fixture.hpp"

namespace lv::account {
namespace {

using testing::AccountFixture;
using testing::Answer;
using testing::kAnnStatus;
using testing::Recorded;

// The refusal comes before anything is opened or announced, and the status leaves the user out
// instead of giving null.
TEST(SignIn, UnconfiguredAnswersNotConfiguredWithoutABrowser) {
  AccountFixture f(false);
  const auto started = start_sign_in(*f.host, *f.state);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(service_error_json(started.error()),
            R"({"code":"not_configured","message":"Sign-in is not configured in this build of Lumovessa.",)"
            R"("hint":"Set LUMOVESSA_SUPABASE_URL and LUMOVESSA_SUPABASE_ANON_KEY (see docs/accounts-setup.md)."})");
  EXPECT_TRUE(f.host->opened_urls.empty());
  EXPECT_TRUE(f.host->events.empty());
  EXPECT_EQ(auth_status_json(auth_session_snapshot(*f.state)), R"({"configured":false,"signedIn":false,"signingIn":false})");
}

TEST(SignIn, NoEntropyNoBrowserNoAttempt) {
  AccountFixture f;
  // The number from the source does not appear in the error. No weaker source takes over, so there
  // is neither an address nor an attempt.
  f.state->entropy = [](std::span<std::uint8_t>) -> std::expected<void, int> { return std::unexpected(ENOSYS); };
  const auto started = start_sign_in(*f.host, *f.state);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), (ServiceError{"auth", "the OS random number generator is unavailable"}));
  EXPECT_TRUE(f.host->opened_urls.empty());
  EXPECT_FALSE(auth_session_snapshot(*f.state).signing_in);
}

TEST(SignIn, TheAuthorizeAddressCarriesTheChallengeAndTheState) {
  AccountFixture f;
  const std::vector<std::uint8_t> state_bytes(24, 0xFB);  // "-_-_..." in URL-safe base64
  // The order matters: the verifier is drawn first and the state second. The fixed verifier bytes
  // make the challenge a known text.
  f.script_entropy({testing::kRfcVerifierBytes, state_bytes});
  const auto started = start_sign_in(*f.host, *f.state);
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(auth_status_json(*started), R"({"configured":true,"signedIn":false,"signingIn":true})");
  // Three bytes of 0xFB split into the values 62, 63, 47 and 59, which is "-_v7", so the state
  // contains both characters in which URL-safe base64 differs from the plain kind. 24 bytes make
  // 32 characters with no padding.
  const std::string state = json::encode_base64url(state_bytes);
  ASSERT_EQ(state.size(), 32u);
  {
    const std::lock_guard lock(f.state->mutex);
    EXPECT_EQ(f.state->pending->verifier, testing::kRfcVerifier);
    EXPECT_EQ(f.state->pending->state, state);
  }
  ASSERT_EQ(f.host->opened_urls.size(), 1u);
  // The state travels inside redirect_to, not as a parameter of its own, so its "?" and "=" are
  // escaped as %3F and %3D. That way it comes back as part of the callback address.
  EXPECT_EQ(f.host->opened_urls[0], f.server.base() +
                                        "/auth/v1/authorize?provider=google&redirect_to=lumovessa%3A%2F%2Fauth%2Fcallback%3Fstate%3D" +
                                        state + "&code_challenge=" + std::string(testing::kRfcChallenge) +
                                        "&code_challenge_method=s256");
  EXPECT_EQ(f.host->take_events(),
            (std::vector<desktop_plugin::testing::RecordingHost::Event>{
                {"lumovessa://auth-changed", R"({"configured":true,"signedIn":false,"signingIn":true})"}}));
  // "sign_in" stays enabled while an attempt is pending, so the user can start over if the browser
  // page was closed.
  EXPECT_EQ(f.take_menu(), (std::vector<std::pair<std::string, bool>>{{"sign_in", true}, {"sign_out", false}}));

  // A browser that cannot be opened leaves no attempt and sends no event.
  f.host->open_url_error = "no handler";
  const auto refused = start_sign_in(*f.host, *f.state);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (ServiceError{"browser", "cannot open the web browser: no handler"}));
  // The earlier attempt was still pending before this call; after the failed start it is gone as
  // well.
  EXPECT_FALSE(auth_session_snapshot(*f.state).signing_in);
  EXPECT_TRUE(f.host->take_events().empty());
}

// The whole flow: sign-in, a stale callback of the replaced attempt, the
// matching callback, the code exchange checked by the server, the kept
// session and the profile check-in; no secret leaves the store.
TEST(SignIn, CallbackExchangesTheCodeAndKeepsTheSession) {
  ::testing::internal::CaptureStderr();
  AccountFixture f;
  f.server.on("POST", "/auth/v1/token", [](const Recorded& r) {
    const auto body = json::read_raw_json_value(r.body);
    const json::JsonValue* verifier = body ? body->find("code_verifier") : nullptr;
    // A missing or wrong part is answered with a 400, which shows up below as a sign-in that never
    // happened. The null checks stand first because each later one uses the pointer.
    if (r.query.at("grant_type") != "pkce" || !verifier || !verifier->as_string() || r.header("apikey") != "eyJkey.a.b")
      return Answer{400, R"({"error_description":"bad request"})"};
    // Compares the start of the raw body, since the parsed value would not show the order of the
    // members.
    if (r.body.rfind(R"({"auth_code":"c0de","code_verifier":")", 0) != 0) return Answer{400, R"({"msg":"order"})"};
    return Answer{200, testing::token_answer("a1", "r1", R"("expires_in":3600)")};
  });
  f.server.answer("POST", "/rest/v1/rpc/touch_profile", Answer{204, ""});

  const std::string first = f.begin_sign_in();
  // The second start replaces the first attempt, whose state thereby becomes stale.
  const std::string second = f.begin_sign_in();
  ASSERT_NE(first, second);
  // 15 is the length of "code_challenge=" and 43 that of a base64url SHA-256 digest. The "=" keeps
  // the search from stopping at code_challenge_method.
  const std::string challenge = f.host->opened_urls.back().substr(f.host->opened_urls.back().find("code_challenge=") + 15, 43);
  f.host->take_events();
  f.take_menu();

  // The replaced attempt's callback is ignored and the attempt stays.
  auth_callback(f.host, f.state, "lumovessa://auth/callback?state=" + first + "&code=c0de");
  EXPECT_TRUE(f.logged("[auth] ignored a sign-in callback: the sign-in response does not belong to this sign-in attempt and was ignored"));
  EXPECT_TRUE(f.host->take_events().empty());
  EXPECT_TRUE(auth_session_snapshot(*f.state).signing_in);

  // The verifier is copied now because the matching callback uses up the attempt that holds it.
  std::string verifier;
  {
    const std::lock_guard lock(f.state->mutex);
    verifier = f.state->pending->verifier;
  }
  auth_callback(f.host, f.state, "lumovessa://auth/callback?state=" + second + "&code=c0de");
  EXPECT_TRUE(f.logged("[auth] signed in"));
  // One event for the finished sign-in is all that is sent; the exchange in between is not
  // announced.
  EXPECT_EQ(f.host->take_events(),
            (std::vector<desktop_plugin::testing::RecordingHost::Event>{{"lumovessa://auth-changed", kAnnStatus}}));
  EXPECT_EQ(f.take_menu(), (std::vector<std::pair<std::string, bool>>{{"sign_in", false}, {"sign_out", true}}));
  EXPECT_EQ(f.host->focus_requests, 1);
  EXPECT_EQ(credential_entry(f.state->accounts, "org.lumovessa.desktop").account, "supabase-session:127.0.0.1");
  EXPECT_EQ(f.store->secret,
            R"({"v":1,"refreshToken":"r1","user":{"id":"u1","email":"a@b.c","name":"Ann","avatarUrl":null}})");
  EXPECT_EQ(session_access_token(*f.state, f.clock->unix_seconds()), "a1");

  // The server saw the verifier whose digest the authorize address carried.
  const auto exchanges = f.server.requests_to("/auth/v1/token");
  ASSERT_EQ(exchanges.size(), 1u);
  // Hashes the verifier anew and compares it with the challenge from the opened address, which
  // ties the two halves of PKCE together: the address shows only the digest, the exchange the text
  // itself.
  core::Sha256 hasher;
  hasher.write(verifier);
  const auto digest = hasher.finish();
  EXPECT_EQ(json::encode_base64url(digest), challenge);
  EXPECT_EQ(exchanges[0].body, R"({"auth_code":"c0de","code_verifier":")" + verifier + R"("})");

  const auto check_ins = f.server.requests_to("/rest/v1/rpc/touch_profile");
  ASSERT_EQ(check_ins.size(), 1u);
  // The check-in runs with the token just received, and its body carries the version and platform
  // the fixture set as identity.
  EXPECT_EQ(check_ins[0].header("Authorization"), "Bearer a1");
  EXPECT_EQ(check_ins[0].body, R"({"p_app_version":"0.5.2","p_platform":"linux-x86_64"})");

  // A second copy of the used callback finds no attempt.
  auth_callback(f.host, f.state, "lumovessa://auth/callback?state=" + second + "&code=c0de");
  EXPECT_TRUE(f.logged("[auth] ignored a sign-in callback: no sign-in is in progress"));

  // Sign-out at the service and here.
  f.server.answer("POST", "/auth/v1/logout", Answer{204, ""});
  EXPECT_EQ(auth_status_json(sign_out(*f.host, *f.state)), R"({"configured":true,"signedIn":false,"signingIn":false})");
  ASSERT_EQ(f.server.requests_to("/auth/v1/logout").size(), 1u);
  EXPECT_EQ(f.server.requests_to("/auth/v1/logout")[0].header("Authorization"), "Bearer a1");
  // The scope "local" limits the sign-out at the service to this session.
  EXPECT_EQ(f.server.requests_to("/auth/v1/logout")[0].query.at("scope"), "local");
  EXPECT_FALSE(f.store->secret.has_value());

  // No token, code, verifier or state in the log, the events, standard
  // error or any file under the test's folder.
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::string seen = err;
  for (const auto& line : f.logs()) seen += line + "\n";
  for (const auto& e : f.host->events) seen += e.payload + "\n";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(f.folder.path)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    seen.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The two tokens are searched for with a quotation mark, as "a1" or "r1" alone could turn up by
  // chance in other text, such as one of the random values.
  for (const std::string& secret : {std::string("a1\""), std::string("\"r1"), std::string("c0de"), verifier, first, second})
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
}

// Three outcomes are told apart. A callback with no attempt or the wrong state is only logged. A
// malformed one is reported, but the attempt stays, so the proper callback can still arrive. A
// provider error, an expired attempt or a refused exchange is reported and ends the attempt.
TEST(SignIn, CallbacksAreJudgedBeforeAnyExchange) {
  struct Case {
    std::string name;
    bool attempt;
    std::string url;  // "{S}" stands for the attempt's state
    // How far the clock moves between the start and the callback.
    std::chrono::seconds later;
    std::string log;  // the one line expected
    std::optional<std::string> error_code;  // of the event; none: no event
    bool attempt_stays;
  };
  const std::string ignored = "[auth] ignored a sign-in callback: ";
  const std::string failed = "[auth] sign-in failed: ";
  const std::string mismatch = "the sign-in response does not belong to this sign-in attempt and was ignored";
  const std::string exchange_refused = failed + "sign-in failed: code refused";
  // Rows expecting exchange_refused show that the callback was accepted, since only the server
  // gives that answer. So the first state that is not empty counts, the scheme may be in capitals
  // and trailing slashes are dropped, whereas the host must match exactly. The time limit is
  // inclusive: 600 seconds still pass, 601 do not.
  const Case cases[] = {
      {"no attempt", false, "lumovessa://auth/callback?state=x&code=c", {}, ignored + "no sign-in is in progress", {}, false},
      {"wrong state", true, "lumovessa://auth/callback?state=nope&code=c", {}, ignored + mismatch, {}, true},
      {"no state", true, "lumovessa://auth/callback?code=c", {}, ignored + mismatch, {}, true},
      {"empty then non-empty state", true, "lumovessa://auth/callback?state=&state={S}&code=c", {}, exchange_refused, "auth", false},
      {"all codes empty", true, "lumovessa://auth/callback?state={S}&code=&code=", {},
       failed + "unexpected sign-in callback: no authorization code", "bad_callback", true},
      {"access denied", true, "lumovessa://auth/callback?state={S}&error=access_denied&error_description=User+said+no", {},
       failed + "sign-in failed: User said no", "cancelled", false},
      {"error_code alone", true, "lumovessa://auth/callback?state={S}&error_code=access_denied", {},
       failed + "sign-in failed: access_denied", "cancelled", false},
      {"other provider error", true, "lumovessa://auth/callback?state={S}&error=server_error", {},
       failed + "sign-in failed: server_error", "auth", false},
      {"trailing slashes", true, "lumovessa://auth/callback///?state={S}&code=c", {}, exchange_refused, "auth", false},
      {"scheme in capitals", true, "LUMOVESSA://auth/callback?state={S}&code=c", {}, exchange_refused, "auth", false},
      {"callbacks", true, "lumovessa://auth/callbacks?state={S}&code=c", {},
       failed + "unexpected sign-in callback: not lumovessa://auth/callback", "bad_callback", true},
      {"host Auth", true, "lumovessa://Auth/callback?state={S}&code=c", {},
       failed + "unexpected sign-in callback: not lumovessa://auth/callback", "bad_callback", true},
      {"not a URL", true, "auth callback", {}, failed + "unexpected sign-in callback: not a URL", "bad_callback", true},
      {"600 s", true, "lumovessa://auth/callback?state={S}&code=c", std::chrono::seconds(600), exchange_refused, "auth", false},
      {"601 s", true, "lumovessa://auth/callback?state={S}&code=c", std::chrono::seconds(601),
       failed + "the sign-in took too long", "expired", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFixture f;
    // The blank msg is passed over and " code refused " is trimmed, which gives the detail in
    // exchange_refused.
    f.server.answer("POST", "/auth/v1/token", Answer{400, R"({"msg":"  ","error":" code refused "})"});
    std::string state = "S";
    if (c.attempt) state = f.begin_sign_in();
    f.host->take_events();
    f.clock->advance(c.later);
    std::string url = c.url;
    // Addresses without the marker are used as they are, among them the ones with a wrong or
    // missing state.
    if (const auto at = url.find("{S}"); at != std::string::npos) url.replace(at, 3, state);
    auth_callback(f.host, f.state, url);
    EXPECT_EQ(f.logs(), std::vector<std::string>{c.log});
    const auto events = f.host->take_events();
    if (c.error_code) {
      ASSERT_EQ(events.size(), 1u);
      const auto payload = json::read_raw_json_value(events[0].payload);
      ASSERT_TRUE(payload.has_value());
      EXPECT_EQ(*payload->find("error")->find("code")->as_string(), *c.error_code);
      // The window is brought forward only when there is an error to show; an ignored callback
      // must not take the focus.
      EXPECT_EQ(f.host->focus_requests, 1);
    } else {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(f.host->focus_requests, 0);
    }
    EXPECT_EQ(auth_session_snapshot(*f.state).signing_in, c.attempt_stays);
    EXPECT_FALSE(auth_session_snapshot(*f.state).signed_in);
    // A request is sent in the refused-exchange rows alone; the others are settled before the code
    // goes anywhere.
    EXPECT_EQ(f.server.requests().size(), c.log == exchange_refused ? 1u : 0u);
    if (c.name == "601 s") {
      // The same address again finds nothing, because the expired attempt was dropped the first
      // time.
      auth_callback(f.host, f.state, url);
      EXPECT_EQ(f.logs().back(), ignored + "no sign-in is in progress");
    }
    if (c.name == "601 s" || c.name == "access denied") {
      // Both events carry an error, but only the timeout suggests another try; a user who declined
      // gets no such hint. Both rows expect an event, so the first element exists.
      EXPECT_EQ(events[0].payload.find("\"hint\":\"Try signing in again.\"") != std::string::npos, c.name == "601 s");
    }
  }
}

// Cancelling with nothing pending gives the plain status and no event, so it may be called at any
// time.
TEST(SignIn, CancelEndsTheAttemptAndTellsOnlyWhenThereWasOne) {
  AccountFixture f;
  EXPECT_EQ(auth_status_json(cancel_sign_in(*f.host, *f.state)), R"({"configured":true,"signedIn":false,"signingIn":false})");
  EXPECT_TRUE(f.host->take_events().empty());
  const std::string state = f.begin_sign_in();
  f.host->take_events();
  EXPECT_FALSE(cancel_sign_in(*f.host, *f.state).signing_in);
  EXPECT_EQ(f.host->take_events().size(), 1u);
  // The browser page may still be finished after a cancel. Its callback carries the right state,
  // but with the attempt gone it is ignored and no exchange follows.
  auth_callback(f.host, f.state, "lumovessa://auth/callback?state=" + state + "&code=c");
  EXPECT_EQ(f.logs(), std::vector<std::string>{"[auth] ignored a sign-in callback: no sign-in is in progress"});
}

}  // namespace
}  // namespace lv::account
