#pragma once
// What sheet composition needs of the drawing's source beyond its views:
// the hole and thread records of a part, the bill of materials of an
// assembly in its three structures, and the settings of automatic balloons.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/assembly/bom_row.hpp"
#include "core/drawing/annotation_records.hpp"
#include "core/part/regen/cached_records.hpp"

namespace lv::drawing::layout {

struct BillOfMaterials {
  std::vector<assembly::BomRow> top{};
  std::vector<assembly::BomRow> indented{};
  std::vector<assembly::BomRow> flat{};

  [[nodiscard]] const std::vector<assembly::BomRow>& rows(BomStructure structure) const {
    switch (structure) {
      case BomStructure::Indented: return indented;
      case BomStructure::Flat: return flat;
      case BomStructure::Top: break;
    }
    return top;
  }
};

// Which sides of a view automatic balloons may use.
enum class BalloonSide : std::uint8_t { Around, Left, Right, Top, Bottom };

struct BalloonOptions {
  double spacing = 2.0;  // clear distance between balloon circles, mm
  double margin = 12.0;  // distance of the ring outside the view box, mm
  BalloonSide side = BalloonSide::Around;
};

struct SheetContext {
  std::vector<part::CachedHole> holes{};
  std::vector<part::CachedThread> threads{};
  std::optional<BillOfMaterials> bom{};  // absent for a part source
  BalloonOptions balloons{};
};

}  // namespace lv::drawing::layout
