#include "bindings/desktop-plugin/services/ai_clients/program_runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "bindings/desktop-plugin/services/ai_clients/claude_code.hpp"
#include "bindings/desktop-plugin/services/ai_clients/tests/fixture.hpp"

namespace lv::ai_clients {
namespace {

using namespace std::chrono_literals;
using testing::write_program;

TEST(ProgramRunner, BothStreamsComeBackWholeEvenBeyondAPipe) {
  test_support::TempFolder folder{"ai-run"};
  // 1 MiB on each stream, interleaved in pieces of four pipe buffers, so
  // that a reader that waits on one stream only would stall the child. Few
  // pieces: each costs two processes, and the run has a time limit.
  const auto program = write_program(folder.path / "big",
                                     "i=0; while [ $i -lt 4 ]; do head -c 262144 /dev/zero | tr '\\0' o; "
                                     "head -c 262144 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done; exit 3\n");
  auto run = run_client_program(program, {});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, std::string(1 << 20, 'o'));
  EXPECT_EQ(run->standard_error, std::string(1 << 20, 'e'));
  EXPECT_FALSE(run->success);
}

TEST(ProgramRunner, ArgumentsStayWordsAndOnlyStandardStreamsAreInherited) {
  test_support::TempFolder folder{"ai-words"};
  const int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(leaked, 3);
  const auto program = write_program(
      folder.path / "echo",
      "for a in \"$@\"; do printf '[%s]' \"$a\"; done; read x && echo input; [ -e /proc/$$/fd/" +
          std::to_string(leaked) + " ] && echo leaked; exit 0\n");
  auto run = run_client_program(program, {"a b", "$(touch x)", "'; rm -rf /", ""});
  ::close(leaked);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, "[a b][$(touch x)]['; rm -rf /][]");
  EXPECT_TRUE(run->success);
  EXPECT_FALSE(std::filesystem::exists(folder.path / "x"));
}

TEST(ProgramRunner, FailuresToStartAndSignals) {
  test_support::TempFolder folder{"ai-fail"};
  auto run = run_client_program(folder.path / "missing", {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "cannot run " + (folder.path / "missing").string() + ": No such file or directory");
  const auto killed = write_program(folder.path / "killed", "echo before; kill -9 $$\n");
  run = run_client_program(killed, {});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, "before\n");
  EXPECT_FALSE(run->success);
}

// The kill at a deadline is proven at a short one (the test would
// otherwise hold a core's slot idle for two default deadlines); the users'
// default is checked apart.
TEST(ProgramRunner, ASleeperIsKilledAtTheDeadline) {
  EXPECT_EQ(kProgramDeadline, 10s);
  test_support::TempFolder folder{"ai-sleep"};
  const auto claude = write_program(folder.path / "claude", "exec sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  auto outcome = register_with_claude(claude, "/opt/lv/lumovessa-mcp", 1s);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message,
            "`claude mcp add --scope user lumovessa -- /opt/lv/lumovessa-mcp` did not finish within 1 s");
  // The removal before the add ran into the deadline too: both children were
  // reaped, none is left, and neither was waited for to its end.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 30s);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(ProgramRunner, ChildSearchPath) {
  EXPECT_EQ(child_search_path("/a/claude", "/h", "/usr/bin:/bin"),
            "/a:/opt/homebrew/bin:/usr/local/bin:/h/.local/bin:/usr/bin:/bin");
  EXPECT_EQ(child_search_path("claude", nullptr, nullptr), "/opt/homebrew/bin:/usr/local/bin");
  EXPECT_EQ(child_search_path("/a:b/claude", "/h", "/bin"), std::nullopt);
}

TEST(ClaudeCode, CommandLineOfTheQuery) {
  struct Case {
    std::string_view output;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"lumovessa:\n  Scope: User\n  Command: /x  \r\n  Args:\n", "/x"},
      {"  Command:   /opt/l v/lumovessa-mcp\n", "/opt/l v/lumovessa-mcp"},
      {"Type: stdio\nCommand:\nCommand: /second\n", ""},
      {"no such line\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(registered_command_line(c.output), c.command);
  }
}

TEST(ClaudeCode, FailureDetails) {
  EXPECT_EQ(failure_detail({"  out text \n", " \n\t", false}), "out text");
  EXPECT_EQ(failure_detail({"out", " err ", false}), "err");
  std::string long_text;
  for (int i = 0; i < 700; ++i) long_text += "\xC3\xA9";  // é, two bytes each
  EXPECT_EQ(failure_detail({"", long_text, false}), long_text.substr(0, 1200));
}

TEST(ClaudeCode, StandInProgramAnswers) {
  test_support::TempFolder folder{"ai-claude"};
  const std::string log = (folder.path / "calls").string();
  // The stand-in records its arguments; `state` says whether it holds the server.
  const auto claude = write_program(folder.path / "claude",
                                    "echo \"$*\" >> '" + log + "'\n"
                                    "state='" + (folder.path / "state").string() + "'\n"
                                    "case \"$2\" in\n"
                                    "  get) [ -e \"$state\" ] || exit 1; echo '  Command: /x  '; exit 0;;\n"
                                    "  add) touch \"$state\"; exit 0;;\n"
                                    "  remove) [ -e \"$state.stuck\" ] && { echo '' >&2; echo 'not in user scope'; exit 1; }\n"
                                    "          [ -e \"$state\" ] || exit 1; rm \"$state\"; exit 0;;\n"
                                    "esac\n");
  EXPECT_FALSE(claude_mcp_get(claude).registered);
  EXPECT_EQ(register_with_claude(claude, "/opt/l v/m"), EditResult::Changed);
  const auto registration = claude_mcp_get(claude);
  EXPECT_TRUE(registration.registered);
  EXPECT_EQ(registration.command, "/x");
  EXPECT_EQ(unregister_from_claude(claude), EditResult::Changed);
  EXPECT_EQ(unregister_from_claude(claude), EditResult::Unchanged);
  // A removal that fails while the server stays registered.
  testing::write_file(folder.path / "state", "");
  testing::write_file(folder.path / "state.stuck", "");
  auto outcome = unregister_from_claude(claude);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "`claude mcp remove` failed: not in user scope");
  EXPECT_EQ(outcome.error().hint,
            "Lumovessa may be registered in a project scope; run `claude mcp remove lumovessa` in that project.");
  EXPECT_EQ(testing::read_file(log),
            "mcp get lumovessa\nmcp remove lumovessa --scope user\nmcp add --scope user lumovessa -- /opt/l v/m\n"
            "mcp get lumovessa\nmcp remove lumovessa --scope user\nmcp remove lumovessa --scope user\nmcp get lumovessa\n"
            "mcp remove lumovessa --scope user\nmcp get lumovessa\n");
  // A failing add reports its output when standard error is blank.
  const auto failing = write_program(folder.path / "bad", "echo '  refused  '; echo ' ' >&2; exit 1\n");
  outcome = register_with_claude(failing, "/m");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "`claude mcp add` failed: refused");
}

}  // namespace
}  // namespace lv::ai_clients
