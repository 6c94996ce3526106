// Operation record access: the id copy and the stored model id.

#include <gtest/gtest.h>

#include "core/operations/record_access.hpp"

namespace lv::operations {
namespace {

TEST(RecordAccess, ModelIdAndOperationId) {
  RunningOperation op;
  op.record.operation_id = "op7";
  const std::string id = operation_record_id(op);
  EXPECT_EQ(op.record.model_id, std::nullopt);  // none until stored
  set_operation_model_id(op, "m3");
  set_operation_model_id(op, "m4");
  EXPECT_EQ(op.record.model_id, "m4");  // the second one
  set_operation_model_id(op, "");
  EXPECT_EQ(op.record.model_id, std::optional<std::string>(""));  // empty, not none
  op.record.operation_id = "changed";
  EXPECT_EQ(id, "op7");  // the copy stays
}

}  // namespace
}  // namespace lv::operations
