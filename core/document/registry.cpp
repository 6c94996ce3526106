#include "core/document/registry.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "kernel/core/overloaded.hpp"

namespace lv::document {
namespace {

using core::Overloaded;

// The lookups of one kind: the shared object when the entry is of that
// kind, else the wrong-kind error the `refuse` table gives for the entry.
template <class Object, class Refuse>
std::expected<std::shared_ptr<Object>, CommandError> document_by_id(const DocumentRegistry& registry,
                                                                    std::string_view model_id, Refuse&& refuse) {
  using Result = std::expected<std::shared_ptr<Object>, CommandError>;
  auto found = registry.with_entry(model_id, [&](const OpenDocument& entry) -> Result {
    if (const auto* object = std::get_if<std::shared_ptr<Object>>(&entry)) return *object;
    return std::unexpected(refuse(kind_of(entry)));
  });
  if (!found) return std::unexpected(unknown_model_error(model_id));
  return std::move(*found);
}

}  // namespace

const part::RegenOutcome& current_outcome(const PartState& state) {
  static const part::RegenOutcome kNoOutcome{};
  return state.outcome ? *state.outcome : kNoOutcome;
}

PartState new_part_state(part::PartDocument document, part::SharedRegenOutcome outcome,
                         std::optional<std::uint64_t> saved_revision) {
  PartState state;
  state.saved_revision = saved_revision;
  state.document = std::move(document);
  state.revisions.push_back({1, outcome});
  state.outcome = std::move(outcome);
  return state;
}

const std::string& model_id_of(const OpenDocument& entry) {
  return std::visit(Overloaded{[](const ImportedModel& m) -> const std::string& { return m.summary.model_id; },
                               [](const auto& shared) -> const std::string& { return shared->model_id; }},
                    entry);
}

part::ModelKind kind_of(const OpenDocument& entry) { return static_cast<part::ModelKind>(entry.index()); }

std::string DocumentRegistry::next_model_id() {
  return fmt::format("m{}", next_id_.fetch_add(1, std::memory_order_relaxed));
}

void DocumentRegistry::add(OpenDocument entry) {
  const std::unique_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::size_t DocumentRegistry::remove(std::string_view model_id) {
  std::vector<OpenDocument> removed;
  {
    const std::unique_lock lock(mutex_);
    auto kept = std::stable_partition(entries_.begin(), entries_.end(),
                                      [&](const OpenDocument& e) { return model_id_of(e) != model_id; });
    removed.assign(std::make_move_iterator(kept), std::make_move_iterator(entries_.end()));
    entries_.erase(kept, entries_.end());
  }
  // Dropped here, outside the lock: an imported model's meshes are freed,
  // a shared object loses the registry's reference.
  return removed.size();
}

CommandError unknown_model_error(std::string_view model_id) {
  return not_found(fmt::format("no open model with id '{}'", model_id));
}

std::expected<std::shared_ptr<OpenPart>, CommandError> part_document_by_id(const DocumentRegistry& registry,
                                                                           std::string_view model_id) {
  return document_by_id<OpenPart>(registry, model_id, [&](part::ModelKind kind) {
    switch (kind) {
      case part::ModelKind::Imported:
        return bad_request(fmt::format("model '{}' is an imported file, not an editable part", model_id),
                           "use new_part to start a parametric part");
      case part::ModelKind::Drawing:
        return bad_request(fmt::format("model '{}' is a drawing, not a part", model_id),
                           "use get_drawing / apply_drawing_operations for drawings");
      case part::ModelKind::Assembly:
      case part::ModelKind::Part:
        break;
    }
    return bad_request(fmt::format("model '{}' is an assembly, not a part", model_id),
                       "use get_assembly / apply_assembly_operations for assemblies");
  });
}

std::expected<std::shared_ptr<OpenDrawing>, CommandError> drawing_document_by_id(const DocumentRegistry& registry,
                                                                                 std::string_view model_id) {
  return document_by_id<OpenDrawing>(registry, model_id, [&](part::ModelKind) {
    return bad_request(fmt::format("model '{}' is not a drawing", model_id),
                       "use new_drawing to make a drawing of a part, assembly or STEP model");
  });
}

std::expected<std::shared_ptr<OpenAssembly>, CommandError> assembly_document_by_id(
    const DocumentRegistry& registry, std::string_view model_id) {
  return document_by_id<OpenAssembly>(registry, model_id, [&](part::ModelKind) {
    return bad_request(fmt::format("model '{}' is not an assembly", model_id),
                       "use new_assembly to start one, or open a .lvasm file");
  });
}

}  // namespace lv::document
