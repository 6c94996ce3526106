#pragma once
// A blocking client of one control connection for tests, with bounded waits:
// what an AI client does on the wire (lines out, lines in, replies by id).

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin::control::test_client {

using namespace std::chrono_literals;

inline json::JsonValue parse(std::string_view text) { return json::read_raw_json_value(text).value(); }
inline std::string text_of(const json::JsonValue& value) { return json::to_compact_text(value); }

// A blocking client of one connection, with bounded waits.
class Client {
 public:
  explicit Client(int fd) : fd_(fd) {}
  Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  void send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send(std::string_view line) { send_raw(std::string(line) + "\n"); }
  // The next line, or none when the connection closed or nothing came. The
  // limits only bound a failing test: a busy machine may take seconds to pass
  // a 64 MiB line through the socket and the reader.
  std::optional<std::string> line(std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string out = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return out;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) {
        closed_ = true;
        return std::nullopt;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  json::JsonValue reply() {
    auto text = line();
    EXPECT_TRUE(text) << "no reply";
    return text ? parse(*text) : json::JsonValue();
  }
  json::JsonValue call(std::string_view method, std::string_view params = "{}", std::string_view id = "1") {
    send(fmt::format(R"({{"id":{},"method":"{}","params":{}}})", id, method, params));
    return reply();
  }
  bool ends_unanswered() {
    const auto more = line(60s);
    return !more && closed_;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

inline std::string error_code(const json::JsonValue& reply) {
  const json::JsonValue* error = reply.find("error");
  return error != nullptr ? *error->find("code")->as_string() : std::string("(no error)");
}
inline std::string error_message(const json::JsonValue& reply) {
  const json::JsonValue* error = reply.find("error");
  return error != nullptr ? *error->find("message")->as_string() : std::string("(no error)");
}

}  // namespace lv::desktop_plugin::control::test_client
