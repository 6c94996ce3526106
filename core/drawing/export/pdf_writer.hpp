#pragma once
// Drawing sheets as a PDF 1.4 file, one page per sheet, drawn with the two
// standard fonts Helvetica and Helvetica-Bold in WinAnsi encoding, so that
// no font is embedded. Every byte is this writer's own.

#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/sheet/sheet_items.hpp"

namespace lv::drawing::exporting {

// The whole file. Polylines under 2 points, fills under 3 and items holding
// a number that is not finite are left out; characters the fonts lack are
// written "?".
std::string write_drawing_pdf(const std::vector<sheet::SheetLayout>& sheets, std::string_view title);

// The PDF literal string of a UTF-8 text in WinAnsi bytes: "(Ø10)" gives
// "(\(\33010\))".
std::string pdf_string_literal(std::string_view text);

}  // namespace lv::drawing::exporting
