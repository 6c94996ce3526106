/*
 * Moves a session's traffic between two file descriptors using two threads. The calling thread
 * polls the input, cuts what it reads into lines and hands them to the session; answers go into a
 * queue guarded by a mutex, which the writer thread empties. An eventfd carries the one signal
 * going back: a failed write makes it readable and so ends the poll loop. Shutdown has a fixed
 * order, session first, then the writer, then the eventfd, because the writer's callback may use
 * that descriptor until its thread is joined.
 */
#include "ai/mcp-server/src/protocol/stdio.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ai/mcp-server/src/protocol/line_reader.hpp"
#include "kernel/core/errno_text.hpp"

namespace lv::mcp::protocol {

namespace {

constexpr std::size_t kReadChunk = 1 << 16;

// Writes all of `message` and a line feed, in one system call when the
// descriptor takes it whole; false when the descriptor refused it.
bool write_line(int fd, std::string_view message) {
  static const char kLineFeed = '\n';
  std::size_t done = 0;
  const std::size_t total = message.size() + 1;
  // A write may be partial, so each round resumes at `done`. For "abc" the total is 4: if 2 bytes
  // go out first, the next round offers "c" and the line feed; at 3 only the line feed is left.
  while (done < total) {
    iovec parts[2];
    int count = 0;
    if (done < message.size()) {
      parts[count++] = {const_cast<char*>(message.data() + done), message.size() - done};
    }
    parts[count++] = {const_cast<char*>(&kLineFeed), 1};
    const ssize_t n = ::writev(fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Shared by the FdWriter and its thread. The mutex guards `queue`, `closing` and `broken`; `fd`
// and `on_broken` are set before the thread starts and are read without it.
struct FdWriter::State {
  int fd;
  std::function<void()> on_broken;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  bool closing = false;
  bool broken = false;
  std::thread thread;

  void run() {
    for (;;) {
      std::string message;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return closing || !queue.empty(); });
        // Waking with an empty queue means closing. Messages still queued at close are written
        // first, one per round.
        if (queue.empty()) return;
        message = std::move(queue.front());
        queue.pop_front();
      }
      // Written without the lock, so send() never waits for a slow reader.
      if (!write_line(fd, message)) {
        {
          std::lock_guard lock(mutex);
          broken = true;
          queue.clear();
        }
        // Called unlocked, so the callback may ask broken(). It must not call close(), which would
        // make this thread join itself.
        if (on_broken) on_broken();
        return;
      }
    }
  }
};

FdWriter::FdWriter(int fd, std::function<void()> on_broken) : state_(std::make_shared<State>()) {
  state_->fd = fd;
  state_->on_broken = std::move(on_broken);
  state_->thread = std::thread([s = state_] { s->run(); });
}

FdWriter::~FdWriter() { close(); }

void FdWriter::send(std::string message) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->broken || state_->closing) return;
    state_->queue.push_back(std::move(message));
  }
  state_->wake.notify_one();
}

void FdWriter::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake.notify_one();
  // Joined once; a repeated call, such as the destructor's after an explicit close(), finds
  // nothing to join.
  if (state_->thread.joinable()) state_->thread.join();
}

bool FdWriter::broken() const {
  std::lock_guard lock(state_->mutex);
  return state_->broken;
}

ServeOutcome serve_fds(int in_fd, int out_fd, asio::any_io_executor executor,
                       std::shared_ptr<ServerHandler> handler) {
  // Woken when the output breaks, so that a read of a quiet input stops.
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC);
  auto writer = std::make_shared<FdWriter>(out_fd, [wake_fd] {
    if (wake_fd >= 0) {
      const std::uint64_t one = 1;
      (void)!::write(wake_fd, &one, sizeof one);
    }
  });
  Session session(std::move(executor), std::move(handler), writer);
  LineSplitter splitter;
  ServeOutcome outcome{false, "end of input"};
  std::string buffer(kReadChunk, '\0');
  const auto on_line = [&](std::string_view line) { session.on_line(line); };
  const auto on_oversized = [&] { session.on_oversized_line(); };
  for (;;) {
    pollfd fds[2] = {{in_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // Without an eventfd only the input is watched, and a broken output no longer interrupts the
    // wait.
    const int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      outcome.reason = std::string("cannot wait for input: ") + core::errno_text(error);
      break;
    }
    if (wake_fd >= 0 && (fds[1].revents & POLLIN) != 0) {
      outcome.reason = "the output was closed";
      break;
    }
    // Any event leads to the read, not just POLLIN: a hang-up or error may come alone, and read()
    // then tells which it is.
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(in_fd, buffer.data(), buffer.size());
    if (n < 0) {
      const int error = errno;
      if (error == EINTR || error == EAGAIN) continue;
      outcome.reason = std::string("cannot read input: ") + core::errno_text(error);
      break;
    }
    if (n == 0) {
      splitter.finish(on_line, on_oversized);
      break;
    }
    splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), on_line, on_oversized);
  }
  outcome.initialized = session.initialized();
  session.end();
  writer->close();
  if (wake_fd >= 0) ::close(wake_fd);
  return outcome;
}

}  // namespace lv::mcp::protocol
