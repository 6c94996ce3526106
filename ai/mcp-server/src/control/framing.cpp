/*
 * Turns a socket's byte stream into lines and sends lines back out. The reader refills its buffer
 * only when every byte in it is used up, so one line may be pieced together from several reads and
 * one read may serve several lines. Writers share one socket and queue on its lock, each line
 * going out whole before the next begins.
 */
#include "ai/mcp-server/src/control/framing.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include <cstring>

#include "kernel/core/utf8.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::control {

namespace {
constexpr std::size_t kEncodeReserve = 128;
}

std::string encode_line(const json::JsonValue& value) {
  std::string out;
  out.reserve(kEncodeReserve);
  json::append_json(out, value, json::Layout::Compact);
  out.push_back('\n');
  return out;
}

asio::awaitable<std::expected<bool, std::string>> LineReader::read_line(std::string& out, std::size_t limit) {
  line_.clear();
  reset_ = false;
  for (;;) {
    if (begin_ == end_) {
      auto [error, n] =
          co_await socket_.async_read_some(asio::buffer(buffer_), asio::experimental::as_tuple(asio::use_awaitable));
      begin_ = 0;
      end_ = n;
      // The buffer is empty whenever a read is made, so line_ alone tells a close between messages
      // from one that cuts a message short.
      if (error == asio::error::eof || (!error && n == 0)) {
        if (line_.empty()) co_return false;
        co_return std::unexpected(std::string("connection closed in the middle of a message"));
      }
      if (error) {
        reset_ = error == asio::error::connection_reset;
        co_return std::unexpected(error.message());
      }
    }
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(start, '\n', available);
    const std::size_t candidate = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
    // Checked before the append, so line_ never outgrows the limit, even while no line feed has
    // arrived: with limit 10, 8 bytes held and 3 new ones fail.
    if (line_.size() + candidate > limit) {
      co_return std::unexpected(fmt::format("message larger than {} bytes", limit));
    }
    line_.append(start, candidate);
    begin_ += candidate;
    if (!lf) continue;
    ++begin_;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    out.clear();
    if (!core::valid_utf8(line_)) co_return std::unexpected(std::string("message is not UTF-8"));
    out.swap(line_);
    co_return true;
  }
}

LineWriter::~LineWriter() {
  // The overload with an error code keeps a failed shutdown from throwing out of the destructor.
  asio::error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_send, ignored);
}

asio::awaitable<std::expected<void, std::string>> LineWriter::write_line(const std::string& line) {
  // Held until the coroutine returns, so it spans every partial write of this line.
  AsyncLock held = co_await lock_.lock();
  // async_write repeats partial writes; a write that takes no byte ends it
  // with an error.
  auto [error, n] = co_await asio::async_write(socket_, asio::buffer(line), asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return std::unexpected(error.message());
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> write_message_line(std::shared_ptr<LineWriter> writer,
                                                                     std::string line) {
  co_return co_await writer->write_line(line);
}

}  // namespace lv::mcp::control
