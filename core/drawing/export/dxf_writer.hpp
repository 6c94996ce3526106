#pragma once
// One drawing sheet as an ASCII DXF file of release 12 in sheet millimetres:
// the seven named layers with their colours and line types, every item an
// entity on its layer.

#include <string>

#include "core/drawing/sheet/sheet_items.hpp"

namespace lv::drawing::exporting {

// The whole file. Polylines under 2 points, fills under 3 and items holding
// a number that is not finite are left out. An arc with a negative sweep is
// written as the same arc from start + sweep through |sweep|.
std::string write_drawing_dxf(const sheet::SheetLayout& sheet);

// A text as the file writes it: "%%d", "%%p", "%%c" for the degree, plus-
// minus and diameter signs, ASCII kept, "?" for everything else.
std::string dxf_sheet_text(std::string_view text);

}  // namespace lv::drawing::exporting
