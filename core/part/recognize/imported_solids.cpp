/*
 * Recovers exact solids by importing an open model's source file again. The path and the body
 * entries are copied out of the registry first; the file is then read, passed to the shared
 * import, and each resulting solid is matched to a stored id by name. Any step that fails ends in
 * an empty result without a reason.
 */
#include "core/part/recognize/imported_solids.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <utility>
#include <variant>

#include "core/document/step_probe.hpp"
#include "core/part/part_file.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part::recognize {

namespace {

struct ImportedEntries {
  std::string source_path;
  // (name, id) of the stored body entries, in order.
  std::vector<std::pair<std::string, std::string>> bodies;
};

}  // namespace

std::optional<std::vector<ImportedSolid>> load_imported_solids(const document::LumovessaState& state,
                                                               std::string_view model_id) {
  // The result is an optional within an optional: the inner one stays empty when the entry is no
  // ImportedModel, so both levels are tested below.
  auto entries = state.registry.with_entry(model_id, [](const document::OpenDocument& entry) {
    std::optional<ImportedEntries> out;
    if (const auto* model = std::get_if<document::ImportedModel>(&entry)) {
      out.emplace();
      out->source_path = model->summary.source_path;
      for (const BodySummary& body : model->summary.bodies) out->bodies.emplace_back(body.name, body.body_id);
    }
    return out;
  });
  if (!entries || !*entries) return std::nullopt;
  const ImportedEntries& model = **entries;
  if (!state.kernel->offers_modeler() || !state.kernel->modeler().offers_extensions()) return std::nullopt;
  if (model.source_path.empty()) return std::nullopt;

  auto bytes = read_file_limited(std::filesystem::path(model.source_path));
  if (!bytes || !*bytes) return std::nullopt;
  const ImportCache::SharedResult imported = document::shared_step_import(state, **bytes);
  if (!imported) return std::nullopt;

  std::vector<ImportedSolid> solids;
  solids.reserve(imported->bodies.size());
  for (std::size_t i = 0; i < imported->bodies.size(); ++i) {
    const adapter::ImportedBody& solid = imported->bodies[i];
    // The fallback id counts from zero: an unmatched third solid becomes "b2". Matching does not
    // use entries up, so solids of equal name receive the same id.
    std::string id = fmt::format("b{}", i);
    for (const auto& [name, body_id] : model.bodies) {
      if (name == solid.name) {
        id = body_id;
        break;
      }
    }
    solids.push_back({std::move(id), solid.body});
  }
  return solids;
}

}  // namespace lv::part::recognize
