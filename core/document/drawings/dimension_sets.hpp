#pragma once
// Dimension sets: several points of one view measured from one origin along
// one axis, as ordinate dimensions, baseline dimensions stacked outwards
// from the origin, or a chain of consecutive dimensions. The dimensions keep
// only their reference texts; they are measured when the drawing is
// regenerated.

#include <expected>
#include <string>
#include <vector>

#include "core/document/drawings/source_snapshot.hpp"
#include "core/drawing/document.hpp"
#include "core/drawing/drawing_op.hpp"

namespace lv::document {

// The first row lies this far outside the view's box, baseline rows this far
// apart, sheet mm; smaller distances along the axis count as zero.
inline constexpr double kSetFirstRow = 10.0;
inline constexpr double kSetRowPitch = 7.0;
inline constexpr double kSetZeroDistance = 1e-9;

// Appends the set's dimensions to `doc` and gives their ids in order, or the
// error text.
std::expected<std::vector<std::string>, std::string> apply_dimension_set(drawing::DrawingDocument& doc,
                                                                         DrawingSourceSnapshot& snapshot,
                                                                         const drawing::AddDimensionSet& set);

}  // namespace lv::document
