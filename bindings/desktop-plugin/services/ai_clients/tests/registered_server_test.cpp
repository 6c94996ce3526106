// The registration as a client uses it: the entry written into a client's
// file names the real server program, which starts and answers; the build
// puts that program where the desktop program looks for it.

#include <gtest/gtest.h>

#include "bindings/desktop-plugin/services/ai_clients/client_json.hpp"
#include "bindings/desktop-plugin/services/ai_clients/client_toml.hpp"
#include "bindings/desktop-plugin/services/ai_clients/jobs.hpp"
#include "bindings/desktop-plugin/services/ai_clients/status.hpp"
#include "bindings/desktop-plugin/services/ai_clients/tests/fixture.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"

namespace lv::ai_clients {
namespace {

namespace fs = std::filesystem;
using testing::Home;

TEST(RegisteredServer, TheBuildPutsTheServerBesideTheDesktopProgram) {
  EXPECT_EQ(shell::resolve_mcp_command_from(LV_DESKTOP_PROGRAM), fs::canonical(LV_MCP_PROGRAM).string());
}

TEST(RegisteredServer, EveryFileClientsEntryStartsTheServer) {
  Home h;
  const auto env = h.env();
  const std::string server = fs::canonical(LV_MCP_PROGRAM).string();
  for (const AiClient& client : ai_client_catalogue()) {
    if (client.kind == ConfigKind::Program) continue;
    SCOPED_TRACE(client.id);
    const auto config = client_config_path(client, env);
    ASSERT_TRUE(config);
    fs::create_directories(config->parent_path());
    auto connected = connect_ai_client_job(client, env, server);
    ASSERT_TRUE(connected) << connected.error().message;
    EXPECT_EQ(connected->message, "Lumovessa was added to " + std::string(client.display_name) + ".");

    // Read the entry back as the client would and start what it names.
    std::string command;
    if (client.kind == ConfigKind::Json) {
      auto read = read_client_json(*config);
      ASSERT_TRUE(read);
      const auto* entry = read->root.find(client.servers_key)->find(kServerName);
      ASSERT_NE(entry, nullptr);
      command = *entry->find("command")->as_string();
    } else {
      auto text = read_client_toml(*config);
      ASSERT_TRUE(text);
      command = *toml_registration(*text).command;
    }
    auto run = run_client_program(command, {"--version"});
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->success);
    EXPECT_TRUE(run->standard_output.starts_with("lumovessa-mcp ")) << run->standard_output;

    const auto row = describe_ai_client(client, env, server);
    EXPECT_TRUE(row.registered);
    EXPECT_TRUE(row.up_to_date);
  }
}

}  // namespace
}  // namespace lv::ai_clients
