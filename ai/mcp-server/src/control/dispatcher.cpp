/*
 * Routes reply lines from the control connection to the requests waiting for them. The dispatcher
 * task reads a line, judge_reply_line classifies it without touching shared state, and
 * deliver_line takes the matching slot out of the pending table and sends the outcome into it. The
 * table is shared with the requesting side and guarded by its mutex. When reading ends, the task
 * clears the alive flag and then fails whatever is still waiting.
 */
#include "ai/mcp-server/src/control/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ai/mcp-server/src/log/log.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::mcp::control {

void PendingRequests::insert(std::uint64_t id, std::shared_ptr<ReplySlot> slot) {
  std::shared_ptr<ReplySlot> replaced;
  {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry untouched, so the older slot can be swapped out here
    // and closed after the lock is released.
    auto [it, inserted] = slots_.try_emplace(id, slot);
    if (!inserted) replaced = std::exchange(it->second, std::move(slot));
  }
  if (replaced) replaced->close();
}

void PendingRequests::remove(std::uint64_t id, const ReplySlot* slot) {
  std::lock_guard lock(mutex_);
  // Comparing the slot as well as the id keeps a request that gives up from removing a newer entry
  // stored under the same id.
  if (auto it = slots_.find(id); it != slots_.end() && it->second.get() == slot) slots_.erase(it);
}

std::shared_ptr<ReplySlot> PendingRequests::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(id);
  if (it == slots_.end()) return nullptr;
  std::shared_ptr<ReplySlot> slot = std::move(it->second);
  // Erasing the entry means that a second reply with the same id finds nothing and is merely
  // logged.
  slots_.erase(it);
  return slot;
}

std::vector<std::shared_ptr<ReplySlot>> PendingRequests::take_all() {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<ReplySlot>>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.assign(std::make_move_iterator(slots_.begin()), std::make_move_iterator(slots_.end()));
    slots_.clear();
  }
  // The hash map has no useful order, so the entries are sorted by id, after the lock is released.
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::shared_ptr<ReplySlot>> out;
  out.reserve(taken.size());
  for (auto& [id, slot] : taken) out.push_back(std::move(slot));
  return out;
}

std::size_t PendingRequests::size() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

std::optional<std::uint64_t> read_reply_id(const json::JsonValue& id) {
  if (const json::JsonNumber* n = id.as_number()) {
    if (const auto* u = std::get_if<std::uint64_t>(n)) return *u;
    return std::nullopt;
  }
  const std::string* s = id.as_string();
  if (s == nullptr) return std::nullopt;
  std::string_view digits = *s;
  // One sign is dropped: "+7" gives 7, while "+" and "++7" give no id.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161, a next digit of 5
    // gives exactly UINT64_MAX and passes; a 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

namespace {
// Stops at the first visible character, so a long reply costs nothing here.
bool blank_line(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    if (!core::is_unicode_white_space(core::next_utf8_code_point(line, i))) return false;
  }
  return true;
}
}  // namespace

JudgedLine judge_reply_line(std::string_view line) {
  if (blank_line(line)) return BlankLine{};
  auto value = json::read_raw_json_value(line);
  if (!value) return IgnoredLine{fmt::format("not JSON: {}", json::to_string(value.error()))};
  json::JsonObject* object = value->as_object();
  if (object == nullptr) return IgnoredLine{"not a JSON object"};
  const json::JsonValue* id_value = object->find("id");
  const std::optional<std::uint64_t> id = id_value ? read_reply_id(*id_value) : std::nullopt;
  if (!id) return IgnoredLine{"missing or invalid `id`"};
  // A non-null error wins even when a result is present; a null error counts as none.
  if (const json::JsonValue* error = object->find("error"); error != nullptr && !error->is_null()) {
    auto remote = error::read_remote_error(*error);
    if (!remote) {
      // The id is known although the error is malformed, so the waiting request fails at once and
      // need not run into its time-out.
      return ReplyLine{*id, std::unexpected(ControlCallError::with(
                                ControlErrorKind::ProtocolError,
                                fmt::format("malformed error object: {}", json::to_string(remote.error()))))};
    }
    return ReplyLine{*id, std::unexpected(ControlCallError::from_remote(std::move(*remote)))};
  }
  std::optional<json::JsonValue> result = object->take("result");
  // A reply with neither error nor result still succeeds, with a default-constructed value.
  return ReplyLine{*id, result ? std::move(*result) : json::JsonValue()};
}

void deliver_line(JudgedLine judged, PendingRequests& pending) {
  if (auto* ignored = std::get_if<IgnoredLine>(&judged)) {
    log::warn(log::Target::Control, fmt::format("ignoring unexpected message from Lumovessa: {}", ignored->detail));
    return;
  }
  auto* reply = std::get_if<ReplyLine>(&judged);
  // Blank lines are dropped without a log entry.
  if (reply == nullptr) return;
  std::shared_ptr<ReplySlot> slot = pending.take(reply->id);
  if (!slot) {
    log::debug(log::Target::Control, "reply for unknown or abandoned request",
               {log::Field::plain("id", std::to_string(reply->id))});
    return;
  }
  // A waiter that has gone leaves the outcome in the slot, where it is
  // dropped with it.
  slot->try_send(asio::error_code{}, std::move(reply->outcome));
}

asio::awaitable<void> reply_dispatcher(std::unique_ptr<LineReader> reader, std::shared_ptr<PendingRequests> pending,
                                       std::shared_ptr<std::atomic<bool>> alive) {
  std::string line;
  std::string reason;
  for (;;) {
    auto read = co_await reader->read_line(line, kMaxMessageBytes);
    if (!read) {
      reason = fmt::format("read error: {}", read.error());
      break;
    }
    // A successful read that yields false marks the end of the stream, as opposed to a read error.
    if (!*read) {
      reason = "Lumovessa closed the connection";
      break;
    }
    deliver_line(judge_reply_line(line), *pending);
  }
  log::info(log::Target::Control, fmt::format("control connection ended: {}", reason));
  // Cleared before the waiting requests are failed, so one that wakes and checks the flag already
  // finds the connection dead.
  alive->exchange(false);
  for (const std::shared_ptr<ReplySlot>& slot : pending->take_all()) {
    slot->try_send(asio::error_code{}, std::unexpected(ControlCallError::with(ControlErrorKind::ConnectionLost, reason)));
  }
}

}  // namespace lv::mcp::control
