/*
 * Builds an application whose events, log lines and replies land in vectors in memory, guarded by
 * one mutex. Both send and call go through dispatch, which logs an answer before handing it on,
 * and differ in how the caller receives it. Answers may arrive on another thread, so waiting is
 * done on condition variables.
 */
#include "bindings/desktop-plugin/loopback.hpp"

#include <fmt/format.h>

#include "bindings/desktop-plugin/dispatcher.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {

Loopback::Loopback(std::shared_ptr<document::LumovessaState> state, std::shared_ptr<PathAccess> paths)
    : app_(std::make_shared<App>()) {
  app_->state = std::move(state);
  app_->paths = paths ? std::move(paths) : std::make_shared<PathAccess>();
  app_->runtime = std::make_shared<Runtime>();
  // Captures `this`, as the log callback and the responders do, so none of them may run once this
  // object is gone.
  app_->events = [this](std::string_view event, std::string payload) {
    const std::lock_guard lock(mutex_);
    messages_.push_back({LoggedMessage::Kind::Event, std::string(event), std::move(payload), true});
    changed_.notify_all();
  };
  app_->log = [this](std::string_view line) {
    const std::lock_guard lock(mutex_);
    log_lines_.emplace_back(line);
  };
  // Comes last, when the application's state, runtime and callbacks are all set.
  install_model_changed_notifier(app_);
}

Loopback::~Loopback() {
  // The runtime goes first, while the mutex and the log that answers write to still exist. The
  // state is shared and may outlive this object, so its notifier is then replaced by an empty one.
  app_->runtime->shutdown();
  app_->state->install_notifier({});
}

void Loopback::dispatch(std::string name, std::string args_text, std::function<void(Reply)> deliver) {
  // The name is moved into the request below, but the log entry and the unknown-command text still
  // need it.
  const std::string logged_name = name;
  CommandRequest request{std::move(name), std::move(args_text),
                         Responder([this, deliver = std::move(deliver), logged_name](bool ok, std::string json_text) {
                           {
                             const std::lock_guard lock(mutex_);
                             messages_.push_back({LoggedMessage::Kind::Reply, logged_name, json_text, ok});
                             ++replies_;
                           }
                           // The lock is released by now, so `deliver` may call messages() or send
                           // another request without deadlock.
                           changed_.notify_all();
                           deliver(Reply{ok, std::move(json_text)});
                         })};
  if (!dispatch_command(app_, request)) {
    request.reply.reject_text(fmt::format(fmt::runtime(kUnknownCommandFormat), logged_name));
  }
}

std::future<Reply> Loopback::send(std::string name, std::string args_text) {
  // std::function needs a copyable callable and a promise can only be moved, hence the shared
  // pointer.
  auto promise = std::make_shared<std::promise<Reply>>();
  std::future<Reply> answer = promise->get_future();
  dispatch(std::move(name), std::move(args_text), [promise](Reply reply) { promise->set_value(std::move(reply)); });
  return answer;
}

Reply Loopback::call(std::string name, std::string args_text) {
  // An inline command has answered before dispatch returns: then nothing
  // waits.
  struct Slot {
    std::mutex mutex;
    std::condition_variable filled;
    std::optional<Reply> reply;
  };
  // Shared with the answering thread, which notifies after unlocking: the caller may already have
  // taken the reply and returned by then, and a slot on its stack would be gone.
  auto slot = std::make_shared<Slot>();
  dispatch(std::move(name), std::move(args_text), [slot](Reply reply) {
    {
      const std::lock_guard lock(slot->mutex);
      slot->reply = std::move(reply);
    }
    slot->filled.notify_one();
  });
  std::unique_lock lock(slot->mutex);
  slot->filled.wait(lock, [&] { return slot->reply.has_value(); });
  return std::move(*slot->reply);
}

std::vector<LoggedMessage> Loopback::messages() const {
  const std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> Loopback::log_lines() const {
  const std::lock_guard lock(mutex_);
  return log_lines_;
}

void Loopback::clear_messages() {
  const std::lock_guard lock(mutex_);
  messages_.clear();
}

void Loopback::wait_for_replies(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Counts from construction, not from the last clear: after three replies and a clear, waiting
  // for five needs two more. Events wake this too, and the predicate sends it back to waiting.
  changed_.wait(lock, [&] { return replies_ >= count; });
}

}  // namespace lv::desktop_plugin
