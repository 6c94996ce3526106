#pragma once
// The asynchronous runtime of the commands: a small pool of task threads on
// which command bodies run, and a blocking pool for their model work. Both
// start at the first task. Tasks are detached: nothing joins or aborts them;
// each answers its own request. Once shutdown() has begun, only the work
// that runs already may post more: what another thread offers then (a page's
// mesh request, an AI client's call as the program ends) is dropped unrun,
// its request unanswered and what it holds let go on the offering thread.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "bindings/desktop-plugin/keep_awake.hpp"
#include "core/document/values/command_error.hpp"

namespace asio {
class thread_pool;
}

namespace lv::desktop_plugin {

inline constexpr std::size_t kTaskThreads = 4;
inline constexpr std::size_t kBlockingThreads = 16;

// `internal` "worker failed: {}".
document::CommandError worker_failed(std::string_view what);

class Runtime {
 public:
  Runtime(std::size_t task_threads = kTaskThreads, std::size_t blocking_threads = kBlockingThreads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a detached task on a task thread.
  void spawn(std::function<void()> task);
  // Runs `job` on the blocking pool, then `then` with its result on a task
  // thread. A job that throws gives `internal` "worker failed: {}"; with
  // `keep_awake` the job holds KeepAwake for as long as it runs.
  template <class T>
  void run_blocking(std::function<std::expected<T, document::CommandError>()> job,
                    std::function<void(std::expected<T, document::CommandError>)> then, bool keep_awake = true) {
    post_blocking([this, job = std::move(job), then = std::move(then), keep_awake]() mutable {
      auto result = contain_job<T>(job, keep_awake);
      spawn([then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); });
    });
  }
  // Waits until every task and job posted so far, and those they post,
  // have finished; the pools stop. Called by the owner before it goes,
  // never from a task or job.
  void shutdown();

 private:
  template <class T>
  static std::expected<T, document::CommandError> contain_job(
      std::function<std::expected<T, document::CommandError>()>& job, bool keep_awake) {
    try {
      std::optional<KeepAwake> hold;
      if (keep_awake) hold.emplace();
      return job();
    } catch (const std::exception& e) {
      return std::unexpected(worker_failed(e.what()));
    } catch (...) {
      return std::unexpected(worker_failed("unknown failure"));
    }
  }
  void post_blocking(std::function<void()> job);
  void start();
  // Counts the work in unless it comes from outside after shutdown began.
  bool admit();
  // start() for work admitted; the count is given back when it throws.
  void start_counted();
  void work_finished();
  void run_counted(const std::function<void()>& work);

  const std::size_t task_threads_;
  const std::size_t blocking_threads_;
  std::once_flag started_;
  // Tasks and jobs posted and not yet finished; a job's continuation is
  // counted before the job itself is done, so the count reaches 0 only
  // when nothing is left to run.
  std::mutex pending_mutex_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;
  bool closing_ = false;
  std::unique_ptr<asio::thread_pool> tasks_;
  std::unique_ptr<asio::thread_pool> blocking_;
};

}  // namespace lv::desktop_plugin
