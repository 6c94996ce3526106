#include "core/drawing/placement.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/drawing/lookups.hpp"
#include "kernel/core/fault.hpp"

namespace lv::drawing {

namespace {

constexpr double kMargin = 10.0;
constexpr double kStartInset = 32.0;
constexpr double kStep = 5.0;
// The title block zone: x from W - 190 to W - 10, y from 10 to 50, kept
// clear by this gap.
constexpr double kTitleZoneLeft = 190.0;
constexpr double kTitleZoneRight = 10.0;
constexpr double kTitleZoneBottom = 10.0;
constexpr double kTitleZoneTop = 50.0;
constexpr double kTitleGap = 5.0;
constexpr double kViewGap = 16.8;

bool positive_finite(const std::optional<double>& s) { return s && std::isfinite(*s) && *s > 0.0; }

const View& view_at(const DrawingDocument& doc, std::size_t index) {
  if (index >= doc.views.size()) {
    throw core::KernelFault(fmt::format("view index {} beyond the {} views", index, doc.views.size()));
  }
  return doc.views[index];
}

// Half sizes of a view on its sheet.
core::Point2 half_extent(const DrawingDocument& doc, const View& view, const ViewSizeFn& size_of) {
  const ViewSize size = size_of(view);
  const double s = effective_view_scale(doc, view);
  return {size.width * s / 2.0, size.height * s / 2.0};
}

// The tests of view_fits against a sheet of that size and the rectangles of
// the other views.
bool fits(const SheetRect& r, SheetSize paper, const std::vector<SheetRect>& others) {
  const double w = paper.width;
  const double h = paper.height;
  // Every test is written so that a coordinate that is not a number fails.
  if (!(r.x0 >= kMargin && r.y0 >= kMargin && r.x1 <= w - kMargin && r.y1 <= h - kMargin)) return false;
  // The rectangle grown by the gap must not overlap the title block zone;
  // touching is no overlap.
  if (r.x0 < w - kTitleZoneRight + kTitleGap && r.x1 + kTitleGap > w - kTitleZoneLeft &&
      r.y0 < kTitleZoneTop + kTitleGap && r.y1 + kTitleGap > kTitleZoneBottom) {
    return false;
  }
  for (const SheetRect& o : others) {
    if (r.x0 < o.x1 + kViewGap && r.x1 + kViewGap > o.x0 && r.y0 < o.y1 + kViewGap && r.y1 + kViewGap > o.y0) {
      return false;
    }
  }
  return true;
}

}  // namespace

double effective_view_scale(const DrawingDocument& doc, const View& view) {
  if (positive_finite(view.scale)) return *view.scale;
  const SheetDef sheet = view_sheet(doc, view);
  if (positive_finite(sheet.scale)) return *sheet.scale;
  return 1.0;
}

std::vector<SheetRect> other_view_rects(const DrawingDocument& doc, std::size_t index, const ViewSizeFn& size_of) {
  const View& view = view_at(doc, index);
  const std::string sheet = view_sheet_id(doc.sheets, view);
  std::vector<SheetRect> rects;
  for (std::size_t i = 0; i < doc.views.size(); ++i) {
    const View& other = doc.views[i];
    if (i == index || !other.position || view_sheet_id(doc.sheets, other) != sheet) continue;
    const core::Point2 half = half_extent(doc, other, size_of);
    const core::Point2 c = *other.position;
    rects.push_back({c.x - half.x, c.y - half.y, c.x + half.x, c.y + half.y});
  }
  return rects;
}

bool view_fits(const DrawingDocument& doc, std::size_t index, const SheetRect& r, const ViewSizeFn& size_of) {
  const View& view = view_at(doc, index);
  return fits(r, sheet_size(view_sheet(doc, view)), other_view_rects(doc, index, size_of));
}

core::Point2 place_view(const DrawingDocument& doc, std::size_t index, const ViewSizeFn& size_of) {
  const View& view = view_at(doc, index);
  const SheetSize paper = sheet_size(view_sheet(doc, view));
  const double w = paper.width;
  const double h = paper.height;
  const core::Point2 half = half_extent(doc, view, size_of);
  // The other views are measured once for all candidates.
  const std::vector<SheetRect> others = other_view_rects(doc, index, size_of);
  // Candidates on a 5 mm grid, counted rather than accumulated so that every
  // candidate is exact: rows from the top down, each from the left.
  const double x_first = kStartInset + half.x;
  const double y_first = h - kStartInset - half.y;
  for (long row = 0;; ++row) {
    const double y = y_first - kStep * static_cast<double>(row);
    if (!(y >= kMargin + half.y)) break;
    for (long column = 0;; ++column) {
      const double x = x_first + kStep * static_cast<double>(column);
      if (!(x <= w - kMargin - half.x)) break;
      if (fits({x - half.x, y - half.y, x + half.x, y + half.y}, paper, others)) return {x, y};
    }
  }
  return {w / 2.0, h / 2.0};
}

core::Point2 round_sheet_point(core::Point2 p) {
  constexpr double kSteps = 10000.0;
  return {std::round(p.x * kSteps) / kSteps, std::round(p.y * kSteps) / kSteps};
}

}  // namespace lv::drawing
