#pragma once
// Writing the composed sheets of an open drawing as PDF (one file, one page
// per sheet), DXF or SVG (one file per sheet, numbered "-1", "-2", ... when
// there are several).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/document/values/export_result.hpp"
#include "core/drawing/lookups.hpp"

namespace lv::document {

inline constexpr std::string_view kExportDrawingNeedsPathMessage = "export_drawing needs a path";

// "pdf", "dxf" or "svg": the extension a file of the format is given.
std::string_view drawing_export_extension(drawing::DrawingExportFormat format);


// Exports the drawing's sheets (or the one sheet `sheet_id`) to `path`,
// given the format's extension unless it has it. Every file goes through
// the atomic write; when one of several files fails, the export stops and
// the files written before it stay.
std::expected<ExportResult, CommandError> export_drawing_sheets(LumovessaState& state, std::string_view model_id,
                                                               std::optional<std::string_view> path,
                                                               drawing::DrawingExportFormat format,
                                                               std::optional<std::string_view> sheet_id);

}  // namespace lv::document
