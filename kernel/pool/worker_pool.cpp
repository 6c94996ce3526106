#include "kernel/pool/worker_pool.hpp"

#include <oneapi/tbb/global_control.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "kernel/cancel/cancel_token.hpp"

// How jobs reach the workers.
//
// A step (the jobs of one parallel_for or join) is run by its caller, which
// takes its jobs one after another, and by workers that join in. Handing a
// job to another thread has a price that short work never earns back: the
// worker must be woken, it runs on a core whose caches hold none of the
// step's data, and the caller, once its own jobs are done, can only wait for
// the jobs the workers took; on a loaded machine a worker may also lose its
// core in the middle of a job, and the caller then waits for the whole
// time slice. A regeneration runs thousands of steps, most of them tens of
// microseconds long (a warm edit finds most meshes remembered), so a pool
// that offers every job at once makes the whole run slower than one thread.
//
// So a step is open to workers only once it has run for kOpenDelay: a step
// that ends sooner is the caller's alone, and a step that takes longer is
// shared from then on, each worker that joins waking the next while the
// jobs left would keep it busy. Idle workers sleep instead of spinning; one
// of them stays awake for a while after the last step (polling at
// kPollInterval) so that steps in quick succession wake nobody. A thread that waits for its step's jobs
// helps only with the steps those jobs opened (the step cannot end before
// them anyway), never with unrelated work that could hold it up.
//
// Which thread runs a job never changes its result: every job writes only
// its own slot, and failures are settled by index (FailureSlot).

namespace lv::pool {
namespace {

using Clock = std::chrono::steady_clock;

// A step younger than this is run by its caller alone.
constexpr auto kOpenDelay = std::chrono::microseconds(500);
// How often the awake idle worker looks for steps to open.
constexpr auto kPollInterval = std::chrono::microseconds(250);
// How long after the last step that worker stays awake.
constexpr auto kAwakeAfterWork = std::chrono::milliseconds(2);
// Jobs taken per claim: at most 1/kClaimsPerThread of a thread's share, so
// that late workers still find work and uneven jobs even out.
constexpr std::size_t kClaimsPerThread = 8;

// The lowest-index failure of one parallel step.
class FailureSlot {
 public:
  bool skip(std::size_t index) const noexcept { return index > lowest_.load(std::memory_order_acquire); }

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

enum class Waiting { No, Timed, Untimed };

// One parallel step, on its caller's stack. The fields after `open_at`
// other than the two counters are guarded by the pool's mutex.
struct Step {
  std::size_t n = 0;
  std::size_t claim = 1;  // jobs per claim
  void* ctx = nullptr;
  detail::IndexedJob job = nullptr;
  const std::optional<cancel::CancelToken>* token = nullptr;
  FailureSlot* failures = nullptr;
  // The step whose job opened this one (alive while this one is: that job
  // waits for this step), or none for a step of a thread outside the pool's
  // work.
  Step* parent = nullptr;
  Clock::time_point open_at;
  std::atomic<std::size_t> next{0};      // first job not yet claimed
  std::atomic<std::size_t> finished{0};  // jobs ended
  std::size_t helpers = 0;               // threads other than the caller taking jobs
  Waiting waiting = Waiting::No;         // how the caller waits
  std::condition_variable wake_caller;

  bool has_unclaimed() const noexcept { return next.load(std::memory_order_relaxed) < n; }
};

// The step whose job the thread runs, if any.
thread_local Step* t_step = nullptr;

bool descends_from(const Step* step, const Step* ancestor) noexcept {
  for (const Step* s = step->parent; s != nullptr; s = s->parent) {
    if (s == ancestor) return true;
  }
  return false;
}

// Takes jobs of `step` until none is left.
void take_jobs(Step& step) {
  Step* const outer = t_step;
  t_step = &step;
  for (;;) {
    const std::size_t first = step.next.fetch_add(step.claim, std::memory_order_relaxed);
    if (first >= step.n) break;
    const std::size_t last = std::min(step.n, first + step.claim);
    for (std::size_t i = first; i < last; ++i) run_one(*step.token, *step.failures, step.ctx, step.job, i);
    step.finished.fetch_add(last - first, std::memory_order_acq_rel);
  }
  t_step = outer;
}

std::size_t processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The threads that a step may use at most, its caller included: the
// processor count, lowered by tbb::global_control's parallelism limit (the
// switch the benchmarks and tests use for one thread).
std::size_t allowed_threads(std::size_t processors) {
  const std::size_t limit = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  return std::max<std::size_t>(1, std::min(processors, limit));
}

class KernelPool {
 public:
  KernelPool() : processors_(processor_count()) {}

  std::size_t processors() const noexcept { return processors_; }

  void run(std::size_t n, void* ctx, detail::IndexedJob job, const std::optional<cancel::CancelToken>& token,
           FailureSlot& failures) {
    const std::size_t threads = n == 1 ? 1 : std::min(allowed_threads(processors_), start_workers() + 1);
    if (threads == 1) {
      for (std::size_t i = 0; i < n; ++i) run_one(token, failures, ctx, job, i);
      return;
    }
    Step step;
    step.n = n;
    step.claim = std::max<std::size_t>(1, n / (threads * kClaimsPerThread));
    step.ctx = ctx;
    step.job = job;
    step.token = &token;
    step.failures = &failures;
    step.parent = t_step;
    // The caller keeps the first claim, so that join's first job is its own.
    step.next.store(step.claim, std::memory_order_relaxed);
    {
      std::lock_guard lock(mutex_);
      step.open_at = Clock::now() + kOpenDelay;
      offered_.push_back(&step);
      if (awake_ == 0 && sleeping_ > 0) wake_workers_.notify_one();
      for (Step* s = step.parent; s != nullptr; s = s->parent) {
        if (s->waiting == Waiting::Untimed) s->wake_caller.notify_one();
      }
    }
    Step* const outer = t_step;
    t_step = &step;
    const std::size_t first_last = std::min(n, step.claim);
    for (std::size_t i = 0; i < first_last; ++i) run_one(token, failures, ctx, job, i);
    step.finished.fetch_add(first_last, std::memory_order_acq_rel);
    t_step = outer;
    take_jobs(step);

    std::unique_lock lock(mutex_);
    std::erase(offered_, &step);
    while (step.finished.load(std::memory_order_acquire) < n || step.helpers > 0) {
      Clock::time_point next_open = Clock::time_point::max();
      if (Step* d = pick(lock, &step, next_open)) {
        help(lock, *d);
        continue;
      }
      if (next_open == Clock::time_point::max()) {
        step.waiting = Waiting::Untimed;
        step.wake_caller.wait(lock);
      } else {
        step.waiting = Waiting::Timed;
        step.wake_caller.wait_until(lock, next_open);
      }
      step.waiting = Waiting::No;
    }
  }

 private:
  // The newest open step with jobs left, among the descendants of `within`
  // when given; drops steps whose jobs are all claimed. `next_open` becomes
  // the earliest opening time of the eligible steps not yet open.
  Step* pick(std::unique_lock<std::mutex>&, const Step* within, Clock::time_point& next_open) {
    std::erase_if(offered_, [](const Step* s) { return !s->has_unclaimed(); });
    const auto now = Clock::now();
    for (auto it = offered_.rbegin(); it != offered_.rend(); ++it) {
      Step* s = *it;
      if (within != nullptr && !descends_from(s, within)) continue;
      if (s->open_at <= now) return s;
      next_open = std::min(next_open, s->open_at);
    }
    return nullptr;
  }

  // Whether the jobs left of `step` would keep one more thread busy for at
  // least kOpenDelay, judged by how long its ended jobs took; while none has
  // ended, whether any job is left for it. Each thread woken for a step
  // takes a core from someone, so a step wakes no more than it can use.
  static bool worth_another_helper(const Step& step) {
    const std::size_t claimed = std::min(step.n, step.next.load(std::memory_order_relaxed));
    const std::size_t left = step.n - claimed;
    if (left <= step.claim) return false;
    const std::size_t ended = step.finished.load(std::memory_order_relaxed);
    if (ended == 0) return true;
    const auto ran = Clock::now() - (step.open_at - kOpenDelay);
    const double left_time = std::chrono::duration<double>(ran).count() * static_cast<double>(left) /
                             static_cast<double>(ended);
    const double per_helper = std::chrono::duration<double>(kOpenDelay).count();
    return left_time >= per_helper * static_cast<double>(step.helpers + 1);
  }

  // Takes jobs of `step` on a thread other than its caller (lock held on
  // entry and exit, released meanwhile).
  void help(std::unique_lock<std::mutex>& lock, Step& step) {
    ++step.helpers;
    ++helping_;
    if (sleeping_ > 0 && worth_another_helper(step)) wake_workers_.notify_one();
    lock.unlock();
    take_jobs(step);
    lock.lock();
    --helping_;
    if (--step.helpers == 0 && step.waiting != Waiting::No) step.wake_caller.notify_one();
  }

  void work() {
    std::unique_lock lock(mutex_);
    ++awake_;
    auto awake_until = Clock::now() + kAwakeAfterWork;
    for (;;) {
      Clock::time_point next_open = Clock::time_point::max();
      Step* s = pick(lock, nullptr, next_open);
      if (s != nullptr && helping_ + 1 < allowed_threads(processors_)) {
        --awake_;
        help(lock, *s);
        ++awake_;
        awake_until = Clock::now() + kAwakeAfterWork;
        continue;
      }
      const auto now = Clock::now();
      if (s != nullptr || next_open != Clock::time_point::max()) awake_until = now + kAwakeAfterWork;
      if (now < awake_until && awake_ == 1) {
        // The one awake idle worker: polls so that new steps need not wake it.
        wake_workers_.wait_until(lock, std::min(next_open, now + kPollInterval));
      } else {
        --awake_;
        ++sleeping_;
        wake_workers_.wait(lock);
        --sleeping_;
        ++awake_;
        awake_until = Clock::now() + kAwakeAfterWork;
      }
    }
  }

  // Starts the workers at the first step that could use them; the number
  // that could be started.
  std::size_t start_workers() {
    std::call_once(started_, [this] {
      pthread_attr_t attr;
      if (pthread_attr_init(&attr) != 0) return;
      pthread_attr_setstacksize(&attr, kWorkerStackBytes);
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i + 1 < processors_; ++i) {
        pthread_t thread;
        auto body = [](void* pool) -> void* {
          static_cast<KernelPool*>(pool)->work();
          return nullptr;
        };
        if (pthread_create(&thread, &attr, body, this) != 0) break;
        pthread_detach(thread);
        ++workers_;
      }
      pthread_attr_destroy(&attr);
    });
    return workers_;
  }

  const std::size_t processors_;
  std::once_flag started_;
  std::mutex mutex_;
  std::condition_variable wake_workers_;
  std::vector<Step*> offered_;  // steps with jobs left, oldest first
  std::size_t workers_ = 0;
  std::size_t sleeping_ = 0;  // workers waiting without a time limit
  std::size_t awake_ = 0;     // workers without jobs, waiting with one
  std::size_t helping_ = 0;   // threads taking jobs of steps not their own
};

// Never destroyed: the workers sleep in it until the process ends.
KernelPool& kernel_pool() {
  static KernelPool* pool = new KernelPool();
  return *pool;
}

}  // namespace

std::size_t worker_count() { return allowed_threads(kernel_pool().processors()); }

namespace detail {

void run_indexed(std::size_t n, void* ctx, IndexedJob job) {
  if (n == 0) return;
  const auto token = cancel::current_cancel_token();  // once per step
  FailureSlot failures;
  kernel_pool().run(n, ctx, job, token, failures);
  failures.rethrow();
}

void run_pair(void* ctx, IndexedJob job) { run_indexed(2, ctx, job); }

}  // namespace detail
}  // namespace lv::pool
