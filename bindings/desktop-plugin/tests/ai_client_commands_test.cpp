#include "bindings/desktop-plugin/ai_client_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "bindings/desktop-plugin/services/ai_clients/jobs.hpp"
#include "bindings/desktop-plugin/tests/shell_app.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;

// Takes the server's place and the deadline from public members, so nothing is searched for. The
// default path has a space in it, which shows where a command must be quoted (the preview for a
// shell) and where it must not (the JSON entry).
class StandInService : public ai_clients::AiClientsService {
 public:
  // An empty `server` stands for a server that was not found.
  std::optional<std::string> locate_mcp_server() const override { return server; }
  std::chrono::milliseconds program_deadline() const override { return deadline; }
  std::optional<std::string> server = "/opt/l v/lumovessa-mcp";
  std::chrono::milliseconds deadline = 2s;
};

// The parent folders are made first, because an ofstream does not create them. An existing file is
// replaced.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A variable set for the test's length.
class ScopedVariable {
 public:
  // The old value is copied, because the pointer from getenv may not outlast the change that
  // follows. A null `value` removes the variable.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // A variable that was not set before is removed again, which is not the same as leaving it
  // empty.
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Kept as a pointer, so the name must outlive the object, as the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

class AiClientCommands : public ::testing::Test {
 protected:
  AiClientCommands() {
    // Registered under the base type, because that is the type the commands ask the shell for.
    shell.host->state().manage(std::shared_ptr<ai_clients::AiClientsService>(service));
    fs::create_directories(bin());
  }
  fs::path home() const { return shell.home(); }
  fs::path bin() const { return shell.home() / "test-bin"; }
  fs::path support() const { return home() / "Library/Application Support"; }
  Reply call(std::string name, std::string args = "{}") { return shell.call(std::move(name), std::move(args)); }
  static std::string id(std::string_view id) { return "{\"id\": \"" + std::string(id) + "\"}"; }
  // Finds files whose name begins with, for example, `mcp.json.backup-`. The folder must exist,
  // since iterating a missing one throws.
  std::vector<std::string> backups(const fs::path& folder, std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename().string().starts_with(std::string(name) + ".backup-")) found.push_back(e.path().string());
    }
    return found;
  }

  // The order of these members matters. They are built from top to bottom, and `path_` asks
  // `shell` for its home; at the end the variables are restored before the shell goes.
  testing::ShellApp shell;
  std::shared_ptr<StandInService> service = std::make_shared<StandInService>();
  // With this one folder as PATH, client programs installed on the machine are not found there.
  // The temporary path lives until the constructor has finished, and setenv copies the text.
  ScopedVariable path_{"PATH", (shell.home() / "test-bin").c_str()};
  ScopedVariable xdg_{"XDG_CONFIG_HOME", nullptr};
  ScopedVariable codex_{"CODEX_HOME", nullptr};
};

TEST_F(AiClientCommands, StatusOfAnEmptyHomeAndWithoutTheServer) {
  Reply reply = call("ai_clients_status");
  json::JsonValue value = testing::ok_value(reply);
  EXPECT_EQ(*value.find("mcpCommand")->as_string(), "/opt/l v/lumovessa-mcp");
  const auto& rows = *value.find("clients")->as_array();
  // One row for each of the eight ids that the unknown-client hint lists, installed or not.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_TRUE(reply.json.find(
                  R"({"id":"claude-code","name":"Claude Code","installed":false,"method":"cli","configPath":null,"cliPath":null,"registered":false,"upToDate":false,"preview":"claude mcp add --scope user lumovessa -- '/opt/l v/lumovessa-mcp'"})") !=
              std::string::npos)
      << reply.json;
  for (const auto& row : rows) {
    EXPECT_FALSE(*row.find("installed")->as_bool());
    EXPECT_NE(row.find("preview")->as_string()->find("/opt/l v/lumovessa-mcp"), std::string::npos);
  }

  // Without a server the status must still answer: the command is null and the previews show a
  // placeholder where the path would be.
  service->server.reset();
  // The folder makes Cursor count as installed, so the refusal below is about the server and not
  // about the client.
  fs::create_directories(home() / ".cursor");
  reply = call("ai_clients_status");
  value = testing::ok_value(reply);
  EXPECT_TRUE(value.find("mcpCommand")->is_null());
  for (const auto& row : *value.find("clients")->as_array()) {
    EXPECT_FALSE(*row.find("upToDate")->as_bool());
    EXPECT_NE(row.find("preview")->as_string()->find("<path to lumovessa-mcp>"), std::string::npos);
  }
  reply = call("connect_ai_client", id("cursor"));
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.json.starts_with(
      R"({"code":"not_found","message":"lumovessa-mcp was not found next to the app","hint":"In a development build, run apps/desktop/scripts/prepare-sidecar)"))
      << reply.json;
  EXPECT_FALSE(fs::exists(home() / ".cursor/mcp.json"));
}

TEST_F(AiClientCommands, ConnectWritesANewFileAndSaysSo) {
  // The folder alone marks Claude Desktop as installed; its configuration file does not exist yet.
  fs::create_directories(support() / "Claude");
  Reply reply = call("connect_ai_client", id("claude-desktop"));
  EXPECT_EQ(reply.json,
            R"({"ok":true,"message":"Lumovessa was added to Claude Desktop.","restartHint":"Quit and reopen Claude Desktop to load Lumovessa."})");
  EXPECT_EQ(read_file(support() / "Claude/claude_desktop_config.json"),
            "{\n  \"mcpServers\": {\n    \"lumovessa\": {\n      \"command\": \"/opt/l v/lumovessa-mcp\"\n    }\n  }\n}\n");
  // There was no earlier file, so there is nothing to back up.
  EXPECT_TRUE(backups(support() / "Claude", "claude_desktop_config.json").empty());

  fs::create_directories(home() / ".cursor");
  EXPECT_TRUE(call("connect_ai_client", id("cursor")).ok);
  const std::string first = read_file(home() / ".cursor/mcp.json");
  // The second connect finds its own entry: the file stays the same byte for byte, and no restart
  // is asked for.
  reply = call("connect_ai_client", id("cursor"));
  EXPECT_EQ(reply.json, R"({"ok":true,"message":"Cursor is already connected to Lumovessa.","restartHint":null})");
  EXPECT_EQ(read_file(home() / ".cursor/mcp.json"), first);

  const Reply status = call("ai_clients_status");
  const auto rows = *testing::ok_value(status).find("clients")->as_array();
  // Rows keep the order of the known clients, so index 2 is Cursor, after claude-desktop and
  // claude-code.
  EXPECT_TRUE(*rows[2].find("registered")->as_bool());
  EXPECT_TRUE(*rows[2].find("upToDate")->as_bool());
}

TEST_F(AiClientCommands, Refusals) {
  struct Case {
    std::string_view command;
    std::string args;
    std::string error;
  };
  fs::create_directories(home() / ".gemini");
  fs::remove_all(home() / ".gemini");
  const std::string comment_file = (home() / ".lmstudio/mcp.json").string();
  // Writing this file anew as JSON would lose the user's comment, so connect has to refuse it.
  write(comment_file, "{ // mine\n}");
  // Ids are compared exactly: "Cursor" is unknown although "cursor" is a client. The last case
  // fails earlier, while the arguments are read, and so gets a plain text error.
  const Case cases[] = {
      {"connect_ai_client", id("Cursor"),
       R"({"code":"bad_request","message":"unknown AI client 'Cursor'","hint":"Known clients: claude-desktop, claude-code, cursor, vscode, windsurf, gemini-cli, codex-cli, lm-studio"})"},
      {"disconnect_ai_client", id("Cursor"),
       R"({"code":"bad_request","message":"unknown AI client 'Cursor'","hint":"Known clients: claude-desktop, claude-code, cursor, vscode, windsurf, gemini-cli, codex-cli, lm-studio"})"},
      {"connect_ai_client", id("gemini-cli"),
       R"({"code":"not_found","message":"Gemini CLI is not installed","hint":"Install Gemini CLI and open it once, then try again."})"},
      {"connect_ai_client", id("lm-studio"),
       R"({"code":"io","message":")" + comment_file +
           R"( contains comments or trailing commas; add the Lumovessa entry by hand (copy the preview) so they are kept"})"},
      {"connect_ai_client", "{}", R"("invalid args `id` for command `connect_ai_client`: command connect_ai_client missing required key id")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Reply reply = call(std::string(c.command), c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.error);
  }
  // Unchanged text and no backup show that the refusal came before any writing.
  EXPECT_EQ(read_file(comment_file), "{ // mine\n}");
  EXPECT_TRUE(backups(home() / ".lmstudio", "mcp.json").empty());
  EXPECT_FALSE(fs::exists(home() / ".gemini"));
}

TEST_F(AiClientCommands, ADiskImageRefusesConnectButNotStatusOrDisconnect) {
  // Lumovessa stands beside another server, `b`, which a disconnect must keep.
  write(home() / ".cursor/mcp.json", R"({"mcpServers": {"lumovessa": {"command": "/x"}, "b": {}}})");
  // A mounted image and a translocated app both have paths that go away later, so an entry written
  // from there would point at nothing.
  for (const char* server : {"/Volumes/Lumovessa/Lumovessa.app/Contents/MacOS/lumovessa-mcp",
                             "/private/var/folders/x/AppTranslocation/y/lumovessa-mcp"}) {
    service->server = server;
    const Reply reply = call("connect_ai_client", id("cursor"));
    EXPECT_EQ(reply.json,
              R"({"code":"bad_request","message":"Lumovessa is running from a disk image or a temporary location","hint":"Move Lumovessa to the Applications folder, open it from there, then connect again."})");
  }
  // `server` still holds the last path of the loop, so status and disconnect are tried from a
  // refused location.
  EXPECT_TRUE(call("ai_clients_status").ok);
  const Reply reply = call("disconnect_ai_client", id("cursor"));
  EXPECT_EQ(reply.json,
            "{\"ok\":true,\"message\":\"Lumovessa was removed from Cursor.\",\"restartHint\":\"Restart Cursor (or toggle "
            "Lumovessa in Settings \u2192 MCP) to load it.\"}");
  // The whole file is written anew with an indent of two spaces, although it was a single line
  // before.
  EXPECT_EQ(read_file(home() / ".cursor/mcp.json"), "{\n  \"mcpServers\": {\n    \"b\": {}\n  }\n}\n");
}

TEST_F(AiClientCommands, DisconnectWithoutAFileMakesNothing) {
  const Reply reply = call("disconnect_ai_client", id("vscode"));
  EXPECT_EQ(reply.json, R"({"ok":true,"message":"VS Code was not connected to Lumovessa.","restartHint":null})");
  // Disconnecting must not create the client's folder either.
  EXPECT_FALSE(fs::exists(support() / "Code"));
}

TEST_F(AiClientCommands, ClaudeCodeThroughAStandInProgram) {
  const fs::path claude = bin() / "claude";
  // The script appends its arguments to `calls`, fails when the second one is `get`, and succeeds
  // otherwise.
  write(claude, "#!/bin/sh\necho \"$*\" >> \"$HOME/calls\"\n[ \"$2\" = get ] && exit 1\nexit 0\n");
  ::chmod(claude.c_str(), 0755);
  Reply reply = call("connect_ai_client", id("claude-code"));
  EXPECT_EQ(reply.json,
            R"({"ok":true,"message":"Lumovessa was added to Claude Code.","restartHint":"Start a new Claude Code session to use Lumovessa."})");
  // The old entry is removed before the new one is added, and `get` is not asked. `$*` joins the
  // arguments with spaces, so the space inside the path looks like a separator here.
  EXPECT_EQ(read_file(home() / "calls"),
            "mcp remove lumovessa --scope user\nmcp add --scope user lumovessa -- /opt/l v/lumovessa-mcp\n");
  // A program that hangs holds the status for one deadline and reads as not registered.
  write(claude, "#!/bin/sh\nexec sleep 30\n");
  service->deadline = 300ms;
  reply = call("ai_clients_status");
  const auto rows = *testing::ok_value(reply).find("clients")->as_array();
  // Being found on PATH is enough to count as installed; being registered takes an answer from the
  // program.
  EXPECT_TRUE(*rows[1].find("installed")->as_bool());
  EXPECT_FALSE(*rows[1].find("registered")->as_bool());
}

TEST_F(AiClientCommands, WithoutTheServiceTheShellSaysSo) {
  // The fixture's own shell has the service, so a second one is needed without it.
  testing::ShellApp bare;
  const Reply reply = bare.call("ai_clients_status");
  EXPECT_EQ(reply.json, R"("invalid args `state` for command `ai_clients_status`: the shell has no AiClientsService")");
}

}  // namespace
}  // namespace lv::desktop_plugin
