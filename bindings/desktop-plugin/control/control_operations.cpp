/*
 * Builds the replies about long operations from records of the operation registry, and reads the
 * request members that name or steer an operation. An operation_status request passes through
 * read_operation_status_args and then either operations_list_value or wait_for_operation followed
 * by operation_status_reply, while a repeated request id ends in operation_outcome_reply. The list
 * and the wait are the two functions that touch the registry, both under its mutex. The others
 * work on the record or JSON they are given and take no lock.
 */
#include "bindings/desktop-plugin/control/control_operations.hpp"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <utility>

#include "kernel/core/utf8.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::desktop_plugin::control {

using operations::OperationRecord;
using operations::OperationStatus;

json::JsonValue operation_record_value(const OperationRecord& record) {
  // One writer of the record: the registry's text, read back as a value so
  // that its members print in name order.
  auto value = json::read_raw_json_value(operations::operation_record_json(record));
  // Text that does not read back becomes JSON null, so callers that add members must first test
  // as_object().
  return value ? std::move(*value) : json::JsonValue();
}

// Built member by member instead of through the registry's text, so an absent modelId or stage
// stays in the object as null and a client finds the same six keys each time.
json::JsonValue running_operation_value(const OperationRecord& record) {
  json::JsonObject out;
  out.insert("operationId", record.operation_id);
  out.insert("tool", record.tool);
  out.insert("modelId", record.model_id ? json::JsonValue(*record.model_id) : json::JsonValue());
  out.insert("startedAt", record.started_at);
  out.insert("elapsedS", json::JsonValue(record.elapsed_s));  // null when not finite
  out.insert("stage", record.stage ? json::JsonValue(*record.stage) : json::JsonValue());
  return out;
}

std::string_view operation_status_name(OperationStatus status) noexcept {
  switch (status) {
    case OperationStatus::Running: return "Running";
    case OperationStatus::Committed: return "Committed";
    case OperationStatus::NoChange: return "NoChange";
    case OperationStatus::Failed: return "Failed";
    case OperationStatus::Cancelled: return "Cancelled";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler's
  // switch warning can point at a status added later.
  return "Failed";
}

namespace {

// Whole seconds for the refusal texts.
std::string whole_seconds(double seconds) { return fmt::format("{:.0f}", std::isfinite(seconds) ? seconds : 0.0); }

}  // namespace

WireError busy_reply(const OperationRecord& record) {
  WireError error = wire_error(
      "busy", fmt::format("model {} is busy: {} (operation {}) has been running for {} s{}", record.model_id.value_or(""),
                          record.tool, record.operation_id, whole_seconds(record.elapsed_s),
                          record.stage ? fmt::format(" ({})", *record.stage) : std::string()));
  // The hint carries the id of the operation that blocks the model, not one for the refused
  // request, which was never registered.
  error.hint = fmt::format(
      "nothing was applied; wait for it with operation_status (operationId \"{}\"), check the model, then send your "
      "change again",
      record.operation_id);
  return error;
}

WireError still_running_reply(const OperationRecord& record) {
  WireError error = wire_error(
      "still_running",
      fmt::format("{} is still running (operation {}, {} s so far{}); it will commit or fail on its own", record.tool,
                  record.operation_id, whole_seconds(record.elapsed_s),
                  record.stage ? ", stage: " + *record.stage : std::string()));
  error.hint = fmt::format(
      "do not resend it: call operation_status with operationId \"{}\" (and wait seconds) to get committed / failed / "
      "cancelled and the revision",
      record.operation_id);
  return error;
}

// Covers the short gap in which the wait has timed out but the record, looked up afterwards, is
// already finished. The code stays still_running, so the client asks for the outcome instead of
// sending the change again.
WireError finished_while_replying(const OperationRecord& record) {
  return wire_error("still_running", fmt::format("{} finished while replying (operation {}, {}); call operation_status",
                                                 record.tool, record.operation_id,
                                                 operation_status_name(record.status)));
}

Outcome operation_outcome_reply(OperationRecord record) {
  // Running is tested before the result, because a running record without a result would otherwise
  // be answered as an internal error.
  if (record.status == OperationStatus::Running) return std::unexpected(still_running_reply(record));
  if (!record.result) {
    return std::unexpected(
        wire_error("internal", fmt::format("request {} has no stored result", record.operation_id)));
  }
  json::JsonValue result = std::move(*record.result);
  // Only an object can take the two extra members; a stored result of another kind is replayed
  // unchanged.
  if (json::JsonObject* object = result.as_object()) {
    object->insert("operationId", record.operation_id);
    object->insert("replayed", true);
  }
  return result;
}

std::optional<std::uint64_t> result_revision(const json::JsonValue& value) {
  const json::JsonValue* found = nullptr;
  if (const json::JsonValue* report = value.find("report")) found = report->find("revision");
  // The top-level member counts only when the report has no revision at all.
  // {"report":{"revision":7},"revision":3} gives 7, and a report revision that is present but null
  // gives none rather than 3.
  if (found == nullptr) found = value.find("revision");
  if (found == nullptr) return std::nullopt;
  const json::JsonNumber* number = found->as_number();
  if (number == nullptr) return std::nullopt;
  if (const auto* whole = std::get_if<std::uint64_t>(number)) return *whole;
  return std::nullopt;
}

std::expected<std::optional<std::string>, WireError> request_id_param(const json::JsonValue& params) {
  const json::JsonValue* value = params.find("requestId");
  if (value == nullptr || value->is_null()) return std::nullopt;
  const std::string* text = value->as_string();
  if (text != nullptr && !text->empty() && core::valid_utf8(*text)) {
    std::size_t chars = 0;
    // Counts code points, not bytes, and stops as soon as the limit is passed: 200 three-byte
    // characters take 600 bytes and are accepted, while a longer text leaves the loop with chars
    // at 201. The UTF-8 check above must come first, since the decoder steps through the raw
    // bytes.
    for (std::size_t i = 0; i < text->size() && chars <= kMaxRequestIdChars; ++chars) {
      (void)core::next_utf8_code_point(*text, i);
    }
    if (chars <= kMaxRequestIdChars) return *text;
  }
  return std::unexpected(
      wire_error("bad_request", "requestId must be a non-empty string of at most 200 characters"));
}

// Nothing is refused here: a member of the wrong type leaves its default. An operationId that is
// present decides alone, so requestId is looked at only when operationId is missing.
OperationStatusArgs read_operation_status_args(const json::JsonValue& params) {
  OperationStatusArgs args;
  if (const json::JsonValue* id = params.find("operationId")) {
    if (const std::string* text = id->as_string()) args.key = *text;
  } else if (const json::JsonValue* request = params.find("requestId")) {
    if (const std::string* text = request->as_string()) args.key = *text;
  }
  if (const json::JsonValue* cancel = params.find("cancel")) args.cancel = cancel->as_bool() && *cancel->as_bool();
  if (const json::JsonValue* wait = params.find("wait")) {
    // A negative or non-finite number keeps the wait at zero, which makes operation_status answer
    // at once.
    if (const auto seconds = wait->as_f64(); seconds && std::isfinite(*seconds) && *seconds >= 0.0) {
      const double cap = std::chrono::duration<double>(kMaxStatusWait).count();
      // The cap is compared in seconds before the conversion, so a huge number cannot overflow the
      // 64-bit nanosecond count. A wait of 2.5 becomes 2500000000 ns, and 500 becomes 120 s.
      args.wait = *seconds >= cap ? std::chrono::nanoseconds(kMaxStatusWait)
                                  : std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(*seconds * 1e9)));
    }
  }
  return args;
}

json::JsonValue operations_list_value(operations::OperationRegistry& registry) {
  json::JsonArray list;
  {
    // Both lists are read under one lock, so an operation that finishes meanwhile is neither
    // missed nor listed twice. The single clock reading measures all running entries at the same
    // instant.
    const std::lock_guard lock(registry.mutex);
    const auto now = std::chrono::steady_clock::now();
    const auto& running = registry.contents.running;
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
      list.push_back(operation_record_value(operations::snapshot_operation(**it, now)));
    }
    const auto& finished = registry.contents.finished;
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) list.push_back(operation_record_value(*it));
  }
  json::JsonObject out;
  out.insert("operations", std::move(list));
  return out;
}

std::optional<OperationRecord> wait_for_operation(operations::OperationRegistry& registry, std::string_view key,
                                                  std::chrono::nanoseconds wait) {
  // The deadline is fixed before the mutex is taken, so time spent waiting for the lock counts
  // against the caller's limit.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(registry.mutex);
  for (;;) {
    // The lookup is repeated after each wake-up, because wait_until releases the mutex and the
    // registry may have changed; a wake-up for another operation or a spurious one simply loops.
    auto found = operations::find_operation(registry.contents, key);
    if (!found || found->status != OperationStatus::Running) return found;
    if (registry.finished_waiters.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look, since the operation may have finished right at the deadline. With a wait of
      // zero this returns the record as it stands, usually still running.
      return operations::find_operation(registry.contents, key);
    }
  }
}

Outcome operation_status_reply(const std::optional<OperationRecord>& record) {
  if (!record) {
    return std::unexpected(wire_error(
        "not_found", "no operation with that id (ids are kept for the last 64 finished operations of this app session)"));
  }
  json::JsonValue out = operation_record_value(*record);
  // The record's own JSON leaves the stored result out, so the summary of an opened file, with its
  // model id, reaches a polling client through this member.
  if (record->tool == "open_file" && record->result) {
    if (json::JsonObject* object = out.as_object()) object->insert("model", *record->result);
  }
  return out;
}

}  // namespace lv::desktop_plugin::control
