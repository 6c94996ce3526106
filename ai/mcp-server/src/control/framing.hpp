#pragma once
// The control protocol's framing: one compact JSON value per line, UTF-8,
// ended by a line feed, at most 64 MiB per line. The reader of one line
// (the handshake's reply and every later reply) and the writer of one line,
// whose lock keeps the lines of concurrent requests whole.

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "ai/mcp-server/src/control/async_mutex.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::control {

using Socket = asio::local::stream_protocol::socket;

// Longest control line, line feed not counted (a carriage return before it
// counts).
inline constexpr std::size_t kMaxMessageBytes = 67'108'864;
inline constexpr std::size_t kReadBufferBytes = 8192;

// The value's compact JSON text (object members in ascending key order)
// and one line feed.
std::string encode_line(const json::JsonValue& value);

// The read half of a connection, read through an 8,192-byte buffer. Bytes
// buffered behind one line stay for the next.
class LineReader {
 public:
  explicit LineReader(Socket socket) : socket_(std::move(socket)) {}

  // One line into `out` (without its line feed and a carriage return right
  // before it): true; the stream ended cleanly before a further line: false;
  // otherwise the error's text: "message larger than {limit} bytes",
  // "connection closed in the middle of a message", "message is not UTF-8"
  // (`out` left empty), or the socket's error.
  asio::awaitable<std::expected<bool, std::string>> read_line(std::string& out, std::size_t limit = kMaxMessageBytes);

  Socket& socket() noexcept { return socket_; }
  // Whether the last read failed because the peer reset the connection.
  bool reset_by_peer() const noexcept { return reset_; }

 private:
  Socket socket_;
  bool reset_ = false;
  std::array<char, kReadBufferBytes> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string line_;
};

// The write half behind its lock. Dropping the last share shuts down the
// sending direction, so that the desktop program sees the end of the stream.
class LineWriter {
 public:
  explicit LineWriter(Socket socket) : socket_(std::move(socket)) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter();

  // Writes the whole line under the lock; the first error's text.
  asio::awaitable<std::expected<void, std::string>> write_line(const std::string& line);

 private:
  Socket socket_;
  AsyncMutex lock_;
};

// The writer task of one request: owns its line and its share of the
// writer, so that a line once begun is finished even when the request that
// asked for it is abandoned.
asio::awaitable<std::expected<void, std::string>> write_message_line(std::shared_ptr<LineWriter> writer,
                                                                     std::string line);

}  // namespace lv::mcp::control
