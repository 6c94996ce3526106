#pragma once
// The vertex blend of a corner where blends meet in a way no closed-form
// corner covers: the ring of faces and edges about the vertex, the setback
// along every edge, the spring vertices, the curves bounding the cut-out
// corner hole and the patch faces that fill it.

#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

struct CornerPatch {
  std::vector<std::size_t> ring_faces;
  std::vector<topology::Edge> ring_edges;
  std::vector<std::optional<std::size_t>> ring_blends;
  std::vector<topology::Vertex> near_springs;
  std::vector<topology::Vertex> far_springs;
  // Per ring edge: its blend's cross-section edges at the setback (empty for
  // an unblended edge).
  std::vector<std::vector<topology::Edge>> section_edges;
  // Per ring face: the edges cutting off its corner (empty when none).
  std::vector<std::vector<topology::Edge>> face_corner_edges;
  std::vector<topology::Face> patch_faces;
};

[[nodiscard]] BlendResult<CornerPatch> corner_patch(const StraightBlendContext& context,
                                                    const topology::Vertex& vertex,
                                                    std::span<const BlendEdgeRecord> blends,
                                                    const std::unordered_map<const void*, std::size_t>& blend_index);

}  // namespace lv::fillet
