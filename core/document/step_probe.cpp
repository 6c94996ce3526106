/*
 * Looks STEP bytes up in the import cache by content id, imports them on a miss, and derives two
 * probe flags from the shared result. A probe therefore leaves a successful import behind for
 * later callers.
 */
#include "core/document/step_probe.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/part/import_source.hpp"
#include "core/part/regen/import_cache.hpp"
#include "kernel/api/import_notice.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::document {
part::ImportCache::SharedResult shared_step_import(const LumovessaState& state, std::span<const std::uint8_t> bytes) {
  if (!state.kernel->offers_modeler()) return nullptr;
  const interface::Modeler& modeler = state.kernel->modeler();
  if (!modeler.offers_extensions()) return nullptr;
  std::string key = part::step_content_id(bytes);
  if (part::ImportCache::SharedResult found = state.import_cache->find(key)) return found;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto imported = modeler.extensions().import_step(text);
  // A failure is not stored, so the next call with these bytes imports again.
  if (!imported) return nullptr;
  auto result = std::make_shared<const adapter::ImportResult>(std::move(*imported));
  part::remember_import_source(*state.import_cache, std::move(key), result);
  return result;
}

StepProbe step_file_hides_bodies(const LumovessaState& state, std::span<const std::uint8_t> bytes) {
  const part::ImportCache::SharedResult result = shared_step_import(state, bytes);
  // Without a result the default StepProbe is returned, so a failed import looks the same as a
  // file with neither trait.
  if (!result) return {};
  return {api::has_hidden_bodies_notice(result->notices), result->moved_by_layout};
}

}  // namespace lv::document
