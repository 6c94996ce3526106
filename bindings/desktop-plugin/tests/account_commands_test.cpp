/*
 * Checks the account, update and version commands through the dispatcher, mostly by comparing the
 * exact JSON of the replies. A command is called first without its service to see the shell's own
 * error, or after the service object has been registered with the host. The tests keep the shared
 * pointers they register, so they can change a service between two calls and look at what a
 * command left in it. Opened addresses, events and relaunches are read from what the test hosts
 * recorded.
 */
#include "bindings/desktop-plugin/account_commands.hpp"

#include <gtest/gtest.h>

#include "bindings/desktop-plugin/services/account/account.hpp"
#include "bindings/desktop-plugin/services/updates/tests/update_fixture.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"
#include "bindings/desktop-plugin/services/version/version_policy.hpp"
#include "bindings/desktop-plugin/tests/shell_app.hpp"

namespace lv::desktop_plugin {
namespace {

using testing::ShellApp;

// A text rejection arrives as a JSON string, hence the escaped quotes in the first expectation;
// errors of the services themselves are objects with a `code`.
TEST(AccountCommands, AnswerThroughTheDispatcher) {
  ShellApp app;
  // No account state in the shell: the dispatcher's argument error.
  EXPECT_EQ(app.call("auth_status").json,
            "\"invalid args `state` for command `auth_status`: the shell has no AccountState\"");

  // Built this way the state reports "configured":false. Sign-in is then refused, while cancel and
  // sign-out still succeed with the signed-out status although there is nothing to cancel or end.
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
  // The refused sign-in must stop before the browser, and none of the calls may have sent the page
  // an event.
  EXPECT_TRUE(app.host->opened_urls.empty());
  EXPECT_TRUE(app.host->events.empty());
  // The web API refuses plain http to another machine before sending.
  state->api_base_url = "http://192.168.1.5";
  // The address is read when the command is called, so the change above works on the object
  // already registered. The code stays `not_configured`; the message tells the two causes apart.
  EXPECT_EQ(app.call("api_health").json,
            R"j({"code":"not_configured","message":"the API base URL must be https (http only for localhost)"})j");
}

TEST(AccountCommands, UpdateAndVersionCommandsWithoutServices) {
  ShellApp app;
  for (const char* command : {"update_status", "update_check", "update_install"}) {
    EXPECT_EQ(app.call(command).json,
              std::string("\"invalid args `state` for command `") + command + "`: the shell has no Updates\"");
  }
  for (const char* command : {"version_status", "version_check_now", "version_open_download"}) {
    EXPECT_EQ(app.call(command).json,
              std::string("\"invalid args `state` for command `") + command + "`: the shell has no VersionPolicyState\"");
  }
  auto updates = std::make_shared<updates::Updates>();
  // The running version is held twice, here and in the identity below, and each service answers
  // from its own copy.
  updates->current_version = "0.5.2";
  app.host->state().manage(updates);
  const version::CheckIdentity identity{"", "0.5.2", "linux-x86_64", "stable"};
  // The policy starts from an unknown state for this identity, whose version, platform and channel
  // come back in `unknown` below.
  auto policy = std::make_shared<version::VersionPolicyState>(identity, std::nullopt, std::nullopt, nullptr,
                                                              version::unknown_check_state(identity, false));
  app.host->state().manage(policy);
  const std::string not_configured = R"({"code":"not_configured","message":"Updates are not configured in this build."})";
  const std::string unknown =
      R"({"state":"unknown","configured":false,"currentVersion":"0.5.2","platform":"linux-x86_64","channel":"stable","fromCache":false})";
  struct Case {
    std::string command;
    bool ok;
    std::string json;
  };
  const Case cases[] = {
      {"update_status", true, R"({"enabled":false,"currentVersion":"0.5.2"})"},
      {"update_check", false, not_configured},
      {"update_install", false, not_configured},
      {"version_status", true, unknown},
      // Nothing is configured: nothing is sent, the state is the reply.
      {"version_check_now", true, unknown},
      {"version_open_download", false, R"({"code":"not_found","message":"No download page is configured for this version."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto reply = app.call(c.command);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.json, c.json);
  }
  // A refused install must leave this flag down, or the next one would be answered with `busy`.
  EXPECT_FALSE(updates->installing.load());
  EXPECT_TRUE(app.host->events.empty());
  // An installation under way: a second one is refused at once.
  updates->installing = true;
  EXPECT_EQ(app.call("update_install").json, R"({"code":"busy","message":"the update is already being installed"})");
  // The flag belongs to the installation under way, so the refused call must not clear it.
  EXPECT_TRUE(updates->installing.load());
}

TEST(AccountCommands, AnInstalledUpdateIsAnsweredOnce) {
  updates::testing::UpdatesFixture f;
  // The offer holds a folder and one file with the text "new", which is looked for in the install
  // folder afterwards.
  f.offer("0.5.3", {{"./", updates::EntryKind::Folder}, {"./lumovessa-desktop", updates::EntryKind::File, "new"}});
  ShellApp app;
  app.host->state().manage(f.state);
  const auto reply = app.call("update_install");
  EXPECT_TRUE(reply.ok);
  // Success carries no value, so the reply is the JSON null.
  EXPECT_EQ(reply.json, "null");
  EXPECT_EQ(f.host->relaunches, 1);
  EXPECT_EQ(updates::testing::read_file(f.install / "lumovessa-desktop"), "new");
  // The program could not start anew: the page hears why.
  f.state->relaunch = [] { return std::expected<void, std::string>(std::unexpected("no waiter")); };
  // The same offer is installed again, now with a relaunch that fails. The relaunch's own text,
  // "no waiter", ends up in the parentheses of the message.
  const auto refused = app.call("update_install");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json,
            R"({"code":"update","message":"the update is installed, but Lumovessa cannot restart itself (no waiter); )"
            R"(quit and start it again to use the new version"})");
}

TEST(AccountCommands, OnlyTrustedDownloadPagesOpen) {
  ShellApp app;
  const version::CheckIdentity identity{"", "0.5.2", "linux-x86_64", "stable"};
  auto policy = std::make_shared<version::VersionPolicyState>(identity, std::nullopt, std::nullopt, nullptr,
                                                              version::unknown_check_state(identity, true));
  app.host->state().manage(policy);
  struct Case {
    const char* link;
    const char* opened;
  };
  // A null `opened` marks a link that must not open. The last four each depart from the first in
  // one way: plain http, another host that merely begins with the right name, a port, and a user
  // with password. The second link opens with its host in lower case, so what is opened is the
  // normalised address and not the text as stored.
  const Case cases[] = {
      {"https://lumovessa.org/download", "https://lumovessa.org/download"},
      {"https://Download.Lumovessa.org/get?v=0.5.3", "https://download.lumovessa.org/get?v=0.5.3"},
      {"http://lumovessa.org/download", nullptr},
      {"https://lumovessa.org.evil.example/download", nullptr},
      {"https://lumovessa.org:8080/download", nullptr},
      {"https://me:pw@lumovessa.org/download", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    {
      // The command shares this state, so the link is changed under its mutex. The scope ends
      // before the call so that the command can take the same lock.
      const std::lock_guard lock(policy->state_mutex);
      policy->state.download_url = c.link;
    }
    // Without this, an address opened for an earlier case would count against the next one.
    app.host->opened_urls.clear();
    const auto reply = app.call("version_open_download");
    if (c.opened) {
      EXPECT_TRUE(reply.ok);
      EXPECT_EQ(reply.json, "null");
      EXPECT_EQ(app.host->opened_urls, std::vector<std::string>{c.opened});
    } else {
      // A refused link is answered in the same words as a missing one.
      EXPECT_EQ(reply.json, R"({"code":"not_found","message":"No download page is configured for this version."})");
      EXPECT_TRUE(app.host->opened_urls.empty());
    }
  }
  {
    const std::lock_guard lock(policy->state_mutex);
    policy->state.download_url = "https://lumovessa.org/download";
  }
  // The link is a good one again, so the error can come from nothing but the browser; the host's
  // text follows the colon.
  app.host->open_url_error = "no browser";
  EXPECT_EQ(app.call("version_open_download").json, R"({"code":"browser","message":"cannot open the web browser: no browser"})");
}

}  // namespace
}  // namespace lv::desktop_plugin
