#pragma once
// One row of an assembly's bill of materials, as the bill-of-materials
// builder yields it for each of the three structures (top, indented, flat)
// and as drawings read it for their tables and balloons. A plain record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::assembly {

// Where a row's model comes from: an embedded part, a part file, a STEP
// file or a sub-assembly (written "part", "path", "step", "assembly").
enum class BomSource : std::uint8_t { Part, Path, Step, Assembly };

inline std::string_view bom_source_word(BomSource source) {
  switch (source) {
    case BomSource::Path: return "path";
    case BomSource::Step: return "step";
    case BomSource::Assembly: return "assembly";
    case BomSource::Part: break;
  }
  return "part";
}

// The assembly's own components (a sub-assembly is one row), each
// sub-assembly's contents below its row, or the leaf parts of every level.
enum class BomStructure : std::uint8_t { Top = 0, Indented = 1, Flat = 2 };

inline std::string_view bom_structure_word(BomStructure structure) {
  switch (structure) {
    case BomStructure::Indented: return "indented";
    case BomStructure::Flat: return "flat";
    case BomStructure::Top: break;
  }
  return "top";
}

struct BomRow {
  std::uint64_t item = 0;          // 1-based number of its top-level row
  std::string number{};            // "3", "3.1", "3.1.1"
  std::uint64_t level = 0;         // depth below the top level
  std::string name{};              // the model's name
  BomSource source = BomSource::Part;
  std::optional<std::string> path{};  // the source file, when it is one
  std::uint64_t quantity = 0;
  std::vector<std::string> components{};  // instance paths, "/" between levels
  std::optional<double> volume{};         // mm³ of one instance, when known
  std::optional<double> mass{};           // g of one instance, when known
  std::optional<std::string> material{};
  friend bool operator==(const BomRow&, const BomRow&) = default;
};

}  // namespace lv::assembly
