#include "core/operations/operation_record.hpp"

#include "kernel/json/writer.hpp"

namespace lv::operations {

std::string_view operation_status_word(OperationStatus status) noexcept {
  switch (status) {
    case OperationStatus::Running: return "running";
    case OperationStatus::Committed: return "committed";
    case OperationStatus::NoChange: return "no_change";
    case OperationStatus::Failed: return "failed";
    case OperationStatus::Cancelled: return "cancelled";
  }
  return "failed";
}

std::string operation_record_json(const OperationRecord& record) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("operationId").string(record.operation_id);
  w.key("tool").string(record.tool);
  if (record.model_id) w.key("modelId").string(*record.model_id);
  if (record.request_id) w.key("requestId").string(*record.request_id);
  w.key("status").string(operation_status_word(record.status));
  if (record.stage) w.key("stage").string(*record.stage);
  w.key("startedAt").unsigned_integer(record.started_at);
  if (record.finished_at) w.key("finishedAt").unsigned_integer(*record.finished_at);
  w.key("elapsedS").float_number(record.elapsed_s);
  if (record.revision) w.key("revision").unsigned_integer(*record.revision);
  if (record.error) w.key("error").string(*record.error);
  if (record.cancel_requested) w.key("cancelRequested").boolean(true);
  w.end_object();
  return out;
}

}  // namespace lv::operations
