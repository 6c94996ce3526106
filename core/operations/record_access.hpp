#pragma once
// The two accessors other modules use on one running operation's record:
// a copy of its operation id, to name the operation in later replies
// without going back to the record, and storing the model id an opening
// operation learns only once its model is registered. Each takes the
// record's own lock only, and calls nothing while holding it.

#include <string>

#include "core/operations/operation_registry.hpp"

namespace lv::operations {

// A copy of the record's operation id.
std::string operation_record_id(const RunningOperation& operation);

// Replaces the record's model id (an empty text is a model id too, not
// none). The copy is made before the lock is taken.
void set_operation_model_id(RunningOperation& operation, const std::string& model_id);

}  // namespace lv::operations
