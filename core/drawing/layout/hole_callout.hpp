#pragma once
// Hole callouts: which hole record of the source stands behind a circle of
// a view, and where a callout's text goes when it has no position.

#include <span>
#include <string>
#include <vector>

#include "core/drawing/placement.hpp"
#include "core/drawing/project/projection.hpp"
#include "core/part/regen/cached_records.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::layout {

// The first hole made by a hole feature whose axis runs along the view and
// whose projected origin and one of its diameters match the circle (view
// coordinates, model mm), or null.
const part::CachedHole* find_hole_for_circle(std::span<const part::CachedHole> holes, const project::ViewFrame& frame,
                                             core::Point2 centre, double radius);

// The elbow of a callout from a circle (sheet centre and radius) whose text
// block keeps clear of the view box and of the points placed before; the
// 21 sample points of its box are appended to `placed`.
core::Point2 place_callout_label(const SheetRect& view_box, std::span<const std::string> lines,
                                 std::vector<core::Point2>& placed, core::Point2 centre, double radius);

}  // namespace lv::drawing::layout
