#include <gtest/gtest.h>

#include <cstdlib>

#include "bindings/desktop-plugin/services/account/tests/account_fixture.hpp"

namespace lv::account {
namespace {

using testing::AccountFixture;
using testing::Answer;

// A session kept in the desktop keyring survives a restart: a new account
// state with a new entry object restores it and signs in with one refresh;
// the sign-out removes it. Runs inside its own keyring (with_keyring.sh).
TEST(Keyring, ARestartRestoresTheSessionKeptInTheDesktopKeyring) {
  if (std::getenv("LV_TEST_SECRET_SERVICE") == nullptr) GTEST_SKIP() << "needs a private keyring (with_keyring.sh)";
  AccountFixture f;
  const CredentialEntry entry = credential_entry(f.state->accounts, "org.lumovessa.desktop.test");
  ASSERT_EQ(entry.account, "supabase-session:127.0.0.1");
  f.server.answer("POST", "/auth/v1/token",
                  Answer{200, testing::token_answer("a2", "r2", R"("expires_in":3600)", "null")});
  f.server.answer("POST", "/auth/v1/logout", Answer{204, ""});

  auto first = std::make_shared<AccountState>(f.state->accounts, secret_service_store(entry), f.state->http);
  first->clock = f.clock;
  save_session(*f.host, *first, TokenSet{"a1", "r1", AuthUser{"u1", "a@b.c", "Ann"}, f.clock->unix_seconds() + 3600});
  const auto kept = secret_service_store(entry)->read();
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(*kept, R"({"v":1,"refreshToken":"r1","user":{"id":"u1","email":"a@b.c","name":"Ann","avatarUrl":null}})");

  // The next start.
  auto second = std::make_shared<AccountState>(f.state->accounts, secret_service_store(entry), f.state->http);
  second->clock = f.clock;
  const auto restored = read_session_blocking(*f.host, *second);
  ASSERT_TRUE(restored.has_value()) << restored.error().message;
  EXPECT_TRUE(*restored);
  EXPECT_EQ(auth_session_snapshot(*second).user, (AuthUser{"u1", "a@b.c", "Ann"}));
  EXPECT_EQ(current_access_token(*f.host, *second).value(), "a2");
  EXPECT_EQ(f.server.requests_to("/auth/v1/token").size(), 1u);
  EXPECT_TRUE(secret_service_store(entry)->read().value()->find("\"r2\"") != std::string::npos);

  EXPECT_FALSE(sign_out(*f.host, *second).signed_in);
  EXPECT_EQ(secret_service_store(entry)->read().value(), std::nullopt);
  EXPECT_TRUE(f.logs() == std::vector<std::string>{"[auth] signed out"}) << ::testing::PrintToString(f.logs());
}

// Without a keyring every call fails with its reason and nothing is
// written anywhere else: the session lasts this run only.
TEST(Keyring, WithoutAKeyringTheStoreIsUnavailable) {
  if (std::getenv("LV_TEST_SECRET_SERVICE") != nullptr) GTEST_SKIP() << "a keyring is running here";
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
  const std::string home = ::testing::TempDir() + "lv-no-keyring-" + std::to_string(::getpid());
  ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  const auto store = secret_service_store({"org.lumovessa.desktop.test", "supabase-session"});
  const auto read = store->read();
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with("credential store unavailable: ")) << read.error();
  const auto written = store->write("secret");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("credential store unavailable: ")) << written.error();
  EXPECT_EQ(written.error().find("secret", 10), std::string::npos);

  // Signed in all the same, for this run.
  AccountFixture f;
  auto state = std::make_shared<AccountState>(f.state->accounts, store, f.state->http);
  save_session(*f.host, *state, TokenSet{"a1", "r1", AuthUser{"u1"}, f.clock->unix_seconds() + 3600});
  EXPECT_TRUE(auth_session_snapshot(*state).signed_in);
  ASSERT_EQ(f.logs().size(), 1u);
  EXPECT_TRUE(f.logs()[0].starts_with("[auth] credential store unavailable: "));
  EXPECT_TRUE(f.logs()[0].ends_with("; you will have to sign in again next time"));
}

}  // namespace
}  // namespace lv::account
