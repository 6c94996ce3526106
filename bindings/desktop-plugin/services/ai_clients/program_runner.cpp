/*
 * Runs a client's program with posix_spawn, gathers its two output streams on two threads and
 * polls for its exit until a deadline. run_client_program prepares the environment with
 * child_search_path, opens the pipes, spawns the child, hands each read end to a drain thread and
 * then alternates waitpid with sleep_for. The text buffers are owned jointly by caller and
 * readers, because the failure paths detach the readers instead of joining them. A child that
 * exits with a nonzero status still yields a ProgramOutput; error messages are for launches, waits
 * and deadlines that fail.
 */
#include "bindings/desktop-plugin/services/ai_clients/program_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bindings/desktop-plugin/shell/links.hpp"
#include "kernel/core/errno_text.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace lv::ai_clients {
namespace {

namespace fs = std::filesystem;

// Reads a pipe to its end into a buffer the reader thread shares with the
// caller; the buffer outlives both (a timed-out run leaves its readers).
void drain(int fd, std::shared_ptr<std::string> into) {
  std::string block(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero means that every write end is closed. A read error ends the loop as well, and the text
    // gathered so far stays in the buffer.
    if (n <= 0) break;
    into->append(block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// -1 marks an end that is closed or that now belongs to a reader thread.
struct Pipe {
  int read = -1;
  int write = -1;
};

std::optional<int> make_pipe(Pipe& pipe) {
  int fds[2];
  // Close-on-exec is set as the pipe is created, so a program started meanwhile by another thread
  // does not inherit the ends. Returns the errno value on failure, nothing on success.
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe = {fds[0], fds[1]};
  return std::nullopt;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // Resetting to -1 makes a second call harmless, which lets the cleanup paths close ends without
  // tracking who has them.
  fd = -1;
}

// Sleeps the whole period, resuming after a signal.
void sleep_for(std::chrono::nanoseconds period) {
  // nanosleep wants less than a full second in the nanosecond field: 50 ms becomes 0 s and
  // 50000000 ns.
  timespec remaining{static_cast<time_t>(period.count() / 1000000000), static_cast<long>(period.count() % 1000000000)};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<std::string> child_search_path(const fs::path& program, const char* home, const char* inherited) {
  std::vector<std::string> entries;
  if (program.has_parent_path()) entries.push_back(program.parent_path().native());
  entries.emplace_back("/opt/homebrew/bin");
  entries.emplace_back("/usr/local/bin");
  if (home != nullptr) entries.push_back((fs::path(home) / ".local/bin").native());
  if (inherited != nullptr) {
    std::string_view rest = inherited;
    for (;;) {
      const auto colon = rest.find(':');
      // Empty entries survive: "/usr/bin::/bin" gives "/usr/bin", "" and "/bin". At the last entry
      // colon is npos, and substr then takes all the rest.
      entries.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::string joined;
  for (const std::string& entry : entries) {
    // PATH has no way to escape a colon. Inherited entries were split at colons, so only the
    // program's folder or the one under HOME can trip this.
    if (entry.find(':') != std::string::npos) return std::nullopt;
    // The first entry is told by its address; testing joined alone would lose the separator after
    // an empty first entry.
    if (!joined.empty() || &entry != &entries.front()) joined += ':';
    joined += entry;
  }
  return joined;
}

std::expected<ProgramOutput, std::string> run_client_program(const fs::path& program,
                                                             const std::vector<std::string>& args,
                                                             std::chrono::milliseconds deadline) {
  const std::string shown = shell::path_text(program);
  auto cannot_run = [&](int error) {
    return std::unexpected(fmt::format("cannot run {}: {}", shown, core::errno_text(error)));
  };

  // The child's environment: the inherited one with PATH replaced.
  const char* home = std::getenv("HOME");
  const auto search_path = child_search_path(program, home, std::getenv("PATH"));
  std::vector<std::string> environment;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // The inherited PATH is dropped only when a replacement exists, so the child gets the old one
    // or the new one, not both.
    if (search_path && std::string_view(*e).starts_with("PATH=")) continue;
    environment.emplace_back(*e);
  }
  if (search_path) environment.push_back("PATH=" + *search_path);
  // Pointers are taken only once environment is complete, since growing the vector could move its
  // strings. The strings must also outlive the spawn call. The same holds for words and argv
  // below.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> words;
  words.push_back(program.native());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Pipe out;
  Pipe err;
  if (auto error = make_pipe(out)) return cannot_run(*error);
  if (auto error = make_pipe(err)) {
    close_fd(out.read);
    close_fd(out.write);
    return cannot_run(*error);
  }
  // The child inherits only its three standard streams: the pipes' ends go
  // onto 1 and 2 and every descriptor above 2 is closed, whatever else this
  // process has open.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  // File actions run in the order they were added. The pipe ends must be duplicated onto 1 and 2
  // before this closes the originals; the duplicates do not carry close-on-exec and so stay open
  // in the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (home != nullptr) posix_spawn_file_actions_addchdir_np(&actions, home);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Signals this process ignores or blocks are restored for the child.
  sigset_t defaults;
  sigfillset(&defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the two signal sets above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's write ends have to go before anything waits for the readers: while one stays
  // open, its pipe never reaches its end and join would not return.
  close_fd(out.write);
  close_fd(err.write);
  // posix_spawn returns the error number itself rather than setting errno.
  if (spawned != 0) {
    close_fd(out.read);
    close_fd(err.read);
    return cannot_run(spawned);
  }

  auto standard_output = std::make_shared<std::string>();
  auto standard_error = std::make_shared<std::string>();
  std::thread out_reader;
  std::thread err_reader;
  try {
    // Each stream gets its own thread, so a child that fills one pipe is not stuck while the other
    // is being read. The descriptor is set to -1 once its thread has started, as drain closes it;
    // the handler below then closes only what no thread took.
    out_reader = std::thread(drain, out.read, standard_output);
    out.read = -1;
    err_reader = std::thread(drain, err.read, standard_error);
    err.read = -1;
  } catch (const std::system_error& e) {
    // No thread to read with: the child is stopped and reaped, and a reader
    // that did start ends when its pipe closes.
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Destroying a joinable std::thread terminates the process, so a started reader is detached.
    if (out_reader.joinable()) out_reader.detach();
    close_fd(out.read);
    close_fd(err.read);
    return std::unexpected(fmt::format("cannot run {}: {}", shown, e.what()));
  }

  // The steady clock keeps changes of the system time from stretching or cutting the deadline.
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    const pid_t waited = ::waitpid(child, &status, WNOHANG);
    if (waited == child) {
      // Both joins precede the moves, because the readers append to the buffers until their pipes
      // end.
      out_reader.join();
      err_reader.join();
      return ProgramOutput{std::move(*standard_output), std::move(*standard_error),
                           WIFEXITED(status) && WEXITSTATUS(status) == 0};
    }
    if (waited < 0 && errno != EINTR) {
      // Saved at once, since kill may overwrite errno.
      const int error = errno;
      ::kill(child, SIGKILL);
      out_reader.detach();
      err_reader.detach();
      return std::unexpected(fmt::format("waiting for {}: {}", shown, core::errno_text(error)));
    }
    // Tested after waitpid, so a child that ended during the last sleep still counts as finished,
    // and even a zero deadline gets one look. With 10 s and 50 ms pauses this makes about 200
    // rounds.
    if (std::chrono::steady_clock::now() >= end) break;
    sleep_for(kProgramPoll);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  // SIGKILL cannot be caught, so a blocking wait serves here; it reaps the child so that no zombie
  // is left.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The readers end once the pipes close (a grandchild holding them keeps
  // them open); nothing waits for them.
  out_reader.detach();
  err_reader.detach();
  std::string joined_args;
  for (const std::string& arg : args) {
    if (!joined_args.empty()) joined_args += ' ';
    joined_args += arg;
  }
  // The cast drops fractions: a deadline of 2500 ms is shown as 2 s.
  return std::unexpected(fmt::format("`{} {}` did not finish within {} s", shell::path_text(program.filename()),
                                     joined_args,
                                     std::chrono::duration_cast<std::chrono::seconds>(deadline).count()));
}

}  // namespace lv::ai_clients
