/*
 * Drives the account web calls and their HTTP client against a local TLS server and compares the
 * resulting errors, headers and parsed answers with tables of expected values. A test that sends
 * something builds a Served, sets an answer for a method and path, makes the call, then reads back
 * what the server recorded. The route has to be set before the call, since an unknown one gets a
 * 404. The recorded list grows for the life of a server, so its size also shows that a call sent
 * nothing, or nothing extra. Address checks and classification need no server and are also called
 * directly.
 */
#include "bindings/desktop-plugin/services/account/web_api.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "bindings/desktop-plugin/services/account/tests/test_server.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::account {
namespace {

using testing::Answer;
using testing::TestServer;

// Errors are compared as whole values, so a changed hint text fails the table below; kHint5xx is
// expected for both 500 and 503.
const char* const kHint401 = "Sign in again.";
const char* const kHint429 = "Wait a moment and try again.";
const char* const kHint5xx = "Try again later.";

// Member order matters: the folder must exist before the server writes its certificate there, and
// the server must be built before the client can take its settings. Destruction runs the other
// way, so the client goes before the server and the folder last.
struct Served {
  Served() : server(folder.path), client(server.settings()) {
    // HTTP clients commonly read these variables, and a proxy would take the requests away from
    // 127.0.0.1. The removal affects the whole process, so it also holds for tests that run later.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
  }
  // The default key is not shaped like a JWT, so a call without a user token carries no
  // Authorization header.
  AccountsConfig accounts(std::string key = "plain-key") const { return {server.base(), std::move(key)}; }
  test_support::TempFolder folder{"account-web"};
  TestServer server;
  HttpClient client;
};

TEST(ApiRequest, FailedAnswersAreClassifiedFromTheirStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    ServiceError expected;
  };
  // The expected values are code, message, hint and status. In the first row the entry without msg
  // is skipped and the other two are joined to "a; b". Empty text counts as absent: the 404 row
  // falls through from detail to message, and the 406 row ends at "HTTP 406".
  const Case cases[] = {
      {422, R"({"detail":[{"msg":"a"},{},{"msg":"b"}]})", {"bad_request", "a; b", {}, 422}},
      // A detail list without msg ends the search: message is not used.
      {400, R"({"detail":[{"loc":1},"x"],"message":"not this"})", {"bad_request", "HTTP 400", {}, 400}},
      {404, R"({"detail":"","message":"no such profile"})", {"not_found", "no such profile", {}, 404}},
      {406, R"({"detail":[{"msg":""}]})", {"http", "HTTP 406", {}, 406}},
      {409, R"({"detail":"already there"})", {"conflict", "already there", {}, 409}},
      {401, R"({"message":"JWT expired"})", {"unauthorized", "JWT expired", kHint401, 401}},
      {401, "not json", {"unauthorized", "HTTP 401", kHint401, 401}},
      {403, R"(["a list"])", {"forbidden", "HTTP 403", {}, 403}},
      {429, "", {"rate_limited", "HTTP 429", kHint429, 429}},
      {503, "<html><body>Bad gateway</body></html>",
       {"server", "the Lumovessa service has a problem: HTTP 503", kHint5xx, 503}},
      {500, R"({"message":"boom"})", {"server", "the Lumovessa service has a problem: boom", kHint5xx, 500}},
      {418, R"("a text")", {"http", "HTTP 418", {}, 418}},
      // Redirects are not followed: the 3xx itself is the answer.
      {302, "", {"http", "HTTP 302", {}, 302}},
  };
  Served s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Each case replaces the route of the one before. The content type stays text/html even for
    // JSON bodies, so the classification must come from the status and body alone.
    s.server.answer("POST", "/rest/v1/rpc/touch_profile", Answer{c.status, c.body, "text/html"});
    const auto got = api_request(s.client, s.accounts(), "touch_profile", "{}", std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.expected);
    // The same text through the pure classifier.
    EXPECT_EQ(classify_api_error(static_cast<std::uint16_t>(c.status), c.body), c.expected);
  }
}

// A user token takes the Authorization header; without one, a key shaped like a JWT fills it, and
// any other key goes out as apikey alone.
TEST(ApiRequest, SendsTheKeyAndTheUsersTokenInOrder) {
  struct Case {
    std::string key;
    std::optional<std::string> token;
    std::vector<HttpHeader> headers;
  };
  // Two dots and the start "eyJ" are what make this key count as a token.
  const std::string jwt = "eyJhbGciOi.x.y";
  const Case cases[] = {
      {jwt, std::nullopt, {{"Accept", "application/json"}, {"apikey", jwt}, {"Authorization", "Bearer " + jwt}}},
      {"plain-key", std::nullopt, {{"Accept", "application/json"}, {"apikey", "plain-key"}}},
      // Three dots, or not the JSON prefix: not a token.
      {"eyJa.b.c.d", std::nullopt, {{"Accept", "application/json"}, {"apikey", "eyJa.b.c.d"}}},
      {"eyj.b.c", std::nullopt, {{"Accept", "application/json"}, {"apikey", "eyj.b.c"}}},
      {jwt, "user-token", {{"Accept", "application/json"}, {"apikey", jwt}, {"Authorization", "Bearer user-token"}}},
      {"plain-key", "user-token",
       {{"Accept", "application/json"}, {"apikey", "plain-key"}, {"Authorization", "Bearer user-token"}}},
  };
  Served s;
  s.server.answer("POST", "/rest/v1/rpc/touch_profile", Answer{200, "null"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const HttpRequest built = build_api_request(s.accounts(c.key), "touch_profile", R"({"p":1})", c.token);
    auto expected = c.headers;
    // Appended last because the comparison is of ordered lists: the builder must put Content-Type
    // after Authorization when there is one.
    expected.push_back({"Content-Type", "application/json"});
    EXPECT_EQ(built.headers, expected);
    EXPECT_EQ(built.url, s.server.base() + "/rest/v1/rpc/touch_profile");

    // The server is shared by all cases, so the count is relative: the fifth case goes from 4 to
    // 5. Exactly one more also rules out a silent retry.
    const auto before = s.server.requests().size();
    const auto got = api_request(s.client, s.accounts(c.key), "touch_profile", R"({"p":1})", c.token);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, "null");
    // The handler records a request before it answers, so the entry is there once api_request
    // returns and no wait is needed.
    const auto seen = s.server.requests();
    ASSERT_EQ(seen.size(), before + 1);
    const auto& r = seen.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, R"({"p":1})");
    EXPECT_EQ(r.header("User-Agent"), "Lumovessa/0.5.2");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    for (const auto& h : c.headers) EXPECT_EQ(r.header(h.name), h.value) << h.name;
    // A row has two headers without Authorization and three with it, so the size tells which is
    // expected. Another header in the table would break this test.
    EXPECT_EQ(r.has_header("Authorization"), c.headers.size() == 3);
  }
}

TEST(ApiRequest, NothingIsSentUnconfiguredOrWithAnUnsendableHeader) {
  Served s;
  const auto unconfigured = api_request(s.client, std::nullopt, "touch_profile", "{}", std::nullopt);
  ASSERT_FALSE(unconfigured.has_value());
  EXPECT_EQ(unconfigured.error(), (ServiceError{"not_configured", "The Lumovessa backend is not configured."}));

  // The explicit length 7 keeps the text after the NUL; without it the string would end at "abc"
  // and be a valid header value.
  for (const std::string& token : {std::string("abc\ndef"), std::string("abc\rdef"), std::string("abc\0def", 7),
                                   std::string("abc\x7f")}) {
    const auto got = api_request(s.client, s.accounts(), "touch_profile", "{}", token);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code, "network");
    EXPECT_EQ(got.error().message, "cannot reach the server: invalid value of the header Authorization");
    // The message names the header but must not repeat its value, which is a user's token.
    EXPECT_EQ(got.error().message.find("abc"), std::string::npos);
  }
  // A tab is allowed.
  s.server.answer("POST", "/rest/v1/rpc/touch_profile", Answer{200, "{}"});
  EXPECT_TRUE(api_request(s.client, s.accounts("key\twith tab"), "touch_profile", "{}", std::nullopt).has_value());
  // Only the call with the tab arrived; the unconfigured call and the four refused tokens left no
  // record.
  EXPECT_EQ(s.server.requests().size(), 1u);
}

TEST(HttpClient, TransportFailuresAreNetworkErrors) {
  Served s;
  s.server.answer("POST", "/rest/v1/rpc/touch_profile", Answer{200, "{}"});
  // Without the test's certificate the server is not trusted.
  HttpSettings untrusting = s.server.settings();
  untrusting.ca_file.reset();
  const auto untrusted = api_request(HttpClient(untrusting), s.accounts(), "touch_profile", "{}", std::nullopt);
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().code, "network");
  EXPECT_TRUE(untrusted.error().message.starts_with("cannot reach the server: ")) << untrusted.error().message;
  EXPECT_EQ(untrusted.error().hint, "Check your internet connection and try again.");
  // No HTTP answer was received, so there is no status to report.
  EXPECT_FALSE(untrusted.error().status.has_value());
  // The TLS handshake fails before the request is sent, so the handler never runs.
  EXPECT_TRUE(s.server.requests().empty());

  // A server that never answers: the time limit ends the request.
  testing::SilentServer silent;
  HttpSettings quick = s.server.settings();
  // Shorter than the 2000 ms connect limit copied from the server's settings, so this is the limit
  // that runs out first.
  quick.request_timeout = std::chrono::milliseconds(300);
  const auto quiet = api_request(HttpClient(quick), AccountsConfig{"https://127.0.0.1:" + std::to_string(silent.port), "k"},
                                 "touch_profile", "{}", std::nullopt);
  ASSERT_FALSE(quiet.has_value());
  EXPECT_EQ(quiet.error().code, "network");

  // An address that does not parse.
  const auto unusable = api_request(s.client, AccountsConfig{"https://[bad", "k"}, "touch_profile", "{}", std::nullopt);
  ASSERT_FALSE(unusable.has_value());
  EXPECT_EQ(unusable.error().code, "network");

  // The shared client's own settings.
  const auto shared = build_http_client();
  // Nothing is sent through this client; only its settings are read.
  EXPECT_EQ(shared->settings().user_agent, "Lumovessa/0.5.2");
  EXPECT_EQ(shared->settings().request_timeout, std::chrono::seconds(20));
  EXPECT_EQ(shared->settings().connect_timeout, std::chrono::seconds(10));
  EXPECT_FALSE(shared->settings().ca_file.has_value());
}

TEST(Health, BaseAddressesAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::optional<std::string> base;
    // The full health address when message is empty, otherwise the expected error code.
    std::string url_or_code;
    std::string message;
  };
  // Surrounding spaces and the query are dropped, and a trailing slash does not double: "/api/"
  // gives "/api/health". Plain http needs a real loopback host, so 127.example.org is refused
  // although it begins like one.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/health", ""},
      {"http://localhost/api", "http://localhost/api/health", ""},
      {"http://[::1]:9/api/", "http://[::1]:9/api/health", ""},
      {" https://api.example.org/v1?x=1 ", "https://api.example.org/v1/health", ""},
      {"http://192.168.1.5", "not_configured", "the API base URL must be https (http only for localhost)"},
      {"http://127.example.org", "not_configured", "the API base URL must be https (http only for localhost)"},
      {"ftp://127.0.0.1", "not_configured", "the API base URL must be https (http only for localhost)"},
      {std::nullopt, "not_configured", "The Lumovessa online service is not configured in this build."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base.value_or("(none)"));
    const auto got = health_url(c.base);
    if (c.message.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, c.url_or_code);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().code, c.url_or_code);
      EXPECT_EQ(got.error().message, c.message);
    }
  }
  // Calling error() unchecked is sound here because the last table row has already asserted that a
  // missing address fails.
  EXPECT_EQ(health_url(std::nullopt).error().hint, "Set apiBaseUrl in config.json or LUMOVESSA_API_BASE_URL at build time.");
  const auto invalid = health_url("not a url");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_TRUE(invalid.error().message.starts_with("invalid API base URL: ")) << invalid.error().message;
}

TEST(Health, AnswersAreReadAsHealth) {
  struct Case {
    std::string body;
    std::optional<std::string> reply;  // none: bad_response
  };
  // The reply is written anew, not passed through: the second row comes back with status first and
  // without extra. A missing version is left out, while a missing or non-text status makes the
  // answer bad.
  const Case cases[] = {
      {R"({"status":"ok"})", R"({"status":"ok"})"},
      {R"({"version":"2.1","status":"ok","extra":[1]})", R"({"status":"ok","version":"2.1"})"},
      {R"({"version":"1"})", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {R"({"status":3})", std::nullopt},
      {"[1]", std::nullopt},
  };
  Served s;
  // Both spellings must reach the same route; a doubled slash would miss it and get a 404.
  for (const std::string& base : {s.server.base() + "/api", s.server.base() + "/api/"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(base + " " + c.body);
      s.server.answer("GET", "/api/health", Answer{200, c.body});
      const auto got = api_health(s.client, base, std::nullopt);
      if (c.reply) {
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(health_json(*got), *c.reply);
      } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().code, "bad_response");
        EXPECT_TRUE(got.error().message.starts_with("unexpected answer from the Lumovessa service: "));
      }
    }
  }
  const auto seen = s.server.requests_to("/api/health");
  // Two bases times seven cases: 14 requests.
  ASSERT_EQ(seen.size(), 2 * std::size(cases));
  EXPECT_EQ(seen.front().header("Accept"), "application/json");
  EXPECT_FALSE(seen.front().has_header("Authorization"));
  // Equal totals show that no other path was asked for.
  EXPECT_EQ(s.server.requests().size(), seen.size());

  s.server.answer("GET", "/api/health", Answer{200, R"({"status":"ok"})"});
  ASSERT_TRUE(api_health(s.client, s.server.base() + "/api", "tok").has_value());
  EXPECT_EQ(s.server.requests().back().header("Authorization"), "Bearer tok");
  s.server.answer("GET", "/api/health", Answer{503, ""});
  // A failed status on the health path gets the same code as a 503 from the other calls.
  EXPECT_EQ(api_health(s.client, s.server.base() + "/api", std::nullopt).error().code, "server");
}

}  // namespace
}  // namespace lv::account
