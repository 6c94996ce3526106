#pragma once
// The long operations as control replies see them: the record's two JSON
// forms, the busy and still-running refusals, the reply to a repeated
// request id, the revision a result reports, and operation_status (its
// arguments, the bounded wait on the registry and its reply).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/control/control_wire.hpp"
#include "core/operations/operation_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

inline constexpr std::chrono::seconds kMaxStatusWait{120};
inline constexpr std::size_t kMaxRequestIdChars = 200;

// The record's object: operationId, tool, modelId, requestId, status, stage,
// startedAt, finishedAt, elapsedS, revision, error, and cancelRequested only
// when true; absent members left out. The stored result is never shown.
json::JsonValue operation_record_value(const operations::OperationRecord& record);
// The six members operationId, tool, modelId, startedAt, elapsedS, stage of
// a running record, null where absent.
json::JsonValue running_operation_value(const operations::OperationRecord& record);

// "Running", "Committed", "NoChange", "Failed", "Cancelled".
std::string_view operation_status_name(operations::OperationStatus status) noexcept;

// `busy` "model {} is busy: {} (operation {}) has been running for {} s{}" and its hint.
WireError busy_reply(const operations::OperationRecord& record);
// `still_running` "{} is still running (operation {}, {} s so far{}); ..." and its hint.
WireError still_running_reply(const operations::OperationRecord& record);
// `still_running` "{} finished while replying (operation {}, {}); call operation_status".
WireError finished_while_replying(const operations::OperationRecord& record);
// The reply to a repeated request id: still running, the stored result
// (an object gets operationId and replayed: true), or `internal` "request
// {} has no stored result".
Outcome operation_outcome_reply(operations::OperationRecord record);

// The revision a result reports: /report/revision, else the top-level
// revision; only an unsigned integer counts.
std::optional<std::uint64_t> result_revision(const json::JsonValue& value);

// requestId: absent or null is none; else a string of 1 to 200 characters,
// or `bad_request` "requestId must be a non-empty string of at most 200 characters".
std::expected<std::optional<std::string>, WireError> request_id_param(const json::JsonValue& params);

// What operation_status was asked.
struct OperationStatusArgs {
  std::optional<std::string> key;  // none: list every operation
  bool cancel = false;
  std::chrono::nanoseconds wait{0};
};
OperationStatusArgs read_operation_status_args(const json::JsonValue& params);
// {"operations": [...]}: running newest first, then finished newest first.
json::JsonValue operations_list_value(operations::OperationRegistry& registry);
// Waits on the registry until the operation with the key is no longer
// running or the time is up, then answers its record (or none). Blocks the
// calling thread (a blocking-pool job).
std::optional<operations::OperationRecord> wait_for_operation(operations::OperationRegistry& registry,
                                                              std::string_view key, std::chrono::nanoseconds wait);
// The reply for the record found: its object, with `model` for a finished
// open_file that kept its summary; `not_found` when there is none.
Outcome operation_status_reply(const std::optional<operations::OperationRecord>& record);

}  // namespace lv::desktop_plugin::control
