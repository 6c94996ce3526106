#pragma once
// Hole callouts: which hole record of the source stands behind a circle of
// a view, and where a callout's text goes when it has no position.

#include <functional>
#include <optional>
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

// The box place_callout_label keeps clear for a callout whose elbow is at
// `elbow` (its text block to the right when the elbow lies right of the
// centre, else to the left).
SheetRect callout_box(core::Point2 elbow, core::Point2 centre, std::span<const std::string> lines);

// An elbow among place_callout_label's candidates (each diagonal, the
// preferred first, from radius + 6 mm outwards) whose callout passes the
// test: first with the text block clear of the view box, then inside it;
// nothing when none passes.
std::optional<core::Point2> find_clear_callout(const SheetRect& view_box, std::span<const std::string> lines,
                                               core::Point2 centre, double radius,
                                               const std::function<bool(core::Point2, const SheetRect&)>& clear);

}  // namespace lv::drawing::layout
