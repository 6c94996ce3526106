/*
 * Checks the worker pool's promises to its callers: results in index order, the lowest-index
 * failure raised on the caller, the caller's cancel token in force inside jobs, and no deadlock
 * when steps nest. Jobs mostly return what they observed, and the test body asserts on it once the
 * step has ended, so a failed assertion stops the test and not just one job. Tests that race
 * repeat the step or hold a thread back, because which thread takes a job varies from run to run.
 */
#include "kernel/pool/worker_pool.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"

namespace {

using lv::cancel::CancelToken;
using lv::cancel::ScopedCancelToken;

TEST(WorkerPool, MapKeepsInputOrder) {
  std::vector<int> input(10000);
  for (int i = 0; i < 10000; ++i) input[static_cast<size_t>(i)] = i;
  const auto out = lv::pool::parallel_map(input, [](int v) { return std::to_string(v * 3); });
  ASSERT_EQ(out.size(), input.size());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], std::to_string(input[i] * 3));

  // An empty input is a valid step that yields an empty result, and the worker count is clamped to
  // at least 1 because the caller itself counts.
  EXPECT_TRUE(lv::pool::parallel_map(std::vector<int>{}, [](int v) { return v; }).empty());
  EXPECT_GE(lv::pool::worker_count(), 1u);
}

TEST(WorkerPool, JobsRunUnderTheCallersTokenAndWorkersKeepNone) {
  CancelToken token;
  {
    ScopedCancelToken scope(token);
    // The step reads the token once on the calling thread and installs it around each job, so a
    // job sees it on whichever thread it runs.
    const auto seen = lv::pool::parallel_map_index(2000, [&](size_t) {
      const auto current = lv::cancel::current_cancel_token();
      return current.has_value() && *current == token;
    });
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_TRUE(seen[i]) << "job " << i;
  }
  // Without a token on the caller, no job may see the previous step's token.
  const auto after = lv::pool::parallel_map_index(
      2000, [](size_t) { return lv::cancel::current_cancel_token().has_value(); });
  for (size_t i = 0; i < after.size(); ++i) ASSERT_FALSE(after[i]) << "job " << i;
  // Only the caller's scope and this variable hold the token now.
  EXPECT_EQ(token.use_count(), 1);
}

TEST(WorkerPool, LowestIndexFailureIsRaisedOnTheCaller) {
  for (int round = 0; round < 50; ++round) {
    try {
      // Job 37 runs in every round, since a job is skipped only when a lower index has already
      // failed. If 41 or 499 fails first, 37 still replaces it. The 50 rounds vary the timing.
      lv::pool::parallel_for(500, [](size_t i) {
        if (i == 37 || i == 41 || i == 499) throw lv::core::KernelFault("job " + std::to_string(i));
      });
      FAIL() << "no fault raised";
    } catch (const lv::core::KernelFault& fault) {
      ASSERT_STREQ(fault.what(), "job 37") << "round " << round;
    }
  }
}

TEST(WorkerPool, CancellationInsideAStepReachesTheCallerAsCancelled) {
  CancelToken token;
  ScopedCancelToken scope(token);
  std::atomic<int> finished{0};
  bool cancelled = false;
  try {
    lv::pool::parallel_for(1000, [&](size_t i) {
      // Job 100 cancels and then fails its own check, so at least one job never reaches the
      // counter and the total stays below 1000.
      if (i == 100) token.cancel();  // cancelled mid-step
      lv::cancel::check_cancelled();
      ++finished;
    });
  } catch (const lv::core::Cancelled&) {
    cancelled = true;
  } catch (const std::exception& e) {
    FAIL() << "reported as a fault: " << e.what();
  }
  EXPECT_TRUE(cancelled);
  EXPECT_LT(finished.load(), 1000);

  // A step that starts after the flag was set unwinds at its first check point.
  EXPECT_THROW(lv::pool::parallel_for(10, [](size_t) { lv::cancel::check_cancelled(); }),
               lv::core::Cancelled);

  // Nor does it start a job, checked or not: a cancelled caller waits for no
  // queued work.
  std::atomic<int> started{0};
  // These jobs have no check point of their own; the pool tests the token before it calls each
  // job, which keeps the counter at 0.
  EXPECT_THROW(lv::pool::parallel_for(1000, [&](size_t) { ++started; }), lv::core::Cancelled);
  EXPECT_THROW(lv::pool::join_void([&] { ++started; }, [&] { ++started; }), lv::core::Cancelled);
  EXPECT_EQ(started.load(), 0);
}

TEST(WorkerPool, JoinRunsBothHalvesAndTheFirstFailureWins) {
  CancelToken token;
  ScopedCancelToken scope(token);
  const auto caller = std::this_thread::get_id();
  // The caller keeps the first claim of a step, so the first half must run on its thread. The
  // second may run anywhere, and therefore reports the token instead.
  const auto [a, b] = lv::pool::join(
      [&] { return std::this_thread::get_id() == caller; },
      [&] { return lv::cancel::current_cancel_token() == token ? 2 : -1; });
  EXPECT_TRUE(a);
  EXPECT_EQ(b, 2);

  try {
    // Both halves may throw at once. Index 0 wins in either order: it replaces a recorded index 1,
    // or causes index 1 to be skipped.
    lv::pool::join_void([] { throw lv::core::KernelFault("first"); },
                        [] { throw lv::core::KernelFault("second"); });
    FAIL();
  } catch (const lv::core::KernelFault& fault) {
    EXPECT_STREQ(fault.what(), "first");
  }
}

TEST(WorkerPool, NestedStepsKeepOrderAndToken) {
  CancelToken token;
  ScopedCancelToken scope(token);
  const auto rows = lv::pool::parallel_map_index(64, [&](size_t r) {
    const auto cols = lv::pool::parallel_map_index(64, [&](size_t c) {
      return lv::cancel::current_cancel_token() == token ? r * 64 + c : size_t{0};
    });
    size_t sum = 0;
    for (size_t v : cols) sum += v;
    return sum;
  });
  // Row r sums r * 64 + c over 64 columns: row 1 gives 4096 + 2016 = 6112. A job under the wrong
  // token contributes 0 and lowers the sum.
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r], 64 * 64 * r + 63 * 64 / 2);
}

TEST(WorkerPool, TryMapReturnsValuesOrTheLowestIndexFailure) {
  using Result = std::expected<int, std::string>;
  const auto all = lv::pool::parallel_try_map_index(300, [](size_t i) -> Result { return static_cast<int>(i) * 2; });
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 300u);
  EXPECT_EQ((*all)[299], 598);

  for (int round = 0; round < 50; ++round) {
    const auto failed = lv::pool::parallel_try_map_index(300, [](size_t i) -> Result {
      // Jobs 96, 193 and 290 fail, and 96 must be the one reported.
      if (i % 97 == 96) return std::unexpected("face " + std::to_string(i));
      return 1;
    });
    ASSERT_FALSE(failed.has_value());
    ASSERT_EQ(failed.error(), "face 96") << "round " << round;
  }

  const auto none = lv::pool::parallel_try_map_index(
      50, [](size_t i) { return i == 10 ? std::nullopt : std::optional<size_t>(i); });
  EXPECT_FALSE(none.has_value());
  // With no jobs the result is an engaged optional holding an empty vector, distinct from the
  // nullopt of a failed step.
  const auto some = lv::pool::parallel_try_map_index(0, [](size_t i) { return std::optional<size_t>(i); });
  ASSERT_TRUE(some.has_value());
  EXPECT_TRUE(some->empty());
}

TEST(WorkerPool, OneThreadLimitRunsEveryJobOnTheCaller) {
  // The limit holds only while this object lives, so it must outlast every step below. The pool
  // reads it anew for each step and then runs the jobs in a plain loop.
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  EXPECT_EQ(lv::pool::worker_count(), 1u);
  const auto caller = std::this_thread::get_id();
  const auto on_caller = lv::pool::parallel_map_index(500, [&](size_t) {
    const auto [a, b] = lv::pool::join([&] { return std::this_thread::get_id() == caller; },
                                       [&] { return std::this_thread::get_id() == caller; });
    return a && b;
  });
  for (size_t i = 0; i < on_caller.size(); ++i) ASSERT_TRUE(on_caller[i]) << "job " << i;
}

// A recursive join whose leaves are long enough for workers to take part,
// with a parallel step inside every leaf: steps opened by workers, waited
// for by callers that help with them, from several outside threads at once.
std::uint64_t nested_sum(std::uint64_t lo, std::uint64_t hi, int depth) {
  if (depth == 0) {
    // Eight jobs share the range by stride: job p adds lo + p, lo + p + 8 and so on, so each value
    // is counted once.
    const auto parts = lv::pool::parallel_map_index(8, [&](size_t p) {
      std::uint64_t s = 0;
      double spin = 1.0;
      for (std::uint64_t v = lo + p; v < hi; v += 8) {
        s += v;
        for (int k = 0; k < 200; ++k) spin = std::sqrt(spin + static_cast<double>(k));
      }
      // A square root is never negative, so this adds 0; it makes the result depend on the busy
      // loop, which keeps that loop from being dropped as dead code.
      return s + (spin < 0.0 ? 1 : 0);
    });
    std::uint64_t sum = 0;
    for (std::uint64_t s : parts) sum += s;
    return sum;
  }
  const std::uint64_t mid = lo + (hi - lo) / 2;
  const auto [a, b] = lv::pool::join([&] { return nested_sum(lo, mid, depth - 1); },
                                     [&] { return nested_sum(mid, hi, depth - 1); });
  return a + b;
}

TEST(WorkerPool, NestedJoinsFromSeveralThreadsAllFinishWithTheirResults) {
  // 16384 values halved six times give 64 leaves of 256 values, 32 for each of a leaf's 8 jobs.
  constexpr std::uint64_t kCount = 1u << 14;
  std::vector<std::uint64_t> sums(4, 0);
  std::vector<std::thread> callers;
  for (size_t t = 0; t < sums.size(); ++t) {
    // t is captured by value because the loop goes on changing it; each thread writes only its own
    // slot, read after the joins.
    callers.emplace_back([&, t] { sums[t] = nested_sum(t, t + kCount, 6); });
  }
  for (std::thread& c : callers) c.join();
  for (size_t t = 0; t < sums.size(); ++t) {
    // The sum of t to t + kCount - 1; for t = 1 it is 16384 + 134209536 = 134225920.
    EXPECT_EQ(sums[t], kCount * t + kCount * (kCount - 1) / 2) << "caller " << t;
  }
}

// Stack size in bytes of the calling thread, or 0 when its attributes cannot be read. The
// attributes filled in by pthread_getattr_np must be destroyed after use.
size_t current_stack_size() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(WorkerPool, WorkerStacksHoldLargeValues) {
  if (lv::pool::worker_count() < 2) GTEST_SKIP() << "single-threaded pool";
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> worker_seen{false};
  const auto sizes = lv::pool::parallel_map_index(lv::pool::worker_count() * 8, [&](size_t) {
    if (std::this_thread::get_id() != caller) {
      worker_seen = true;
      return current_stack_size();
    }
    // Hold the caller back so that a worker thread takes part of the step
    // (bounded, in case the pool cannot start one).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!worker_seen && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    return size_t{0};
  });
  size_t on_workers = 0;
  for (size_t s : sizes) {
    // Zero marks a job that the caller ran, or a size that could not be read.
    if (s == 0) continue;
    ++on_workers;
    EXPECT_GE(s, size_t{8} << 20);
  }
  // Without this the loop above would pass even if no worker had taken a job.
  EXPECT_GT(on_workers, 0u);
}

}  // namespace
