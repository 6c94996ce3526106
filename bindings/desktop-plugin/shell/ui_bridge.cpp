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
  Waiting waiting;
  waiting.request_id = counter_.fetch_add(1) + 1;
  std::promise<UiOutcome> promise;
  waiting.outcome = promise.get_future();
  const std::lock_guard lock(mutex_);
  pending_.emplace(waiting.request_id, std::move(promise));
  return waiting;
}

void UiBridge::abandon_request(std::uint64_t request_id) {
  std::promise<UiOutcome> dropped;
  const std::lock_guard lock(mutex_);
  const auto found = pending_.find(request_id);
  if (found == pending_.end()) return;
  dropped = std::move(found->second);
  pending_.erase(found);
}

bool UiBridge::resolve_ui_request(std::uint64_t request_id, UiOutcome outcome) {
  const std::lock_guard lock(mutex_);
  const auto found = pending_.find(request_id);
  if (found == pending_.end()) return false;
  found->second.set_value(std::move(outcome));
  pending_.erase(found);
  return true;
}

std::size_t UiBridge::pending_count() const {
  const std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace lv::shell
