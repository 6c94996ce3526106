#include "kernel/cancel/release_on_cancel.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lv::cancel {
namespace {

// The releaser: a queue and the thread that empties it. Made once and never
// destroyed, so that it outlives every operation, also those still unwinding
// while the process ends.
struct Releaser {
  std::mutex mutex;
  std::condition_variable queued;
  std::condition_variable emptied;
  std::deque<std::unique_ptr<Released>> values;
  bool freeing = false;

  Releaser() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    // The freeing gives way to the work that goes on after a cancel (the
    // operation's unwinding, the next operation) where they share a core,
    // so that it does not lengthen the answer to the cancel it follows. It
    // still goes on on a busy machine, only more slowly.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    std::unique_lock lock(mutex);
    for (;;) {
      queued.wait(lock, [&] { return !values.empty(); });
      std::unique_ptr<Released> value = std::move(values.front());
      values.pop_front();
      freeing = true;
      lock.unlock();
      value.reset();
      lock.lock();
      freeing = false;
      if (values.empty()) emptied.notify_all();
    }
  }
};

Releaser& releaser() {
  static Releaser* const instance = new Releaser;
  return *instance;
}

}  // namespace

void release_in_background(std::unique_ptr<Released> value) {
  Releaser& r = releaser();
  {
    const std::lock_guard lock(r.mutex);
    r.values.push_back(std::move(value));
  }
  r.queued.notify_one();
}

void wait_for_background_releases() {
  Releaser& r = releaser();
  std::unique_lock lock(r.mutex);
  r.emptied.wait(lock, [&] { return r.values.empty() && !r.freeing; });
}

}  // namespace lv::cancel
