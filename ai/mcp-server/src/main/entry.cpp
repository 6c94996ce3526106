/*
 * Runs the program from its arguments to its exit status: parse the command line, choose the
 * profile, install logging, start the worker threads, and serve the session from the calling
 * thread. Errors found before logging is installed, or while the threads start, are printed
 * straight to standard error; a failed session is reported through the log. The workers share one
 * io_context, which is stopped and joined on both the failing and the normal path before
 * run_program returns.
 */
#include "ai/mcp-server/src/main/entry.hpp"

#include <signal.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/log/log.hpp"
#include "ai/mcp-server/src/main/memory.hpp"
#include "ai/mcp-server/src/profile/profile.hpp"
#include "ai/mcp-server/src/protocol/stdio.hpp"
#include "ai/mcp-server/src/server/control_file.hpp"
#include "ai/mcp-server/src/server/mcp_server.hpp"
#include "ai/mcp-server/src/server/server_info.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::mcp {

namespace {

// The runtime's worker threads: tool calls run on them.
constexpr int kWorkerThreads = 2;

// Write and flush results are dropped, so a closed stream does not change the exit status.
void print(std::FILE* stream, std::string_view text) {
  if (!text.empty()) (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fflush(stream);
}

std::string usage_error(std::string_view message) { return fmt::format("lumovessa-mcp: {}\n", message); }

// The main body: serves the session until the client disconnects. Returns
// the error text when the session could not be served.
std::optional<std::string> mcp_main(ToolProfile profile, asio::io_context& runtime) {
  const bool autolaunch = autolaunch_from_environment();
  const auto control_file = control_file_from_environment();
  auto client = std::make_shared<control::ControlClient>(control_file, autolaunch);
  auto server = full_tool_registry(client, profile);
  log::info(log::Target::Main, "lumovessa-mcp starting on stdio",
            {log::Field::text("version", kServerVersion), log::Field::text("profile", profile_name(profile)),
             log::Field::plain("control_file", control_file ? control_file->string() : std::string("<none>"))});
  const protocol::ServeOutcome outcome =
      protocol::serve_fds(STDIN_FILENO, STDOUT_FILENO, runtime.get_executor(), std::move(server));
  // A session that ends before the initialize request counts as a failure and leads to status 1; a
  // disconnect after it is a normal end with status 0.
  if (!outcome.initialized) {
    return fmt::format("the MCP session was not initialized: {} before the client's initialize request",
                       outcome.reason);
  }
  log::info(log::Target::Main, "MCP client disconnected; exiting");
  return std::nullopt;
}

}  // namespace

std::string help_text() {
  const auto path = default_control_file();
  const std::string shown = path ? path->string() : std::string("(unknown on this OS)");
  return fmt::format(
      "lumovessa-mcp {}\n"
      "MCP server (stdio) that lets any MCP-capable AI client (Claude, Cursor, VS Code, Codex,\n"
      "Gemini CLI, LM Studio, ...) control the running Lumovessa app.\n"
      "\n"
      "USAGE:\n"
      "    lumovessa-mcp            Run the MCP server on stdin/stdout (started by the MCP client)\n"
      "    lumovessa-mcp --profile core\n"
      "                             Small tool set with short descriptions and compact instructions\n"
      "                             (about 5k tokens) for small local models; default: full\n"
      "    lumovessa-mcp --version  Print the version\n"
      "    lumovessa-mcp --help     Print this help\n"
      "\n"
      "Connect an AI client (easiest: Lumovessa \xE2\x86\x92 AI \xE2\x86\x92 Connect AI assistant), or add this stdio\n"
      "server to the client's MCP config by hand:\n"
      "    {{\"mcpServers\": {{\"lumovessa\": {{\"command\": \"/absolute/path/to/lumovessa-mcp\"}}}}}}\n"
      "\n"
      "ENVIRONMENT:\n"
      "    LUMOVESSA_CONTROL_FILE     Path of the app's control.json\n"
      "                          (default: {})\n"
      "    LUMOVESSA_MCP_AUTOLAUNCH   1 = on macOS, launch Lumovessa if it is not running (default off)\n"
      "    LUMOVESSA_MCP_PROFILE      full (default) or core: the same as --profile (the option wins)\n"
      "    LUMOVESSA_MCP_LOG          Log filter for stderr, e.g. info, debug (default: info)\n",
      kServerVersion, shown);
}

// Since the walk stops at the first deciding argument, `--profile x --version` prints the version
// without checking x, while `--bad --version` is a usage error.
std::variant<CommandLine, ImmediateExit> parse_command_line(std::span<const std::string_view> args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--version" || a == "-V") {
      return ImmediateExit{kExitOk, fmt::format("lumovessa-mcp {}\n", kServerVersion), {}};
    }
    if (a == "--help" || a == "-h") return ImmediateExit{kExitOk, help_text(), {}};
    if (a == "--profile") {
      if (i + 1 == args.size()) {
        return ImmediateExit{kExitUsage, {}, usage_error("--profile needs a value (full or core)")};
      }
      // Takes the next argument whatever it looks like: `--profile --help` sets the value "--help"
      // and prints no help.
      line.profile = std::string(args[++i]);
      continue;
    }
    if (a.starts_with("--profile=")) {
      // `--profile=` with nothing after it still sets a value, the empty text, so the environment
      // is not consulted.
      line.profile = std::string(a.substr(std::string_view("--profile=").size()));
      continue;
    }
    // Arguments are text: bytes that are not UTF-8 are shown replaced.
    const std::string shown = core::lossy_utf8(a);
    return ImmediateExit{kExitUsage, {},
                         fmt::format("lumovessa-mcp: unknown argument `{}`\n\n{}\n", shown, help_text())};
  }
  return line;
}

int run_program(std::span<const std::string_view> args) {
  // A client that closes our output makes writes fail with EPIPE, which the
  // writer treats as the end of the session; the signal would kill us.
  ::signal(SIGPIPE, SIG_IGN);
  // Must come before the first worker thread starts.
  keep_large_buffers();

  auto parsed = parse_command_line(args);
  if (auto* exit = std::get_if<ImmediateExit>(&parsed)) {
    print(stdout, exit->stdout_text);
    print(stderr, exit->stderr_text);
    return exit->status;
  }
  const CommandLine& line = std::get<CommandLine>(parsed);

  ToolProfile profile = ToolProfile::Full;
  std::optional<std::string> profile_warning;
  // When the option is given the environment is not read at all. A bad value here ends the program
  // with status 2, whereas a problem in the environment comes back as a warning and the run goes
  // on.
  if (line.profile) {
    const auto chosen = parse_profile(*line.profile);
    if (!chosen) {
      print(stderr, usage_error(fmt::format("unknown profile `{}` (use full or core)", *line.profile)));
      return kExitUsage;
    }
    profile = *chosen;
  } else {
    EnvironmentProfile env = profile_from_environment();
    profile = env.profile;
    // Held back until logging is installed below; a line written now would be dropped.
    profile_warning = std::move(env.warning);
  }

  log::install(log::filter_from_environment());
  if (profile_warning) log::warn(log::Target::Profile, *profile_warning);

  // Declared before the workers, which hold a reference to it, and optional so that it is
  // constructed inside the try and the handler can tell whether there is anything to stop.
  std::optional<asio::io_context> runtime;
  std::vector<std::thread> workers;
  try {
    runtime.emplace(kWorkerThreads);
    for (int i = 0; i < kWorkerThreads; ++i) {
      workers.emplace_back([&runtime] {
        // The guard keeps run() from returning while no work is queued, as at the start; the
        // thread then lasts until stop().
        auto guard = asio::make_work_guard(*runtime);
        runtime->run();
      });
    }
  } catch (const std::exception& e) {
    print(stderr, usage_error(fmt::format("cannot start async runtime: {}", e.what())));
    // If the second thread cannot start, the first may already be running. It has to be joined,
    // because destroying a joinable std::thread terminates the process. A worker that reaches
    // run() after the stop returns at once.
    if (runtime) runtime->stop();
    for (std::thread& w : workers) w.join();
    return kExitFailure;
  }

  std::optional<std::string> failure;
  try {
    failure = mcp_main(profile, *runtime);
  } catch (const std::exception& e) {
    // Turning the exception into a failure text lets control reach the stop and the joins below.
    failure = e.what();
  }
  // The workers return once their current handler is done; handlers still queued are not run.
  runtime->stop();
  for (std::thread& w : workers) w.join();
  if (failure) {
    // Subject to the log filter: with LUMOVESSA_MCP_LOG=off the exit status alone tells of the
    // failure.
    log::error(log::Target::Main, fmt::format("lumovessa-mcp stopped with an error: {}", *failure));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace lv::mcp
