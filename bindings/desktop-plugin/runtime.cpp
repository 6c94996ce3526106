#include "bindings/desktop-plugin/runtime.hpp"

#include <fmt/format.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace lv::desktop_plugin {

document::CommandError worker_failed(std::string_view what) {
  return document::command_error(document::ErrorKind::Internal, fmt::format("worker failed: {}", what));
}

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : task_threads_(task_threads), blocking_threads_(blocking_threads) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::start() {
  std::call_once(started_, [&] {
    tasks_ = std::make_unique<asio::thread_pool>(task_threads_);
    blocking_ = std::make_unique<asio::thread_pool>(blocking_threads_);
  });
}

void Runtime::work_started() {
  const std::lock_guard lock(pending_mutex_);
  ++pending_;
}

void Runtime::work_finished() {
  const std::lock_guard lock(pending_mutex_);
  if (--pending_ == 0) idle_.notify_all();
}

void Runtime::spawn(std::function<void()> task) {
  start();
  work_started();
  asio::post(*tasks_, [this, task = std::move(task)] {
    // A body answers its request on every path; whatever escapes it must
    // not end the program.
    try {
      task();
    } catch (...) {
    }
    work_finished();
  });
}

void Runtime::post_blocking(std::function<void()> job) {
  start();
  work_started();
  asio::post(*blocking_, [this, job = std::move(job)] {
    try {
      job();
    } catch (...) {
    }
    work_finished();
  });
}

void Runtime::shutdown() {
  if (!tasks_) return;
  {
    std::unique_lock lock(pending_mutex_);
    idle_.wait(lock, [&] { return pending_ == 0; });
  }
  tasks_->join();
  blocking_->join();
  tasks_.reset();
  blocking_.reset();
}

}  // namespace lv::desktop_plugin
