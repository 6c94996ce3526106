/*
 * Resolves views and annotations to sheets, treating an empty `sheets` list as one sheet with the
 * implicit id. view_sheet finds its entry through view_sheet_id and has_sheet_id;
 * annotation_sheet_id goes through find_view first.
 */
#include "core/drawing/lookups.hpp"

#include "core/part/values/text_util.hpp"

namespace lv::drawing {

std::vector<std::string> sheet_ids(const std::vector<Sheet>& sheets) {
  if (sheets.empty()) return {std::string(kImplicitSheetId)};
  std::vector<std::string> ids;
  ids.reserve(sheets.size());
  for (const Sheet& s : sheets) ids.push_back(s.id);
  return ids;
}

std::optional<std::size_t> has_sheet_id(const std::vector<Sheet>& sheets, std::string_view id) {
  if (sheets.empty()) {
    if (id == kImplicitSheetId) return 0;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (sheets[i].id == id) return i;
  }
  return std::nullopt;
}

std::string view_sheet_id(const std::vector<Sheet>& sheets, const View& view) {
  // The view's own id is returned unchecked, even when no sheet carries it.
  if (view.sheet) return *view.sheet;
  return sheets.empty() ? std::string(kImplicitSheetId) : sheets.front().id;
}

SheetDef view_sheet(const DrawingDocument& doc, const View& view) {
  SheetDef def = doc.sheet;
  if (doc.sheets.empty()) return def;
  // An id without an entry falls back to index 0, which exists because the empty list has already
  // returned.
  const std::size_t index = has_sheet_id(doc.sheets, view_sheet_id(doc.sheets, view)).value_or(0);
  const Sheet& entry = doc.sheets[index];
  if (entry.size) def.size = *entry.size;
  if (entry.orientation) def.orientation = *entry.orientation;
  if (entry.scale) def.scale = entry.scale;
  return def;
}

std::string annotation_sheet_id(const DrawingDocument& doc, const Annotation& annotation) {
  if (annotation.view) {
    // An annotation whose view is not found falls through to its own sheet.
    if (const View* view = find_view(doc.views, *annotation.view)) return view_sheet_id(doc.sheets, *view);
  }
  if (annotation.sheet) return *annotation.sheet;
  return doc.sheets.empty() ? std::string(kImplicitSheetId) : doc.sheets.front().id;
}

// The pointer refers into `views` and is valid only while that vector is not changed.
const View* find_view(const std::vector<View>& views, std::string_view id) {
  for (const View& v : views) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

std::optional<DrawingExportFormat> drawing_export_format(std::string_view text) {
  // " PDF " becomes "pdf" before the comparisons.
  const std::string word = part::ascii_lower(part::trim_unicode(text));
  if (word == "pdf") return DrawingExportFormat::Pdf;
  if (word == "dxf") return DrawingExportFormat::Dxf;
  if (word == "svg") return DrawingExportFormat::Svg;
  return std::nullopt;
}

}  // namespace lv::drawing
