/*
 * Builds the program's shared state, lends its caches to the component loader and closes models.
 * The caches sit in one privately owned struct, and the state's public references are bound into
 * it, so they stay valid exactly as long as the state does. The loader gets plain pointers and
 * callbacks instead of ownership. Closing a model touches two registries in turn: the operations
 * first, then the documents.
 */
#include "core/document/lumovessa_state.hpp"

#include <shared_mutex>
#include <utility>
#include <variant>
#include <vector>

#include "core/assembly/component_loading.hpp"
#include "core/document/open_part.hpp"
#include "core/drawing/source/source_bodies.hpp"
#include "core/operations/operation_registry.hpp"
#include "core/part/geometry_cache/component_load.hpp"
#include "core/part/regen/import_cache.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::document {

// Made in this order after the import cache, destroyed in reverse before it.
struct LumovessaState::Caches {
  part::RecentRegenCaches regen_caches;
  part::ComponentLoadCounters component_counters;
  assembly::ComponentCache component_cache;
  assembly::BackgroundCheckQueue component_checks;
  drawing::source::MeasurementCache measurement_cache;
};

// The references are bound to objects inside `*caches_`, so `caches_` must stay declared ahead of
// them: members are initialised in declaration order, whatever order is written here.
LumovessaState::LumovessaState(Key, std::shared_ptr<const interface::Kernel> k)
    : kernel(std::move(k)),
      operations(std::make_shared<operations::OperationRegistry>()),
      import_cache(std::make_shared<part::ImportCache>()),
      caches_(std::make_unique<Caches>()),
      regen_caches(caches_->regen_caches),
      component_counters(caches_->component_counters),
      component_cache(caches_->component_cache),
      component_checks(caches_->component_checks),
      measurement_cache(caches_->measurement_cache) {}

// Defined here because the unique_ptr needs the complete Caches type to delete it.
LumovessaState::~LumovessaState() = default;

void LumovessaState::install_notifier(ModelChangedNotifier notifier) {
  ModelChangedNotifier old;
  {
    const std::lock_guard lock(notifier_mutex_);
    old = std::exchange(notifier_, std::move(notifier));
  }
  // The old notifier is dropped outside the lock: it may hold anything.
}

// Handing out a copy lets the caller run the notifier with the mutex released; one that called
// install_notifier under the lock would lock the same mutex twice.
ModelChangedNotifier LumovessaState::notifier() const {
  const std::lock_guard lock(notifier_mutex_);
  return notifier_;
}

std::shared_ptr<LumovessaState> make_lumovessa_state(std::shared_ptr<const interface::Kernel> kernel) {
  return std::make_shared<LumovessaState>(LumovessaState::Key{}, std::move(kernel));
}

assembly::ComponentLoadingContext component_loading_context(LumovessaState& state) {
  assembly::ComponentLoadingContext c;
  c.kernel = state.kernel.get();
  c.cache = &state.component_cache;
  c.checks = &state.component_checks;
  c.recent_caches = &state.regen_caches;
  c.counters = &state.component_counters;
  c.import_cache = state.import_cache;
  LumovessaState* raw = &state;
  // Collects the caches anew at each call, so parts opened or closed since are taken into account.
  // Other document kinds are passed over, as are parts without an outcome or without a cache in
  // it.
  c.open_part_caches = [raw] {
    std::vector<part::SharedRegenCache> caches;
    raw->registry.for_each([&](const OpenDocument& entry) {
      const auto* part = std::get_if<std::shared_ptr<OpenPart>>(&entry);
      if (!part || !*part) return;
      const std::shared_lock lock((*part)->state_mutex);
      const part::SharedRegenOutcome& outcome = (*part)->state.outcome;
      if (outcome && outcome->cache) caches.push_back(outcome->cache);
    });
    return caches;
  };
  c.geometry_cache_enabled = [raw] { return raw->geometry_cache_enabled.load(); };
  // Works because make_lumovessa_state puts the state in a shared_ptr; without such an owner the
  // weak pointer would be expired from the start.
  c.alive = [weak = state.weak_from_this()] { return !weak.expired(); };
  return c;
}

std::expected<void, CommandError> close_document(LumovessaState& state, std::string_view model_id) {
  // The id is copied so that cancel_operation runs with `background_mutex` released. For a model
  // that is not a part it stays empty and nothing is cancelled.
  std::optional<std::string> background;
  if (auto part = part_document_by_id(state.registry, model_id)) {
    const std::lock_guard lock((*part)->background_mutex);
    background = (*part)->background_operation_id;
  }
  // The regeneration ends at its next cancellation check, still holding its
  // reference; closing does not wait for it.
  if (background) (void)operations::cancel_operation(*state.operations, *background);
  // Removal comes last: once the entry is gone, the part and its operation id can no longer be
  // looked up.
  if (state.registry.remove(model_id) == 0) return std::unexpected(unknown_model_error(model_id));
  return {};
}

}  // namespace lv::document
