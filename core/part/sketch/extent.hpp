#pragma once
// The characteristic size of a sketch, which scales the tolerances of region
// building.

#include <vector>

#include "core/part/sketch/entity.hpp"

namespace lv::part {

// Diagonal of the box around every entity's defining points (construction
// geometry included, non-finite coordinates skipped); 0 when there is none.
double sketch_extent(const std::vector<SketchEntity>& entities);

}  // namespace lv::part
