// The AI-assistants dialog waits for one ai_clients_status: all eight clients
// present, each with a configuration holding other servers and the entry,
// and a `claude` that answers at once. Goal: one status under 200 ms.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bindings/desktop-plugin/services/ai_clients/status.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lv::ai_clients;

// The parent folders come first because an ofstream does not create them. The temporary stream is
// closed at the end of its statement, so the file is complete when write returns.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A home holding every client, built once.
struct Home {
  // The process id keeps benchmarks running side by side apart; remove_all clears what an earlier
  // process with the same id may have left.
  Home() : root(fs::temp_directory_path() / ("lv-ai-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(root);
    const fs::path home = root / "home";
    const fs::path support = home / "Library/Application Support";
    // Twenty other servers stand before the entry, under "mcpServers" and again under "servers",
    // so one text suits clients of either key.
    std::string servers;
    for (int i = 0; i < 20; ++i) servers += "\"s" + std::to_string(i) + "\": {\"command\": \"/usr/bin/s\"}, ";
    const std::string json = "{\"theme\": \"dark\", \"mcpServers\": {" + servers +
                             "\"lumovessa\": {\"command\": \"/opt/lv/lumovessa-mcp\"}}, \"servers\": {" + servers +
                             "\"lumovessa\": {\"command\": \"/opt/lv/lumovessa-mcp\"}}}";
    for (const fs::path& file : {support / "Claude/claude_desktop_config.json", home / ".cursor/mcp.json",
                                 support / "Code/User/mcp.json", home / ".config/devin/mcp_config.json",
                                 home / ".gemini/settings.json", home / ".lmstudio/mcp.json"}) {
      write(file, json);
    }
    write(home / ".codex/config.toml",
          "model = \"o3\"\n[mcp_servers.a]\ncommand = \"/a\"\n[mcp_servers.lumovessa]\ncommand = "
          "\"/opt/lv/lumovessa-mcp\"\n");
    // The script prints a "Command:" line whatever its arguments, so a status pays for starting a
    // process but not for a real client's work.
    write(home / ".local/bin/claude", "#!/bin/sh\necho '  Command: /opt/lv/lumovessa-mcp'\n");
    ::chmod((home / ".local/bin/claude").c_str(), 0755);
    env = ai_client_environment_from(home, nullptr, nullptr, nullptr);
    // Neither folder is ever created, so no program installed on the machine is picked up through
    // this list.
    env.extra_program_folders = {root / "none-1", root / "none-2"};
  }
  ~Home() { fs::remove_all(root); }
  fs::path root;
  AiClientEnvironment env;
};

void BM_AiClientsStatus(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the files are then written once and removed at program exit.
  static Home home;
  const std::optional<std::string> server = "/opt/lv/lumovessa-mcp";
  for (auto _ : state) {
    const AiClientsStatus status = ai_clients_status_job(home.env, server);
    // In catalogue order index 1 is Claude Code, the client answered by the script.
    if (status.clients.size() != kClientCount || !status.clients[1].up_to_date) state.SkipWithError("wrong status");
    benchmark::DoNotOptimize(status);
  }
  state.SetItemsProcessed(state.iterations());
}
// Time spent in a child process is not part of this process's CPU time, so the wall clock is
// measured.
BENCHMARK(BM_AiClientsStatus)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
