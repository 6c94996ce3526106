#pragma once
// The process-wide list of long model operations: the running ones in
// registration order and a ring of the 64 most recently finished records.
// An operation is registered by begin_operation, which hands its runner a
// guard; the guard finishes it (finish_operation) with the outcome, or as
// failed when it is dropped unfinished. Status requests look operations up
// by operation id or request id, cancel them and list the running ones.
//
// Lock order: the registry mutex first, then an operation's own mutex; no
// code holds an operation's mutex while it takes the registry's.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/operations/operation_record.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/json/value.hpp"

namespace lv::operations {

using SteadyTime = std::chrono::steady_clock::time_point;

// A registered operation while it runs: shared by the registry, the thread
// that runs it and that thread's workers.
struct RunningOperation {
  mutable std::mutex mutex;  // guards `record`
  OperationRecord record;
  cancel::CancelToken cancel;  // its own token; setting it asks the operation to stop
  SteadyTime started;          // base of the elapsed time
};
using OperationHandle = std::shared_ptr<RunningOperation>;

inline constexpr std::size_t kFinishedOperationsKept = 64;

// What the registry mutex guards.
struct RegistryContents {
  std::vector<OperationHandle> running;   // registration order
  std::deque<OperationRecord> finished;   // oldest first, at most 64
  std::uint64_t counter = 0;              // last number handed out
};

struct OperationRegistry {
  std::mutex mutex;
  // Notified (all waiters) after each finished record is stored.
  std::condition_variable finished_waiters;
  RegistryContents contents;
};

// Elapsed seconds rounded to one decimal, halves away from zero; 0 for a
// negative duration.
double rounded_elapsed_seconds(std::chrono::steady_clock::duration elapsed) noexcept;

// A copy of a running operation's record taken under its mutex, with the
// elapsed time up to `now` and the current state of its cancel request.
OperationRecord snapshot_operation(const RunningOperation& operation,
                                   SteadyTime now = std::chrono::steady_clock::now());

// The record whose operation id, or request id, is `id`: running operations
// first (registration order), then finished ones from the newest. The caller
// holds the registry mutex (callers that wait on finished_waiters).
std::optional<OperationRecord> find_operation(const RegistryContents& contents, std::string_view id);
// find_operation under the registry mutex.
std::optional<OperationRecord> lookup_operation(OperationRegistry& registry, std::string_view id);
// Sets the cancel request of the first running operation that matches and
// returns its snapshot (cancelRequested true, status still running); a
// finished match is returned unchanged; nothing for an unknown id.
std::optional<OperationRecord> cancel_operation(OperationRegistry& registry, std::string_view id);
// Snapshots of the running operations; with a filter only those whose model
// id is present and equal to it.
std::vector<OperationRecord> list_operations(OperationRegistry& registry,
                                             std::optional<std::string_view> model_id = std::nullopt);
// For the end of a program whose operations run on threads of their own (a
// part's background regeneration): asks every running operation to stop,
// those begun meanwhile too, and waits until none runs.
void cancel_all_and_wait(OperationRegistry& registry);

// How an operation ended.
struct OperationOutcome {
  OperationStatus status = OperationStatus::Failed;
  std::optional<std::uint64_t> revision;  // committed or unchanged
  std::optional<json::JsonValue> result;  // committed or unchanged
  std::optional<std::string> error;       // failed or cancelled

  static OperationOutcome committed(std::optional<std::uint64_t> revision, std::optional<json::JsonValue> result);
  static OperationOutcome no_change(std::optional<std::uint64_t> revision, std::optional<json::JsonValue> result);
  static OperationOutcome failed(std::string error);
  static OperationOutcome cancelled(std::string error);
};

inline constexpr std::string_view kOperationStoppedText = "the operation stopped unexpectedly";

// Moves a running operation into the finished ring with its outcome and
// wakes the waiters. An operation that is no longer running is left alone.
void finish_operation(OperationRegistry& registry, const OperationHandle& operation, OperationOutcome outcome);

// A function handing out a hold for the lifetime of an operation (the
// program keeps the computer awake while it works); its result is owned
// type-erased.
using OperationGuardHook = std::shared_ptr<void> (*)();

// Sets the process-wide hook that every operation registered from then on
// calls, keeping the returned hold until it ends. It is set at most once:
// a second call (or a null hook) changes nothing and returns false. While
// no hook is set, operations hold nothing.
bool set_operation_guard_hook(OperationGuardHook hook) noexcept;

// Whether begin_operation refuses an operation of a model that another
// running operation works on.
enum class BusyModel { Refuse, Allow };

class OperationGuard;
struct DuplicateRequest;
struct ModelBusy;
using BeginAnswer = std::variant<OperationGuard, DuplicateRequest, ModelBusy>;

// Held by whoever runs a registered operation. finish() ends it; a guard
// dropped before that finishes it as failed with kOperationStoppedText.
class [[nodiscard]] OperationGuard {
 public:
  OperationGuard(std::shared_ptr<OperationRegistry> registry, OperationHandle operation) noexcept
      : registry_(std::move(registry)), operation_(std::move(operation)) {}
  OperationGuard(OperationGuard&& other) noexcept = default;
  OperationGuard& operator=(OperationGuard&& other) noexcept;
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  ~OperationGuard();

  [[nodiscard]] const OperationHandle& operation() const noexcept { return operation_; }
  // Whether the process-wide guard hook gave this operation a hold.
  [[nodiscard]] bool holds_hook_guard() const noexcept { return hold_ != nullptr; }
  [[nodiscard]] bool finished() const noexcept { return !operation_; }
  // Finishes the operation once; later calls do nothing.
  void finish(OperationOutcome outcome);

 private:
  friend BeginAnswer begin_operation(const std::shared_ptr<OperationRegistry>&, std::string, std::optional<std::string>,
                                     std::optional<std::string>, BusyModel);
  void release() noexcept;

  std::shared_ptr<OperationRegistry> registry_;
  OperationHandle operation_;  // empty once finished
  std::shared_ptr<void> hold_;  // the guard hook's hold, released when the operation ends
};

// begin_operation's answers besides a start: a record (running, or finished
// with a committed or unchanged outcome) that has the same request id, or
// the running record of the same model.
struct DuplicateRequest {
  OperationRecord record;
};
struct ModelBusy {
  OperationRecord record;
};

// Registers a new running operation "op{n}" unless the request or the model
// is already being handled (request id first, then model id; with
// BusyModel::Allow another running operation of the model does not refuse
// it, for a caller that queues behind the model's own locks).
BeginAnswer begin_operation(const std::shared_ptr<OperationRegistry>& registry, std::string tool,
                            std::optional<std::string> model_id = std::nullopt,
                            std::optional<std::string> request_id = std::nullopt,
                            BusyModel busy = BusyModel::Refuse);

}  // namespace lv::operations
