// The real lumovessa-desktop serving AI clients: the program started as a
// user starts it (here on the display xvfb-run gives) writes control.json in
// its application-data folder; a client reads it, connects to the socket it
// names, passes the hello with the token and drives the model executor; on
// SIGTERM the program ends with 143 and takes its control files with it.
// Usage: lv_apps_desktop_control_tests <path of lumovessa-desktop>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "bindings/desktop-plugin/control/tests/control_client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lv::desktop_plugin::control::test_client::Client;
using lv::desktop_plugin::control::test_client::error_code;
using lv::desktop_plugin::control::test_client::parse;
using lv::desktop_plugin::control::test_client::text_of;

// main sets this before any test runs, and as an absolute path: the forked child changes its
// directory before execl, so a relative path would no longer resolve.
std::string g_program;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The program in a home of its own; killed at the end if still running.
struct Program {
  // The directories and the log path are made before the fork, so parent and child agree on them.
  // The random number in the folder name keeps runs apart.
  Program() {
    work = fs::temp_directory_path() / ("lv-control-e2e-" + std::to_string(std::random_device{}()));
    home = work / "home";
    fs::create_directories(home);
    fs::create_directories(work / "run");
    // The XDG convention wants the runtime directory open to its owner alone, mode 0700.
    fs::permissions(work / "run", fs::perms::owner_all);
    log = work / "log";
    pid = ::fork();
    // Only the child enters here. A successful execl never returns, so status 127 means the
    // program could not be started; _exit skips the exit handlers and buffered output copied from
    // the test process.
    if (pid == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::chdir(work.c_str());
      ::execl(g_program.c_str(), g_program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() {
    // pid is -1 after a failed fork or once end_with has reaped the child. The test matters
    // because kill(-1, SIGKILL) would hit every process this user may signal.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // With an error_code remove_all reports failure instead of throwing, and an exception leaving
    // a destructor would end the test run.
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  // control.json once the program has written it.
  std::optional<fs::path> discovery_file(std::chrono::seconds limit) {
    const fs::path support = home / "Library" / "Application Support";
    // Only the sleeps are counted: 90s allows 900 tries 100 ms apart, plus the time the lookups
    // take.
    for (auto waited = 0ms; waited < limit; waited += 100ms) {
      std::error_code ec;
      // Until the program has created this folder the iterator fails into ec and equals the end
      // iterator, so the loop body is skipped and the next round tries again.
      for (const auto& entry : fs::directory_iterator(support, ec)) {
        if (fs::exists(entry.path() / "control.json")) return entry.path() / "control.json";
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }
  // Sends the signal and blocks until the child is gone. A death by signal is reported as shells
  // do, 128 plus its number, so SIGTERM (15) gives 143, the same as a plain exit with 143.
  int end_with(int signal) {
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  fs::path work, home, log;
  pid_t pid = -1;
};

Client connect_to(const std::string& endpoint) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", endpoint.c_str());
  // EXPECT, not ASSERT, since gtest's fatal checks need a function returning void; a failed
  // connect is recorded and the Client is still returned.
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << endpoint;
  return Client(fd);
}

TEST(ControlProgram, AClientDrivesTheRunningProgram) {
  Program program;
  ASSERT_GT(program.pid, 0);
  const auto file = program.discovery_file(90s);
  ASSERT_TRUE(file) << "no control.json; log:\n" << read_file(program.log);
  struct stat info {};
  ASSERT_EQ(::stat(file->c_str(), &info), 0);
  // The mask drops the file type bits; 0600 leaves the file, which holds the token, to its owner.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto discovery = parse(read_file(*file));
  EXPECT_EQ(text_of(*discovery.find("pid")), std::to_string(program.pid));
  EXPECT_EQ(*discovery.find("appVersion")->as_string(), "0.5.2");
  const std::string endpoint = *discovery.find("endpoint")->as_string();
  const std::string token = *discovery.find("token")->as_string();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(read_file(program.log).find(token), std::string::npos) << "the token reached the log";

  {
    Client stranger = connect_to(endpoint);
    stranger.send(R"({"hello":{"token":"0000"}})");
    // Replies are compared as whole lines, so key order and spacing count too.
    EXPECT_EQ(stranger.line(), R"({"hello":{"error":{"code":"unauthorized","message":"invalid token"},"ok":false}})");
  }
  Client c = connect_to(endpoint);
  // fmt turns doubled braces into single ones; only the lone {} takes the token.
  c.send(fmt::format(R"({{"hello":{{"token":"{}","protocol":1,"aiClient":{{"name":"E2E client","version":"1"}}}}}})", token));
  EXPECT_EQ(c.line(), R"({"hello":{"appVersion":"0.5.2","kernel":"lumovessa-kernel","ok":true,"protocol":1}})");

  const auto status = c.call("status");
  EXPECT_EQ(text_of(*status.find("result")->find("busy")), "[]") << text_of(status);
  EXPECT_EQ(text_of(*status.find("result")->find("recovery")->find("available")), "true");

  const auto created = c.call("new_part", R"({"name":"Driven"})");
  ASSERT_TRUE(created.find("result")) << text_of(created);
  EXPECT_EQ(*created.find("result")->find("operationId")->as_string(), "op1");
  const std::string model = *created.find("result")->find("modelId")->as_string();
  const auto changed = c.call(
      "apply_operations", fmt::format(R"({{"modelId":"{}","ops":[{{"op":"rename_part","name":"Renamed"}}]}})", model));
  ASSERT_TRUE(changed.find("result")) << text_of(changed);
  EXPECT_EQ(*changed.find("result")->find("operationId")->as_string(), "op2");
  const auto summary = c.call("get_model", fmt::format(R"({{"modelId":"{}"}})", model));
  EXPECT_EQ(*summary.find("result")->find("name")->as_string(), "Renamed") << text_of(summary);
  EXPECT_EQ(error_code(c.call("adopt_model")), "unknown_method");
  const auto listed = c.call("operation_status");
  // Two entries, op1 from new_part and op2 from the rename: reading the model and the refused
  // method must add none.
  EXPECT_EQ(listed.find("result")->find("operations")->as_array()->size(), 2u);

  EXPECT_EQ(program.end_with(SIGTERM), 143);
  // end_with has already waited for the process to finish, so these checks cannot race its
  // cleanup.
  EXPECT_FALSE(fs::exists(*file));
  EXPECT_FALSE(fs::exists(endpoint));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has removed its own flags from argv by now, which leaves the program's path at
  // argv[1].
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <lumovessa-desktop>\n", argv[0]);
    return 2;
  }
  g_program = fs::absolute(argv[1]).string();
  return RUN_ALL_TESTS();
}
