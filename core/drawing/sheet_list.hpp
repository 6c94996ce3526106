#pragma once
// Keeping the sheet list and the records on sheets consistent while sheets
// are added, changed and removed.

#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/document.hpp"

namespace lv::drawing {

// Gives the implicit sheet "s1" an entry when `sheets` is empty, so that a
// change can name it; otherwise changes nothing.
void ensure_sheet_list(DrawingDocument& doc);

// "no sheet '{id}' (sheets: {ids})", the drawing's sheet ids joined by ", ".
std::string unknown_sheet_error(const std::vector<Sheet>& sheets, std::string_view id);

// The ids of the views on that sheet, in list order.
std::vector<std::string> views_on_sheet(const std::vector<View>& views, const DrawingDocument& doc,
                                        std::string_view sheet_id);

// Removes the annotations without a view that lie on the sheet: those whose
// `sheet` names it, and, when it is the first sheet (`first_sheet_id`, as it
// was before a removal), those without a `sheet`.
void remove_sheet_annotations(std::vector<Annotation>& annotations, std::string_view first_sheet_id,
                              std::string_view sheet_id);

}  // namespace lv::drawing
