/*
 * Opening a part gets its geometry from the cache or a regeneration, builds the first state and
 * registers it under a new model id. For a part shown from its cache, a detached thread then
 * regenerates the same document and settles the result against what is shown. The thread owns
 * everything it needs through one heap object, and the opening call returns only once that thread
 * holds the edit gate. The gate stays held until the operation is finished, and the change
 * notifier is called after it is released.
 */
#include "core/document/part_loading.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/document/part_edit.hpp"
#include "core/operations/operation_context.hpp"
#include "core/part/geometry_cache/cache_reader.hpp"
#include "core/part/geometry_cache/component_load.hpp"
#include "core/part/regen/outcome_match.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "core/part/values/text_util.hpp"

namespace lv::document {
namespace {

// Everything the background thread owns.
struct BackgroundCheck {
  // Fulfilled once the worker holds the edit gate; the opening thread waits for it.
  std::promise<void> started;
  // Shared ownership keeps the part alive until the check ends, even if it is closed meanwhile.
  std::shared_ptr<OpenPart> part;
  std::shared_ptr<const interface::Kernel> kernel;
  part::PartDocument document;  // as it was opened
  // Holds a pointer into itself, so it is filled in place after construction. Handing the check to
  // the thread moves only the owning pointer, not this value.
  PartRegenInputs inputs;
  ModelChangedNotifier notifier;
  operations::OperationGuard guard;

  BackgroundCheck(std::shared_ptr<OpenPart> p, std::shared_ptr<const interface::Kernel> k, part::PartDocument d,
                  ModelChangedNotifier n, operations::OperationGuard g)
      : part(std::move(p)), kernel(std::move(k)), document(std::move(d)), notifier(std::move(n)), guard(std::move(g)) {}
};

json::JsonValue check_result(const std::string& model_id, std::string_view member, bool value) {
  json::JsonObject o;
  o.insert("modelId", json::JsonValue(model_id));
  o.insert(std::string(member), json::JsonValue(value));
  return json::JsonValue(std::move(o));
}

// Compares the fresh outcome with what the part shows and installs it when
// it differs. Gives the operation's outcome and whether the part changed.
std::pair<operations::OperationOutcome, bool> settle_check(BackgroundCheck& check, part::RegenOutcome fresh) {
  OpenPart& open = *check.part;
  const std::unique_lock lock(open.state_mutex);
  PartState& s = open.state;
  // Documents are compared, not revisions: the part is reachable before the worker has the gate,
  // so an edit may have come first. The fresh outcome then belongs to an older document and is
  // dropped, with the result marked stale.
  if (!(s.document == check.document)) {
    return {operations::OperationOutcome::no_change(s.revision, check_result(open.model_id, "stale", true)), false};
  }
  const part::RegenOutcome& current = current_outcome(s);
  if (part::regen_outcome_matches(current, fresh)) {
    // The fresh feature results are adopted; the bodies the user sees stay.
    fresh.bodies = current.bodies;
    fresh.regen_ms = current.regen_ms;
    auto adopted = std::make_shared<const part::RegenOutcome>(std::move(fresh));
    // The revision list must serve the same outcome object as the state, so the entry of the
    // current revision is replaced too. The revision number stays, as nothing visible changed.
    for (NumberedOutcome& entry : s.revisions) {
      if (entry.number == s.revision) entry.outcome = adopted;
    }
    s.outcome = std::move(adopted);
    return {operations::OperationOutcome::no_change(s.revision, check_result(open.model_id, "sameAsCache", true)),
            false};
  }
  fmt::print(stderr, "[lumovessa] {}: regeneration differs from the geometry cache; showing the regenerated model\n",
             open.model_id);
  // Read before the commit, which raises the revision and would make every part look dirty. A
  // clean part at revision 1 with saved revision 1 ends with both at 2; a part without a saved
  // revision keeps none.
  const bool clean = !part_is_dirty(s);
  commit_part_revision(s, check.document, std::make_shared<const part::RegenOutcome>(std::move(fresh)));
  // The rebuild alone does not count as an unsaved change.
  if (clean) s.saved_revision = s.revision;
  // The cache no longer describes the model now shown, so the state must not keep it.
  s.geometry_cache.reset();
  return {operations::OperationOutcome::committed(s.revision, check_result(open.model_id, "sameAsCache", false)),
          true};
}

void background_regen_worker(std::unique_ptr<BackgroundCheck> check) {
  OpenPart& open = *check->part;
  // Blocks until an edit that got in first has finished. The gate must be taken before the promise
  // is fulfilled, since the opener relies on that order.
  EditGate gate(open.edit_gate);
  check->started.set_value();

  // This failure stands unless the kernel offers a modeler; each path below then replaces it.
  operations::OperationOutcome outcome = operations::OperationOutcome::failed(std::string(kBackgroundNoModelerText));
  bool changed = false;
  {
    // Makes the check's operation the current one of this thread, which stage reports and cancel
    // requests go through.
    const operations::OperationScope scope(check->guard.operation());
    operations::report_stage(fmt::format("regenerating {} in the background", open.model_id));
    if (check->kernel->offers_modeler()) {
      const interface::Modeler& modeler = check->kernel->modeler();
      // The empty reuse list makes the check compute features anew instead of taking earlier
      // feature results.
      auto fresh = contain_regeneration(
          [&] { return part::regen_part_threaded(modeler, check->document, {}, check->inputs.env); });
      if (!fresh && fresh.error().kind == ErrorKind::Cancelled) {
        outcome = operations::OperationOutcome::cancelled(std::string(kBackgroundCancelledText));
      } else if (!fresh) {
        outcome = operations::OperationOutcome::failed(std::move(fresh.error().message));
      } else {
        std::tie(outcome, changed) = settle_check(*check, std::move(*fresh));
      }
    }
  }
  {
    // The id goes before the gate is released, so an edit that still polls no longer reports a
    // background wait.
    const std::lock_guard lock(open.background_mutex);
    open.background_operation_id.reset();
  }
  check->guard.finish(std::move(outcome));
  // Released before the notifier runs, so a listener that edits the part in response does not wait
  // on this thread.
  gate.unlock();
  if (changed && check->notifier) check->notifier(open.model_id);
}

// Starts the check; nothing happens when the operation is refused or the
// thread cannot be started.
void start_background_check(LumovessaState& state, const std::shared_ptr<OpenPart>& part,
                            part::PartDocument document) {
  auto begun = operations::begin_operation(state.operations, std::string(kBackgroundRegenTool), part->model_id);
  auto* guard = std::get_if<operations::OperationGuard>(&begun);
  if (guard == nullptr) return;
  {
    // Set before the thread exists, so an edit that finds the gate held by the check can already
    // see why it waits.
    const std::lock_guard lock(part->background_mutex);
    part->background_operation_id = guard->operation()->record.operation_id;
  }
  auto check = std::make_unique<BackgroundCheck>(part, state.kernel, std::move(document), state.notifier(),
                                                 std::move(*guard));
  {
    // A shared lock is enough, as the state is only read; the embedded files are copied into the
    // check.
    const std::shared_lock lock(part->state_mutex);
    fill_regen_inputs(check->inputs, part->state, state.import_cache);
  }
  // The future must be taken now, because the check moves into the thread's lambda below.
  std::future<void> started = check->started.get_future();
  try {
    std::thread worker([c = std::move(check)]() mutable {
      pthread_setname_np(pthread_self(), std::string(kBackgroundThreadName).c_str());
      background_regen_worker(std::move(c));
    });
    worker.detach();
  } catch (const std::system_error&) {
    // The check does not run; the part stays as the cache gave it. The
    // guard went with the lambda and finished the operation as failed.
    const std::lock_guard lock(part->background_mutex);
    part->background_operation_id.reset();
    return;
  }
  // Once this returns the worker holds the edit gate.
  started.wait();
}

}  // namespace

std::expected<std::string, CommandError> load_part_document(LumovessaState& state, part::PartDocument document,
                                                            std::optional<std::filesystem::path> source_path,
                                                            bool starts_dirty, part::EmbeddedFiles embedded,
                                                            std::optional<part::GeometryCacheEntry> geometry_cache) {
  if (!state.kernel->offers_modeler()) return std::unexpected(no_modeler_error(*state.kernel));
  const interface::Modeler& modeler = state.kernel->modeler();
  if (auto problem = part::validate_part_document(document)) return std::unexpected(bad_request(std::move(*problem)));

  part::ImportContext context;
  if (source_path) context.folder = source_path->parent_path();
  // Points at the parameter, which is moved into the part's state only after the cache or the
  // regeneration has used it.
  context.embedded = &embedded;

  part::SharedRegenOutcome outcome;
  bool from_cache = false;
  if (geometry_cache) {
    operations::report_stage("reading the geometry cache");
    auto inflated =
        part::inflate_geometry_cache(modeler, state.kernel->kernel_name(), document, context, *geometry_cache);
    if (inflated) {
      outcome = std::make_shared<const part::RegenOutcome>(std::move(*inflated));
      from_cache = true;
      state.parts_opened_from_cache.fetch_add(1);
    } else {
      fmt::print(stderr, "[lumovessa] geometry cache not used ({}); regenerating\n", inflated.error());
      // Dropped so that the new state does not carry a cache its geometry did not come from.
      geometry_cache.reset();
    }
  }
  if (!from_cache) {
    part::RegenEnv env{.import = context, .import_cache = state.import_cache};
    const std::vector<part::SharedRegenCache> recent = state.regen_caches.list();
    auto regenerated = regen_with_cancel(modeler, document, recent, env);
    if (!regenerated) return std::unexpected(std::move(regenerated.error()));
    outcome = std::make_shared<const part::RegenOutcome>(std::move(*regenerated));
    // Kept so that later opens can reuse these feature results through the list read above.
    if (outcome->cache) state.regen_caches.remember(outcome->cache);
    state.parts_regenerated_on_open.fetch_add(1);
  }

  // Copied before the document moves into the state, and only for a cached open, since a part just
  // regenerated needs no check.
  std::optional<part::PartDocument> opened;
  if (from_cache) opened = document;
  // The first revision is 1, so a saved revision of 1 means clean and an absent one means dirty.
  PartState initial = new_part_state(std::move(document), std::move(outcome),
                                     starts_dirty ? std::nullopt : std::optional<std::uint64_t>(1));
  initial.source_path = std::move(source_path);
  initial.geometry_cache = std::move(geometry_cache);
  initial.embedded = std::move(embedded);
  std::string model_id = state.registry.next_model_id();
  auto part = std::make_shared<OpenPart>(model_id, std::move(initial));
  // From here other threads can find the part, so its state must be complete. The check starts
  // afterwards and copes with an edit that slips in between.
  state.registry.add(part);
  if (opened) start_background_check(state, part, std::move(*opened));
  return model_id;
}

std::expected<NewPart, CommandError> new_part_document(LumovessaState& state, const std::optional<std::string>& name,
                                                        const std::optional<json::JsonValue>& document) {
  part::PartDocument doc = part::empty_part_document("Part");
  if (document) {
    auto read = part::read_part_document(*document);
    if (!read) return std::unexpected(bad_request(fmt::format("invalid document: {}", read.error().message)));
    doc = std::move(*read);
  }
  // Trimming serves only the blank test: "  " is ignored, while " Lid " is stored with its spaces.
  if (name && !part::trim_unicode(*name).empty()) doc.name = *name;
  // There is no cache to read, so a new part is regenerated here and gets no background check. It
  // starts clean, with no file path.
  auto model_id = load_part_document(state, std::move(doc), std::nullopt, false, {}, std::nullopt);
  if (!model_id) return std::unexpected(std::move(model_id.error()));
  auto reply = part_state_by_id(state.registry, *model_id);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return NewPart{std::move(*model_id), std::move(*reply)};
}

}  // namespace lv::document
