#pragma once
// Read-only analysis of open assemblies over their last regeneration: the
// bill of materials and the interference check.

#include <optional>
#include <string_view>

#include "core/assembly/analysis/bill_of_materials.hpp"
#include "core/assembly/analysis/interference.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/registry.hpp"
#include "core/document/values/command_error.hpp"
#include "kernel/json/writer.hpp"

namespace lv::document {

// The bill of materials of an open assembly, built under its read lock.
std::expected<assembly::BillOfMaterials, CommandError> assembly_bom_in_assembly(const DocumentRegistry& registry,
                                                                               std::string_view model_id,
                                                                               std::optional<double> density,
                                                                               assembly::BomStructure structure);

// {structure, items, totalComponents, totalMass?, density?, excluded?};
// each item {item, number, level?, name, source, path?, quantity,
// components, volume?, mass?, material?}.
void write_bill_of_materials(json::JsonWriter& w, const assembly::BillOfMaterials& bom);

// The interference check of an open assembly over its last regeneration
// (the read lock is held only to take it); `components` limits the pairs to
// those with a part of a listed component.
std::expected<assembly::InterferenceResult, CommandError> check_interference_core(
    const LumovessaState& state, std::string_view model_id, const std::optional<std::vector<std::string>>& components);

// Writes `key` and the pairs: each {a, b, aName, bName, volume, depth, span,
// classification, exact, bbox {min, max}}.
void write_interference_pair(json::JsonWriter& w, std::string_view key,
                             const std::vector<assembly::InterferencePair>& pairs);
// {pairs, contacts, checkedPairs, ms, method, tolerance}.
void write_interference_result(json::JsonWriter& w, const assembly::InterferenceResult& result);

}  // namespace lv::document
