#pragma once
// How far the edges of a face stand off the face's surface: the measure
// behind the ladder's check that a result's faces are bounded by their own
// curves, and behind the tests that hold the kernel's results to it. An
// edge of a face lies on the face's surface within the model's tolerance;
// one that stands farther off bounds no region of the surface, and the
// face's area and volume are then those of its mesh, not of its geometry.

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Points sampled along each edge's curve range, both ends included.
inline constexpr int kEdgeOffSamples = 16;

// How far p lies from the surface: from its nearest point, or where that
// search has no answer (a ball's pole, where the nearest point's
// parameters do not settle), from the point of the surface through p
// within the searches' tolerance; infinite where neither finds one.
[[nodiscard]] double point_off_surface(const geometry::Surface& surface, core::Point3 p);

// The largest distance from the face's surface of the points of its
// boundary edges: of the points inside their curves' ranges
// (kEdgeOffSamples - 1 evenly spaced along each) and of their ends.
struct EdgesOff {
  double inside = 0.0;
  double ends = 0.0;
};
[[nodiscard]] EdgesOff edges_off_face(const topology::Face& face);

}  // namespace lv::boolean
