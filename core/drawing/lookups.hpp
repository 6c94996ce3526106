#pragma once
// Which sheets a drawing has, on which sheet a view or an annotation lies,
// which paper settings apply to a view's sheet, and the names of the
// drawing export formats.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/document.hpp"

namespace lv::drawing {

// The sheet a drawing without a `sheets` list has.
inline constexpr std::string_view kImplicitSheetId = "s1";

enum class DrawingExportFormat { Pdf, Dxf, Svg };

// The ids of the `sheets` entries in order, or "s1" alone; never empty.
std::vector<std::string> sheet_ids(const std::vector<Sheet>& sheets);
// The index in sheet_ids of the first id equal to `id`, or nothing.
std::optional<std::size_t> has_sheet_id(const std::vector<Sheet>& sheets, std::string_view id);
// The view's own `sheet`, else the first sheet's id.
std::string view_sheet_id(const std::vector<Sheet>& sheets, const View& view);
// The drawing's `sheet` with the size, orientation and scale of the view's
// sheet entry put in where that entry has them (the first entry when the
// view names none that exists); the projection stays the drawing's.
SheetDef view_sheet(const DrawingDocument& doc, const View& view);
// The sheet of an annotation: its view's when it names an existing view,
// else its own `sheet`, else the first sheet.
std::string annotation_sheet_id(const DrawingDocument& doc, const Annotation& annotation);
// The first view of that id.
const View* find_view(const std::vector<View>& views, std::string_view id);
// "pdf", "dxf" or "svg", white space around and letter case ignored.
std::optional<DrawingExportFormat> drawing_export_format(std::string_view text);

}  // namespace lv::drawing
