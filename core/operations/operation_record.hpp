#pragma once
// The record of one long model operation (a regeneration, opening a model,
// a command of the user interface or of a control client) as the operation
// registry keeps it and as status requests read it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/json/value.hpp"

namespace lv::operations {

enum class OperationStatus { Running, Committed, NoChange, Failed, Cancelled };

// "running", "committed", "no_change", "failed", "cancelled".
std::string_view operation_status_word(OperationStatus status) noexcept;

struct OperationRecord {
  std::string operation_id;  // "op" and the registry's counter
  std::string tool;
  std::optional<std::string> model_id;
  std::optional<std::string> request_id;
  OperationStatus status = OperationStatus::Running;
  std::optional<std::string> stage;
  std::uint64_t started_at = 0;  // wall clock, ms since the Unix epoch
  std::optional<std::uint64_t> finished_at;
  double elapsed_s = 0.0;  // seconds, one decimal
  std::optional<std::uint64_t> revision;
  std::optional<std::string> error;
  bool cancel_requested = false;
  // The result of a committed or unchanged outcome; not part of the record's
  // JSON, the control layer hands it to whoever asks for the operation.
  std::optional<json::JsonValue> result;

  friend bool operator==(const OperationRecord&, const OperationRecord&) = default;
};

// The record's JSON object, members in the record's order; absent optional
// members are left out, and cancelRequested is written only when true.
std::string operation_record_json(const OperationRecord& record);

}  // namespace lv::operations
