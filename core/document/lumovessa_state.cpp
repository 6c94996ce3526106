#include "core/document/lumovessa_state.hpp"

#include <utility>

namespace lv::document {

LumovessaState::LumovessaState(Key, std::shared_ptr<const interface::Kernel> k)
    : kernel(std::move(k)),
      operations(std::make_shared<operations::OperationRegistry>()),
      import_cache(std::make_shared<part::ImportCache>()) {}

void LumovessaState::install_notifier(ModelChangedNotifier notifier) {
  ModelChangedNotifier old;
  {
    const std::lock_guard lock(notifier_mutex_);
    old = std::exchange(notifier_, std::move(notifier));
  }
  // The old notifier is dropped outside the lock: it may hold anything.
}

ModelChangedNotifier LumovessaState::notifier() const {
  const std::lock_guard lock(notifier_mutex_);
  return notifier_;
}

std::shared_ptr<LumovessaState> make_lumovessa_state(std::shared_ptr<const interface::Kernel> kernel) {
  return std::make_shared<LumovessaState>(LumovessaState::Key{}, std::move(kernel));
}

std::expected<void, CommandError> close_document(LumovessaState& state, std::string_view model_id) {
  std::optional<std::string> background;
  if (auto part = part_document_by_id(state.registry, model_id)) {
    const std::lock_guard lock((*part)->background_mutex);
    background = (*part)->background_operation_id;
  }
  // The regeneration ends at its next cancellation check, still holding its
  // reference; closing does not wait for it.
  if (background) (void)operations::cancel_operation(*state.operations, *background);
  if (state.registry.remove(model_id) == 0) return std::unexpected(unknown_model_error(model_id));
  return {};
}

}  // namespace lv::document
