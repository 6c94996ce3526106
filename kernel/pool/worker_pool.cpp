#include "kernel/pool/worker_pool.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>

#include "kernel/cancel/cancel_token.hpp"

namespace lv::pool {
namespace {

struct KernelPool {
  // Must exist before the first worker thread is created.
  tbb::global_control stack_size{tbb::global_control::thread_stack_size, kWorkerStackBytes};
  tbb::task_arena arena{std::max(1, tbb::info::default_concurrency())};
};

KernelPool& kernel_pool() {
  static KernelPool pool;
  return pool;
}

// The lowest-index failure of one parallel step.
class FailureSlot {
 public:
  bool skip(std::size_t index) const noexcept {
    return index > lowest_.load(std::memory_order_acquire);
  }

  void record(std::size_t index, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (index < lowest_.load(std::memory_order_relaxed)) {
      error_ = std::move(error);
      lowest_.store(index, std::memory_order_release);
    }
  }

  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::atomic<std::size_t> lowest_{std::numeric_limits<std::size_t>::max()};
  std::mutex mutex_;
  std::exception_ptr error_;
};

// Runs one job under the step's token, recording instead of throwing.
void run_one(const std::optional<cancel::CancelToken>& token, FailureSlot& failures, void* ctx,
             detail::IndexedJob job, std::size_t index) {
  if (failures.skip(index)) return;
  try {
    // A job whose step was cancelled before it began does not start: the
    // jobs still queued then cost nothing, and the step ends as soon as the
    // running ones reach their own check points.
    if (token && token->is_cancelled()) throw core::Cancelled{};
    cancel::ScopedCancelToken scope(token);
    job(ctx, index);
  } catch (...) {
    // Catches Cancelled as well: it is passed on to the caller after the join.
    failures.record(index, std::current_exception());
  }
}

}  // namespace

std::size_t worker_count() {
  return static_cast<std::size_t>(kernel_pool().arena.max_concurrency());
}

namespace detail {

void run_indexed(std::size_t n, void* ctx, IndexedJob job) {
  if (n == 0) return;
  const auto token = cancel::current_cancel_token();  // once per step
  FailureSlot failures;
  kernel_pool().arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) run_one(token, failures, ctx, job, i);
    });
  });
  failures.rethrow();
}

void run_pair(void* ctx, IndexedJob job) {
  const auto token = cancel::current_cancel_token();
  FailureSlot failures;
  kernel_pool().arena.execute([&] {
    tbb::task_group group;
    group.run([&] { run_one(token, failures, ctx, job, 1); });
    run_one(token, failures, ctx, job, 0);
    group.wait();
  });
  failures.rethrow();
}

}  // namespace detail
}  // namespace lv::pool
