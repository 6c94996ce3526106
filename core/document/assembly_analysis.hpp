#pragma once
// Read-only analysis of open assemblies over their last regeneration: the
// bill of materials and the interference check.

#include <optional>
#include <string_view>

#include "core/assembly/analysis/bill_of_materials.hpp"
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

}  // namespace lv::document
