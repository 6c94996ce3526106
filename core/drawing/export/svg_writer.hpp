#pragma once
// One drawing sheet as a standalone SVG document in millimetres, its items
// grouped by layer in the layer order, y flipped to the page's downward axis.

#include <string>
#include <string_view>

#include "core/drawing/sheet/sheet_items.hpp"

namespace lv::drawing::exporting {

// The whole file. Items holding a number that is not finite are left out;
// an arc with a negative sweep is written as the same arc from
// start + sweep through |sweep|.
std::string write_drawing_svg(const sheet::SheetLayout& sheet, std::string_view title);

}  // namespace lv::drawing::exporting
