#pragma once
// The box that contains a solid, for the bounding-box operation.

#include <optional>

#include "kernel/api/bounding_box.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::interface {

// The box of the solid's vertices and edge samples widened by what each face
// reaches past its edges, so that a face bulging past them (a free-form cap,
// a sphere or a surface of revolution whose edges do not reach its extremes)
// lies inside it, while the surface beyond a face does not widen it: nothing
// for a plane or a surface whose hull (its control net, or its closed form;
// for a NURBS surface larger than its face, the net of the part over the
// face's parameter rectangle) lies inside the box of the edges; the sphere's
// extreme points a face on a sphere holds; for a surface of revolution or a
// spline net, the extremes of the surface over the parameters the face's
// boundary spans, reaching to the pole lines it holds (searched on a grid
// and polished); for a torus, the points where a coordinate is stationary
// on the surface that the face holds and the polished extremes along its
// edges. Only faces none of these serve (a T-spline, a spindle torus) are
// sampled: their surface over their parameter rectangle
// (adapter::face_surface_box) and their boundary samples that lie on them
// (adapter::shells_boundary_triangles). Points with a coordinate that is not
// finite are skipped; none when no point remains.
[[nodiscard]] std::optional<api::BoundingBox> solid_containing_box(const topology::Solid& solid,
                                                                   const topology::SolidMemo* memo = nullptr);

}  // namespace lv::interface
