#include "bindings/desktop-plugin/services/ai_clients/status.hpp"

#include <gtest/gtest.h>

#include "bindings/desktop-plugin/services/ai_clients/tests/fixture.hpp"

namespace lv::ai_clients {
namespace {

using namespace std::chrono_literals;
using testing::Home;
using testing::write_file;
using testing::write_program;

// The id must be in the catalogue, since the lookup result is dereferenced unchecked.
const AiClient& status_client(std::string_view id) { return *find_ai_client(id); }

TEST(Status, ShellQuotingAndTheClaudePreview) {
  struct Case {
    std::string_view path;
    std::string_view quoted;
  };
  // Plain path characters, backslash and colon included, pass unchanged; a space, $ or non-ASCII
  // byte puts the whole word in single quotes. A quote inside closes the string, adds an escaped
  // quote and reopens it. The empty path becomes '' so that it still counts as a word.
  const Case cases[] = {
      {"/opt/lv/lumovessa-mcp", "/opt/lv/lumovessa-mcp"},
      {"C:\\lv\\a_b-c.d:e", "C:\\lv\\a_b-c.d:e"},
      {"/opt/l v/lumovessa-mcp", "'/opt/l v/lumovessa-mcp'"},
      {"/it's/x", "'/it'\\''s/x'"},
      {"/a$(b)", "'/a$(b)'"},
      {"/é", "'/é'"},
      {"", "''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(shell_quoted(c.path), c.quoted);
  }
  EXPECT_EQ(claude_preview("/opt/l v/lumovessa-mcp"), "claude mcp add --scope user lumovessa -- '/opt/l v/lumovessa-mcp'");
  // The placeholder contains spaces and angle brackets, so it is quoted like any other such path.
  EXPECT_EQ(registration_preview(status_client("claude-code"), kServerPlaceholder),
            "claude mcp add --scope user lumovessa -- '<path to lumovessa-mcp>'");
  EXPECT_EQ(registration_preview(status_client("codex-cli"), "/m"), "[mcp_servers.lumovessa]\ncommand = \"/m\"\n");
}

TEST(Status, RegistrationAndUpToDateTable) {
  Home h;
  const auto home = h.home();
  const auto support = home / "Library/Application Support";
  const std::optional<std::string> mine = "/opt/lv/lumovessa-mcp";
  struct Case {
    std::string_view name;
    std::string_view id;
    std::filesystem::path file;
    std::string_view text;
    // The server command the entry is compared with; nullopt stands for no server program, and
    // then no entry is up to date.
    std::optional<std::string> mcp;
    bool registered;
    bool up_to_date;
  };
  // An entry counts as registered even when its command differs or cannot be read, as with the
  // string "x"; it is then just not up to date. Text that does not parse, or an entry under
  // another client's key, reads as not registered. The comparison is exact, so one trailing space
  // is enough to fail it.
  const Case cases[] = {
      {"codex table", "codex-cli", home / ".codex/config.toml",
       "[mcp_servers.lumovessa]\ncommand = \"/opt/lv/lumovessa-mcp\"\n", mine, true, true},
      {"codex inline", "codex-cli", home / ".codex/config.toml",
       "[mcp_servers]\nlumovessa = { command = \"/opt/lv/lumovessa-mcp\" }\n", mine, true, true},
      {"codex other server only", "codex-cli", home / ".codex/config.toml", "[mcp_servers]\nx = {}\n", mine, false,
       false},
      {"codex broken", "codex-cli", home / ".codex/config.toml", "[mcp_servers", mine, false, false},
      {"another copy", "claude-desktop", support / "Claude/claude_desktop_config.json",
       R"({"mcpServers": {"lumovessa": {"command": "/other/lumovessa-mcp"}}})", mine, true, false},
      {"entry is a string", "claude-desktop", support / "Claude/claude_desktop_config.json",
       R"({"mcpServers": {"lumovessa": "x"}})", mine, true, false},
      {"vscode under the wrong key", "vscode", support / "Code/User/mcp.json",
       R"({"mcpServers": {"lumovessa": {"command": "/opt/lv/lumovessa-mcp"}}})", mine, false, false},
      {"not JSON", "cursor", home / ".cursor/mcp.json", "{", mine, false, false},
      {"comments do not hide the entry", "cursor", home / ".cursor/mcp.json",
       "{\"mcpServers\": {\"lumovessa\": {\"command\": \"/opt/lv/lumovessa-mcp\"}}, // mine\n}", mine, true, true},
      {"no server program", "cursor", home / ".cursor/mcp.json",
       R"({"mcpServers": {"lumovessa": {"command": "/opt/lv/lumovessa-mcp"}}})", std::nullopt, true, false},
      {"byte-exact comparison", "lm-studio", home / ".lmstudio/mcp.json",
       R"({"mcpServers": {"lumovessa": {"command": "/opt/lv/lumovessa-mcp "}}})", mine, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.file, c.text);
    const auto row = describe_ai_client(status_client(c.id), h.env(), c.mcp);
    EXPECT_TRUE(row.installed);
    EXPECT_EQ(row.config_path, c.file.string());
    EXPECT_EQ(row.registered, c.registered);
    EXPECT_EQ(row.up_to_date, c.up_to_date);
    // Several cases share a path, so the file is removed to let the next one start without it.
    std::filesystem::remove(c.file);
  }
}

TEST(Status, ClaudeCodeThroughItsProgram) {
  Home h;
  const auto bin = h.folder.path / "bin";
  const std::string path = bin.string();
  struct Case {
    std::string_view script;
    std::optional<std::string> mcp;
    bool registered;
    bool up_to_date;
  };
  // The exit status decides whether the server is registered, and the Command line decides whether
  // it is current. Output without that line leaves nothing to compare, so it counts as up to date
  // as long as a server command is known.
  const Case cases[] = {
      {"echo '  Command: /opt/lv/m  '\n", "/opt/lv/m", true, true},
      {"echo '  Command: /other'\n", "/opt/lv/m", true, false},
      {"echo 'lumovessa: stdio'\n", "/opt/lv/m", true, true},
      {"echo 'lumovessa: stdio'\n", std::nullopt, true, false},
      {"echo 'No MCP server found'; exit 1\n", "/opt/lv/m", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    write_program(bin / "claude", c.script);
    const auto row = describe_ai_client(status_client("claude-code"), h.env(path.c_str()), c.mcp);
    EXPECT_EQ(row.method, "cli");
    EXPECT_EQ(row.cli_path, (bin / "claude").string());
    EXPECT_EQ(row.config_path, std::nullopt);
    EXPECT_EQ(row.registered, c.registered);
    EXPECT_EQ(row.up_to_date, c.up_to_date);
  }
  // A hanging program holds the row for one deadline, then reads as not registered.
  write_program(bin / "claude", "exec sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  const auto row = describe_ai_client(status_client("claude-code"), h.env(path.c_str()), "/opt/lv/m", 300ms);
  EXPECT_FALSE(row.registered);
  // The bound leaves a busy machine ample slack over the 300 ms deadline, yet stays well under the
  // script's 30 s sleep, so passing shows the row did not wait for the sleep to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Status, EightRowsInOrderAsJson) {
  Home h;
  const auto status = ai_clients_status_job(h.env(), std::nullopt);
  // An assertion rather than an expectation, because the loop below indexes eight rows.
  ASSERT_EQ(status.clients.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(status.clients[i].id, ai_client_catalogue()[i].id);
  const std::string json = ai_clients_status_json(status);
  // The expected text stops at the opening quote of configPath, as the path itself changes with
  // the scratch folder.
  EXPECT_TRUE(json.starts_with(
      R"({"mcpCommand":null,"clients":[{"id":"claude-desktop","name":"Claude Desktop","installed":false,"method":"config","configPath":")"))
      << json;
  // The preview is JSON carried inside a JSON string, so its quotes and line feeds appear escaped.
  // With no server command it shows the placeholder.
  EXPECT_NE(json.find(R"("cliPath":null,"registered":false,"upToDate":false,"preview":"{\n  \"mcpServers\": {\n    \"lumovessa\": {\n      \"command\": \"<path to lumovessa-mcp>\"\n    }\n  }\n}"})"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace lv::ai_clients
