#pragma once
// Automatic layout of a new drawing's first sheet: the orthographic views
// in a projection grid around the front view (by the drawing's projection
// method), isometric views in a free corner of the grid, every other view
// wherever there is room; without a scale, the largest standard scale at
// which the grid fits the drawing area becomes the drawing's.

#include "core/drawing/document.hpp"
#include "core/drawing/layout/view_size.hpp"

namespace lv::drawing::layout {

// Sheet mm between neighbouring grid columns and rows.
inline constexpr double kGridGap = 28.0;

// Positions the first sheet's views that have none; `reserve` (mm, negative
// counts as 0) is kept free at the right of the drawing area. Never fails.
void auto_layout_views(DrawingDocument& doc, const SceneLookup& scene_of, double reserve);

}  // namespace lv::drawing::layout
