#include "bindings/desktop-plugin/account_commands.hpp"

#include <gtest/gtest.h>

#include "bindings/desktop-plugin/services/account/account.hpp"
#include "bindings/desktop-plugin/tests/shell_app.hpp"

namespace lv::desktop_plugin {
namespace {

using testing::ShellApp;

TEST(AccountCommands, AnswerThroughTheDispatcher) {
  ShellApp app;
  // No account state in the shell: the dispatcher's argument error.
  EXPECT_EQ(app.call("auth_status").json,
            "\"invalid args `state` for command `auth_status`: the shell has no AccountState\"");

  auto state = std::make_shared<account::AccountState>(std::nullopt, nullptr, account::build_http_client());
  app.host->state().manage(state);
  const std::string signed_out = R"({"configured":false,"signedIn":false,"signingIn":false})";
  const std::string not_configured =
      R"({"code":"not_configured","message":"Sign-in is not configured in this build of Lumovessa.",)"
      R"("hint":"Set LUMOVESSA_SUPABASE_URL and LUMOVESSA_SUPABASE_ANON_KEY (see docs/accounts-setup.md)."})";
  struct Case {
    std::string command;
    bool ok;
    std::string json;
  };
  const Case cases[] = {
      {"auth_status", true, signed_out},
      {"auth_sign_in", false, not_configured},
      {"auth_cancel_sign_in", true, signed_out},
      {"auth_sign_out", true, signed_out},
      {"api_health", false,
       R"({"code":"not_configured","message":"The Lumovessa online service is not configured in this build.",)"
       R"("hint":"Set apiBaseUrl in config.json or LUMOVESSA_API_BASE_URL at build time."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto reply = app.call(c.command);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.json, c.json);
  }
  EXPECT_TRUE(app.host->opened_urls.empty());
  EXPECT_TRUE(app.host->events.empty());
  // The web API refuses plain http to another machine before sending.
  state->api_base_url = "http://192.168.1.5";
  EXPECT_EQ(app.call("api_health").json,
            R"j({"code":"not_configured","message":"the API base URL must be https (http only for localhost)"})j");
}

}  // namespace
}  // namespace lv::desktop_plugin
