#include "core/operations/record_access.hpp"

#include <mutex>
#include <utility>

namespace lv::operations {

std::string operation_record_id(const RunningOperation& operation) {
  const std::lock_guard lock(operation.mutex);
  return operation.record.operation_id;
}

void set_operation_model_id(RunningOperation& operation, const std::string& model_id) {
  std::optional<std::string> copy = model_id;
  {
    const std::lock_guard lock(operation.mutex);
    operation.record.model_id.swap(copy);
  }
  // The previous value is released here, outside the lock.
}

}  // namespace lv::operations
