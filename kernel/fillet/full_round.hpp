#pragma once
// Faces of no area left between two blends that meet in the middle of a wall
// (a full round): a face whose two loops lie on each other is removed and the
// faces on either side are stitched together along shared edges. Neither the
// pass nor the repair fails: what cannot be repaired is left as it was.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// The distance from p to the edge's stored curve and the parameter there:
// the nearest of 33 even samples of its range, refined by the nearest-point
// search when that settles inside the range.
[[nodiscard]] std::pair<double, double> point_edge_distance(core::Point3 p, const topology::Edge& edge);

// Removes face k, whose oriented wires are a and b, making the faces on
// either side share edges: b's vertices matched to a's (splitting a's edges
// where they fall inside one), b's edges replaced by runs of a's, edges that
// end at a moved vertex refitted. The new faces form a closed shell, or
// nothing.
[[nodiscard]] std::optional<std::vector<topology::Face>> full_round_repair(std::span<const topology::Face> faces,
                                                                           std::size_t k, const topology::Wire& a,
                                                                           const topology::Wire& b, double tol,
                                                                           double tol2);

// Removes, one at a time (at most 64), the faces whose two loops lie on each
// other within the model's tolerances and whose repair succeeds.
[[nodiscard]] std::vector<topology::Face> full_round_pass(std::span<const topology::Face> faces);

}  // namespace lv::fillet
