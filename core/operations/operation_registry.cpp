#include "core/operations/operation_registry.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace lv::operations {

namespace {

std::uint64_t wall_clock_ms() noexcept {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool matches(const OperationRecord& record, std::string_view id) {
  return record.operation_id == id || (record.request_id && *record.request_id == id);
}

bool succeeded(OperationStatus status) {
  return status == OperationStatus::Committed || status == OperationStatus::NoChange;
}

// The first running operation (registration order) whose record, read under
// its own mutex, satisfies `pred`; null when none does.
template <class Pred>
const RunningOperation* first_running(const RegistryContents& contents, Pred pred) {
  for (const OperationHandle& operation : contents.running) {
    const std::lock_guard lock(operation->mutex);
    if (pred(operation->record)) return operation.get();
  }
  return nullptr;
}

const RunningOperation* running_match(const RegistryContents& contents, std::string_view id) {
  return first_running(contents, [&](const OperationRecord& record) { return matches(record, id); });
}

std::optional<OperationRecord> find_finished(const RegistryContents& contents, std::string_view id) {
  for (auto it = contents.finished.rbegin(); it != contents.finished.rend(); ++it) {
    if (matches(*it, id)) return *it;
  }
  return std::nullopt;
}

}  // namespace

double rounded_elapsed_seconds(std::chrono::steady_clock::duration elapsed) noexcept {
  if (elapsed.count() < 0) return 0.0;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return std::round(seconds * 10.0) / 10.0;
}

OperationRecord snapshot_operation(const RunningOperation& operation, SteadyTime now) {
  OperationRecord copy;
  {
    const std::lock_guard lock(operation.mutex);
    copy = operation.record;
  }
  copy.elapsed_s = rounded_elapsed_seconds(now - operation.started);
  copy.cancel_requested = operation.cancel.is_cancelled();
  return copy;
}

std::optional<OperationRecord> find_operation(const RegistryContents& contents, std::string_view id) {
  if (const RunningOperation* operation = running_match(contents, id)) return snapshot_operation(*operation);
  return find_finished(contents, id);
}

std::optional<OperationRecord> lookup_operation(OperationRegistry& registry, std::string_view id) {
  const std::lock_guard lock(registry.mutex);
  return find_operation(registry.contents, id);
}

std::optional<OperationRecord> cancel_operation(OperationRegistry& registry, std::string_view id) {
  const std::lock_guard lock(registry.mutex);
  if (const RunningOperation* operation = running_match(registry.contents, id)) {
    operation->cancel.cancel();
    return snapshot_operation(*operation);
  }
  return find_finished(registry.contents, id);
}

std::vector<OperationRecord> list_operations(OperationRegistry& registry, std::optional<std::string_view> model_id) {
  const std::lock_guard lock(registry.mutex);
  std::vector<OperationRecord> out;
  for (const OperationHandle& operation : registry.contents.running) {
    OperationRecord record = snapshot_operation(*operation);
    if (model_id && (!record.model_id || *record.model_id != *model_id)) continue;
    out.push_back(std::move(record));
  }
  return out;
}

void cancel_all_and_wait(OperationRegistry& registry) {
  std::unique_lock lock(registry.mutex);
  registry.finished_waiters.wait(lock, [&] {
    for (const OperationHandle& operation : registry.contents.running) operation->cancel.cancel();
    return registry.contents.running.empty();
  });
}

OperationOutcome OperationOutcome::committed(std::optional<std::uint64_t> revision,
                                             std::optional<json::JsonValue> result) {
  return {OperationStatus::Committed, revision, std::move(result), std::nullopt};
}
OperationOutcome OperationOutcome::no_change(std::optional<std::uint64_t> revision,
                                             std::optional<json::JsonValue> result) {
  return {OperationStatus::NoChange, revision, std::move(result), std::nullopt};
}
OperationOutcome OperationOutcome::failed(std::string error) {
  return {OperationStatus::Failed, std::nullopt, std::nullopt, std::move(error)};
}
OperationOutcome OperationOutcome::cancelled(std::string error) {
  return {OperationStatus::Cancelled, std::nullopt, std::nullopt, std::move(error)};
}

void finish_operation(OperationRegistry& registry, const OperationHandle& operation, OperationOutcome outcome) {
  {
    const std::lock_guard lock(registry.mutex);
    auto& running = registry.contents.running;
    const auto it = std::find(running.begin(), running.end(), operation);
    if (it == running.end()) return;
    running.erase(it);
    OperationRecord record = snapshot_operation(*operation);
    record.finished_at = wall_clock_ms();
    record.status = outcome.status;
    if (succeeded(outcome.status)) {
      record.revision = outcome.revision;
      record.result = std::move(outcome.result);
    } else {
      record.error = std::move(outcome.error);
    }
    auto& finished = registry.contents.finished;
    finished.push_back(std::move(record));
    while (finished.size() > kFinishedOperationsKept) finished.pop_front();
  }
  registry.finished_waiters.notify_all();
}

namespace {

std::atomic<OperationGuardHook> guard_hook{nullptr};

}  // namespace

bool set_operation_guard_hook(OperationGuardHook hook) noexcept {
  if (hook == nullptr) return false;
  OperationGuardHook unset = nullptr;
  return guard_hook.compare_exchange_strong(unset, hook);
}

void OperationGuard::release() noexcept {
  if (operation_ && registry_) {
    finish_operation(*registry_, operation_, OperationOutcome::failed(std::string(kOperationStoppedText)));
  }
  operation_.reset();
  hold_.reset();
}

OperationGuard& OperationGuard::operator=(OperationGuard&& other) noexcept {
  if (this != &other) {
    release();
    registry_ = std::move(other.registry_);
    operation_ = std::move(other.operation_);
    hold_ = std::move(other.hold_);
  }
  return *this;
}

OperationGuard::~OperationGuard() { release(); }

void OperationGuard::finish(OperationOutcome outcome) {
  if (!operation_) return;
  finish_operation(*registry_, operation_, std::move(outcome));
  operation_.reset();
  hold_.reset();
}

BeginAnswer begin_operation(const std::shared_ptr<OperationRegistry>& registry, std::string tool,
                            std::optional<std::string> model_id, std::optional<std::string> request_id,
                            BusyModel busy) {
  std::unique_lock lock(registry->mutex);
  RegistryContents& contents = registry->contents;
  if (request_id) {
    if (const RunningOperation* operation = first_running(
            contents, [&](const OperationRecord& record) { return record.request_id == request_id; })) {
      return DuplicateRequest{snapshot_operation(*operation)};
    }
    // A finished request that failed or was cancelled runs again.
    for (const OperationRecord& record : contents.finished) {
      if (succeeded(record.status) && record.request_id == request_id) return DuplicateRequest{record};
    }
  }
  if (model_id && busy == BusyModel::Refuse) {
    if (const RunningOperation* operation = first_running(
            contents, [&](const OperationRecord& record) { return record.model_id == model_id; })) {
      return ModelBusy{snapshot_operation(*operation)};
    }
  }
  auto operation = std::make_shared<RunningOperation>();
  operation->record.operation_id = "op" + std::to_string(++contents.counter);
  operation->record.tool = std::move(tool);
  operation->record.model_id = std::move(model_id);
  operation->record.request_id = std::move(request_id);
  operation->record.started_at = wall_clock_ms();
  operation->started = std::chrono::steady_clock::now();
  contents.running.push_back(operation);
  lock.unlock();
  OperationGuard guard(registry, std::move(operation));
  if (const OperationGuardHook hook = guard_hook.load()) guard.hold_ = hook();
  return guard;
}

}  // namespace lv::operations
