#pragma once
// Sheet composition: one sheet of a drawing turned into its SheetLayout:
// the frame with its zones, the title block with its note and projection
// symbol; the views with labels, section outlines, hatching, centre lines,
// detail circles, cutting lines and cosmetic threads; the dimensions,
// measured on the projections, with tolerances and fits; notes, callouts,
// geometric tolerancing symbols, BOM tables and balloons placed clear of
// each other. It never fails: what cannot be drawn is left out and named in
// the sheet's warnings or a dimension's error.

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/drawing/document.hpp"
#include "core/drawing/layout/sheet_context.hpp"
#include "core/drawing/layout/view_geometry.hpp"
#include "core/drawing/sheet/sheet_items.hpp"

namespace lv::drawing::layout {

// The letter of each detail and section view, by view id.
using ViewLetters = std::map<std::string, std::string, std::less<>>;

// Composes sheet `sheet_index` (id `sheet_id`, one of `sheet_count`) of the
// drawing. `views` holds every view that has a projection, in the drawing's
// view order; the stages pick those on this sheet.
sheet::SheetLayout compose_sheet(const DrawingDocument& doc, std::span<const ViewPlacement> views,
                                 const ViewLetters& letters, std::size_t sheet_index, std::string_view sheet_id,
                                 std::size_t sheet_count, const SheetContext& context);

}  // namespace lv::drawing::layout
