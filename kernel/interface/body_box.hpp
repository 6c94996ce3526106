#pragma once
// The box that contains a solid, for the bounding-box operation.

#include <optional>

#include "kernel/api/bounding_box.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::interface {

// The box of the solid's vertices and edge samples widened by its faces'
// samples (the coarse face sampling of the shells), so that a face bulging
// past its edges (a free-form cap, a sphere or torus whose edges do not
// reach its extremes, a closed face without edges) lies inside it. Points
// with a coordinate that is not finite are skipped; none when no point
// remains.
[[nodiscard]] std::optional<api::BoundingBox> solid_containing_box(const topology::Solid& solid);

}  // namespace lv::interface
