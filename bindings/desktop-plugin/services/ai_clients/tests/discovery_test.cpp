/*
 * Tests how clients are looked up in the catalogue and found on the machine. The Home fixture
 * supplies a temporary home folder and an environment built from it, whose optional arguments are
 * the search path, the XDG configuration folder and CODEX_HOME. Each test creates files or folders
 * step by step and detects again, so the order of the steps matters: a later expectation depends
 * on what earlier lines left behind.
 */
#include "bindings/desktop-plugin/services/ai_clients/discovery.hpp"

#include <gtest/gtest.h>

#include "bindings/desktop-plugin/services/ai_clients/tests/fixture.hpp"

namespace lv::ai_clients {
namespace {

using testing::Home;
using testing::write_file;
using testing::write_program;

// An unknown id gives null, which is dereferenced here, so only exact catalogue ids may be passed.
const AiClient& discovered_client(std::string_view id) { return *find_ai_client(id); }

TEST(Catalogue, IdsAreExactAndUnknownOnesListTheCatalogue) {
  std::vector<std::string_view> ids;
  for (const AiClient& c : ai_client_catalogue()) ids.push_back(c.id);
  // The order is part of the contract: the status rows and the hint below list the clients in this
  // sequence.
  EXPECT_EQ(ids, (std::vector<std::string_view>{"claude-desktop", "claude-code", "cursor", "vscode", "windsurf",
                                                "gemini-cli", "codex-cli", "lm-studio"}));
  // Neither case nor surrounding spaces are normalised before comparing.
  EXPECT_EQ(find_ai_client("Cursor"), nullptr);
  EXPECT_EQ(find_ai_client("cursor "), nullptr);
  const auto error = unknown_ai_client_error("Cursor");
  EXPECT_EQ(error.kind, document::ErrorKind::BadRequest);
  EXPECT_EQ(error.message, "unknown AI client 'Cursor'");
  EXPECT_EQ(error.hint,
            "Known clients: claude-desktop, claude-code, cursor, vscode, windsurf, gemini-cli, codex-cli, lm-studio");
}

TEST(Discovery, ProgramFoldersInOrderWithoutAndWithPath) {
  Home h;
  const auto home = h.home();
  auto folders = program_folders(h.env());
  // Without a search path only the fixed folders remain: five below the home folder, then two that
  // the fixture places in its own temporary folder.
  ASSERT_EQ(folders.size(), 7u);
  EXPECT_EQ(folders[0], home / ".local/bin");
  EXPECT_EQ(folders[1], home / ".claude/local");
  EXPECT_EQ(folders[2], home / ".npm-global/bin");
  EXPECT_EQ(folders[3], home / ".bun/bin");
  EXPECT_EQ(folders[4], home / ".volta/bin");
  EXPECT_EQ(folders[5], h.folder.path / "opt-homebrew-bin");
  EXPECT_EQ(folders[6], h.folder.path / "usr-local-bin");
  // An empty entry stays an empty folder name.
  folders = program_folders(h.env("/a::/b"));
  // The three entries of "/a::/b" come before the seven fixed folders, which makes ten. The
  // assertion also protects the indexing below.
  ASSERT_EQ(folders.size(), 10u);
  EXPECT_EQ(folders[0], "/a");
  EXPECT_EQ(folders[1], "");
  EXPECT_EQ(folders[2], "/b");
}

TEST(Discovery, FirstExecutableWinsAndFoldersOrPlainFilesNeverPass) {
  Home h;
  const auto home = h.home();
  // Without PATH: ~/.local/bin holds a plain file, ~/.claude/local a link to an executable.
  write_file(home / ".local/bin/claude", "not a program");
  const auto real = write_program(h.folder.path / "real-claude", "exit 0\n");
  std::filesystem::create_directories(home / ".claude/local");
  std::filesystem::create_symlink(real, home / ".claude/local/claude");
  write_program(home / ".bun/bin/claude", "exit 0\n");
  std::filesystem::create_directories(home / ".local/bin/codex");  // a folder named codex
  write_program(h.folder.path / "usr-local-bin/codex", "exit 0\n");

  // The plain file in .local/bin is passed over, and the link in .claude/local wins because it is
  // searched before .bun/bin.
  const auto claude = detect_ai_client(discovered_client("claude-code"), h.env());
  EXPECT_EQ(claude.program_path, home / ".claude/local/claude");  // the link's own path
  EXPECT_TRUE(claude.installed);
  // Claude Code is handled through its program, so it has no configuration path and is absent from
  // the path table in the next test.
  EXPECT_EQ(claude.config_path, std::nullopt);
  const auto codex = detect_ai_client(discovered_client("codex-cli"), h.env());
  // The folder named codex in .local/bin does not count, so the search goes on to the last of the
  // fixed folders.
  EXPECT_EQ(codex.program_path, h.folder.path / "usr-local-bin/codex");
  EXPECT_TRUE(codex.installed);  // by its program: ~/.codex does not exist
  // A search-path folder comes first.
  write_program(h.folder.path / "bin/claude", "exit 0\n");
  const std::string path = (h.folder.path / "bin").string();
  EXPECT_EQ(detect_ai_client(discovered_client("claude-code"), h.env(path.c_str())).program_path, h.folder.path / "bin/claude");
  // Neither a gemini program nor its configuration folder exists here, so nothing marks the client
  // as installed.
  EXPECT_FALSE(detect_ai_client(discovered_client("gemini-cli"), h.env()).installed);
}

TEST(Discovery, ConfigurationPathsAndInstalledByFolder) {
  Home h;
  const auto home = h.home();
  const auto support = home / "Library/Application Support";
  struct Case {
    std::string_view id;
    std::filesystem::path config;
  };
  const Case cases[] = {
      {"claude-desktop", support / "Claude/claude_desktop_config.json"},
      {"cursor", home / ".cursor/mcp.json"},
      {"vscode", support / "Code/User/mcp.json"},
      {"windsurf", home / ".config/devin/mcp_config.json"},
      {"gemini-cli", home / ".gemini/settings.json"},
      {"codex-cli", home / ".codex/config.toml"},
      {"lm-studio", home / ".lmstudio/mcp.json"},
  };
  // All cases share one home folder that fills up as the loop runs. The first check of each case
  // therefore also shows that the folders of earlier clients, even a common parent such as
  // Application Support, do not make this one look installed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto found = detect_ai_client(discovered_client(c.id), h.env());
    EXPECT_EQ(found.config_path, c.config);
    EXPECT_FALSE(found.installed);
    std::filesystem::create_directories(c.config.parent_path());
    found = detect_ai_client(discovered_client(c.id), h.env());
    EXPECT_TRUE(found.installed);  // the folder alone, before any file
  }
}

TEST(Discovery, WindsurfFolderChoiceAndEnvironmentOverrides) {
  Home h;
  const auto home = h.home();
  std::filesystem::create_directories(home / ".codeium/windsurf");
  // With only the .codeium/windsurf folder present, that one is chosen; once the devin folder
  // exists too, it takes precedence.
  EXPECT_EQ(client_config_path(discovered_client("windsurf"), h.env()), home / ".codeium/windsurf/mcp_config.json");
  std::filesystem::create_directories(home / ".config/devin");
  EXPECT_EQ(client_config_path(discovered_client("windsurf"), h.env()), home / ".config/devin/mcp_config.json");
  const std::string xdg = (h.folder.path / "xdg").string();
  // An XDG folder replaces ~/.config in the search. It has no devin folder yet, so the choice
  // falls back to .codeium/windsurf although ~/.config/devin exists.
  EXPECT_EQ(client_config_path(discovered_client("windsurf"), h.env(nullptr, xdg.c_str())),
            home / ".codeium/windsurf/mcp_config.json");
  std::filesystem::create_directories(h.folder.path / "xdg/devin");
  EXPECT_EQ(client_config_path(discovered_client("windsurf"), h.env(nullptr, xdg.c_str())),
            h.folder.path / "xdg/devin/mcp_config.json");
  // CODEX_HOME: empty is ignored.
  EXPECT_EQ(client_config_path(discovered_client("codex-cli"), h.env(nullptr, nullptr, "")), home / ".codex/config.toml");
  // A CODEX_HOME that is not empty replaces the whole ~/.codex folder, so the file name is
  // appended directly to it.
  EXPECT_EQ(client_config_path(discovered_client("codex-cli"), h.env(nullptr, nullptr, "/c")), "/c/config.toml");
}

}  // namespace
}  // namespace lv::ai_clients
