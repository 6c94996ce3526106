#pragma once
// A fillet that ends at a vertex of four faces (its two faces and two end
// faces meeting in a ridge): the exact arcs in which the fillet cylinder cuts
// the end faces (and the face beyond the ridge when the ridge is cut away
// whole), the new vertices and the shortened neighbour edges.

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

struct TwoFaceEndArc {
  std::size_t face = 0;
  // The shell's vertex whose corner the arc cuts off that face.
  topology::Vertex corner;
  topology::Edge arc;
};

struct TwoFaceEnd {
  // From the face-0 side to the face-1 side.
  std::vector<TwoFaceEndArc> end_edges;
  // Edge identity -> its straight replacement.
  std::vector<std::pair<const void*, topology::Edge>> shortened_edges;
  std::array<topology::Vertex, 2> side_vertices;
  // Where the ridge enters the fillet; nothing when it is cut away whole.
  std::optional<topology::Vertex> ridge_vertex;
  const void* ridge = nullptr;
  // Further edges that close the gaps the end leaves in the faces about the
  // corner, beside the end's own (a cone's section arc from the corner to the
  // spring on it).
  std::vector<TwoFaceEndArc> gap_edges;
  // Faces the end adds (a cap on a curved face that a concave chamfer runs
  // out onto); an end edge on one of them names the face kAddedFace.
  std::vector<topology::Face> added_faces;
};

// The face index of an end edge that lies on one of the end's added faces.
inline constexpr std::size_t kAddedFace = static_cast<std::size_t>(-1);

// The end of the fillet of `record` at `vertex`, or nothing when the vertex
// is not such an end (chamfers and curvature-continuous fillets included).
[[nodiscard]] std::optional<TwoFaceEnd> two_face_end(const StraightBlendContext& context,
                                                     const BlendEdgeRecord& record, const topology::Vertex& vertex,
                                                     const std::unordered_set<const void*>& selected);

// The end of an arc record's blend at `vertex` on a plane through the arc's
// axis, where the record's turned face runs on past that plane into a face
// of the same surface (across a smooth seam in the plane) and the record's
// flat face ends at an edge in it: four edges, the arc the only selected
// one. The blend ends in its section at the vertex, which lies in the
// plane; the plane takes the triangle between the vertex and the two
// springs, closed by the seam from the spring on the turned face to the
// vertex, which the face beyond the seam takes too. Nothing for any other
// vertex (curvature-continuous fillets included).
[[nodiscard]] std::optional<TwoFaceEnd> axial_plane_end(const StraightBlendContext& context,
                                                        const BlendEdgeRecord& record, const topology::Vertex& vertex,
                                                        const std::unordered_set<const void*>& selected);

}  // namespace lv::fillet
