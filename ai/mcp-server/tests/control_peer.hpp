#pragma once
// Test helpers for the control client: a control peer scripted from the
// wire format (a listening Unix socket in a temporary folder, its
// control.json, one script per accepted connection), a clock that runs only
// when the test moves it, and a launcher that only records.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/mcp-server/src/control/clock.hpp"
#include "ai/mcp-server/src/control/launcher.hpp"

namespace lv::mcp::test {

// A waiting test gives up after this long instead of hanging (a safeguard
// for broken code, never a timing).
inline constexpr std::chrono::seconds kGiveUp{120};

// One accepted connection, spoken to with blocking calls.
class PeerConnection {
 public:
  explicit PeerConnection(int fd) : fd_(fd) {}
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;
  ~PeerConnection() { close(); }

  // The next line without its line feed; nothing at the end of the stream.
  std::optional<std::string> read_line() {
    for (;;) {
      if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return line;
      }
      char chunk[65536];
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kGiveUp).count())) <= 0) return std::nullopt;
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Whether the client closed its sending side (reads the rest).
  bool at_end() {
    for (;;) {
      if (!buffer_.empty()) return false;
      char chunk[4096];
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kGiveUp).count())) <= 0) return false;
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return true;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void write_line(std::string_view line) { write(std::string(line) + "\n"); }
  // Waits until the client has sent something, reading none of it.
  bool has_input() {
    pollfd p{fd_, POLLIN, 0};
    return !buffer_.empty() || ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kGiveUp).count())) > 0;
  }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  // Stops receiving: the client's next write fails (EPIPE) while its reads
  // still wait.
  void shutdown_read() { ::shutdown(fd_, SHUT_RD); }

 private:
  int fd_;
  std::string buffer_;
};

using PeerScript = std::function<void(PeerConnection&)>;

// The hello reply of a desktop that accepts.
inline constexpr std::string_view kHelloOk =
    R"({"hello":{"appVersion":"0.5.2","kernel":"lumovessa-kernel","ok":true,"protocol":1}})";

// A peer that accepts the hello with the right token and answers each
// request with `answer(method, params, id)` (a whole reply line), until the
// client closes.
class ControlPeer {
 public:
  ControlPeer() {
    folder_ = std::filesystem::temp_directory_path() /
              fmt::format("lv-mcp-peer-{}-{}", ::getpid(), counter().fetch_add(1));
    std::filesystem::create_directories(folder_);
    endpoint_ = (folder_ / "control.sock").string();
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, endpoint_.data(), endpoint_.size());
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 16);
    write_control_file();
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~ControlPeer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    thread_.join();
    for (auto& t : connections_) t.join();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path control_file() const { return folder_ / "control.json"; }
  const std::string& endpoint() const { return endpoint_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::string token() const {
    std::lock_guard lock(mutex_);
    return token_;
  }

  // control.json naming this process (the peer runs in the test's own).
  void write_control_file(std::optional<std::string> pid = std::nullopt) {
    std::lock_guard lock(mutex_);
    write_file(control_file(), fmt::format(R"({{"version":1,"pid":{},"appVersion":"0.5.2","endpoint":"{}","token":"{}"}})",
                                           pid.value_or(std::to_string(::getpid())), endpoint_, token_));
  }
  // A new token, as a restarted desktop writes.
  void change_token(std::string token) {
    {
      std::lock_guard lock(mutex_);
      token_ = std::move(token);
    }
    write_control_file();
  }
  static void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  // Scripts for the next connections, in order; later ones use the last.
  void script(PeerScript s) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(s));
  }

  // Every line a client sent, over all connections.
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(line));
  }
  int accepted() const { return accepted_.load(); }

  // The standard script: hello checked against the token, then one reply
  // per request from `answer` (nothing when it gives nothing).
  static PeerScript serving(ControlPeer& peer,
                            std::function<std::optional<std::string>(const std::string& request)> answer) {
    return [&peer, answer](PeerConnection& c) {
      auto hello = c.read_line();
      if (!hello) return;
      peer.record(*hello);
      if (hello->find(fmt::format(R"("token":"{}")", peer.token())) == std::string::npos) {
        c.write_line(R"({"hello":{"ok":false,"error":{"code":"unauthorized","message":"invalid token"}}})");
        return;
      }
      c.write_line(kHelloOk);
      while (auto line = c.read_line()) {
        peer.record(*line);
        if (auto reply = answer(*line)) c.write_line(*reply);
      }
    };
  }

 private:
  static std::atomic<int>& counter() {
    static std::atomic<int> n{0};
    return n;
  }
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      if (stopping_) {
        ::close(fd);
        return;
      }
      PeerScript s;
      {
        std::lock_guard lock(mutex_);
        const std::size_t i = static_cast<std::size_t>(accepted_.load());
        if (!scripts_.empty()) s = scripts_[std::min(i, scripts_.size() - 1)];
      }
      ++accepted_;
      connections_.emplace_back([fd, s] {
        PeerConnection c(fd);
        if (s) s(c);
      });
    }
  }

  std::filesystem::path folder_;
  std::string endpoint_;
  std::string token_ = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<PeerScript> scripts_;
  std::vector<std::string> received_;
  std::thread thread_;
  std::vector<std::thread> connections_;
};

// A clock that moves only when told. Waits shorter than `auto_fire` end at
// once (moving the clock by their length), so that short pauses need no
// driving; longer ones wait for advance().
class ManualClock final : public control::ControlClock {
 public:
  explicit ManualClock(Duration auto_fire = Duration(1000)) : auto_fire_(auto_fire) {}

  TimePoint now() const override {
    std::lock_guard lock(mutex_);
    return TimePoint{} + elapsed_;
  }

  asio::awaitable<void> sleep(Duration delay) override {
    using Channel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
    auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      history_.push_back(delay);
      if (delay < auto_fire_) {
        elapsed_ += delay;
        fire_due_locked();
        if (on_advance_) on_advance_(elapsed_);
        co_return;
      }
      id = ++next_id_;
      sleepers_.push_back({id, elapsed_ + delay, delay, channel});
    }
    changed_.notify_all();
    struct Unregister {
      ManualClock& clock;
      std::uint64_t id;
      ~Unregister() {
        {
          std::lock_guard lock(clock.mutex_);
          std::erase_if(clock.sleepers_, [this](const Sleeper& s) { return s.id == id; });
        }
        clock.changed_.notify_all();
      }
    } unregister{*this, id};
    auto [error, fired] = co_await channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (error) throw asio::system_error(error);
  }

  // Moves the clock, ending the waits that fall due.
  void advance(Duration d) {
    std::lock_guard lock(mutex_);
    elapsed_ += d;
    fire_due_locked();
    if (on_advance_) on_advance_(elapsed_);
  }
  // Blocks until a wait of exactly `d` is pending.
  bool wait_for_sleeper(Duration d) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGiveUp, [&] {
      for (const Sleeper& s : sleepers_) {
        if (s.length == d) return true;
      }
      return false;
    });
  }
  // Blocks until `requested` waits of length `d` were asked for in all and
  // exactly `pending` of them still wait (an ended wait can linger briefly
  // until its coroutine runs again).
  bool wait_for_sleepers(Duration d, std::size_t requested, std::size_t pending) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGiveUp, [&] {
      const auto asked = static_cast<std::size_t>(std::count(history_.begin(), history_.end(), d));
      const auto waiting = static_cast<std::size_t>(
          std::count_if(sleepers_.begin(), sleepers_.end(), [&](const Sleeper& s) { return s.length == d; }));
      return asked >= requested && waiting == pending;
    });
  }
  std::vector<Duration> history() const {
    std::lock_guard lock(mutex_);
    return history_;
  }
  // Called (under the clock's lock) after the clock moved.
  void on_advance(std::function<void(Duration elapsed)> f) {
    std::lock_guard lock(mutex_);
    on_advance_ = std::move(f);
  }

 private:
  struct Sleeper {
    std::uint64_t id;
    Duration due;
    Duration length;
    std::shared_ptr<asio::experimental::concurrent_channel<void(asio::error_code, bool)>> channel;
  };
  void fire_due_locked() {
    for (const Sleeper& s : sleepers_) {
      if (s.due <= elapsed_) s.channel->try_send(asio::error_code{}, true);
    }
  }

  Duration auto_fire_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Duration elapsed_{0};
  std::uint64_t next_id_ = 0;
  std::vector<Sleeper> sleepers_;
  std::vector<Duration> history_;
  std::function<void(Duration)> on_advance_;
};

// Records launches; `on_launch` may bring the peer up; `outcome` is what the
// launcher reports.
class FakeLauncher final : public control::DesktopLauncher {
 public:
  control::LaunchOutcome launch() override {
    ++launches;
    if (on_launch) on_launch();
    return outcome;
  }
  std::string program() const override { return "fake-open"; }
  std::string command() const override { return "fake-open -b org.lumovessa.desktop"; }

  std::atomic<int> launches{0};
  std::function<void()> on_launch;
  control::LaunchOutcome outcome = control::LaunchExited{0};
};

// An io_context running on its own threads for the test's lifetime.
class Runtime {
 public:
  explicit Runtime(int threads = 2) : guard_(io_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Runtime() {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  asio::io_context& io() { return io_; }
  // Starts the awaitable; its result comes through the future.
  template <class T>
  std::future<T> start(asio::awaitable<T> a) {
    return asio::co_spawn(io_, std::move(a), asio::use_future);
  }
  template <class T>
  T run(asio::awaitable<T> a) {
    return finish(start(std::move(a)));
  }
  // The result of a started call; throws when it does not come.
  template <class T>
  static T finish(std::future<T> f) {
    if (f.wait_for(kGiveUp) != std::future_status::ready) throw std::runtime_error("the call did not finish");
    return f.get();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace lv::mcp::test

#include <sstream>

#include "ai/mcp-server/src/log/log.hpp"

namespace lv::mcp::test {

// Captures the log lines of a test, written from any thread.
class LogCapture {
 public:
  explicit LogCapture(std::string_view filter = "debug") : out_(&buffer_) {
    log::install(*log::parse_filter(filter), &out_);
  }
  ~LogCapture() { log::install(log::Filter{}); }
  std::string text() const { return buffer_.text(); }
  bool contains(std::string_view s) const { return text().find(s) != std::string::npos; }

 private:
  class Buffer : public std::streambuf {
   public:
    std::string text() const {
      std::lock_guard lock(mutex_);
      return text_;
    }

   protected:
    int_type overflow(int_type c) override {
      if (c != traits_type::eof()) {
        std::lock_guard lock(mutex_);
        text_.push_back(static_cast<char>(c));
      }
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::lock_guard lock(mutex_);
      text_.append(s, static_cast<std::size_t>(n));
      return n;
    }

   private:
    mutable std::mutex mutex_;
    std::string text_;
  };
  Buffer buffer_;
  std::ostream out_;
};

}  // namespace lv::mcp::test
