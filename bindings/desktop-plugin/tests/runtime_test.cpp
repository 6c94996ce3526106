#include "bindings/desktop-plugin/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bindings/desktop-plugin/command.hpp"
#include "bindings/desktop-plugin/keep_awake.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

// Counts the activities the platform layer is asked for.
struct ActivityLog {
  std::mutex mutex;
  int begun = 0;
  int ended = 0;
};

class KeepAwakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_activity_platform({[this] {
                                         const std::lock_guard lock(log_.mutex);
                                         ++log_.begun;
                                       },
                                       [this] {
                                         const std::lock_guard lock(log_.mutex);
                                         ++log_.ended;
                                       }});
  }
  void TearDown() override { set_activity_platform(std::move(previous_)); }
  ActivityLog log_;
  ActivityPlatform previous_;
};

TEST_F(KeepAwakeTest, OverlappingHoldsShareOneActivity) {
  {
    KeepAwake first;
    auto second = std::make_unique<KeepAwake>();
    EXPECT_EQ(keep_awake_holders(), 2u);
    second.reset();  // ends in the other order than it began
    EXPECT_EQ(log_.ended, 0);
  }
  EXPECT_EQ(log_.begun, 1);
  EXPECT_EQ(log_.ended, 1);
  EXPECT_EQ(keep_awake_holders(), 0u);
  { auto erased = new_keep_awake_guard(); }
  EXPECT_EQ(log_.begun, 2);  // a begin after the last end starts a fresh activity
  EXPECT_EQ(log_.ended, 2);
}

TEST_F(KeepAwakeTest, JobsHoldItAndACrashingJobLetsGo) {
  Runtime runtime(2, 2);
  // Two jobs held open at once, then one that throws.
  std::mutex mutex;
  std::condition_variable cv;
  int inside = 0;
  bool release = false;
  std::promise<void> both_done;
  int done = 0;
  auto job = [&]() -> std::expected<int, document::CommandError> {
    std::unique_lock lock(mutex);
    ++inside;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return 1;
  };
  auto then = [&](std::expected<int, document::CommandError> r) {
    EXPECT_TRUE(r.has_value());
    const std::lock_guard lock(mutex);
    if (++done == 2) both_done.set_value();
  };
  runtime.run_blocking<int>(job, then);
  runtime.run_blocking<int>(job, then);
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return inside == 2; });
    EXPECT_EQ(keep_awake_holders(), 2u);
    release = true;
  }
  cv.notify_all();
  both_done.get_future().get();

  std::promise<std::expected<int, document::CommandError>> crashed;
  runtime.run_blocking<int>([]() -> std::expected<int, document::CommandError> { throw std::runtime_error("boom"); },
                            [&](std::expected<int, document::CommandError> r) { crashed.set_value(std::move(r)); });
  const auto result = crashed.get_future().get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(json::to_compact_text(document::command_error_value(result.error())),
            R"({"code":"internal","message":"worker failed: boom"})");
  runtime.shutdown();
  EXPECT_EQ(keep_awake_holders(), 0u);
  EXPECT_EQ(log_.begun, log_.ended);
  EXPECT_GE(log_.begun, 2);
}

TEST_F(KeepAwakeTest, JobsWithoutTheHoldTakeNone) {
  Runtime runtime(1, 1);
  std::promise<std::uint64_t> seen;
  runtime.run_blocking<std::uint64_t>(
      [] { return std::expected<std::uint64_t, document::CommandError>(keep_awake_holders()); },
      [&](std::expected<std::uint64_t, document::CommandError> r) { seen.set_value(*r); }, false);
  EXPECT_EQ(seen.get_future().get(), 0u);
}

// The program's teardown: the page asks for a mesh and an AI client calls in
// after the runtime stopped (both crashed the program at its quit).
TEST(RuntimeShutdown, WorkOfferedAfterItIsDroppedUnrunAndLetGo) {
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started ? "pools started" : "never started");
    Runtime runtime(1, 1);
    if (started) {
      std::promise<void> ran;
      runtime.spawn([&] { ran.set_value(); });
      ran.get_future().get();
    }
    runtime.shutdown();
    std::atomic<int> ran{0};
    auto held = std::make_shared<int>(0);
    runtime.spawn([held, &ran] { ++ran; });
    runtime.run_blocking<int>(
        [held, &ran]() -> std::expected<int, document::CommandError> {
          ++ran;
          return 1;
        },
        [held, &ran](std::expected<int, document::CommandError>) { ++ran; });
    EXPECT_EQ(held.use_count(), 1);
    runtime.shutdown();  // again, as the destructor does
    EXPECT_EQ(ran.load(), 0);
  }
}

// A job that runs while shutdown() waits still gets its continuation, which
// it posts from the blocking pool after the shutdown began.
TEST(RuntimeShutdown, WaitsForRunningJobsAndWhatTheyPost) {
  Runtime runtime(1, 1);
  std::promise<void> inside;
  std::promise<void> release;
  std::atomic<bool> continued{false};
  runtime.run_blocking<int>(
      [&]() -> std::expected<int, document::CommandError> {
        inside.set_value();
        release.get_future().wait();
        return 7;
      },
      [&](std::expected<int, document::CommandError> r) { continued = r.has_value() && *r == 7; });
  inside.get_future().wait();
  std::thread stopping([&] { runtime.shutdown(); });
  // Most often the shutdown has begun by the time the job ends; the result
  // must be the same either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  stopping.join();
  EXPECT_TRUE(continued.load());
}

}  // namespace
}  // namespace lv::desktop_plugin
