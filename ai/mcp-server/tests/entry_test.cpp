/*
 * Checks what the server reads at start-up: parse_command_line over a table of argument lists, the
 * help text, and the two settings taken from environment variables. A parse gives either a
 * CommandLine to serve with or an ImmediateExit holding a status and the text for both output
 * streams, and each table row says which one it expects. The environment belongs to the whole
 * process, so tests change it only through EnvOverride, whose nested scopes undo their changes in
 * reverse order.
 */
#include "ai/mcp-server/src/main/entry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ai/mcp-server/src/server/control_file.hpp"
#include "core/app_paths/app_paths.hpp"

namespace lv::mcp {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvOverride {
 public:
  // A null value removes the variable for the scope, which lets a test tell unset apart from the
  // empty string.
  EnvOverride(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept and the destructor reads it again, so the name must outlive the
  // object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CommandLine, ArgumentsLeftToRight) {
  const std::string version = "lumovessa-mcp 0.5.2\n";
  struct Case {
    std::vector<std::string_view> args;
    int status;           // -1: no immediate exit
    std::string out;      // standard output (or the profile value when serving)
    std::string err_start;
  };
  // The first argument that settles the outcome ends the parse: `--help -x` prints the help, but
  // `-x --help` fails with status 2. Profile values are not checked at this stage, so `--profile
  // bad --version` still prints the version and `--profile --help` takes `--help` as the value.
  const Case cases[] = {
      {{}, -1, "<none>", ""},
      {{"--version"}, 0, version, ""},
      {{"-V"}, 0, version, ""},
      {{"--profile", "bad", "--version"}, 0, version, ""},
      {{"--help", "-x"}, 0, "help", ""},
      {{"-h"}, 0, "help", ""},
      {{"-x", "--help"}, 2, "", "lumovessa-mcp: unknown argument `-x`\n\nlumovessa-mcp 0.5.2\n"},
      {{"--Version"}, 2, "", "lumovessa-mcp: unknown argument `--Version`\n"},
      {{"-version"}, 2, "", "lumovessa-mcp: unknown argument `-version`\n"},
      {{"--profile:core"}, 2, "", "lumovessa-mcp: unknown argument `--profile:core`\n"},
      {{"--"}, 2, "", "lumovessa-mcp: unknown argument `--`\n"},
      {{"--profile"}, 2, "", "lumovessa-mcp: --profile needs a value (full or core)\n"},
      {{"--profile", "--help"}, -1, "--help", ""},
      {{"--profile", "core", "--profile", "full"}, -1, "full", ""},
      {{"--profile="}, -1, "", ""},
      {{"--profile=core"}, -1, "core", ""},
      {{"--profile", ""}, -1, "", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    auto r = parse_command_line(c.args);
    if (c.status < 0) {
      ASSERT_TRUE(std::holds_alternative<CommandLine>(r));
      const auto& line = std::get<CommandLine>(r);
      EXPECT_EQ(line.profile.value_or("<none>"), c.out);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ImmediateExit>(r));
    const auto& exit = std::get<ImmediateExit>(r);
    EXPECT_EQ(exit.status, c.status);
    if (c.out == "help") {
      EXPECT_EQ(exit.stdout_text, help_text());
    } else {
      EXPECT_EQ(exit.stdout_text, c.out);
    }
    // A prefix is enough here because the unknown-argument message continues with the whole help
    // text.
    EXPECT_TRUE(exit.stderr_text.starts_with(c.err_start)) << exit.stderr_text;
  }
}

TEST(CommandLine, UnknownArgumentMessageCarriesTheHelpAndOneMoreLineFeed) {
  auto r = parse_command_line(std::vector<std::string_view>{"-x"});
  const auto& exit = std::get<ImmediateExit>(r);
  // The help already ends in a line feed, so this message ends in two.
  EXPECT_EQ(exit.stderr_text, "lumovessa-mcp: unknown argument `-x`\n\n" + help_text() + "\n");
}

TEST(CommandLine, HelpTextShowsTheDefaultControlFile) {
  {
    EnvOverride home("HOME", "/home/demo");
    const std::string help = help_text();
    EXPECT_TRUE(help.starts_with("lumovessa-mcp 0.5.2\nMCP server (stdio)"));
    EXPECT_NE(help.find("                          (default: /home/demo/Library/Application Support/" +
                        std::string(app_paths::app_identifier()) + "/control.json)\n"),
              std::string::npos);
    int lines = 0;
    for (char c : help) lines += c == '\n';
    EXPECT_EQ(lines, 22);
    EXPECT_TRUE(help.ends_with("(default: info)\n"));
  }
}

TEST(Environment, ControlFileAndAutolaunch) {
  EnvOverride home("HOME", "/home/demo");
  {
    EnvOverride file("LUMOVESSA_CONTROL_FILE", "");
    EXPECT_EQ(control_file_from_environment(), default_control_file());
  }
  {
    // Only an empty value falls back to the default; a single space is kept as a path, untrimmed.
    EnvOverride file("LUMOVESSA_CONTROL_FILE", " ");
    EXPECT_EQ(control_file_from_environment(), std::filesystem::path(" "));
  }
  {
    EnvOverride file("LUMOVESSA_CONTROL_FILE", "rel/control.json");
    EXPECT_EQ(control_file_from_environment(), std::filesystem::path("rel/control.json"));
  }
  struct Case {
    const char* value;
    bool on;
  };
  // Surrounding spaces are ignored but case is not: ` yes ` turns the flag on, `YES` does not.
  const Case cases[] = {{nullptr, false}, {"1", true},    {"on", true},   {" yes ", true}, {"true", true},
                        {"YES", false},   {"True", false}, {"2", false},  {"", false},     {"\xFF", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    EnvOverride flag("LUMOVESSA_MCP_AUTOLAUNCH", c.value);
    EXPECT_EQ(autolaunch_from_environment(), c.on);
  }
}

}  // namespace
}  // namespace lv::mcp
