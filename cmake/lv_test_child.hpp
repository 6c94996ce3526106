#pragma once
// Runs a piece of a test in a child process under a resource limit and gives
// back the text the child reported: how a test makes a write fail part-way
// on a real file system (RLIMIT_FSIZE, the signal ignored so that a write
// fails with EFBIG instead), or an allocation fail inside an operation
// (RLIMIT_AS). A child that does not end normally reports how it ended.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace lv::test_support {

// `limit` runs in the child before `work`.
inline std::string run_in_limited_child(const std::function<void()>& limit, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return "(no pipe)";
  const pid_t child = ::fork();
  if (child < 0) return "(no child)";
  if (child == 0) {
    ::close(fds[0]);
    limit();
    const std::string report = work();
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[1024];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) report += "(the child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  return report;
}

inline std::string run_with_file_size_limit(std::size_t limit_bytes, const std::function<std::string()>& work) {
  return run_in_limited_child(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limit_bytes, limit_bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      },
      work);
}

// The child's address space may grow by `room_bytes` beyond what it holds
// when it starts.
inline std::string run_with_address_space_room(std::size_t room_bytes, const std::function<std::string()>& work) {
  return run_in_limited_child(
      [&] {
        std::size_t pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        const auto bytes = static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + room_bytes);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
      },
      work);
}

}  // namespace lv::test_support
