#pragma once
// Two opposite blends at a vertex of four planar faces that end together in
// one plane through the vertex and the two points where they reach the
// unblended edges.

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

struct SaddleCorner {
  // From s0 to s1.
  geometry::Curve meeting_curve;
  topology::Vertex s0;
  topology::Vertex s1;
  // (face 0 of A, s0), (B's face across the first sharp edge, s0),
  // (face 1 of A, s1), (B's face across the second sharp edge, s1).
  std::vector<std::pair<std::size_t, topology::Vertex>> corner_points;
};

[[nodiscard]] std::optional<SaddleCorner> saddle_corner(const StraightBlendContext& context,
                                                        const BlendEdgeRecord& a, const BlendEdgeRecord& b,
                                                        const topology::Vertex& vertex,
                                                        const std::unordered_map<const void*, std::size_t>& selected);

}  // namespace lv::fillet
