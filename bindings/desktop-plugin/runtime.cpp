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

namespace {

// The runtime whose task or job runs on this thread: work it posts is part
// of what shutdown() waits for.
thread_local const Runtime* running_in = nullptr;

}  // namespace

bool Runtime::admit() {
  const std::lock_guard lock(pending_mutex_);
  if (closing_ && running_in != this) return false;
  ++pending_;
  return true;
}

void Runtime::work_finished() {
  const std::lock_guard lock(pending_mutex_);
  if (--pending_ == 0) idle_.notify_all();
}

void Runtime::start_counted() {
  try {
    start();
  } catch (...) {
    work_finished();  // the pools could not start: nothing runs, nothing is waited for
    throw;
  }
}

void Runtime::run_counted(const std::function<void()>& work) {
  const Runtime* outer = std::exchange(running_in, this);
  // A body answers its request on every path; whatever escapes it must
  // not end the program.
  try {
    work();
  } catch (...) {
  }
  running_in = outer;
  work_finished();
}

void Runtime::spawn(std::function<void()> task) {
  if (!admit()) return;
  start_counted();
  asio::post(*tasks_, [this, task = std::move(task)] { run_counted(task); });
}

void Runtime::post_blocking(std::function<void()> job) {
  if (!admit()) return;
  start_counted();
  asio::post(*blocking_, [this, job = std::move(job)] { run_counted(job); });
}

void Runtime::shutdown() {
  {
    std::unique_lock lock(pending_mutex_);
    closing_ = true;
    idle_.wait(lock, [&] { return pending_ == 0; });
  }
  // Every start() came before the work it counted was done.
  if (!tasks_) return;
  tasks_->join();
  blocking_->join();
  tasks_.reset();
  blocking_.reset();
}

}  // namespace lv::desktop_plugin
