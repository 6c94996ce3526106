#pragma once
// New faces of the blend operations from a closed boundary wire and a
// surface whose parameterisation the caller does not control: the wire's
// sense is judged from the boundary's shape about a known outward direction,
// the face's flag from the surface normal at a known point, so that the face
// as read runs counter-clockwise about the direction and faces along it.

#include <expected>
#include <string>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// Eight points per edge in wire order, at t0 + k (t1 - t0) / 8, k = 0 .. 7,
// along the edge's curve taken the way the edge runs (its end is the next
// edge's first sample).
[[nodiscard]] std::vector<core::Point3> wire_sample_points(const topology::Wire& wire);

// The face of the wire (or its inverse) on the surface, oriented so that its
// boundary winds counter-clockwise about `direction` and its outward normal
// at `point` has a non-negative component along it. "internal: blend surface
// probe" when the point cannot be placed on the surface.
[[nodiscard]] std::expected<topology::Face, std::string> oriented_face_from_wire(topology::Wire wire,
                                                                                 geometry::Surface surface,
                                                                                 core::Point3 point,
                                                                                 core::Vector3 direction);

}  // namespace lv::fillet
