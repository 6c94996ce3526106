#pragma once
// Placing a view without a position on its sheet: the first free spot of a
// 5 mm grid, scanned from the top left, that keeps the sheet's margins,
// stays clear of the title block and keeps its distance from the views
// already placed on that sheet; the sheet centre when there is none.

#include <cstddef>
#include <functional>
#include <vector>

#include "core/drawing/document.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing {

// A view's size before scaling, model mm (the extent of the model seen in
// the view; a detail view's square of twice its radius).
struct ViewSize {
  double width = 0.0;
  double height = 0.0;
};
// Gives the unscaled size of a view of the drawing; the caller measures it
// on the source geometry the view is drawn from.
using ViewSizeFn = std::function<ViewSize(const View&)>;

// A rectangle on the sheet: lower left and upper right corners, sheet mm.
struct SheetRect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  friend bool operator==(const SheetRect&, const SheetRect&) = default;
};

// Sheet mm per model mm: the view's own scale, else its sheet's, when
// finite and above 0; else 1.
double effective_view_scale(const DrawingDocument& doc, const View& view);

// A computed sheet position rounded to 0.0001 mm, halves away from zero,
// as placed views, laid-out views and placed balloons store it.
[[nodiscard]] core::Point2 round_sheet_point(core::Point2 p);

// The centre for view `index` of the drawing's `views` (an index beyond the
// list is a programming fault).
core::Point2 place_view(const DrawingDocument& doc, std::size_t index, const ViewSizeFn& size_of);
// Whether the rectangle is a valid spot for view `index`: inside the 10 mm
// margins, 5 mm clear of the title block zone and 16.8 mm clear of every
// other placed view of its sheet.
bool view_fits(const DrawingDocument& doc, std::size_t index, const SheetRect& rect, const ViewSizeFn& size_of);
// The rectangles of the other views of the same sheet that have a position,
// in list order.
std::vector<SheetRect> other_view_rects(const DrawingDocument& doc, std::size_t index, const ViewSizeFn& size_of);

}  // namespace lv::drawing
