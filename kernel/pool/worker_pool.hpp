#pragma once
// The kernel's shared worker pool.
//
// One pool for the whole process, sized to the processor count, with worker
// stacks of kWorkerStackBytes so that jobs may hold large values on the stack.
// The caller of a step runs its jobs itself and the workers join in only
// once the step has run for a while (worker_pool.cpp says why), so a short
// step costs no more than a loop. Every helper here
//   - takes the caller's current cancel token once and installs it in every
//     job for the job's duration (restoring the worker's previous token);
//   - keeps results in input order, whichever thread computed them;
//   - re-raises a job's exception (KernelFault, Cancelled or any other) on
//     the calling thread after the join. When several jobs fail, the one with
//     the lowest index wins, so the outcome does not depend on timing: once a
//     job has failed, jobs with a higher index are skipped, jobs with a lower
//     index still run.

#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace lv::pool {

inline constexpr std::size_t kWorkerStackBytes = std::size_t{16} << 20;

// Number of threads that run jobs (at least 1).
std::size_t worker_count();

namespace detail {

// A job `fn(ctx, index)`; it may throw.
using IndexedJob = void (*)(void* ctx, std::size_t index);

// Runs job(ctx, i) for i in [0, n) on the pool, each under the caller's
// token; rethrows the lowest-index failure after all started jobs ended.
void run_indexed(std::size_t n, void* ctx, IndexedJob job);

// Runs job(ctx, 0) on the calling thread and job(ctx, 1) as a pool job, both
// under the caller's token; rethrows the failure of job 0 before that of 1.
void run_pair(void* ctx, IndexedJob job);

}  // namespace detail

// Calls f(i) for every i in [0, n) in parallel.
template <typename F>
void parallel_for(std::size_t n, F&& f) {
  auto job = [](void* ctx, std::size_t i) { (*static_cast<std::remove_reference_t<F>*>(ctx))(i); };
  detail::run_indexed(n, const_cast<void*>(static_cast<const void*>(std::addressof(f))), job);
}

// [f(0), f(1), ..., f(n-1)], computed in parallel, in index order.
template <typename F>
auto parallel_map_index(std::size_t n, F&& f) {
  using R = std::decay_t<std::invoke_result_t<F&, std::size_t>>;
  static_assert(!std::is_void_v<R>, "use parallel_for for jobs without a result");
  std::vector<std::optional<R>> slots(n);
  parallel_for(n, [&](std::size_t i) { slots[i].emplace(f(i)); });
  std::vector<R> out;
  out.reserve(n);
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

// [f(items[0]), f(items[1]), ...], computed in parallel, in input order.
template <typename Range, typename F>
auto parallel_map(const Range& items, F&& f) {
  return parallel_map_index(std::size(items), [&](std::size_t i) { return f(std::data(items)[i]); });
}

namespace detail {

template <typename R>
struct TryResult;  // what parallel_try_map_index returns for job result R

template <typename T>
struct TryResult<std::optional<T>> {
  using type = std::optional<std::vector<T>>;
  static type failure(std::optional<T>&&) { return std::nullopt; }
};

template <typename T, typename E>
struct TryResult<std::expected<T, E>> {
  using type = std::expected<std::vector<T>, E>;
  static type failure(std::expected<T, E>&& r) { return std::unexpected(std::move(r.error())); }
};

}  // namespace detail

// Like parallel_map_index for jobs whose result can fail (std::optional<T> or
// std::expected<T, E>): the vector of all values, or the failure. After a
// job fails, jobs with a higher index are skipped and jobs with a lower index
// still run, so the failure returned is always the one with the lowest index.
template <typename F>
auto parallel_try_map_index(std::size_t n, F&& f) {
  using R = std::decay_t<std::invoke_result_t<F&, std::size_t>>;
  using Try = detail::TryResult<R>;
  std::vector<std::optional<R>> slots(n);
  std::atomic<std::size_t> lowest_failed{n};
  parallel_for(n, [&](std::size_t i) {
    if (i > lowest_failed.load(std::memory_order_acquire)) return;
    R result = f(i);
    const bool failed = !result.has_value();
    slots[i].emplace(std::move(result));
    if (failed) {
      std::size_t current = lowest_failed.load(std::memory_order_relaxed);
      while (i < current && !lowest_failed.compare_exchange_weak(current, i, std::memory_order_acq_rel)) {
      }
    }
  });
  const std::size_t failed = lowest_failed.load(std::memory_order_acquire);
  if (failed < n) return Try::failure(std::move(*slots[failed]));
  std::vector<std::decay_t<decltype(*std::declval<R&>())>> out;
  out.reserve(n);
  for (auto& slot : slots) out.push_back(std::move(**slot));
  return typename Try::type(std::move(out));
}

// Runs `first` on the calling thread and `second` as a pool job, and returns
// both results once both have ended. A failure of `first` wins over one of
// `second`. For jobs without results use join_void.
template <typename F, typename G>
auto join(F&& first, G&& second) {
  using A = std::decay_t<std::invoke_result_t<F&>>;
  using B = std::decay_t<std::invoke_result_t<G&>>;
  std::optional<A> a;
  std::optional<B> b;
  auto both = [&](std::size_t i) {
    if (i == 0) {
      a.emplace(first());
    } else {
      b.emplace(second());
    }
  };
  auto job = [](void* ctx, std::size_t i) { (*static_cast<decltype(both)*>(ctx))(i); };
  detail::run_pair(&both, job);
  return std::pair<A, B>(std::move(*a), std::move(*b));
}

// join() for two jobs without results.
template <typename F, typename G>
void join_void(F&& first, G&& second) {
  auto both = [&](std::size_t i) {
    if (i == 0) {
      first();
    } else {
      second();
    }
  };
  auto job = [](void* ctx, std::size_t i) { (*static_cast<decltype(both)*>(ctx))(i); };
  detail::run_pair(&both, job);
}

}  // namespace lv::pool
