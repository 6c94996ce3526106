/*
 * Keeps a drawing's sheet list, views and annotations in step by sheet id: views are matched
 * through view_sheet_id, while annotations without a sheet count as lying on the first one.
 */
#include "core/drawing/sheet_list.hpp"

#include <fmt/format.h>

#include "core/drawing/lookups.hpp"

namespace lv::drawing {

void ensure_sheet_list(DrawingDocument& doc) {
  // The id is copied into an owned string; the other settings stay unset.
  if (doc.sheets.empty()) doc.sheets.push_back(Sheet{.id = std::string(kImplicitSheetId)});
}

std::string unknown_sheet_error(const std::vector<Sheet>& sheets, std::string_view id) {
  std::string list;
  for (const std::string& s : sheet_ids(sheets)) {
    if (!list.empty()) list += ", ";
    list += s;
  }
  return fmt::format("no sheet '{}' (sheets: {})", id, list);
}

std::vector<std::string> views_on_sheet(const std::vector<View>& views, const DrawingDocument& doc,
                                        std::string_view sheet_id) {
  std::vector<std::string> ids;
  for (const View& v : views) {
    if (view_sheet_id(doc.sheets, v) == sheet_id) ids.push_back(v.id);
  }
  return ids;
}

void remove_sheet_annotations(std::vector<Annotation>& annotations, std::string_view first_sheet_id,
                              std::string_view sheet_id) {
  std::erase_if(annotations, [&](const Annotation& a) {
    // Annotations tied to a view are kept here whichever sheet that view is on.
    if (a.view) return false;
    return a.sheet ? *a.sheet == sheet_id : first_sheet_id == sheet_id;
  });
}

}  // namespace lv::drawing
