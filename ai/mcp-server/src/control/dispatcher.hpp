#pragma once
// The reply dispatcher of a control connection: the only reader after the
// handshake. It pairs each reply line with the request that waits for its
// id, skips and logs lines that are no replies, and when the stream ends
// marks the connection dead and fails every waiting request.

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/control/framing.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::control {

// What a request receives: the reply's `result`, or a failure.
using ControlOutcome = std::expected<json::JsonValue, ControlCallError>;

// Carries one outcome from the dispatcher to the waiting request; a slot
// closed without one means the connection went away.
using ReplySlot = asio::experimental::concurrent_channel<void(asio::error_code, ControlOutcome)>;

// The requests waiting for replies, by id. The lock is held for one map
// operation at a time; no I/O and no waiting under it.
class PendingRequests {
 public:
  // Inserts the slot; one stored under the same id before is closed.
  void insert(std::uint64_t id, std::shared_ptr<ReplySlot> slot);
  // Removes the id's entry when it still holds `slot`.
  void remove(std::uint64_t id, const ReplySlot* slot);
  // Takes the id's entry out.
  std::shared_ptr<ReplySlot> take(std::uint64_t id);
  // Takes every entry out, in id order.
  std::vector<std::shared_ptr<ReplySlot>> take_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<ReplySlot>> slots_;
};

// One line as the dispatcher judges it.
struct BlankLine {};
struct IgnoredLine {
  // "not JSON: {}", "not a JSON object" or "missing or invalid `id`".
  std::string detail;
};
struct ReplyLine {
  std::uint64_t id = 0;
  ControlOutcome outcome;
};
using JudgedLine = std::variant<BlankLine, IgnoredLine, ReplyLine>;

JudgedLine judge_reply_line(std::string_view line);

// A reply id: a non-negative whole number of 64 bits, or a text of decimal
// digits with at most one leading "+" (no white space).
std::optional<std::uint64_t> read_reply_id(const json::JsonValue& id);

// Delivers one judged line: a reply to its waiting request, or a log line.
void deliver_line(JudgedLine judged, PendingRequests& pending);

// The task: reads lines until the stream ends, then logs "control
// connection ended: {reason}", clears `alive` and fails every waiting
// request with ConnectionLost carrying the reason.
asio::awaitable<void> reply_dispatcher(std::unique_ptr<LineReader> reader, std::shared_ptr<PendingRequests> pending,
                                       std::shared_ptr<std::atomic<bool>> alive);

}  // namespace lv::mcp::control
