#include "core/operations/operation_context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "kernel/core/fault.hpp"

namespace lv::operations {
namespace {

OperationHandle make_operation(std::string id) {
  auto operation = std::make_shared<RunningOperation>();
  operation->record.operation_id = std::move(id);
  return operation;
}

std::optional<std::string> stage_of(const OperationHandle& operation) {
  const std::lock_guard lock(operation->mutex);
  return operation->record.stage;
}

TEST(OperationContext, NestedOperationsTakeReportsAndRestoreTokens) {
  const cancel::CancelToken outer_token;
  cancel::set_cancel_token(outer_token);
  report_stage("nowhere");  // no operation: dropped

  const OperationHandle a = make_operation("A");
  const OperationHandle b = make_operation("B");
  auto before_a = enter_operation_context(a);
  EXPECT_EQ(before_a, outer_token);
  auto before_b = enter_operation_context(b);
  EXPECT_EQ(before_b, a->cancel);
  EXPECT_EQ(cancel::current_cancel_token(), b->cancel);
  EXPECT_EQ(current_operation(), b);
  report_stage("in B");
  EXPECT_EQ(stage_of(b), "in B");
  EXPECT_EQ(stage_of(a), std::nullopt);

  leave_operation(std::move(before_b));
  EXPECT_EQ(cancel::current_cancel_token(), a->cancel);
  report_stage("in A");
  EXPECT_EQ(stage_of(a), "in A");
  EXPECT_EQ(stage_of(b), "in B");
  a->cancel.cancel();
  EXPECT_TRUE(operation_cancel_requested());

  leave_operation(std::move(before_a));
  EXPECT_EQ(cancel::current_cancel_token(), outer_token);
  EXPECT_EQ(current_operation(), nullptr);
  EXPECT_FALSE(operation_cancel_requested());
  leave_operation(std::nullopt);  // on an empty stack: only the token changes
  EXPECT_EQ(cancel::current_cancel_token(), std::nullopt);

  // A worker without an operation enters nothing.
  const EnteredOperation none = enter_operation(nullptr);
  EXPECT_FALSE(none.entered);
  EXPECT_EQ(cancel::current_cancel_token(), std::nullopt);
}

TEST(OperationContext, ScopeLeavesWhileUnwinding) {
  const OperationHandle a = make_operation("A");
  EXPECT_THROW(
      {
        const OperationScope scope(a);
        EXPECT_EQ(current_operation(), a);
        throw core::KernelFault("boom");
      },
      core::KernelFault);
  EXPECT_EQ(current_operation(), nullptr);
  EXPECT_EQ(cancel::current_cancel_token(), std::nullopt);
}

TEST(OperationContext, UnwindingsAreToldApartByType) {
  const auto caught = [](auto&& thrower) {
    try {
      thrower();
    } catch (...) {
      return classify_unwinding(std::current_exception());
    }
    return CaughtUnwinding{};
  };
  // The marker means cancelled even with no token set.
  const CaughtUnwinding cancelled = caught([] { throw core::Cancelled{}; });
  EXPECT_TRUE(cancelled.cancelled);
  const CaughtUnwinding fault = caught([] { throw core::KernelFault("the index must be no more than 3."); });
  EXPECT_FALSE(fault.cancelled);
  EXPECT_EQ(fault.crash_text, "the index must be no more than 3.");
  EXPECT_EQ(caught([] { throw std::runtime_error("bad"); }).crash_text, "bad");
  EXPECT_EQ(caught([] { throw 42; }).crash_text, "unknown panic");
}

TEST(OperationContext, ParallelStepKeepsItemOrderAndCarriesTheOperation) {
  const OperationHandle a = make_operation("A");
  const OperationScope scope(a);
  constexpr std::size_t kItems = 64;
  std::atomic<int> inside{0};
  const auto results = run_operation_step(kItems, [&](std::size_t i) {
    if (current_operation() == a && cancel::current_cancel_token() == a->cancel) ++inside;
    report_stage("worker");
    return i * i;
  });
  ASSERT_EQ(results.size(), kItems);
  for (std::size_t i = 0; i < kItems; ++i) EXPECT_EQ(results[i], i * i);
  EXPECT_EQ(inside.load(), static_cast<int>(kItems));
  EXPECT_EQ(stage_of(a), "worker");

  // One item runs on the calling thread.
  const auto id = std::this_thread::get_id();
  EXPECT_EQ(run_operation_step(1, [&](std::size_t) { return std::this_thread::get_id(); }).at(0), id);
  EXPECT_TRUE(run_operation_step(0, [](std::size_t i) { return i; }).empty());
}

TEST(OperationContext, ParallelStepRaisesWorkerFaultsAndCancellationAfterTheJoin) {
  const OperationHandle a = make_operation("A");
  const OperationScope scope(a);
  try {
    (void)run_operation_step(32, [](std::size_t i) {
      if (i == 5) throw core::KernelFault("item 5 failed");
      return i;
    });
    FAIL() << "no fault raised";
  } catch (const core::KernelFault& fault) {
    EXPECT_STREQ(fault.what(), "item 5 failed");
  }
  // A token set before the step began ends it as Cancelled: no job returns
  // normally, whether it reached its own check point or was never started.
  a->cancel.cancel();
  std::atomic<int> returned{0};
  EXPECT_THROW((void)run_operation_step(32,
                                        [&](std::size_t i) {
                                          cancel::check_cancelled();
                                          ++returned;
                                          return i;
                                        }),
               core::Cancelled);
  EXPECT_EQ(returned.load(), 0);
}

TEST(OperationContext, ACancelDuringAStepReachesTheJobsStillRunning) {
  const OperationHandle a = make_operation("A");
  const OperationScope scope(a);
  // Item 0 cancels; every other job that runs sees the operation's token.
  std::atomic<int> returned{0};
  EXPECT_THROW((void)run_operation_step(32,
                                        [&](std::size_t i) {
                                          if (i == 0) a->cancel.cancel();
                                          cancel::check_cancelled();
                                          ++returned;
                                          return i;
                                        }),
               core::Cancelled);
  EXPECT_LT(returned.load(), 32);
  EXPECT_TRUE(a->cancel.is_cancelled());
}

}  // namespace
}  // namespace lv::operations
