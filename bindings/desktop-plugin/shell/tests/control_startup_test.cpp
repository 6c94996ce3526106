/*
 * Runs the control server's start-up against real files and sockets in temporary folders. Most
 * tests go through start(), which keeps the socket and token handed to the listener callback, and
 * then inspect the folder, the host's log lines and its state registry. Others call the steps
 * directly: choosing the socket path, clearing files of a dead process and writing the JSON file.
 * The signal test needs a child process, because the code under test ends the process it runs in.
 */
#include "bindings/desktop-plugin/shell/control_startup.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bindings/desktop-plugin/tests/recording_host.hpp"
#include "lv_test_files.hpp"

namespace lv::shell {
namespace {

namespace fs = std::filesystem;
using desktop_plugin::testing::RecordingHost;

// A private folder per test; its name is fixed by the test so that a death
// test's child finds the same one.
struct Folder {
  explicit Folder(std::string suffix = {}) {
    path = fs::temp_directory_path() /
           ("lv-control-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix);
    // Clears what an aborted run left under the same name; the suffix keeps apart folders that one
    // test makes in a loop.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  std::string read(const fs::path& name) const { return test_support::read_file(path / name); }
  void write(const fs::path& name, const std::string& text) const { test_support::write_file(path / name, text); }
  fs::path path;
};

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a link put in place of the file is not mistaken for it. 0xFFFF
  // lies outside the 0777 mask, so a missing file can never match an expected mode.
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 0777;
}

bool is_socket_file(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Connects to the socket file; true when something listens there.
bool connects(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than sun_path holds, so the zeroed struct still ends the path
  // with a null; a longer path would be cut short.
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  // A stream connect succeeds as soon as the socket listens, without an accept, so no server loop
  // is needed. A socket file whose listener is closed refuses it.
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Holds the socket for as long as the test needs it; the connection check in the first test
// depends on it still being open.
struct Started {
  std::shared_ptr<ControlFiles> files;
  UniqueFd socket;
  std::string token;
};

Started start(RecordingHost& host) {
  Started started;
  // The callback fills a local by reference and the tests read the token right after start(), so
  // they rely on it running before start_control_server returns.
  started.files = start_control_server(host, [&](UniqueFd socket, std::string token) {
    started.socket = std::move(socket);
    started.token = std::move(token);
  });
  return started;
}

bool is_token(const std::string& text) {
  // 64 lower-case hex digits stand for 32 bytes; upper-case digits do not pass.
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(ControlStartup, DiscoveryFileSocketAndToken) {
  Folder folder;
  fs::create_directories(folder.path / "app" / "ipc");
  // The folder exists beforehand with wider rights, so the later 0700 check proves that start-up
  // tightens an existing folder and not just one it creates.
  fs::permissions(folder.path / "app" / "ipc", fs::perms(0755));
  folder.write("app/control.sock", "left by the earlier layout");
  RecordingHost host;
  host.app_data = folder.path / "app";
  const Started first = start(host);
  ASSERT_NE(first.files, nullptr) << ::testing::PrintToString(host.log_lines);
  const std::string socket = (folder.path / "app" / "ipc" / "control.sock").native();
  EXPECT_EQ(first.files->socket_path, socket);
  EXPECT_EQ(first.files->json_path, folder.path / "app" / "control.json");
  EXPECT_TRUE(is_token(first.token));
  EXPECT_EQ(first.files->token, first.token);
  // Five members in order, two spaces, no final line break.
  EXPECT_EQ(folder.read("app/control.json"), "{\n  \"appVersion\": \"0.5.2\",\n  \"endpoint\": \"" + socket +
                                                 "\",\n  \"pid\": " + std::to_string(::getpid()) +
                                                 ",\n  \"token\": \"" + first.token + "\",\n  \"version\": 1\n}");
  EXPECT_EQ(mode_of(folder.path / "app" / "control.json"), 0600U);
  EXPECT_EQ(mode_of(folder.path / "app" / "ipc"), 0700U);
  EXPECT_EQ(mode_of(socket), 0600U);
  EXPECT_TRUE(is_socket_file(socket));
  EXPECT_FALSE(fs::exists(folder.path / "app" / "control.sock"));
  EXPECT_FALSE(fs::exists(folder.path / "app" / "control.json.tmp"));
  EXPECT_TRUE(connects(socket)) << "the listener was handed a listening socket";
  EXPECT_EQ(host.log_lines, std::vector<std::string>{"[control] listening on " + socket});
  // The token gives access to the server and must stay out of the log; it belongs only in the 0600
  // discovery file.
  for (const std::string& line : host.log_lines) EXPECT_EQ(line.find(first.token), std::string::npos);
  EXPECT_EQ(host.state().try_get<ControlFiles>(), first.files);

  // A second start makes a new token; the record registered first stays.
  RecordingHost again;
  again.app_data = host.app_data;
  // Registers the first record before the second start, so that start finds the type taken: it
  // returns the old record, yet control.json carries the new token.
  again.state().manage(first.files);
  const Started second = start(again);
  EXPECT_TRUE(is_token(second.token));
  EXPECT_NE(second.token, first.token);
  EXPECT_EQ(second.files, first.files);
  EXPECT_NE(folder.read("app/control.json").find(second.token), std::string::npos);
}

TEST(ControlStartup, SocketBesideIpcPastOneHundredBytes) {
  for (const std::size_t length : {std::size_t{100}, std::size_t{101}}) {
    SCOPED_TRACE(length);
    Folder folder("-" + std::to_string(length));
    const std::size_t tail = std::string_view("/ipc/control.sock").size();
    const std::size_t base = folder.path.native().size() + 1;
    // Leaves room for at least one letter in the folder name below and keeps that unsigned
    // subtraction from wrapping.
    ASSERT_LT(base + tail, length);
    // Pads the name so that the full socket path has exactly the wanted length. With a 40-byte
    // folder, base is 41 and tail 17, so length 100 takes 42 letters: 41 + 42 + 17 = 100.
    const fs::path app = folder.path / std::string(length - tail - base, 'a');
    ASSERT_EQ((app / "ipc" / "control.sock").native().size(), length);
    const auto path = control_socket_path(app);
    ASSERT_TRUE(path) << path.error();
    if (length == 100) {
      EXPECT_EQ(*path, (app / "ipc" / "control.sock").native());
      EXPECT_EQ(mode_of(app / "ipc"), 0700U);
      EXPECT_EQ(mode_of(app), 0700U) << "folders made on the way are private too";
    } else {
      EXPECT_EQ(*path, (app / "control.sock").native());
      // The shorter path is only computed: in this branch neither the application folder nor ipc
      // is created.
      EXPECT_FALSE(fs::exists(app));
    }
  }
}

TEST(ControlStartup, StaleFilesOfAProcessThatIsGone) {
  struct Case {
    std::string what;
    // Pasted into the file unquoted, so a case can supply a string, a fraction or an exponent;
    // empty leaves the member out.
    std::string pid;       // JSON text
    std::string endpoint;  // relative to the folder, "" for none
    bool removed;          // control.json and the check's answer
    bool endpoint_removed;
  };
  // A whole, non-negative pid with no live process makes the file stale. 999999999 is above what
  // Linux and macOS hand out; 2^31 and 2^32 would become negative and 0 if cut to 32 bits, yet
  // must count as gone. Any other form of pid leaves everything in place. The endpoint goes only
  // when its path, as written, lies inside the folder: "." and ".." steps and the sibling app2 do
  // not qualify.
  const Case cases[] = {
      {"no such process", "999999999", "app/ipc/control.sock", true, true},
      {"pid 0", "0", "app/ipc/control.sock", true, true},
      {"pid 2^31", "2147483648", "app/ipc/control.sock", true, true},
      {"pid 2^32", "4294967296", "app/ipc/control.sock", true, true},
      {"endpoint outside the folder", "999999999", "outside.sock", true, false},
      {"endpoint through ..", "999999999", "app/../outside.sock", true, false},
      {"endpoint through .", "999999999", "app/./ipc/control.sock", true, false},
      {"endpoint the folder's name as a text prefix", "999999999", "app2/control.sock", true, false},
      {"a running process", std::to_string(::getpid()), "app/ipc/control.sock", false, false},
      {"init (alive, perhaps someone else's)", "1", "app/ipc/control.sock", false, false},
      {"pid a string", "\"999999999\"", "app/ipc/control.sock", false, false},
      {"pid negative", "-5", "app/ipc/control.sock", false, false},
      {"pid with a fraction", "999999999.0", "app/ipc/control.sock", false, false},
      {"pid with an exponent", "1e9", "app/ipc/control.sock", false, false},
      {"pid missing", "", "app/ipc/control.sock", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    fs::create_directories(folder.path / "app" / "ipc");
    fs::create_directories(folder.path / "app2");
    // Every candidate exists in every case, so a file missing afterwards was removed by the check.
    for (const char* name : {"app/ipc/control.sock", "outside.sock", "app2/control.sock"}) folder.write(name, "");
    std::string text = "{\"endpoint\": \"" + (folder.path / c.endpoint).native() + "\"";
    if (!c.pid.empty()) text += ", \"pid\": " + c.pid;
    text += "}";
    folder.write("app/control.json", text);
    RecordingHost host;
    host.app_data = folder.path / "app";
    EXPECT_EQ(check_stale_control_file(folder.path / "app"), c.removed);
    EXPECT_EQ(fs::exists(folder.path / "app" / "control.json"), !c.removed);
    // Resolves the dots to the file really meant, app/../outside.sock to outside.sock, and also
    // works once that file is gone.
    const fs::path named = fs::weakly_canonical(folder.path / c.endpoint);
    EXPECT_EQ(fs::exists(named), !c.endpoint_removed);
  }
  // Unreadable, not JSON, not an object: nothing happens.
  for (const std::string text : {"", "{", "[1]", "{\"pid\": 999999999} x"}) {
    Folder folder;
    folder.write("control.json", text);
    EXPECT_FALSE(check_stale_control_file(folder.path)) << text;
    EXPECT_TRUE(fs::exists(folder.path / "control.json"));
  }
}

TEST(ControlStartup, StartUpLogsTheRemovalOfStaleFiles) {
  Folder folder;
  // The endpoint lies outside the folder, so only control.json is up for removal; start-up then
  // carries on and still returns a record.
  folder.write("control.json", R"({"pid": 999999999, "endpoint": "/nowhere"})");
  RecordingHost host;
  host.app_data = folder.path;
  ASSERT_NE(start(host).files, nullptr);
  ASSERT_EQ(host.log_lines.size(), 2U);
  EXPECT_EQ(host.log_lines[0], "[control] removed control files left by a previous run that did not exit cleanly");
}

TEST(ControlStartup, FailuresDisableTheServer) {
  {
    RecordingHost host;  // no application-data folder
    EXPECT_EQ(start(host).files, nullptr);
    EXPECT_EQ(host.log_lines, std::vector<std::string>{"[control] disabled: no app data dir: no home folder"});
  }
  {
    Folder folder;
    // A plain file where a parent folder is needed makes creating the application folder fail.
    folder.write("file", "");
    RecordingHost host;
    host.app_data = folder.path / "file" / "app";
    EXPECT_EQ(start(host).files, nullptr);
    ASSERT_EQ(host.log_lines.size(), 1U);
    EXPECT_TRUE(host.log_lines[0].starts_with("[control] disabled: create " + (folder.path / "file" / "app").native() + ": "))
        << host.log_lines[0];
  }
  {
    // control.json.tmp cannot be made: the write fails, nothing listens.
    Folder folder;
    // A non-empty folder under the temporary's name can be neither unlinked nor opened for
    // writing, which forces the failure after the socket has been bound.
    fs::create_directories(folder.path / "control.json.tmp" / "x");
    RecordingHost host;
    host.app_data = folder.path;
    bool listener_called = false;
    // Called directly, not through start(), to see whether the callback ran: the socket may be
    // handed over only once the discovery file is written.
    EXPECT_EQ(start_control_server(host, [&](UniqueFd, std::string) { listener_called = true; }), nullptr);
    EXPECT_FALSE(listener_called);
    ASSERT_EQ(host.log_lines.size(), 1U);
    EXPECT_TRUE(host.log_lines[0].starts_with("[control] disabled: write " + (folder.path / "control.json.tmp").native() +
                                              ": "))
        << host.log_lines[0];
    const fs::path socket = folder.path / "ipc" / "control.sock";
    EXPECT_TRUE(is_socket_file(socket)) << "the socket file stays for the next start";
    EXPECT_FALSE(connects(socket.native())) << "but the socket is closed";
    EXPECT_FALSE(fs::exists(folder.path / "control.json"));
    EXPECT_FALSE(host.state().has<ControlFiles>());
  }
}

TEST(ControlStartup, WriteJsonAtomicallyReplacesALeftoverTemporary) {
  Folder folder;
  folder.write("control.json.tmp", "half");
  folder.write("control.json", "old");
  ASSERT_TRUE(write_json_atomically(folder.path / "control.json", "new"));
  EXPECT_EQ(folder.read("control.json"), "new");
  EXPECT_EQ(mode_of(folder.path / "control.json"), 0600U);
  EXPECT_FALSE(fs::exists(folder.path / "control.json.tmp"));
  // The parent folder is not created on demand, and the error names the temporary, since that is
  // the first file written.
  const auto failed = write_json_atomically(folder.path / "missing" / "control.json", "x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("write " + (folder.path / "missing" / "control.json.tmp").native() + ": "));
}

// The signal ends the process with 128 + its number after removing both
// files; the child checks that they were there first.
void start_and_raise(const fs::path& app, int signal) {
  RecordingHost host;
  host.app_data = app;
  const Started started = start(host);
  // Status 1 differs from both expected signal statuses, so a failed start cannot pass for a
  // handled signal.
  if (!started.files || !fs::exists(started.files->json_path) || !fs::exists(started.files->socket_path)) ::_exit(1);
  ::raise(signal);
  // Returning would count as the child not having died, so it waits here for the signal handling
  // to end it.
  for (;;) ::pause();
}

TEST(ControlStartupDeathTest, SignalsRemoveTheFilesAndEndTheProcess) {
  // This style runs the test anew in a fresh process up to the death statement instead of
  // continuing in a fork, so the child makes its own folder under the same name.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // SIGTERM is 15 and SIGINT 2, so 128 + 15 = 143 and 128 + 2 = 130. ExitedWithCode requires a
  // regular exit; a process killed by the signal itself would not match.
  for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
    SCOPED_TRACE(signal);
    Folder folder("-" + std::to_string(signal));
    EXPECT_EXIT(start_and_raise(folder.path, signal), ::testing::ExitedWithCode(status), "");
    EXPECT_FALSE(fs::exists(folder.path / "control.json"));
    EXPECT_FALSE(fs::exists(folder.path / "ipc" / "control.sock"));
    EXPECT_TRUE(fs::exists(folder.path / "ipc"));
  }
}

}  // namespace
}  // namespace lv::shell
