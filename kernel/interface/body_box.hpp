#pragma once
// The box that contains a solid, for the bounding-box operation.

#include <optional>

#include "kernel/api/bounding_box.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::interface {

// The box of the solid's vertices and edge samples widened by each face's
// surface box (adapter::face_surface_box: a curved face's surface over the
// parameters its boundary spans) and by the boundary samples that lie on
// their face (adapter::shells_boundary_triangles), so that a face bulging
// past its edges (a free-form cap, a sphere or torus whose edges do not
// reach its extremes) lies inside it, while the surface beyond a face does
// not widen it. When the hull of every curved face's surface (its control
// net, or its closed form; for a NURBS surface larger than its face, the net
// of the part over the face's parameter rectangle) lies inside the box of the
// edges, that box is the answer and no surface is sampled. Points with a coordinate that
// is not finite are skipped; none when no point remains.
[[nodiscard]] std::optional<api::BoundingBox> solid_containing_box(const topology::Solid& solid,
                                                                   const topology::SolidMemo* memo = nullptr);

}  // namespace lv::interface
