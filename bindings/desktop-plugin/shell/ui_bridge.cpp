/*
 * Turns control errors into JSON text and pairs each request with the receiver of its answer. A
 * request enters the pending map under a fresh id and leaves it once, either answered or
 * abandoned, whichever takes the lock first. Receivers are moved out under the mutex and then run
 * or destroyed without it.
 */
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"

#include <utility>

#include "kernel/json/writer.hpp"

namespace lv::shell {

std::string control_error_text(const ControlError& error) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("code", error.code).member("message", error.message);
  if (error.hint) w.member("hint", *error.hint);
  if (error.feature_id) w.member("featureId", *error.feature_id);
  if (error.op_index) w.key("opIndex").unsigned_integer(*error.op_index);
  w.end_object();
  return out;
}

UiBridge::Waiting UiBridge::begin_request() {
  auto promise = std::make_shared<std::promise<UiOutcome>>();
  Waiting waiting;
  waiting.outcome = promise->get_future();
  // The promise is shared because std::function needs a copyable callable and std::promise is
  // move-only. If the callback is destroyed uncalled, the promise goes with it and the future
  // reports a broken promise.
  waiting.request_id = begin_request([promise](UiOutcome outcome) { promise->set_value(std::move(outcome)); });
  return waiting;
}

std::uint64_t UiBridge::begin_request(Deliver deliver) {
  const std::uint64_t request_id = counter_.fetch_add(1) + 1;
  Deliver replaced;  // destroyed after the lock is released
  const std::lock_guard lock(mutex_);
  auto [slot, inserted] = pending_.try_emplace(request_id);
  if (!inserted) replaced = std::move(slot->second);
  slot->second = std::move(deliver);
  return request_id;
}

void UiBridge::abandon_request(std::uint64_t request_id) {
  // Declared outside the locked block so that the receiver's destructor, which may run foreign
  // code, runs after the unlock.
  Deliver dropped;
  {
    const std::lock_guard lock(mutex_);
    const auto found = pending_.find(request_id);
    if (found == pending_.end()) return;
    dropped = std::move(found->second);
    pending_.erase(found);
  }
}

bool UiBridge::resolve_ui_request(std::uint64_t request_id, UiOutcome outcome) {
  Deliver deliver;
  {
    const std::lock_guard lock(mutex_);
    const auto found = pending_.find(request_id);
    if (found == pending_.end()) return false;
    deliver = std::move(found->second);
    // Erasing under the same lock as the lookup makes a second answer for this id return false.
    pending_.erase(found);
  }
  // Outside the lock: the receiver may start another request at once.
  if (deliver) deliver(std::move(outcome));
  return true;
}

std::size_t UiBridge::pending_count() const {
  const std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace lv::shell
