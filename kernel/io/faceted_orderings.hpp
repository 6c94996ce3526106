#pragma once
// The three orders the builder of faceted shells relies on, each a stable
// sort under the IEEE 754 totalOrder of its key: hole loops by their largest
// x (largest first), bridge candidates by squared distance from the bridge
// vertex (nearest first), naked vertices by x (smallest first). An index or
// id outside its table is an internal fault (core::KernelFault).

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::io {

void sort_hole_loops(std::vector<std::vector<std::size_t>>& holes, std::span<const core::Point2> points);

void sort_bridge_candidates(std::vector<std::size_t>& candidates, std::span<const std::size_t> outer,
                            std::span<const core::Point2> points, std::size_t bridge_vertex);

// Faults with "no entry found for key" for an id without a position.
void sort_naked_vertices(std::vector<std::uint64_t>& ids,
                         const std::unordered_map<std::uint64_t, core::Point3>& positions);

}  // namespace lv::io
