/*
 * Checks that run_guarded turns every tested outcome of a piece of work (a value, its own error, a
 * thrown exception, a cancellation) into a std::expected with the right KernelError. The label
 * passed in reappears in the crash message. Cancellation runs through a CancelToken that a
 * ScopedCancelToken makes current for the block, so the token is declared before its scope.
 * Further tests cover pool jobs, exhausted memory in a child process, and the per-thread probe.
 */
#include "kernel/api/crash_guard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lv_test_child.hpp"

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace {

using lv::api::KernelError;
using lv::api::KernelErrorKind;
using lv::api::run_guarded;
using lv::cancel::CancelToken;
using lv::cancel::ScopedCancelToken;

using Work = std::function<std::expected<int, KernelError>(const CancelToken&)>;

// The table's later rows fix the precedence: once the token is set, the result is Cancelled,
// whether the work returned a value, returned its own error or crashed.
TEST(CrashGuard, OutcomesAndCancellationPrecedence) {
  struct Case {
    const char* name;
    Work work;
    bool expect_value;
    const char* message;  // when no value
    KernelErrorKind kind;
  };
  const Case cases[] = {
      {"success", [](const CancelToken&) { return 7; }, true, "", KernelErrorKind::InvalidArgument},
      {"own error passes through",
       [](const CancelToken&) -> std::expected<int, KernelError> {
         return std::unexpected(KernelError::invalid("extrude distance must be non-zero"));
       },
       false, "extrude distance must be non-zero", KernelErrorKind::InvalidArgument},
      {"fault with text",
       [](const CancelToken&) -> std::expected<int, KernelError> { throw lv::core::KernelFault("index 9 out of range"); },
       false, "kernel crashed during extrude: index 9 out of range", KernelErrorKind::KernelCrashed},
      {"fault without text",
       [](const CancelToken&) -> std::expected<int, KernelError> { throw lv::core::KernelFault(); }, false,
       "kernel crashed during extrude: unknown panic", KernelErrorKind::KernelCrashed},
      {"payload that is not an exception",
       [](const CancelToken&) -> std::expected<int, KernelError> { throw 42; }, false,
       "kernel crashed during extrude: unknown panic", KernelErrorKind::KernelCrashed},
      {"library exception",
       [](const CancelToken&) -> std::expected<int, KernelError> { return std::vector<int>{}.at(3); }, false,
       nullptr, KernelErrorKind::KernelCrashed},
      {"check point after cancel",
       [](const CancelToken& t) -> std::expected<int, KernelError> {
         // The check point reads the current token, not this argument, so the row also shows that
         // the scope installed it. The return after it is not reached.
         t.cancel();
         lv::cancel::check_cancelled();
         return 1;
       },
       false, "the operation was cancelled", KernelErrorKind::Cancelled},
      {"marker thrown with the token clear",
       [](const CancelToken&) -> std::expected<int, KernelError> { throw lv::core::Cancelled{}; }, false,
       "the operation was cancelled", KernelErrorKind::Cancelled},
      {"success while the token was set",
       [](const CancelToken& t) -> std::expected<int, KernelError> {
         // The work runs to its end here, yet its 5 must be discarded.
         t.cancel();
         return 5;
       },
       false, "the operation was cancelled", KernelErrorKind::Cancelled},
      {"own error while the token was set",
       [](const CancelToken& t) -> std::expected<int, KernelError> {
         t.cancel();
         return std::unexpected(KernelError::invalid("x"));
       },
       false, "the operation was cancelled", KernelErrorKind::Cancelled},
      {"crash while the token was set",
       [](const CancelToken& t) -> std::expected<int, KernelError> {
         // The text "boom" must not surface; the expected message is the plain cancellation.
         t.cancel();
         throw lv::core::KernelFault("boom");
       },
       false, "the operation was cancelled", KernelErrorKind::Cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh token, because work under one that is already set would not start.
    CancelToken token;
    ScopedCancelToken scope(token);
    const auto result = run_guarded("extrude", [&] { return c.work(token); });
    if (c.expect_value) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(*result, 7);
      continue;
    }
    ASSERT_FALSE(result.has_value());
    // nullptr marks the row whose text comes from the standard library and differs between
    // implementations, so only its kind is compared.
    if (c.message != nullptr) {
      EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_EQ(result.error().kind, c.kind);
    // Crashes and cancellations must come without a hint; for InvalidArgument this test makes no
    // claim.
    if (c.kind != KernelErrorKind::InvalidArgument) {
      EXPECT_FALSE(result.error().hint.has_value());
    }
  }
}

TEST(CrashGuard, WorkUnderASetTokenDoesNotStart) {
  // An operation unwinding from a cancel still makes kernel calls on its way
  // out; none of them may do its work.
  CancelToken token;
  ScopedCancelToken scope(token);
  token.cancel();
  int started = 0;
  // Once with a result and once without, since both forms of work must be held back. Had either
  // run, started would no longer be 0.
  const auto value = run_guarded("extrude", [&] { return ++started; });
  const auto none = run_guarded("extrude", [&] { ++started; });
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().kind, KernelErrorKind::Cancelled);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "the operation was cancelled");
  EXPECT_EQ(started, 0);
}

TEST(CrashGuard, PlainAndVoidResultsAreWrapped) {
  const std::expected<std::string, KernelError> text = run_guarded("box", [] { return std::string("ok"); });
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "ok");
  const std::expected<void, KernelError> done = run_guarded("box", [] {});
  EXPECT_TRUE(done.has_value());
  // This lambda only throws, so its result type is void: a crash must be reported for work without
  // a value too.
  const auto failed = run_guarded("box", [] { throw std::runtime_error("bad"); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "kernel crashed during box: bad");
  EXPECT_EQ(lv::api::kind_code(failed.error().kind), 6);
}

TEST(CrashGuard, ParallelStepCancelledMidwayIsReportedAsCancelledNotCrash) {
  CancelToken token;
  ScopedCancelToken scope(token);
  const auto result = run_guarded("union", [&] {
    lv::pool::parallel_for(2000, [&](size_t i) {
      // Job 500 sets the token and then meets its own check point, so at least one job throws
      // however the pool schedules them. That unwinding has to reach the guard as a cancellation,
      // not as a fault.
      if (i == 500) token.cancel();
      lv::cancel::check_cancelled();
    });
    return 1;
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "the operation was cancelled");
  EXPECT_EQ(result.error().kind, KernelErrorKind::Cancelled);
}

TEST(CrashGuard, FaultInAPoolJobIsReportedWithTheOperationLabel) {
  const auto result = run_guarded("fillet", [] {
    return lv::pool::parallel_map_index(100, [](size_t i) -> int {
      // The fault may be thrown on a pool thread; its text must still arrive at the guard of the
      // calling thread, which adds the label.
      if (i == 60) throw lv::core::KernelFault("no intersection found");
      return static_cast<int>(i);
    });
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "kernel crashed during fillet: no intersection found");
  EXPECT_EQ(result.error().kind, KernelErrorKind::KernelCrashed);
}

TEST(CrashGuard, MemoryRunningOutIsACrashOfTheOperation) {
  // In a child whose address space may grow by 256 MiB, the work asks for
  // 1 GiB: the failed allocation unwinds to the guard as std::bad_alloc (the
  // general allocator's own operator new would abort the program), and the
  // program goes on to report it.
  constexpr std::size_t kRoom = std::size_t{256} << 20;
  // Four times the room granted, so the request fails whatever the child has already used.
  constexpr std::size_t kAsked = std::size_t{1} << 30;
  const std::string report = lv::test_support::run_with_address_space_room(kRoom, [] {
    const auto result = run_guarded("union", [] { return std::vector<char>(kAsked, 1).back(); });
    // The outcome comes back from the child as text. "allocated" would mean that the limit had no
    // effect.
    return result ? std::string("allocated") : result.error().message;
  });
  EXPECT_EQ(report, "kernel crashed during union: std::bad_alloc");
}

TEST(CrashGuard, ProbeRunsInsideTheGuardOfItsThreadOnly) {
  // Static storage lets the probe write here without a capture, and thread_local gives each thread
  // its own string.
  static thread_local std::string seen;
  const auto probe = [](std::string_view label) {
    seen += std::string(label) + ";";
    // A throw from the probe must be treated like one from the work itself, which makes "cut" the
    // label that crashes.
    if (label == "cut") throw lv::core::KernelFault("probe");
  };
  {
    const lv::api::ScopedGuardProbe scope(probe);
    EXPECT_EQ(run_guarded("box", [] { return 1; }).value(), 1);
    const auto crashed = run_guarded("cut", [] { return 1; });
    ASSERT_FALSE(crashed.has_value());
    EXPECT_EQ(crashed.error().message, "kernel crashed during cut: probe");
    // Another thread has no probe.
    std::thread([] { EXPECT_EQ(run_guarded("cut", [] { return 2; }).value(), 2); }).join();
  }
  // The probe ended with its scope, so the same label now succeeds.
  EXPECT_EQ(run_guarded("cut", [] { return 3; }).value(), 3);
  // Two entries show that the probe ran once for each guarded call inside the scope. The other
  // thread could not show up here, as it has its own string; its proof is the value 2, which a
  // probe on "cut" would have prevented.
  EXPECT_EQ(seen, "box;cut;");
}

// The expected codes are literals, so inserting or reordering enumerators fails here instead of
// silently changing what a reader of the codes sees.
TEST(CrashGuard, KindCodesAreTheWireValues) {
  EXPECT_EQ(lv::api::kind_code(KernelErrorKind::RejectedEditRequest), 0);
  EXPECT_EQ(lv::api::kind_code(KernelErrorKind::UnreadableInput), 3);
  EXPECT_EQ(lv::api::kind_code(KernelErrorKind::MeshOnlyBody), 4);
  EXPECT_EQ(lv::api::kind_code(KernelErrorKind::InvalidArgument), 5);
  EXPECT_EQ(lv::api::kind_code(KernelErrorKind::KernelCrashed), 6);
  EXPECT_EQ(lv::api::kind_code(KernelErrorKind::Cancelled), 7);
  EXPECT_EQ(lv::api::kind_code(KernelErrorKind::WrongBodyKind), 8);
}

}  // namespace
