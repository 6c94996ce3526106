/*
 * Provides the system-backed clock, the platform text and the lifetime of the refresh task's
 * thread. Starting or stopping a task only asks the old one to stop and moves it to a waiting list
 * under `task_mutex_`, without waiting for a body that still runs. Ended threads are joined at the
 * next start, the rest when the state is destroyed.
 */
#include "bindings/desktop-plugin/services/account/account_state.hpp"

#include <sys/utsname.h>
#include <time.h>

#include <condition_variable>

namespace lv::account {
namespace {

class SystemClock final : public AccountClock {
 public:
  std::uint64_t unix_seconds() override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 would otherwise wrap to a huge unsigned number.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
  }
  std::chrono::nanoseconds monotonic() override {
    // CLOCK_MONOTONIC stands still while the system is suspended.
    ::timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }
  bool sleep_for(std::chrono::seconds duration, std::stop_token stop) override {
    std::mutex m;
    std::condition_variable_any woken;
    std::unique_lock lock(m);
    // Nothing notifies `woken`, so only the time or `stop` ends the wait; the predicate is
    // constantly false, which leaves `stop_requested` to decide the result.
    return !woken.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
  }
};

}  // namespace

std::shared_ptr<AccountClock> system_account_clock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

std::string host_platform() {
  ::utsname names{};
  if (::uname(&names) != 0) return "linux-unknown";
  return std::string("linux-") + names.machine;
}

AccountState::AccountState(std::optional<AccountsConfig> accounts_in, std::shared_ptr<CredentialStore> store_in,
                           std::shared_ptr<HttpClient> http_in)
    : accounts(std::move(accounts_in)), store(std::move(store_in)), http(std::move(http_in)) {}

AccountState::~AccountState() {
  stop_refresh_task();
  std::vector<Task> stopped;
  {
    // The list is taken out first so that `task_mutex_` is not held during the joins.
    const std::lock_guard lock(task_mutex_);
    stopped = std::move(stopped_);
  }
  for (Task& task : stopped) {
    // The last holder of the state may be the task itself.
    if (task.thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself, and the jthread destructor would try to.
      task.thread.detach();
    } else if (task.thread.joinable()) {
      task.thread.join();
    }
  }
}

void AccountState::start_refresh_task(std::function<void(std::stop_token)> body) {
  const std::lock_guard lock(task_mutex_);
  if (task_) {
    task_->thread.request_stop();
    stopped_.push_back(std::move(*task_));
    task_.reset();
  }
  // Stopped tasks that have ended are joined (at once) and let go.
  std::erase_if(stopped_, [](Task& t) {
    // `done` is set after the body returns, so the join below waits only for the thread's last
    // steps.
    if (!t.done->load() || t.thread.get_id() == std::this_thread::get_id()) return false;
    t.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  task_.emplace(Task{done, std::jthread([body = std::move(body), done](std::stop_token stop) {
                       body(stop);
                       done->store(true);
                     })});
}

void AccountState::stop_refresh_task() {
  const std::lock_guard lock(task_mutex_);
  if (!task_) return;
  task_->thread.request_stop();
  stopped_.push_back(std::move(*task_));
  task_.reset();
}

}  // namespace lv::account
