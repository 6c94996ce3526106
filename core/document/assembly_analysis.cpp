/*
 * Answers two read-only questions about an open assembly, its bill of materials and its
 * interferences, and writes both answers as JSON. Each query finds the document by id and reads
 * the state left by the last regeneration; neither starts a new one. The bill is built entirely
 * under the shared lock, while the interference check copies a shared pointer and works after the
 * lock is released. The writers only format finished results and touch no document.
 */
#include "core/document/assembly_analysis.hpp"

#include "core/document/open_assembly.hpp"
#include "core/document/replies.hpp"

#include <mutex>
#include <shared_mutex>

namespace lv::document {

std::expected<assembly::BillOfMaterials, CommandError> assembly_bom_in_assembly(const DocumentRegistry& registry,
                                                                               std::string_view model_id,
                                                                               std::optional<double> density,
                                                                               assembly::BomStructure structure) {
  auto open = assembly_document_by_id(registry, model_id);
  if (!open) return std::unexpected(std::move(open.error()));
  // The bill reads the live document by reference, so the lock has to last until build_bom
  // returns.
  const std::shared_lock lock((*open)->state_mutex);
  const AssemblyState& state = (*open)->state;
  // An assembly that has no regeneration is not refused; it is billed against an empty state.
  if (!state.regen) return assembly::build_bom(state.document, assembly::AssemblyRegenState{}, density, structure);
  return assembly::build_bom(state.document, *state.regen, density, structure);
}

std::expected<assembly::InterferenceResult, CommandError> check_interference_core(
    const LumovessaState& state, std::string_view model_id, const std::optional<std::vector<std::string>>& components) {
  auto open = assembly_document_by_id(state.registry, model_id);
  if (!open) return std::unexpected(std::move(open.error()));
  // This shared pointer keeps the state alive once the lock is gone. An edit meanwhile swaps the
  // pointer in the document and leaves this state as it was, so a long check does not hold up
  // edits.
  assembly::SharedAssemblyRegenState regen;
  {
    const std::shared_lock lock((*open)->state_mutex);
    regen = (*open)->state.regen;
  }
  // As a named constant it lets the conditional below pick between two references without copying
  // a regeneration state.
  static const assembly::AssemblyRegenState kNothing{};
  auto result = assembly::check_interference(regen ? *regen : kNothing, components, *state.kernel, *state.import_cache);
  if (!result) return std::unexpected(bad_request(std::move(result.error())));
  return std::move(*result);
}

// Expects the writer to be inside an open object, since it starts with a key. An empty list still
// writes the key with an empty array.
void write_interference_pair(json::JsonWriter& w, std::string_view key,
                             const std::vector<assembly::InterferencePair>& pairs) {
  w.key(key).begin_array();
  for (const assembly::InterferencePair& p : pairs) {
    w.begin_object();
    w.member("a", p.a);
    w.member("b", p.b);
    w.member("aName", p.a_name);
    w.member("bName", p.b_name);
    w.member("volume", p.volume);
    w.member("depth", p.depth);
    w.member("span", p.span);
    w.member("classification", assembly::interference_class_word(p.classification));
    w.member("exact", p.exact);
    // The key is written first and write_bbox supplies its value, so nothing may be written
    // between the two.
    write_bbox(w.key("bbox"), p.bbox);
    w.end_object();
  }
  w.end_array();
}

// Interferences and contacts share one element shape and differ only in the key they stand under.
void write_interference_result(json::JsonWriter& w, const assembly::InterferenceResult& result) {
  w.begin_object();
  write_interference_pair(w, "pairs", result.pairs);
  write_interference_pair(w, "contacts", result.contacts);
  w.key("checkedPairs").unsigned_integer(result.checked_pairs);
  w.member("ms", result.ms);
  w.member("method", result.method);
  w.member("tolerance", result.tolerance);
  w.end_object();
}

void write_bill_of_materials(json::JsonWriter& w, const assembly::BillOfMaterials& bom) {
  w.begin_object();
  w.member("structure", assembly::bom_structure_word(bom.structure));
  w.key("items").begin_array();
  for (const assembly::BomRow& row : bom.items) {
    w.begin_object();
    w.key("item").unsigned_integer(row.item);
    w.member("number", row.number);
    // Level 0 is left out, so a reader must take a missing `level` as 0; a row at level 2 writes
    // 2.
    if (row.level != 0) w.key("level").unsigned_integer(row.level);
    w.member("name", row.name);
    w.member("source", assembly::bom_source_word(row.source));
    if (row.path) w.member("path", *row.path);
    w.key("quantity").unsigned_integer(row.quantity);
    w.key("components").begin_array();
    for (const std::string& id : row.components) w.string(id);
    w.end_array();
    // A volume of 0 is still written, because the test asks whether a value exists. A missing
    // member therefore means unknown, not zero.
    if (row.volume) w.member("volume", *row.volume);
    if (row.mass) w.member("mass", *row.mass);
    if (row.material) w.member("material", *row.material);
    w.end_object();
  }
  w.end_array();
  w.key("totalComponents").unsigned_integer(bom.total_components);
  if (bom.total_mass) w.member("totalMass", *bom.total_mass);
  if (bom.density) w.member("density", *bom.density);
  // Unlike `components`, which is written even as an empty array, this list is left out when it
  // has no entries.
  if (!bom.excluded.empty()) {
    w.key("excluded").begin_array();
    for (const std::string& id : bom.excluded) w.string(id);
    w.end_array();
  }
  w.end_object();
}

}  // namespace lv::document
