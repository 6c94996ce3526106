#pragma once
// The bill of materials of a regenerated assembly: identical parts grouped
// into rows with a quantity, volume and mass per instance, in one of three
// structures. Read-only over the document and its last regeneration.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/assembly/bom_row.hpp"
#include "core/assembly/document.hpp"
#include "core/assembly/regen/regen_state.hpp"

namespace lv::assembly {

struct BillOfMaterials {
  BomStructure structure = BomStructure::Top;
  std::vector<BomRow> items;
  std::uint64_t total_components = 0;
  std::optional<double> total_mass;  // g, when every top-level row has a mass
  std::optional<double> density;     // g/cm³, when one was used
  std::vector<std::string> excluded;  // components left out, document order
};

// The rows of `structure`. A density is used only when it is finite and
// above 0; components that are not ok or have no loaded model are excluded.
BillOfMaterials build_bom(const AssemblyDocument& document, const AssemblyRegenState& state,
                          std::optional<double> density, BomStructure structure);

}  // namespace lv::assembly
