/*
 * Rebuilds a drawing's state, turns its sheets into bytes and writes them to disk.
 * export_drawing_sheets first settles the target name, then takes one of three routes: the one
 * requested sheet, everything in a single file, or one numbered file per sheet. Each route has
 * sheet_bytes build the whole content in memory and hands it to write_one, so a path, look-up or
 * regeneration error is reported before any export file is written.
 */
#include "core/document/drawings/drawing_export.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/document/document_save.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/drawing/export/dxf_writer.hpp"
#include "core/drawing/export/pdf_writer.hpp"
#include "core/drawing/export/svg_writer.hpp"
#include "core/part/atomic_write.hpp"
#include "core/part/part_file.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;
namespace sheet = drawing::sheet;
using drawing::DrawingExportFormat;

}  // namespace

std::string_view drawing_export_extension(DrawingExportFormat format) {
  switch (format) {
    case DrawingExportFormat::Dxf: return "dxf";
    case DrawingExportFormat::Svg: return "svg";
    // Pdf leaves the switch for the final return. With no default case, a compiler that warns
    // about switches can point out an unhandled new format, which would otherwise come out as
    // "pdf".
    case DrawingExportFormat::Pdf: break;
  }
  return "pdf";
}

namespace {

std::string sheet_bytes(DrawingExportFormat format, std::span<const sheet::SheetLayout> sheets,
                        std::string_view title) {
  switch (format) {
    // DXF and SVG take just the first sheet of the span, so callers must pass exactly the sheet
    // they mean, and never an empty span.
    case DrawingExportFormat::Dxf: return drawing::exporting::write_drawing_dxf(sheets.front());
    case DrawingExportFormat::Svg: return drawing::exporting::write_drawing_svg(sheets.front(), title);
    case DrawingExportFormat::Pdf: break;
  }
  return drawing::exporting::write_drawing_pdf(std::vector<sheet::SheetLayout>(sheets.begin(), sheets.end()), title);
}

std::expected<std::uint64_t, CommandError> write_one(const fs::path& target, const std::string& bytes) {
  if (auto written = part::write_file_atomic(target, bytes); !written) {
    return std::unexpected(command_error(ErrorKind::Io, written.error()));
  }
  return bytes.size();
}

// The file stem: the last name without the text from its last dot (a
// leading dot does not count); "drawing" when there is no last name.
std::string file_stem(const fs::path& target) {
  // "plan.v2.dxf" gives "plan.v2", and ".dxf" stays ".dxf" because its only dot is at position 0.
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return "drawing";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace

std::expected<ExportResult, CommandError> export_drawing_sheets(LumovessaState& state, std::string_view model_id,
                                                               std::optional<std::string_view> path,
                                                               DrawingExportFormat format,
                                                               std::optional<std::string_view> sheet_id) {
  if (!path || path->empty()) {
    return std::unexpected(bad_request(std::string(kExportDrawingNeedsPathMessage), std::string(kSaveDialogHint)));
  }
  const std::string_view extension = drawing_export_extension(format);
  const fs::path target = part::with_default_extension(fs::path(std::string(*path)), extension);
  auto drawing_state = get_drawing_state(state, model_id);
  if (!drawing_state) return std::unexpected(drawing_state.error());
  const auto& doc = drawing_state->document;
  // An empty title in the title block falls back to the drawing's name.
  const std::string title = doc.title_block.title.empty() ? doc.name : doc.title_block.title;
  const auto& sheets = drawing_state->sheets;

  ExportResult result;
  if (sheet_id) {
    for (const auto& layout : sheets) {
      // Sheets are matched by id, not by position. If none matches, the loop ends without writing
      // and the error lists the ids that exist.
      if (layout.id != *sheet_id) continue;
      auto bytes = write_one(target, sheet_bytes(format, std::span(&layout, 1), title));
      if (!bytes) return std::unexpected(bytes.error());
      return ExportResult{.path = target.string(), .bytes = *bytes, .warnings = {}, .files = {}};
    }
    const auto ids = drawing::sheet_ids(doc.sheets);
    return std::unexpected(bad_request(fmt::format("no sheet '{}' (sheets: {})", *sheet_id, fmt::join(ids, ", "))));
  }
  // From here on DXF and SVG have more than one sheet to write or none, since a lone sheet keeps
  // the plain target name without a number.
  if (format == DrawingExportFormat::Pdf || sheets.size() == 1) {
    auto bytes = write_one(target, sheet_bytes(format, sheets, title));
    if (!bytes) return std::unexpected(bytes.error());
    return ExportResult{.path = target.string(), .bytes = *bytes, .warnings = {}, .files = {}};
  }
  const std::string stem = file_stem(target);
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    fs::path file = target;
    // Numbers count from 1 in sheet order: "/out/plan.dxf" with two sheets becomes
    // "/out/plan-1.dxf" and "/out/plan-2.dxf", and "/out/plan.dxf" itself is not written.
    file.replace_filename(fmt::format("{}-{}.{}", stem, k + 1, extension));
    auto bytes = write_one(file, sheet_bytes(format, std::span(&sheets[k], 1), title));
    if (!bytes) return std::unexpected(bytes.error());
    // The result's path is the first file written. The test relies on running before the push_back
    // below, and the byte count is the sum over the files.
    if (result.files.empty()) result.path = file.string();
    result.bytes += *bytes;
    result.files.push_back(file.string());
  }
  return result;
}

}  // namespace lv::document
